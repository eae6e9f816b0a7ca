#pragma once

#include "burner/ControlCommon.h"
#include "burner/MCDBControl.h"

#include <QSet>
#include <QTimer>
#include <future>
#include <memory>

namespace burner::engine {
class ControlSlot;
class Sink;
struct Progress;
struct Failure;
struct ImageOptions;
} // namespace burner::engine

// The burning control over libisoburn: real drives found by libburn first,
// then the configured virtual drives. Library work runs on the burning
// layer's worker thread; this object lives on the window thread, answers the
// progress members from counters the worker keeps, and raises the done
// events as queued calls.
class IsoBurnControl : public MCDBControl {
    Q_OBJECT
public:
    explicit IsoBurnControl(QObject* parent = nullptr);
    ~IsoBurnControl() override;

    // An operation whose progress stands still this long (in milliseconds
    // of the program clock) is given up and reported failed. Default 30
    // minutes; tests shorten it.
    static void setStallTimeoutMs(int ms);
    static int stallTimeoutMs();

    int DeviceCount() override;
    QString DeviceName(int deviceId) override;
    QString DeviceAddress(int deviceId) override;
    int FindDevice(const QString& address) override;
    bool SelectDevice(int deviceId) override;
    int SelectedDevice() override;
    int DeviceIsBurner() override;
    int MaxWriteSpeed() override;
    void SetDeviceSpeed(int readSpeed, int writeSpeed) override;
    int WriteSpeed() override;
    int DeviceOperationSpeed() override;
    qint64 DeviceBufferSize() override;
    qint64 DeviceBufferPosition() override;
    qint64 CacheSize() override;
    qint64 CachePosition() override;

    int TestUnitReady() override;
    int Writable() override;
    int Erasable() override;
    int SessionsOnDisc() override;
    qint64 TotalBlocksOnDisc() override;
    qint64 FreeBlocksOnDisc() override;
    QString ReadVolumeLabelOfDisc(int sessionNo) override;
    bool EraseDisc(bool quickErase) override;
    bool LoadMedium() override;
    bool EjectMedium() override;
    bool UnlockMedium() override;

    void ClearAll() override;
    bool ImportSession(int sessionNo, const QString& destinationDir) override;
    int CreateDir(const QString& destinationPath, const QString& dirName) override;
    int InsertFile(const QString& destinationPath, const QString& fileName) override;
    int CreateDirWithPermissions(const QString& destinationPath, const QString& dirName, int permissions) override;
    int InsertFileWithPermissions(const QString& destinationPath, const QString& fileName, int permissions) override;
    int InsertListedFile(const ImageEntry& file) override;
    int InsertEntries(const QVector<ImageEntry>& entries) override;
    void BeginInsertEntries(const QVector<ImageEntry>& entries) override;
    int EndInsertEntries() override;
    void EnableSorting(int on) override;
    QVector<LeftOutFile> SkipUnwritableFolders() override;
    bool Prepare() override;
    qint64 ImageSize() override;
    int Burn() override;
    void AbortOperation() override;

    int State() override;
    qint64 BlocksWritten() override;
    qint64 SmartReferencesProgress() override;
    qint64 SmartReferencesSize() override;
    qint64 VerifyDataSize() override;
    qint64 VerifyProgress() override;
    int ErrorNumber() override;
    QString ErrorString() override;
    QString FileName(int fileId) override;
    bool FileChanged(int fileId) override;
    bool FileChangedInWrite(int fileId) override;

    bool VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles) override;

private:
    enum class Op { None, Write, Erase, Verify };

    burner::engine::ImageOptions options() const;
    void setError(const QString& text, int code);
    void setErrorIfNone(const QString& text, int code);
    void clearError();
    void setResult(bool ok, const QString& text, int code);
    bool onWorker(const std::function<bool(burner::engine::Failure*)>& step);
    void startOp(Op op, int device);
    void startWatchdog();
    void checkWatchdog();
    void onWriteDone(quint64 opId, bool failed, const QString& text, int code);
    void finishWrite(quint64 opId, bool failed);
    bool endOp(Op op, quint64 opId, bool failed, const QString& text, int code);
    void onEraseDone(quint64 opId, bool failed, const QString& text, int code);
    void onVerifyFile(quint64 opId, int fileId, bool failed, bool changed);
    void onVerifyDone(quint64 opId, bool failed, const QString& text, int code);

    std::shared_ptr<burner::engine::Sink> m_sink;
    std::shared_ptr<burner::engine::Progress> m_progress;
    burner::engine::ControlSlot* m_slot = nullptr;

    QString m_address;
    int m_writeSpeed = 0;
    int m_sorting = 0;

    Op m_op = Op::None;
    quint64 m_opCounter = 0;
    quint64 m_opId = 0;
    int m_opDevice = -1;
    burner::StickyState m_sticky;
    bool m_closingSeen = false;
    qint64 m_doneArrivedAt = 0;

    QString m_errorString;
    int m_errorNumber = 0;
    QTimer m_watchdog;
    QSet<int> m_changedFiles; // of the running or last verification

    // The steps BeginInsertEntries handed to the worker: how many it took,
    // and why the next one failed.
    std::future<int> m_inserting;
    std::shared_ptr<burner::engine::Failure> m_insertFailure;
    int m_insertingCount = 0;
};
