#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

// Rows of texts as a long list keeps them: the cells' UTF-8 bytes one after
// the other in blocks of a large page (two megabytes: one page fault a
// block, where small pages would cost five hundred), and where each cell
// ends. A row
// costs its text and four bytes a cell (a cell of its own object would cost
// several times its text), so a table of a million rows is held in about the
// room its text takes. Rows are added at the end only; a job fills them, and
// a window shows them through a TextRowsModel.
class TextRows {
public:
    explicit TextRows(int columns = 1);

    int columnCount() const { return m_columns; }
    qint64 count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // The cell's text; empty past the end.
    QString text(qint64 row, int column) const;
    // The cell's UTF-8 bytes, valid as long as the rows are.
    QByteArrayView bytes(qint64 row, int column) const;

    // Adding a row: its cells one after the other (a cell too many is left
    // out), then endRow() (a cell too few is empty).
    void addCell(QByteArrayView utf8);
    void addCell(QStringView text);
    void endRow();
    // No more rows come: the room the last block keeps for them is given
    // back.
    void squeeze();
    void clear();

    // The bytes the rows take in memory.
    qint64 memoryBytes() const;

private:
    struct Free {
        void operator()(char* p) const;
    };
    struct Block {
        std::unique_ptr<char, Free> text;
        qsizetype size = 0;
        qsizetype capacity = 0;
        std::vector<quint32> ends; // where each cell ends, within text
        qint64 firstRow = 0;
    };
    const Block* blockOf(qint64 row) const;

    int m_columns;
    qint64 m_count = 0;
    std::vector<Block> m_blocks;
    // The row being added.
    QByteArray m_row;
    std::vector<quint32> m_rowEnds;
};

// A read-only table of TextRows under fixed headings.
class TextRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextRowsModel(const QStringList& headings, QObject* parent = nullptr);

    // Shows these rows in place of the ones shown (whose columns they have).
    void setRows(TextRows rows);
    void clear();
    const TextRows& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_headings;
    TextRows m_rows;
};
