#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QTreeWidget;
class QWidget;

// The extension editor ("Add suffix to File Search") of the extension
// catalogue window and of the manual listing windows: a suffix box, a
// description box, "Save File Extension" and "Delete Selected Extension".
// Both windows use this one editor, so a suffix is taken, refused, stored
// and logged alike wherever it is typed.
namespace exteditor {

// Why a suffix (as typed, without its dot) cannot become a catalogue
// extension, as the refusal box says it; empty when it can. An extension
// becomes a folder name on every disc: it may hold only letters, digits and
// . _ + ~ - and, stored after its dot, never "..". Whether the catalogue
// holds it already is ACCDATA::AddExtension's to say.
QString suffixRefusal(const QString& suffix);

// Adds the suffix (stored in lower case, after its dot) with its
// description to the catalogue: a suffix the rule refuses, or one the
// catalogue holds in any letter case, is refused with a critical box and
// adds nothing. Each row added writes the event-log row "New File Extension
// [.<suffix>] added to Backup Search". True when a row was added.
bool addExtension(const QString& suffix, const QString& description);

// Whether a row of the list is the suffix (with its dot), without regard
// to case.
bool listed(const QTreeWidget* list, const QString& dottedSuffix);

// The editor's boxes and its Save on one window.
class Editor : public QObject {
public:
    struct Parts {
        QWidget* window = nullptr;
        QLineEdit* suffix = nullptr;      // "File Entension", at most 10 characters
        QLineEdit* description = nullptr; // "Description", at most 100 characters
        QAbstractButton* deleteButton = nullptr;
        QTreeWidget* list = nullptr; // the catalogue's rows
    };
    // How the window shows a critical box: hidden meanwhile.
    using Critical = std::function<void(const QString& text)>;

    // Every key typed into either box and every text pasted into it passes
    // the editor: each character in its own lower case (lettercase), a key
    // typed into the suffix box leaves the row a double-click chose
    // (disables deleteButton), Enter moves to the other box and never
    // saves, and a full stop typed into the suffix box is refused with "Do
    // not enter the fullstop, only the suffix". Line breaks pasted into the
    // description become blanks.
    Editor(const Parts& parts, Critical critical, QObject* owner);

    // "Save File Extension". An empty suffix or description: "Enter a Suffix
    // and Description!". Otherwise the window shows the hourglass, `lock`
    // disables its controls and the window hides while addExtension stores
    // the suffix; then it shows again, `reload` fills the list anew from the
    // catalogue and enables the window's controls, and both boxes are
    // emptied when the list holds the suffix (also one refused as a
    // duplicate).
    void save(const std::function<void()>& lock, const std::function<void()>& reload);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void suffixEdited(const QString& text);
    void descriptionEdited(const QString& text);

    Parts m_parts;
    Critical m_critical;
};

} // namespace exteditor
