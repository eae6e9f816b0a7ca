#pragma once

#include "viewer/DiscLists.h"
#include "viewer/DiscVerify.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The item models behind CvViewer's list views. Each shows records of a
// ListStore by index, so a list of a million rows costs a few bytes a row.
// Names and folders show their control characters visibly
// (listfile::shownName): a tab or an escape in a name is seen, not hidden.
namespace viewer {

// The disc file list (List3): one row per file, with a check box; the
// columns "  Filenames", "  Original Directory", "  File Ex", "Sizes" (the
// size zero-padded to eleven characters). A damaged record is shown greyed,
// and is ticked like any other: a restore or an open of it says it failed
// and why, so "All Files" never leaves one out unsaid.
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

    bool isTicked(int row) const { return m_rows[size_t(row)].ticked; }
    // Sets a tick as the program does (no user event follows).
    void setTicked(int row, bool ticked);
    // The same for many rows at once: each set without a word, then one
    // change told for the rows from first to last.
    void setTickedQuietly(int row, bool ticked) { m_rows[size_t(row)].ticked = ticked; }
    void ticksChanged(int first, int last);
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

// A read-only list under fixed headings. Its check boxes, where it has
// them, only the program sets: a user's click on one changes no tick.
class FixedListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    FixedListModel(const QStringList& headings, bool tickBoxes, QObject* parent = nullptr);

    virtual int count() const = 0;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    QStringList m_headings;
    bool m_tickBoxes;
};

// Rows of texts under headings, read-only (the error log List4, the error
// list's records List7).
class TextRowsModel : public FixedListModel {
    Q_OBJECT
public:
    TextRowsModel(const QStringList& headings, QObject* parent = nullptr);

    void setRows(std::vector<QStringList> rows);
    void clear() { setRows({}); }
    void append(QStringList row);
    const std::vector<QStringList>& rows() const { return m_rows; }
    int count() const override { return int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<QStringList> m_rows;
};

// The files of the check (List5): one row per record of the backup list,
// the file's place on the disc ("\doc\Users\me\a.doc", ".dec" added on an
// encrypted disc) and the size the list gives. The check ticks a row that
// passed; a user's click changes no tick.
class CheckedFilesModel : public FixedListModel {
    Q_OBJECT
public:
    explicit CheckedFilesModel(QObject* parent = nullptr);

    void setStore(std::shared_ptr<const ListStore> store, bool enciphered);
    void clear() { setStore(nullptr, false); }
    int count() const override { return int(m_ticked.size()); }
    // The backup list the rows show (none before the check has read it).
    const ListStore* store() const { return m_store.get(); }
    QString rowText(int row) const;
    bool isTicked(int row) const { return m_ticked[size_t(row)] != 0; }
    void tick(int first, int last, const std::vector<bool>& ticks);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const ListStore> m_store;
    bool m_enciphered = false;
    std::vector<unsigned char> m_ticked;
};

// The problems the check found (List6): the file's row of List5 and what is
// wrong with it. Its rows are never ticked.
class ProblemsModel : public FixedListModel {
    Q_OBJECT
public:
    explicit ProblemsModel(const CheckedFilesModel& files, QObject* parent = nullptr);

    void clear();
    void append(const std::vector<verify::Check>& problems);
    // Problems of no row of List5 (of the backup list itself, or of files
    // of the disc no record names), each shown by its text; their rows are
    // negative (-1 the first such text, -2 the next).
    void appendOtherProblems(const QStringList& texts, verify::Problem problem);
    int count() const override { return int(m_rows.size()); }
    const std::vector<verify::Check>& rows() const { return m_rows; }

    QVariant data(const QModelIndex& index, int role) const override;

private:
    const CheckedFilesModel& m_files;
    std::vector<verify::Check> m_rows;
    QStringList m_otherTexts;
};

// The result list of a restore (list9): a row per ticked file of the disc
// file list, its name on the disc (".dec" added on an encrypted disc), its
// result, original folder and extension. The run ticks a row that failed;
// a user's click changes no tick.
class RestoreResultsModel : public FixedListModel {
    Q_OBJECT
public:
    struct Row {
        quint32 record;
        int sourceRow; // its row in the disc file list
        QString result;
        QString why;   // shown as the result's tip
        bool ticked = false;
    };
    RestoreResultsModel(const ListStore& store, QObject* parent = nullptr);

    void setRows(std::vector<Row> rows, bool enciphered);
    void clear() { setRows({}, false); }
    const std::vector<Row>& rows() const { return m_rows; }
    int count() const override { return int(m_rows.size()); }
    QString fileName(int row) const;
    void setResult(int row, const QString& result, const QString& why = QString());
    void setTicked(int row, bool ticked);
    // The same for many rows at once (a report of a run): each set without
    // a word, then one change told for the rows from first to last.
    void setResultQuietly(int row, const QString& result, const QString& why = QString());
    void setTickedQuietly(int row, bool ticked) { m_rows[size_t(row)].ticked = ticked; }
    void rowsChanged(int first, int last);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ListStore& m_store;
    std::vector<Row> m_rows;
    bool m_enciphered = false;
};

// Compares two texts as the list views sort: without regard to case, then
// with it, so the order is total.
int compareListText(QStringView a, QStringView b);

} // namespace viewer
