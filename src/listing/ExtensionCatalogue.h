#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The extension catalogue (table SUFFIX of files.mde) as the listing windows
// and the catalogue window show it: a list row per extension, ticked where
// the extension is selected. All of them load the lists and store a tick
// through these, so every window reads and writes the catalogue alike.
namespace extcatalogue {

// Empties the list and fills it with a row per catalogue row whose suffix is
// not empty, in table order: the suffix (with its dot), the description and
// the category (empty where the row has none, as one put in by hand), ticked
// where SEL is 1; each list row knows its table row. dress, when given,
// finishes each row before the list shows it. A failure (the table cannot
// be read, or a row of it is not whole: without its suffix or its SEL, or
// a damaged page, ACCDATA.h) leaves the list empty and says it in a
// critical box once the table is closed ("The file extensions could not be
// read - " and why, naming files.mde). The list's signals are blocked while
// it is filled: a tick the load sets is no tick of the user.
// False after a failure; with `failure` given, its description goes there
// too.
bool load(QTreeWidget* list, const std::function<void(QTreeWidgetItem*)>& dress = {}, QString* failure = nullptr);

// Fills the list as load does, and is how a window shows the catalogue: a
// list whose read failed is left empty, so it offers nothing to tick,
// store or delete (load said why in its box, once). Remembers whether the
// list holds the catalogue as read (wasRead). False after a failure, with
// its description in `failure` where given.
bool show(QTreeWidget* list, const std::function<void(QTreeWidgetItem*)>& dress = {}, QString* failure = nullptr);

// Whether the list holds what the catalogue read for it last (show); a
// list shown from a read that failed, or never shown, does not.
bool wasRead(const QTreeWidget* list);

// A tick stands for its extension: stores value as SEL of every catalogue
// row whose suffix is the same extension, letter case aside (lettercase:
// ".TXT" is ".txt"; an older or hand-made catalogue may hold one extension
// in two rows), all of them or none. True once the catalogue holds it. A
// refusal says in a critical box that the selection was not stored and
// stays as it was, and why; a suffix no row holds any more "Failed to
// locate File Extension in database"; either gives false and leaves the
// catalogue as it was.
bool saveSelection(const QString& suffix, int value);

// The tick of every row at once, from a list that holds the catalogue as
// read (wasRead): stores value as SEL of every catalogue row (rows without
// a suffix too), all of them or none; a refusal is said in one critical box
// as above and gives false. A list that was not read offers nothing to
// store: false, nothing stored and nothing said (the failed read said it).
bool saveAllSelections(const QTreeWidget* list, int value);

// The list's rows of the suffix's extension, letter case aside (the rows a
// tick of it stands for).
QList<QTreeWidgetItem*> rowsOf(QTreeWidget* list, const QString& suffix);

// Whether two suffixes are one extension: equal letter case aside, each
// character against the one in its place (lettercase::folded).
bool sameExtension(const QString& a, const QString& b);

// Whether a catalogue row holds the suffix (with its dot), compared as cs
// says. An unreadable catalogue holds nothing.
bool holds(const QString& dotted, Qt::CaseSensitivity cs);

// The selection a tick change in the list stores: the changed row's text,
// and 1 when it is ticked now. An empty suffix and 0 when the row is not
// the list's (the result is false).
bool selectionOf(QTreeWidget* list, const QTreeWidgetItem* changed, QString& suffix, int& value);

// A list row chosen for deletion (double-clicked) goes into the editor's
// suffix box whole, with its dot, however long it is: the box's limit for
// typed suffixes is lifted while it shows the row and comes back with the
// first change to its text.
void choose(QLineEdit* suffixBox, const QTreeWidgetItem* row);

// The catalogue row the suffix box shows as chosen: its rowid and its
// suffix with the dot (what ACCDATA::DeleteExtension takes). No row (-1)
// once the box's text is no longer the chosen row's.
struct Chosen {
    qint64 row = -1;
    QString suffix;
};
Chosen chosen(const QLineEdit* suffixBox);

// Whose a catalogue row is, by what the catalogue stores in its category:
// the user's when it is "User Defined" or holds no text (a row added by hand
// may have none), the program's (shipped with it) otherwise.
enum class Owner { User, Program, Gone };
// The owner of the catalogue row `row` (its rowid) that still holds
// `suffix` (with its dot, letter case counting), or Gone when no row does.
// False, with why, when the catalogue could not be read.
bool ownerOf(qint64 row, const QString& suffix, Owner* owner, QString* why);

} // namespace extcatalogue
