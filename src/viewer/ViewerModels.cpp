/*
 * Answers the list views' questions from record numbers: a row holds little more than a number and
 * a tick, and data() fetches the text from the ListStore each time a cell is drawn. Replacing,
 * filtering or sorting rows goes through a model reset, appending through row insertion, and a
 * tick or result through dataChanged. The models hold a store by reference, except the checked
 * files, which share ownership of theirs, so a referenced store must outlive its model. Problem
 * rows lean on the checked files model for their names. Only the disc file list accepts ticks from
 * the user.
 */
#include "viewer/ViewerModels.h"

#include "base/ListFile.h"
#include "viewer/DiscRestore.h"

#include <QBrush>
#include <QPalette>
#include <algorithm>

namespace viewer {

namespace {

// Shared by the headerData() overrides. A vertical header, another role or a section outside the
// list gets an invalid QVariant, so the rows carry no numbers.
QVariant heading(const QStringList& headings, int section, Qt::Orientation o, int role)
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headings.size())
        return headings.at(section);
    return {};
}

QVariant tickState(bool ticked)
{
    return ticked ? Qt::Checked : Qt::Unchecked;
}

} // namespace

// Returns 0 only for identical texts. "a" comes before "B" because case is ignored first; "A.txt"
// and "a.txt" tie there, and the second comparison puts "A.txt" first, since 'A' (65) is below 'a'
// (97).
int compareListText(QStringView a, QStringView b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c : a.compare(b, Qt::CaseSensitive);
}

// ---------------------------------------------------------------- disc files

DiscFileModel::DiscFileModel(const ListStore& store, QObject* parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
}

// A reset makes attached views drop their selection and current row, and the rows stay in the
// order given: the remembered sort key is not applied here.
void DiscFileModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The predicate is asked about record numbers, not row numbers. Rows after a removed one move up:
// with records 4, 7 and 9, refusing 7 leaves 9 at row 1, so row numbers kept from before no longer
// hold.
void DiscFileModel::keepRows(const std::function<bool(quint32)>& keep)
{
    beginResetModel();
    std::erase_if(m_rows, [&](const Row& r) { return !keep(r.record); });
    endResetModel();
}

// Being stable, a sort keeps the earlier order among equal rows: sorting by Name and then by
// Extension leaves the names in order within each extension. Ticks move with their rows, because
// they are part of Row.
void DiscFileModel::sortBy(SortKey key)
{
    m_sortKey = key;
    beginResetModel();
    const ListStore& s = m_store;
    // Builds a row comparison from a getter that turns a record number into its text, so the three
    // text keys share one ordering rule.
    auto byText = [](auto text) {
        return [text](const Row& a, const Row& b) { return compareListText(text(a.record), text(b.record)) < 0; };
    };
    switch (key) {
    case SortKey::Name:
        std::stable_sort(m_rows.begin(), m_rows.end(), byText([&s](quint32 r) { return s.name(int(r)); }));
        break;
    case SortKey::Folder:
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         byText([&s](quint32 r) { return QStringView(s.folder(int(r))); }));
        break;
    case SortKey::Extension:
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         byText([&s](quint32 r) { return QStringView(s.extension(int(r))); }));
        break;
    case SortKey::Size:
        // Numeric, so sizes of any length keep their order.
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&s](const Row& a, const Row& b) { return s.size(int(a.record)) < s.size(int(b.record)); });
        break;
    }
    endResetModel();
}

// An unchanged tick tells the views nothing. The row is not checked, so it must lie between 0 and
// count() - 1.
void DiscFileModel::setTicked(int row, bool ticked)
{
    if (m_rows[size_t(row)].ticked == ticked)
        return;
    m_rows[size_t(row)].ticked = ticked;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

// An empty range, such as 0 to -1 when there was nothing to change, is passed over. It must follow
// setTickedQuietly(), or the views keep drawing the old ticks.
void DiscFileModel::ticksChanged(int first, int last)
{
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}

void DiscFileModel::setAllTicked(bool ticked)
{
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rows[r].ticked = ticked;
    // Without rows the last index would be row -1, which is no valid index, so nothing is emitted.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::CheckStateRole});
}

bool DiscFileModel::anyTicked() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.ticked; });
}

int DiscFileModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows: Qt asks with a valid parent when it looks for a tree below a
    // cell, and the answer must be 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DiscFileModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant DiscFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    const int r = int(row.record);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return listfile::shownName(m_store.name(r));
        case 1:
            return listfile::shownName(m_store.folder(r));
        case 2:
            return m_store.extension(r);
        case 3:
            return m_store.paddedSize(r);
        }
    } else if (role == Qt::CheckStateRole && index.column() == 0) {
        return row.ticked ? Qt::Checked : Qt::Unchecked;
    } else if (role == Qt::ForegroundRole && m_store.damaged(r)) {
        // Applies to all four columns. A sound record matches neither this branch nor the next and
        // falls through to the invalid QVariant, which leaves the colour to the view.
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    } else if (role == Qt::ToolTipRole && m_store.damaged(r)) {
        // Why the record is damaged, whatever the width of its column.
        return m_store.nameText(r);
    }
    return {};
}

QVariant DiscFileModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const QStringList headings = {QStringLiteral("  Filenames"), QStringLiteral("  Original Directory"),
                                         QStringLiteral("  File Ex"), QStringLiteral("Sizes")};
    return heading(headings, section, o, role);
}

Qt::ItemFlags DiscFileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the first column carries the box, matching the column test in setData() and the check
    // state in data().
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// The way a user's click comes in. The tick is stored before either signal goes out, so a slot on
// itemCheck already reads the new state through isTicked(). Unlike setTicked(), it emits even if
// the state was the same.
bool DiscFileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
        return false;
    // A partially checked value counts as unticked.
    const bool ticked = value.toInt() == Qt::Checked;
    m_rows[size_t(index.row())].ticked = ticked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit itemCheck(index.row());
    return true;
}

// ---------------------------------------------------------------- set list

SetListModel::SetListModel(const ListStore& store, const QStringList& headings, QObject* parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_headings(headings)
{
}

void SetListModel::setRows(std::vector<quint32> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Leaves the message state, so an empty result set here shows no rows at all; the message
    // appears only through showNoMatch().
    m_noMatch = false;
    endResetModel();
}

// The flag makes count() 1 while rows() is empty, so code that turns a view row into a record must
// ask showsNoMatch() first.
void SetListModel::showNoMatch()
{
    beginResetModel();
    m_rows.clear();
    m_noMatch = true;
    endResetModel();
}

QString SetListModel::cellText(quint32 record, int column) const
{
    const int r = int(record);
    switch (column) {
    case 0:
        return m_store.discText(r);
    case 1:
        return listfile::shownName(m_store.name(r));
    case 2:
        return listfile::shownName(m_store.folder(r));
    case 3:
        return m_store.sizeText(r);
    case 4:
        return m_store.date(r);
    }
    // A column beyond the five gives an empty text, so extra headings would stand over blank
    // cells.
    return QString();
}

int SetListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int SetListModel::columnCount(const QModelIndex& parent) const
{
    // The headings passed in decide how many columns there are; with fewer than five, the later
    // cells are not shown.
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant SetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Must come before the row check below: m_rows is empty in this state, so row 0 would be
    // turned away and the message never shown. Each column gives the same text, and no cell has a
    // colour or tip.
    if (m_noMatch) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("No Files Matching");
        return {};
    }
    if (index.row() >= int(m_rows.size()))
        return {};
    const quint32 record = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return cellText(record, index.column());
    if (role == Qt::ForegroundRole && m_store.damaged(int(record)))
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    if (role == Qt::ToolTipRole && m_store.damaged(int(record)))
        return m_store.nameText(int(record));
    return {};
}

QVariant SetListModel::headerData(int section, Qt::Orientation o, int role) const
{
    return heading(m_headings, section, o, role);
}

// ---------------------------------------------------------------- fixed lists

FixedListModel::FixedListModel(const QStringList& headings, bool tickBoxes, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headings(headings)
    , m_tickBoxes(tickBoxes)
{
}

// The number of rows comes from the subclass's count(), so that must change only between the begin
// and end calls of a reset or an insertion.
int FixedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int FixedListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant FixedListModel::headerData(int section, Qt::Orientation o, int role) const
{
    return heading(m_headings, section, o, role);
}

Qt::ItemFlags FixedListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The box shows; a click on it is refused, so the tick is back as it
    // was at once.
    if (m_tickBoxes && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Refuses every edit, whatever the role. Subclasses change ticks through their own methods, which
// must emit dataChanged themselves.
bool FixedListModel::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}

// ---------------------------------------------------------------- text rows

TextRowsModel::TextRowsModel(const QStringList& headings, QObject* parent)
    : FixedListModel(headings, false, parent)
{
}

void TextRowsModel::setRows(std::vector<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TextRowsModel::append(QStringList row)
{
    // The position is taken before the row is added, as beginInsertRows() wants the new row's
    // future number: with 3 rows it announces 3 to 3. Unlike a reset, this lets the views keep
    // their selection.
    const int n = count();
    beginInsertRows({}, n, n);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole)
        return {};
    // A row with fewer texts than there are headings shows empty cells, because value() returns an
    // empty string past the end.
    return m_rows[size_t(index.row())].value(index.column());
}

// ---------------------------------------------------------------- checked files

CheckedFilesModel::CheckedFilesModel(QObject* parent)
    : FixedListModel({QStringLiteral("  Filenames"), QStringLiteral("  Original File Size")}, true, parent)
{
}

// The size of m_ticked is what count() reports, so a null store gives no rows and data() returns
// before it touches the store. All ticks start cleared, also when the same store is set again.
void CheckedFilesModel::setStore(std::shared_ptr<const ListStore> store, bool enciphered)
{
    beginResetModel();
    m_store = std::move(store);
    m_enciphered = enciphered;
    m_ticked.assign(m_store ? size_t(m_store->count()) : 0, 0);
    endResetModel();
}

// Needs a store and a valid row. A damaged record shows its nameText() and no path is built from
// it; a record for which no path results falls back to its bare name.
QString CheckedFilesModel::rowText(int row) const
{
    if (m_store->damaged(row))
        return m_store->nameText(row);
    QString rel = restore::discRelativePath(m_store->folder(row), m_store->extension(row), m_store->nameText(row),
                                            m_enciphered);
    if (rel.isEmpty())
        return listfile::shownName(m_store->name(row));
    // Shown in the Windows manner: a path "doc/a.doc" becomes "\doc\a.doc".
    rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return listfile::shownName(QLatin1Char('\\') + rel);
}

// The ticks count from first, not from row 0: for rows 10 to 12, ticks[0] belongs to row 10 and
// ticks[2] to row 12. The vector needs last - first + 1 entries, and first must not exceed last,
// as the signal is sent without a test.
void CheckedFilesModel::tick(int first, int last, const std::vector<bool>& ticks)
{
    for (int r = first; r <= last; ++r)
        m_ticked[size_t(r)] = ticks[size_t(r - first)] ? 1 : 0;
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}

QVariant CheckedFilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? rowText(index.row()) : m_store->sizeText(index.row());
    if (role == Qt::CheckStateRole && index.column() == 0)
        return tickState(isTicked(index.row()));
    if (role == Qt::ToolTipRole && m_store->damaged(index.row()))
        return m_store->nameText(index.row());
    return {};
}

// ---------------------------------------------------------------- problems

ProblemsModel::ProblemsModel(const CheckedFilesModel& files, QObject* parent)
    : FixedListModel({QStringLiteral("  Filenames"), QStringLiteral("  Error")}, true, parent)
    , m_files(files)
{
}

// Rows and texts go together, since a negative row is a position in m_otherTexts; clearing only
// the texts would leave rows that point at nothing.
void ProblemsModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_otherTexts.clear();
    endResetModel();
}

void ProblemsModel::appendOtherProblems(const QStringList& texts, verify::Problem problem)
{
    std::vector<verify::Check> rows;
    rows.reserve(size_t(texts.size()));
    for (const QString& t : texts) {
        // The text is added before the size is read, so the first gets -1 and not 0, which would
        // mean the first checked file. Numbering runs on over several calls until clear().
        m_otherTexts << t;
        rows.push_back(verify::Check{-qint32(m_otherTexts.size()), problem});
    }
    append(rows);
}

void ProblemsModel::append(const std::vector<verify::Check>& problems)
{
    // With nothing to add, the range announced below would end before it starts, which
    // beginInsertRows() does not allow. With 5 rows and 2 problems it announces 5 to 6.
    if (problems.empty())
        return;
    const int n = count();
    beginInsertRows({}, n, n + int(problems.size()) - 1);
    m_rows.insert(m_rows.end(), problems.begin(), problems.end());
    endInsertRows();
}

QVariant ProblemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const verify::Check& c = m_rows[size_t(index.row())];
    // Undoes the numbering of appendOtherProblems(): -1 gives position 0 and -2 gives position 1.
    const QString other = c.row < 0 ? m_otherTexts.value(-c.row - 1) : QString();
    // A row of 0 or more reads the checked files' current store, so these rows must be cleared
    // before that store is dropped or exchanged for another list.
    if (role == Qt::DisplayRole)
        return index.column() != 0 ? (c.row < 0 ? verify::problemText(c.problem) : verify::problemText(c, *m_files.store()))
               : c.row < 0 ? other
                           : m_files.rowText(c.row);
    // What the list lacks says itself whole when pointed at.
    if (role == Qt::ToolTipRole && c.row < 0)
        return other;
    // The answer makes the view draw an empty box; without it there would be none.
    if (role == Qt::CheckStateRole && index.column() == 0)
        return tickState(false);
    return {};
}

// ---------------------------------------------------------------- restore results

RestoreResultsModel::RestoreResultsModel(const ListStore& store, QObject* parent)
    : FixedListModel({QStringLiteral("Filename"), QStringLiteral("Result"), QStringLiteral("Original Directory"),
                      QStringLiteral("Suffix")},
                     true, parent)
    , m_store(store)
{
}

// The encryption flag changes within the same reset as the rows, so no view draws new rows with
// names formed under the old flag.
void RestoreResultsModel::setRows(std::vector<Row> rows, bool enciphered)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_enciphered = enciphered;
    endResetModel();
}

QString RestoreResultsModel::fileName(int row) const
{
    const int record = int(m_rows[size_t(row)].record);
    const QString name = listfile::shownName(m_store.name(record));
    // A damaged record is shown as the disc file list shows it.
    return m_enciphered && !m_store.damaged(record) ? name + QStringLiteral(".dec") : name;
}

void RestoreResultsModel::setResult(int row, const QString& result, const QString& why)
{
    Row& r = m_rows[size_t(row)];
    r.result = result;
    r.why = why;
    // Only column 1 is announced, since both the result and its tip belong to that cell.
    emit dataChanged(index(row, 1), index(row, 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

// The views learn of the change only when rowsChanged() is called for a range that includes this
// row.
void RestoreResultsModel::setResultQuietly(int row, const QString& result, const QString& why)
{
    Row& r = m_rows[size_t(row)];
    r.result = result;
    r.why = why;
}

// Covers all columns and three roles, because quiet calls may have changed the tick in column 0 as
// well as the result and tip in column 1. An empty range emits nothing.
void RestoreResultsModel::rowsChanged(int first, int last)
{
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1),
                         {Qt::DisplayRole, Qt::ToolTipRole, Qt::CheckStateRole});
}

void RestoreResultsModel::setTicked(int row, bool ticked)
{
    m_rows[size_t(row)].ticked = ticked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

QVariant RestoreResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return fileName(index.row());
        case 1:
            return r.result;
        case 2:
            return listfile::shownName(m_store.folder(int(r.record)));
        case 3:
            return m_store.extension(int(r.record));
        }
    } else if (role == Qt::CheckStateRole && index.column() == 0) {
        return tickState(r.ticked);
    } else if (role == Qt::ToolTipRole && index.column() == 1 && !r.why.isEmpty()) {
        // Offered only where a reason was given, so a result without one has no tip.
        return r.why;
    }
    return {};
}

} // namespace viewer
