#include "listing/ExtensionCatalogue.h"

#include "base/LetterCase.h"
#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace extcatalogue {

namespace {
// Where a list row keeps the rowid of its table row.
constexpr int kRowIdRole = Qt::UserRole + 16;
// What the suffix box keeps of a chosen row, and its limit for typing.
const char* const kChosenRow = "extcatalogue.chosenRow";
const char* const kChosenText = "extcatalogue.chosenText";
const char* const kTypingLimit = "extcatalogue.typingLimit";
// Set on a list while it holds what the catalogue read for it.
const char* const kRead = "extcatalogue.read";
const QString kUserDefined = QStringLiteral("User Defined");
} // namespace

bool load(QTreeWidget* list, const std::function<void(QTreeWidgetItem*)>& dress, QString* said)
{
    QString failure;
    {
        const QSignalBlocker block(list);
        list->clear();
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        QList<QTreeWidgetItem*> rows;
        if (!rs.open(QStringLiteral("SUFFIX"))) {
            failure = rs.lastError();
        } else {
            // Every row read holds its suffix and its tick (the read fails
            // on one without them). A row whose suffix is an empty text
            // names no extension; a description or category that is not
            // there (a row put in by hand) shows empty.
            for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
                const QString suf = rs.field(1).toString();
                if (suf.isEmpty())
                    continue;
                bool numeric = false;
                const int selValue = rs.field(4).toInt(&numeric);
                if (!numeric) {
                    failure = QStringLiteral("Invalid use of Null");
                    break;
                }
                auto* row = new QTreeWidgetItem(QStringList{suf, rs.field(2).toString(), rs.field(3).toString()});
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                row->setCheckState(0, selValue == 1 ? Qt::Checked : Qt::Unchecked);
                row->setData(0, kRowIdRole, rs.rowId());
                if (dress)
                    dress(row);
                rows << row;
            }
        }
        // A load that failed shows no row: a list of some rows would offer
        // to store what was never read.
        if (failure.isEmpty())
            list->addTopLevelItems(rows);
        else
            qDeleteAll(rows);
        rs.close();
    }
    if (failure.isEmpty())
        return true;
    if (said)
        *said = failure;
    platform::MsgBox(QStringLiteral("The file extensions could not be read - ") + failure, platform::MsgIcon::Critical);
    return false;
}

bool show(QTreeWidget* list, const std::function<void(QTreeWidgetItem*)>& dress, QString* failure)
{
    list->setProperty(kRead, false);
    if (load(list, dress, failure)) {
        list->setProperty(kRead, true);
        return true;
    }
    // What a failed read left in the list is not the catalogue: nothing of
    // it is offered.
    const QSignalBlocker block(list);
    list->clear();
    return false;
}

bool wasRead(const QTreeWidget* list)
{
    return list && list->property(kRead).toBool();
}

namespace {
// Stores value as SEL of the catalogue rows of the extension `only` (every
// row when null), in one transaction: every such row or none. A suffix no
// row holds is a failure too; a refusal of the database says what was not
// stored and that the selection stays as it was.
bool storeSelection(const QString* only, int value)
{
    const auto notStored = [only](const QString& why) {
        return (only ? QStringLiteral("The selection of ") + *only
                           + QStringLiteral(" could not be saved, the previous selection stays in force: ")
                     : QStringLiteral("The selection of every file extension could not be saved, the previous "
                                      "selections stay in force: "))
            + why;
    };
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    QString failure;
    if (!rs.open(QStringLiteral("SUFFIX"))) {
        failure = notStored(rs.lastError());
    } else {
        ACCDATA::Transaction change;
        if (!change.begun())
            failure = notStored(ACCDATA::LastError());
        int rows = 0;
        for (rs.moveFirst(); failure.isEmpty() && !rs.eof(); rs.moveNext()) {
            if (only && !sameExtension(rs.field(1).toString(), *only))
                continue;
            ++rows;
            rs.setField(QStringLiteral("SEL"), value);
            if (!rs.update())
                failure = notStored(rs.lastError());
        }
        if (failure.isEmpty() && only && rows == 0)
            failure = QStringLiteral("Failed to locate File Extension in database");
        else if (failure.isEmpty() && !change.commit())
            failure = notStored(ACCDATA::LastError());
    }
    rs.close();
    if (failure.isEmpty())
        return true;
    platform::MsgBox(failure, platform::MsgIcon::Critical);
    return false;
}
} // namespace

bool saveSelection(const QString& suffix, int value)
{
    return storeSelection(&suffix, value);
}

bool saveAllSelections(const QTreeWidget* list, int value)
{
    if (!wasRead(list))
        return false;
    // One transaction for the whole table also takes one disk sync, not one
    // a row.
    return storeSelection(nullptr, value);
}

QList<QTreeWidgetItem*> rowsOf(QTreeWidget* list, const QString& suffix)
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (sameExtension(list->topLevelItem(i)->text(0), suffix))
            out << list->topLevelItem(i);
    }
    return out;
}

bool sameExtension(const QString& a, const QString& b)
{
    return lettercase::folded(a) == lettercase::folded(b);
}

bool holds(const QString& dotted, Qt::CaseSensitivity cs)
{
    bool found = false;
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    if (rs.open(QStringLiteral("SUFFIX"))) {
        for (rs.moveFirst(); !rs.eof() && !found; rs.moveNext())
            found = rs.field(1).toString().compare(dotted, cs) == 0;
    }
    rs.close();
    return found;
}

bool selectionOf(QTreeWidget* list, const QTreeWidgetItem* changed, QString& suffix, int& value)
{
    suffix.clear();
    value = 0;
    if (!changed || list->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(changed)) < 0)
        return false;
    suffix = changed->text(0);
    value = changed->checkState(0) == Qt::Checked ? 1 : 0;
    return true;
}

void choose(QLineEdit* suffixBox, const QTreeWidgetItem* row)
{
    if (!suffixBox->property(kTypingLimit).isValid()) {
        suffixBox->setProperty(kTypingLimit, suffixBox->maxLength());
        QObject::connect(suffixBox, &QLineEdit::textChanged, suffixBox, [suffixBox](const QString& text) {
            if (text == suffixBox->property(kChosenText).toString())
                return;
            suffixBox->setProperty(kChosenRow, QVariant());
            suffixBox->setProperty(kChosenText, QVariant());
            suffixBox->setMaxLength(suffixBox->property(kTypingLimit).toInt());
        });
    }
    const QString text = row->text(0);
    const QVariant id = row->data(0, kRowIdRole);
    suffixBox->setProperty(kChosenText, text);
    suffixBox->setProperty(kChosenRow, id.isValid() ? id : QVariant(qint64(-1)));
    // Room for the text the box holds until the new one replaces it.
    const int fits = qMax(suffixBox->property(kTypingLimit).toInt(), int(text.size()));
    suffixBox->setMaxLength(qMax(fits, int(suffixBox->text().size())));
    suffixBox->setText(text);
    suffixBox->setMaxLength(fits);
}

Chosen chosen(const QLineEdit* suffixBox)
{
    const QVariant id = suffixBox->property(kChosenRow);
    if (!id.isValid() || suffixBox->text() != suffixBox->property(kChosenText).toString())
        return {};
    return {id.toLongLong(), suffixBox->text()};
}

bool ownerOf(qint64 row, const QString& suffix, Owner* owner, QString* why)
{
    *owner = Owner::Gone;
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    if (!rs.open(QStringLiteral("SUFFIX"))) {
        if (why)
            *why = rs.lastError();
        rs.close();
        return false;
    }
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        if (rs.rowId() != row)
            continue;
        if (rs.field(1).toString() == suffix) {
            // A category without text names no shipped group: the row was
            // made by hand, as the user's own are.
            const QString category = rs.field(3).toString();
            *owner = category.isEmpty() || category == kUserDefined ? Owner::User : Owner::Program;
        }
        break;
    }
    rs.close();
    return true;
}

} // namespace extcatalogue
