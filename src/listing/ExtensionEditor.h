#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The extension editor ("Add suffix to File Search") of the extension
// catalogue window and of the manual listing windows: a suffix box, a
// description box, the category, "Save File Extension", "New File
// Extension" and "Delete Selected Extension". Both windows use this one
// editor, so a suffix is taken, refused, stored, deleted and logged alike
// wherever it is typed or chosen.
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
        QComboBox* category = nullptr;    // the chosen row's category; nobody types into it
        QAbstractButton* saveButton = nullptr;
        QAbstractButton* newButton = nullptr;
        QAbstractButton* deleteButton = nullptr;
        QTreeWidget* list = nullptr; // the catalogue's rows
        // Fills the list anew from the catalogue; false when it could not
        // be read (its box said so).
        std::function<bool()> reload;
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

    // A row of the list chosen for deletion (double-clicked): its suffix
    // (whole, extcatalogue::choose), description and category in the boxes,
    // "Delete Selected Extension" enabled, "New File Extension" in place of
    // "Save File Extension".
    void choose(const QTreeWidgetItem* row);
    // "New File Extension": both boxes empty, the category "User Defined",
    // Delete disabled, "Save File Extension" in place of "New File
    // Extension".
    void startNew();

    // "Save File Extension". An empty suffix or description: "Enter a Suffix
    // and Description!". Otherwise the window shows the hourglass, `lock`
    // disables its other controls and the window hides while addExtension
    // stores the suffix; then it shows again, the list is filled anew when a
    // row was added (a refusal changed nothing, and a read now would only
    // say again what refused it), `unlock` enables the window's controls,
    // and both boxes are emptied when the list holds the suffix (also one
    // refused as a duplicate).
    void save(const std::function<void()>& lock, const std::function<void()>& unlock);

    // "Delete Selected Extension": the row the suffix box shows as chosen,
    // as the catalogue holds it, with the window's other controls disabled
    // by `lock` meanwhile and enabled by `unlock` after. Only a row of the
    // user's goes (extcatalogue::ownerOf); one shipped with the program is
    // kept: "Cancelled, User Defined extensions only can be deleted". A row
    // deleted is logged ("File Extension [.abc] deleted from Backup
    // Search"); one no longer there is said ("Failed to locate File
    // Extension in database"); after either the list is filled anew and the
    // editor starts a new extension. A catalogue that cannot be read or
    // refuses the deletion is said in one box ("The file extension .abc
    // could not be deleted, the previous file extensions stay in force: "
    // and why), and the choice stays, to try again.
    void remove(const std::function<void()>& lock, const std::function<void()>& unlock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void suffixEdited(const QString& text);
    void descriptionEdited(const QString& text);

    Parts m_parts;
    Critical m_critical;
};

} // namespace exteditor
