#pragma once

#include "shell/ACCDATA.h"

#include <QString>
#include <QVector>
#include <gtest/gtest.h>

// The extension catalogue (table SUFFIX of files.mde) as a test reads and
// prepares it, past the windows.
struct CatalogueRow {
    QString suf, desc, cat;
    int sel = 0;
};

// Every row, in table order.
inline QVector<CatalogueRow> catalogueRows()
{
    QVector<CatalogueRow> out;
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    EXPECT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out.push_back({rs.field(1).toString(), rs.field(2).toString(), rs.field(3).toString(), rs.field(4).toInt()});
    rs.close();
    return out;
}

// Adds a row as it stands, as an older or hand-made catalogue may hold it.
inline void addCatalogueRow(const QString& suf, const QString& desc, const QString& cat, int sel)
{
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
    rs.addNew();
    rs.setField(QStringLiteral("suf"), suf);
    rs.setField(QStringLiteral("Desc"), desc);
    rs.setField(QStringLiteral("CAT"), cat);
    rs.setField(QStringLiteral("SEL"), sel);
    ASSERT_TRUE(rs.update());
    rs.close();
}
