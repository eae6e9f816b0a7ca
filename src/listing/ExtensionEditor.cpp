/*
 * Drives the boxes with which a user adds extensions to the catalogue or deletes them. Choosing a
 * list row fills the boxes and enables deletion, while starting a new entry empties them and
 * offers saving instead. Keystrokes and edits are filtered and lower-cased on the way in, and an
 * edit to the suffix withdraws the delete button. Saving and removing both lock the window through
 * the caller's functions, change the database, reload the list when it may have changed, and only
 * then unlock.
 */
#include "listing/ExtensionEditor.h"

#include "base/LetterCase.h"
#include "base/PlaceMap.h"
#include "guibase/MessageBox.h"
#include "listing/ExtensionCatalogue.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

namespace exteditor {

namespace {
const QString kFullStop = QStringLiteral("Do not enter the fullstop, only the suffix");
const QString kUserDefined = QStringLiteral("User Defined");

// A box's text as the editor keeps it, the cursor where it was (each
// character keeps its place, so the cursor does too).
void keepAs(QLineEdit* box, const QString& text, const QString& kept)
{
    // Unchanged text is left alone, because setText would reset the box's selection and undo
    // history for nothing.
    if (kept == text)
        return;
    const int cursor = box->cursorPosition();
    // setText emits textChanged but not textEdited, so the edit handlers that call this are not
    // entered again.
    box->setText(kept);
    box->setCursorPosition(qMin(cursor, int(kept.size())));
}
} // namespace

// An empty result means the suffix is accepted. The name rule sees the lower-case form, so "TXT"
// is judged as "txt", while the refusal quotes what was typed.
QString suffixRefusal(const QString& suffix)
{
    if (suffix.startsWith(QLatin1Char('.')))
        return kFullStop;
    if (!placerule::isExtensionFolderName(lettercase::lowerEach(suffix)))
        return suffix + QStringLiteral(": a suffix may hold only letters, digits and . _ + ~ -");
    return QString();
}

bool addExtension(const QString& suffix, const QString& description)
{
    const QString refusal = suffixRefusal(suffix);
    if (!refusal.isEmpty()) {
        platform::MsgBox(refusal, platform::MsgIcon::Critical);
        return false;
    }
    RunContext& c = ctx();
    c.EditExtension = suffix;
    c.EditDescription = description;
    // AddExtension takes no arguments: it depends on the two context fields set just above, the
    // suffix there being without its dot. On failure nothing is logged.
    if (!ACCDATA::AddExtension())
        return false;
    c.LastMessage = QStringLiteral("New File Extension [.") + lettercase::lowerEach(suffix)
        + QStringLiteral("] added to Backup Search");
    ACCDATA::WriteLogEvent();
    return true;
}

// Expects the dot: ".txt" finds a row ".TXT", but "txt" finds neither.
bool listed(const QTreeWidget* list, const QString& dottedSuffix)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (extcatalogue::sameExtension(list->topLevelItem(i)->text(0), dottedSuffix))
            return true;
    }
    return false;
}

Editor::Editor(const Parts& parts, Critical critical, QObject* owner)
    : QObject(owner)
    , m_parts(parts)
    , m_critical(std::move(critical))
{
    m_parts.suffix->installEventFilter(this);
    m_parts.description->installEventFilter(this);
    // The category box shows a row's category as the catalogue holds it,
    // whatever the window's list of categories.
    if (!m_parts.category->isEditable()) {
        // The combo box has no line edit until it is editable, so this must come first. Read-only
        // then stops typing, while setEditText can still show any category.
        m_parts.category->setEditable(true);
        m_parts.category->lineEdit()->setReadOnly(true);
    }
    // textEdited reports only the user's changes. Text set by choose or startNew therefore does
    // not reach these handlers and cannot undo the button state they set.
    connect(m_parts.suffix, &QLineEdit::textEdited, this, &Editor::suffixEdited);
    connect(m_parts.description, &QLineEdit::textEdited, this, &Editor::descriptionEdited);
}

void Editor::suffixEdited(const QString& text)
{
    // Also catches edits that come without a key press, such as a paste from the context menu.
    m_parts.deleteButton->setEnabled(false);
    keepAs(m_parts.suffix, text, lettercase::lowerEach(text));
}

void Editor::descriptionEdited(const QString& text)
{
    // A line edit holds no line break; a pasted one must not reach the
    // catalogue either.
    QString kept = lettercase::lowerEach(text);
    // One space per character keeps the length, so the cursor stays valid: a pasted "\r\n" becomes
    // two spaces.
    kept.replace(QLatin1Char('\r'), QLatin1Char(' '));
    kept.replace(QLatin1Char('\n'), QLatin1Char(' '));
    keepAs(m_parts.description, text, kept);
}

// Sees keys before the boxes do; returning true swallows the key. Enter moves the focus between
// the two boxes, and keys without text, such as the arrows, leave the delete button as it is.
bool Editor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != m_parts.suffix && watched != m_parts.description))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == m_parts.description) {
        if (!enter)
            return false;
        m_parts.suffix->setFocus();
        return true;
    }
    // Any key typed into the suffix box leaves the row a double-click chose.
    if (!key->text().isEmpty() || enter)
        m_parts.deleteButton->setEnabled(false);
    if (enter) {
        m_parts.description->setFocus();
        return true;
    }
    // Stops a typed dot at any position. A pasted ".txt" does not pass here and is refused by
    // suffixRefusal on saving.
    if (key->text() == QLatin1String(".")) {
        m_critical(kFullStop);
        m_parts.suffix->setFocus();
        return true;
    }
    return false;
}

void Editor::choose(const QTreeWidgetItem* row)
{
    if (!row)
        return;
    // Stores the row's rowid and text with the box; remove later reads them back to know which row
    // is meant.
    extcatalogue::choose(m_parts.suffix, row);
    m_parts.description->setText(row->text(1));
    m_parts.category->setEditText(row->text(2));
    m_parts.deleteButton->setEnabled(true);
    m_parts.newButton->show();
    m_parts.saveButton->hide();
}

void Editor::startNew()
{
    // Emptying a box that shows a chosen row also makes extcatalogue forget that row.
    m_parts.suffix->clear();
    m_parts.description->clear();
    m_parts.category->setEditText(kUserDefined);
    m_parts.deleteButton->setEnabled(false);
    m_parts.newButton->hide();
    m_parts.saveButton->show();
}

void Editor::save(const std::function<void()>& lock, const std::function<void()>& unlock)
{
    QLineEdit* suffix = m_parts.suffix;
    QLineEdit* description = m_parts.description;
    m_parts.deleteButton->setEnabled(false);
    suffix->setFocus();
    if (suffix->text().isEmpty() || description->text().isEmpty()) {
        m_critical(QStringLiteral("Enter a Suffix and Description!"));
        suffix->setFocus();
        return;
    }
    QWidget* window = m_parts.window;
    window->setCursor(Qt::WaitCursor);
    m_parts.list->setEnabled(false);
    lock();
    window->hide();
    const bool added = addExtension(suffix->text(), description->text());
    window->show();
    // Must precede the listed check below, which reads the list and would otherwise miss the new
    // row.
    if (added)
        m_parts.reload();
    unlock();
    // The boxes are done with once the catalogue holds the suffix: added, or
    // refused as one it held already.
    if (listed(m_parts.list, QLatin1Char('.') + suffix->text())) {
        // Typing "txt" when the list holds ".TXT" also ends here. After other failures the text
        // stays, so it can be corrected and saved again.
        suffix->clear();
        description->clear();
        suffix->setFocus();
    }
    m_parts.list->setEnabled(true);
    window->unsetCursor();
}

void Editor::remove(const std::function<void()>& lock, const std::function<void()>& unlock)
{
    // The row the double-click chose, whatever the box's limit for typed
    // suffixes: never another row that happens to read like it.
    const extcatalogue::Chosen row = extcatalogue::chosen(m_parts.suffix);
    QWidget* window = m_parts.window;
    window->setCursor(Qt::WaitCursor);
    m_parts.list->setEnabled(false);
    m_parts.deleteButton->setEnabled(false);
    lock();

    // Whose the row is, as the catalogue holds it: what the boxes show of it
    // decides nothing.
    enum class Ended { Kept, Deleted, Gone } ended = Ended::Kept;
    extcatalogue::Owner owner = extcatalogue::Owner::Gone;
    QString why;
    // Ownership is read afresh before deleting. A box whose text no longer matches its chosen row
    // yields rowid -1 and an empty suffix, which is not expected to match a row and so ends as
    // Gone.
    if (!extcatalogue::ownerOf(row.row, row.suffix, &owner, &why)) {
        m_critical(QStringLiteral("The file extension ") + row.suffix
                   + QStringLiteral(" could not be deleted, the previous file extensions stay in force: ") + why);
    } else if (owner == extcatalogue::Owner::Program) {
        m_critical(QStringLiteral("Cancelled, User Defined extensions only can be deleted"));
    } else if (owner == extcatalogue::Owner::Gone) {
        ended = Ended::Gone;
    } else {
        RunContext& c = ctx();
        // Here the suffix carries its dot, unlike in addExtension. It is cleared after the switch
        // so that it does not outlast the deletion.
        c.EditExtension = row.suffix;
        switch (ACCDATA::DeleteExtension(row.row)) {
        case ACCDATA::Deletion::Deleted:
            ended = Ended::Deleted;
            break;
        case ACCDATA::Deletion::NotFound:
            // The row can still disappear between the ownership check and the deletion.
            ended = Ended::Gone;
            break;
        case ACCDATA::Deletion::Failed:
            break; // its box said why
        }
        c.EditExtension.clear();
    }
    if (ended == Ended::Deleted) {
        RunContext& c = ctx();
        c.LastMessage =
            QStringLiteral("File Extension [") + row.suffix + QStringLiteral("] deleted from Backup Search");
        ACCDATA::WriteLogEvent();
    } else if (ended == Ended::Gone) {
        m_critical(QStringLiteral("Failed to locate File Extension in database"));
    }
    // Gone reloads too, since the list still shows a row the table lacks.
    if (ended != Ended::Kept)
        m_parts.reload();
    unlock();
    m_parts.list->setEnabled(true);
    // startNew leaves deletion disabled. A refused or failed deletion instead keeps the boxes and
    // enables the button again, so the user can retry.
    if (ended != Ended::Kept)
        startNew();
    else
        m_parts.deleteButton->setEnabled(true);
    window->unsetCursor();
}

} // namespace exteditor
