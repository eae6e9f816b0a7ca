#include "listing/ExtensionCatalogue.h"

#include "guibase/MessageBox.h"
#include "shell/ACCDATA.h"

#include <QSignalBlocker>
#include <QTreeWidget>

namespace extcatalogue {

bool load(QTreeWidget* list, const std::function<void(QTreeWidgetItem*)>& dress)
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
            for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
                const QVariant suf = rs.field(1);
                if (suf.isNull() || suf.toString().isEmpty())
                    continue;
                const QVariant desc = rs.field(2), cat = rs.field(3), sel = rs.field(4);
                bool numeric = false;
                const int selValue = sel.toInt(&numeric);
                if (desc.isNull() || cat.isNull() || sel.isNull() || !numeric) {
                    failure = QStringLiteral("Invalid use of Null");
                    break;
                }
                auto* row = new QTreeWidgetItem(QStringList{suf.toString(), desc.toString(), cat.toString()});
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                row->setCheckState(0, selValue == 1 ? Qt::Checked : Qt::Unchecked);
                if (dress)
                    dress(row);
                rows << row;
            }
        }
        list->addTopLevelItems(rows);
        rs.close();
    }
    if (failure.isEmpty())
        return true;
    platform::MsgBox(failure, platform::MsgIcon::Critical);
    return false;
}

void saveSelection(const QString& suffix, int value)
{
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    QString failure;
    if (!rs.open(QStringLiteral("SUFFIX"))) {
        failure = rs.lastError();
    } else {
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            if (rs.field(1).toString() == suffix) {
                rs.setField(QStringLiteral("SEL"), value);
                if (!rs.update())
                    failure = rs.lastError();
                break;
            }
        }
    }
    rs.close();
    if (!failure.isEmpty())
        platform::MsgBox(failure, platform::MsgIcon::Critical);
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
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->text(0) == changed->text(0)) {
            suffix = row->text(0);
            value = row->checkState(0) == Qt::Checked ? 1 : 0;
            return true;
        }
    }
    return false;
}

} // namespace extcatalogue
