#pragma once

#include <QString>
#include <QtGlobal>

// Texts of the backup-scope windows: what an extension may hold and how the
// scan preview writes its numbers.
namespace scopetext {

// An extension becomes a folder name on a disc: it keeps only letters,
// digits and _+~- (lower case). The full stop never reaches the suffix box;
// the dot in front of a catalogue suffix is added when the row is stored.
bool isSuffixChar(QChar c);
// The text of the suffix box as it may stand: lower case (each character in
// its own lower case where that is one character, lettercase::lowerEach, so
// "İMG" stays the extension its files bear: "İmg"), every character that may
// not stand in a suffix dropped, at most maxLength characters.
QString filterSuffix(const QString& text, int maxLength = 10);
// The description box keeps what is typed, in lower case (the same way), so
// every character keeps its place and the limit counts what was typed.
QString filterDescription(const QString& text, int maxLength = 100);

// "Size (KB)" of the preview: bytes / 1000 written as the integer part, and,
// only when there is a fraction, the decimal sign followed by the fraction
// without trailing zeros (1500 -> "1.5", 2000 -> "2", 1234567 -> "1234.567").
QString kilobytes(qint64 bytes, QChar decimalSign);
// "Total Backup Files (MB)": bytes / 1,000,000 rounded to three decimals in
// the picture "####.###": no zero before the decimal sign, trailing zeros
// dropped, the decimal sign always shown (1234567 -> "1.235", 500000 -> ".5",
// 0 -> ".").
QString megabytesPicture(qint64 bytes, QChar decimalSign);

// The system's decimal sign.
QChar decimalSign();

} // namespace scopetext
