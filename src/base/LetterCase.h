#pragma once

#include <QString>
#include <QStringView>

// Letter case that keeps every character in its place.
//
// QString's toLower, toUpper and toCaseFolded follow the full case mappings,
// in which one character can become two or more: U+0130 ("İ") lower-cases
// to "i" and U+0307, "ß" upper-cases to "SS", "ﬁ" to "FI", "ŉ" to "ʼN". A
// position or a length taken from a text then no longer holds in its
// case-changed copy, and a name cut there loses its extension. The functions
// here map each character to exactly one (a character whose mapping is
// longer stays as it is), so a text keeps its length; and a part of a name
// is still taken from the name itself first and compared after.
//
// "Without regard to case" is, everywhere in the system, what Qt's
// Qt::CaseInsensitive comparisons do: each character against the one in its
// place, by its simple case folding. folded() is that folding, so two texts
// are equal without regard to case exactly when their folded forms are
// equal.
namespace lettercase {

// Each character in its lower case where that is one character (U+1E9E "ẞ"
// becomes "ß"; "İ" stays "İ"): the spelling extensions and descriptions are
// stored in.
QString lowerEach(QStringView text);
// Each character in its upper case where that is one character ("ß", "ﬁ"
// and "ŉ" stay as they are).
QString upperEach(QStringView text);
// Each character by its simple case folding.
QString folded(QStringView text);
// The simple case folding of the last character (a whole character, also
// one outside the Basic Multilingual Plane); 0 for an empty text.
char32_t foldedLast(QStringView text);

// Whether the name ends with the extension text (".doc", or a text without
// a dot), each of the text's characters compared with the name's in its
// place without regard to case, whatever else the name holds: "İstanbul.TXT"
// ends with ".txt", "photo.İMG" with ".İmg" but not with ".img".
inline bool hasExtension(QStringView name, QStringView extension)
{
    return !extension.isEmpty() && name.endsWith(extension, Qt::CaseInsensitive);
}

} // namespace lettercase
