/*
 * Packs table cells into large text buffers and serves them to an item view. Cells gather in a
 * pending row, their ends counted from that row's start; endRow() copies the row whole into the
 * last block, or a new one, and turns the ends into block offsets. Reading finds the block by its
 * first row, then takes the bytes between two neighbouring ends. A pending row is neither counted
 * nor readable before endRow(). The model takes over filled rows and decodes text only when asked.
 */
#include "shell/TextRows.h"

#include "platform/LargePages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A block's text: a large page, so a million rows make a hundred blocks
// and the last one's spare room costs little.
constexpr qsizetype kBlockBytes = qsizetype(platform::kLargePage);
// Cells end within their block at 32-bit offsets. No row comes near it (the
// database library holds no row above a gigabyte), but a block never
// passes it.
constexpr quint64 kMostInBlock = std::numeric_limits<quint32>::max();

} // namespace

// Text from allocateLargePages() and from the malloc in squeeze() both end here, so both must be
// memory that free() accepts.
void TextRows::Free::operator()(char* p) const
{
    std::free(p);
}

TextRows::TextRows(int columns)
    : m_columns(std::max(1, columns))
{
}

const TextRows::Block* TextRows::blockOf(qint64 row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    // Finds the first block that starts after the row; the one before it holds the row. With first
    // rows 0, 100 and 250, row 100 finds the third block and returns the second.
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                                        [](qint64 r, const Block& b) { return r < b.firstRow; });
    return &*(after - 1);
}

QByteArrayView TextRows::bytes(qint64 row, int column) const
{
    const Block* b = blockOf(row);
    if (!b || column < 0 || column >= m_columns)
        return {};
    // With 3 columns, column 1 of the block's third row is cell 2 * 3 + 1 = 7, from ends[6] to
    // ends[7].
    const size_t cell = size_t(row - b->firstRow) * size_t(m_columns) + size_t(column);
    const quint32 start = cell == 0 ? 0 : b->ends[cell - 1];
    return QByteArrayView(b->text.get() + start, qsizetype(b->ends[cell] - start));
}

QString TextRows::text(qint64 row, int column) const
{
    return QString::fromUtf8(bytes(row, column));
}

void TextRows::addCell(QByteArrayView utf8)
{
    if (m_rowEnds.size() >= size_t(m_columns))
        return;
    // A cell is cut where the row would outgrow its 32-bit ends.
    const quint64 room = kMostInBlock - quint64(m_row.size());
    m_row.append(utf8.first(qsizetype(std::min<quint64>(quint64(utf8.size()), room))));
    m_rowEnds.push_back(quint32(m_row.size()));
}

void TextRows::addCell(QStringView text)
{
    addCell(QByteArrayView(text.toUtf8()));
}

void TextRows::endRow()
{
    while (m_rowEnds.size() < size_t(m_columns))
        m_rowEnds.push_back(quint32(m_row.size()));
    if (m_blocks.empty() || m_blocks.back().size + m_row.size() > m_blocks.back().capacity) {
        // The full block keeps only what it holds; the next takes the row
        // (a row larger than a block, a block of its own).
        if (!m_blocks.empty())
            m_blocks.back().ends.shrink_to_fit();
        Block next;
        const size_t bytes = size_t(std::max(kBlockBytes, m_row.size()));
        next.text.reset(static_cast<char*>(platform::allocateLargePages(bytes)));
        next.capacity = qsizetype(bytes);
        next.firstRow = m_count;
        m_blocks.push_back(std::move(next));
    }
    Block& b = m_blocks.back();
    // Cells "ab", "" and "c" left the ends 2, 2, 3; at base 10 they become 12, 12, 13.
    const quint32 base = quint32(b.size);
    if (!m_row.isEmpty())
        std::memcpy(b.text.get() + b.size, m_row.constData(), size_t(m_row.size()));
    b.size += m_row.size();
    for (quint32 end : m_rowEnds)
        b.ends.push_back(base + end);
    m_row.clear();
    m_rowEnds.clear();
    ++m_count;
}

// The last block's text may move here, so a view that bytes() gave into it earlier no longer
// holds.
void TextRows::squeeze()
{
    if (m_blocks.empty())
        return;
    Block& last = m_blocks.back();
    if (last.size < last.capacity) {
        // malloc(0) may return null, which would look like a failure, hence at least one byte. On
        // a real failure the block keeps its larger buffer and its rows.
        std::unique_ptr<char, Free> kept(static_cast<char*>(std::malloc(size_t(std::max<qsizetype>(1, last.size)))));
        if (kept) {
            std::memcpy(kept.get(), last.text.get(), size_t(last.size));
            last.text = std::move(kept);
            last.capacity = last.size;
        }
    }
    last.ends.shrink_to_fit();
    m_blocks.shrink_to_fit();
    m_row.squeeze();
    m_rowEnds.shrink_to_fit();
}

// A row begun but not ended is dropped too; the column count stays.
void TextRows::clear()
{
    m_blocks.clear();
    m_count = 0;
    m_row.clear();
    m_rowEnds.clear();
}

// Counts reserved room rather than used room, and leaves out the pending row.
qint64 TextRows::memoryBytes() const
{
    qint64 n = qint64(m_blocks.capacity() * sizeof(Block));
    for (const Block& b : m_blocks)
        n += b.capacity + qint64(b.ends.capacity() * sizeof(quint32));
    return n;
}

// ---------------------------------------------------------------- TextRowsModel

TextRowsModel::TextRowsModel(const QStringList& headings, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headings(headings)
    , m_rows(int(headings.size()))
{
}

// The swap stays between the two reset calls, so views drop their old indexes and ask for the
// counts again.
void TextRowsModel::setRows(TextRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TextRowsModel::clear()
{
    setRows(TextRows(int(m_headings.size())));
}

int TextRowsModel::rowCount(const QModelIndex& parent) const
{
    // An item view counts its rows in int.
    return parent.isValid() ? 0 : int(std::min<qint64>(m_rows.count(), std::numeric_limits<int>::max()));
}

int TextRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return m_rows.text(index.row(), index.column());
}

QVariant TextRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A section past the headings gives an empty string.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headings.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
