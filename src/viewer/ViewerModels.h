#pragma once

#include "viewer/DiscLists.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

// The item models behind CvViewer's list views. Each shows records of a
// ListStore by index, so a list of a million rows costs a few bytes a row.
namespace viewer {

// The disc file list (List3): one row per file, with a check box; the
// columns "  Filenames", "  Original Directory", "  File Ex", "Sizes" (the
// size zero-padded to eleven characters). A damaged record is shown greyed
// and cannot be ticked.
class DiscFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        quint32 record;
        bool ticked = false;
    };
    enum class SortKey { Name, Folder, Extension, Size };

    explicit DiscFileModel(const ListStore& store, QObject* parent = nullptr);

    void setRows(std::vector<Row> rows);
    void clear() { setRows({}); }
    const std::vector<Row>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    // Keeps the rows that match, in their order, with their ticks.
    void keepRows(const std::function<bool(quint32 record)>& keep);
    // Sorts ascending (stable); text columns without regard to case first.
    void sortBy(SortKey key);
    SortKey sortKey() const { return m_sortKey; }

    bool isTickable(int row) const;
    bool isTicked(int row) const { return m_rows[size_t(row)].ticked; }
    // Sets a tick as the program does (no user event follows).
    void setTicked(int row, bool ticked);
    void setAllTicked(bool ticked);
    bool anyTicked() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // The user ticked or unticked a row (after the change).
    void itemCheck(int row);

private:
    const ListStore& m_store;
    std::vector<Row> m_rows;
    SortKey m_sortKey = SortKey::Extension;
};

// The complete list of the set (List8, in the order of the list until a
// heading sorts it) and the search results (ListView1): read-only rows of
// five columns.
class SetListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    SetListModel(const ListStore& store, const QStringList& headings, QObject* parent = nullptr);

    void setRows(std::vector<quint32> rows);
    void clear() { setRows({}); }
    const std::vector<quint32>& rows() const { return m_rows; }
    int count() const { return m_noMatch ? 1 : int(m_rows.size()); }
    // The single row whose five columns read "No Files Matching".
    void showNoMatch();
    bool showsNoMatch() const { return m_noMatch; }

    // The text of a cell as shown (column 0 disc, 1 name, 2 folder, 3 size,
    // 4 date).
    QString cellText(quint32 record, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    const ListStore& m_store;
    QStringList m_headings;
    std::vector<quint32> m_rows;
    bool m_noMatch = false;
};

// Compares two texts as the list views sort: without regard to case, then
// with it, so the order is total.
int compareListText(QStringView a, QStringView b);

} // namespace viewer
