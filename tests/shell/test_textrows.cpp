// The compact rows a long list shows: every cell comes back as it was
// added, whatever block it lies in, and a table costs about its text.

#include "shell/TextRows.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// A cell's text, made from the row and the column, of lengths that vary.
QString cellText(qint64 row, int column)
{
    return QStringLiteral("r%1c%2-").arg(row).arg(column) + QString(int((row * 7 + column) % 23), QLatin1Char('x'));
}

} // namespace

TEST(TextRows, EveryCellComesBackAsItWasAdded)
{
    const QString big(3 << 20, QChar(0x00e9)); // 6 MB of UTF-8: more than a block
    const struct {
        const char* label;
        QString text;
    } cells[] = {
        {"empty", QString()},
        {"plain", QStringLiteral("Burn Completed, verify data on disk to ensure data quality")},
        {"beyond Latin-1", QStringLiteral("Dossier déjà copié \u2014 \u65e5\u672c\u8a9e \U0001F4BE")},
        {"a NUL inside", QStringLiteral("before") + QChar(0) + QStringLiteral("after")},
        {"more than a block", big},
    };
    TextRows rows(3);
    for (const auto& c : cells) {
        rows.addCell(QStringView(c.text));
        rows.addCell(QByteArrayView(c.label));
        rows.addCell(QStringView(c.text));
        rows.endRow();
    }
    ASSERT_EQ(rows.count(), qint64(std::size(cells)));
    for (qint64 r = 0; r < rows.count(); ++r) {
        SCOPED_TRACE(cells[r].label);
        EXPECT_EQ(rows.text(r, 0), cells[r].text);
        EXPECT_EQ(rows.text(r, 1), QLatin1String(cells[r].label));
        EXPECT_EQ(rows.text(r, 2), cells[r].text);
        EXPECT_EQ(rows.bytes(r, 0), cells[r].text.toUtf8());
    }
    // Past the end, and outside the columns: nothing.
    EXPECT_TRUE(rows.text(rows.count(), 0).isEmpty());
    EXPECT_TRUE(rows.text(-1, 0).isEmpty());
    EXPECT_TRUE(rows.text(0, 3).isEmpty());
}

TEST(TextRows, ARowTakesItsColumnsWhateverItWasGiven)
{
    TextRows rows(3);
    rows.addCell(QByteArrayView("one"));
    rows.endRow(); // two cells too few: empty
    for (const char* c : {"a", "b", "c", "d"}) // one too many: left out
        rows.addCell(QByteArrayView(c));
    rows.endRow();
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.text(0, 0), QStringLiteral("one"));
    EXPECT_EQ(rows.text(0, 1), QString());
    EXPECT_EQ(rows.text(0, 2), QString());
    EXPECT_EQ(rows.text(1, 0), QStringLiteral("a"));
    EXPECT_EQ(rows.text(1, 2), QStringLiteral("c"));
}

// Rows over many blocks are found again in their order, and the table costs
// its text and four bytes a cell, with the spare room of one block at most.
TEST(TextRows, ManyRowsCostTheirTextAndFourBytesACell)
{
    const int columns = 8;
    const qint64 count = 200000;
    TextRows rows(columns);
    qint64 text = 0;
    for (qint64 r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QByteArray cell = cellText(r, c).toUtf8();
            text += cell.size();
            rows.addCell(QByteArrayView(cell));
        }
        rows.endRow();
    }
    rows.squeeze();
    ASSERT_EQ(rows.count(), count);
    for (qint64 r : {qint64(0), qint64(1), count / 3, count / 2 + 17, count - 2, count - 1}) {
        for (int c = 0; c < columns; ++c)
            ASSERT_EQ(rows.text(r, c), cellText(r, c)) << r << " " << c;
    }
    for (qint64 r = 0; r < count; r += 997)
        ASSERT_EQ(rows.text(r, r % columns), cellText(r, int(r % columns))) << r;
    EXPECT_GE(rows.memoryBytes(), text + count * columns * 4);
    EXPECT_LE(rows.memoryBytes(), text + count * columns * 4 + (2 << 20));
}

TEST(TextRows, TheModelShowsTheRowsUnderItsHeadings)
{
    TextRowsModel model({QStringLiteral("Error Event"), QStringLiteral("Filename")});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Filename"));
    TextRows rows(2);
    for (int r = 0; r < 3; ++r) {
        rows.addCell(QStringView(cellText(r, 0)));
        rows.addCell(QStringView(cellText(r, 1)));
        rows.endRow();
    }
    model.setRows(std::move(rows));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(2, 1).data().toString(), cellText(2, 1));
    // The text only: a tooltip of its own the list does not give.
    EXPECT_FALSE(model.index(2, 1).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}
