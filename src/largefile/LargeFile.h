#pragma once

#include "engine/LargeFileSplit.h"
#include "largefile/LargeFileRules.h"
#include "listing/ListingWindow.h"

#include <QSet>
#include <memory>

class QProgressBar;

// The oversized-file list of the large-file window: rows of the scan's
// table with a check box in the first column. The ticks follow the files,
// not the positions, so sorting the list keeps them.
class TickedFileList : public FileRefList {
    Q_OBJECT
public:
    TickedFileList(const DriveList* source, QVector<ColumnSpec> columns, QObject* parent = nullptr);

    bool isTicked(qint64 i) const { return m_ticked.contains(ref(i).row); }
    // Ticks or unticks a row without telling the window (the window's own
    // changes).
    void setTicked(qint64 i, bool on);
    void untickAll();

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The user ticked or unticked row i.
    void itemCheck(int i);

private:
    QSet<quint32> m_ticked; // rows of the scan's table
};

// The large-file listing window: it detects the disc (a rewritable disc
// that is not writable is erased, quickly, then fully), lists the files of
// the ticked extensions that are larger than one disc or than 4,000,000,000
// bytes, lets the user tick one, splits it into numbered pieces with their
// catalogues off the window thread, records the new set and hands it to the
// writer.
class LargeFile : public ListingWindow {
    Q_OBJECT
public:
    LargeFile();
    ~LargeFile() override;
    static ListingProfile makeProfile();

    void onLoad() override;
    void onUnload() override;

    // `LargeFile.TakeOverFromInsertDisk`: unloads the first-disc dialog and
    // detects the disc.
    void TakeOverFromInsertDisk();

    void Command1_Click() override;           // "List Backup Files >>"
    void cmdSearch_Click() override;          // "Rescan Filelist": the oversized files
    void Command7_Click() override;           // "Split File && Backup >>"
    void list1_ColumnClick(int column) override;
    void LFDISPLAY_ItemCheck(int row);
    void Timer1_Timer();

    // The files the last filter listed (`ListedFileCount`).
    qint64 listedFileCount() const { return m_listed; }
    // The bytes of the files the filter listed, then of the file ticked.
    qint64 selectedBytes() const override { return m_bytes; }
    // The usable capacity of one disc in bytes, as the filter took it.
    qint64 capacity() const { return m_capacity; }
    // Free bytes of the data folder's drive, as "List Backup Files >>" read it.
    qint64 freeBytes() const { return m_freeBytes; }
    TickedFileList* oversizedFiles() const { return m_ticks; }
    // The split under way or done; nullptr before one.
    splitjob::SplitJob* splitJob() const { return m_job.get(); }

protected:
    bool offersListing() const override;

private:
    QWidget* buildSplitPanel();
    // The row ticked in the oversized list, or -1.
    int tickedRow() const;
    // "Insufficient Disk Space to Split Files.": the box and its event-log
    // row; the selection stays as it was.
    void refuseNoRoom(const QString& text);
    void splitFinished();
    void removeSetWork();

    TickedFileList* m_ticks = nullptr;
    QTimer* m_splitTimer = nullptr; // `Timer1`: the split panel's refresh
    QLabel* m_label14 = nullptr;
    QWidget* m_frame1 = nullptr; // the split panel
    QLabel *m_l49, *m_l33, *m_l44, *m_l56, *m_l46, *m_l50, *m_l55, *m_l59, *m_l61, *m_l52, *m_l28;
    QProgressBar *m_pbar1 = nullptr, *m_pbar2 = nullptr;

    qint64 m_capacity = 0;
    qint64 m_freeBytes = 0;
    qint64 m_listed = 0; // the files the last filter listed
    qint64 m_bytes = 0;  // their bytes, then the ticked file's
    bool m_filtering = false;
    bool m_searchWasEnabled = false;
    int m_discsRequired = 0;
    QVector<splitjob::LargeFileRow> m_splitRows;
    std::unique_ptr<splitjob::SplitJob> m_job;
    // The catalogues of the split under way, as the new set's lists.
    std::shared_ptr<engine::NewSetLists> m_newLists;
    largefile::SplitClock m_clock;
};
