#pragma once

#include "burner/MCDBControl.h"

#include <QStringList>
#include <memory>

// The one test double of the burning control the others derive from: every
// member of MCDBControl, answered by the control it stands in front of when
// it is given one (the real control on the virtual drives: its image
// settings are passed on before each call, its done events come out as
// this control's), else from the plain data below: the drives in `devices`
// (none: no drive, no disc), the disc in `medium` while a drive is selected,
// an image built of the files inserted, and every operation on the disc
// refused (an erase or a verification still ends with its one done event,
// failed, as the control's always do). Each call that asks something of the
// drive or the image is recorded in `calls` as "SelectDevice(0)",
// "InsertFile(\doc,/home/ann/a.txt)", "Burn()". A double overrides what it
// changes, so a member added to MCDBControl is one edit here.
class RecordingBurnControl : public MCDBControl {
public:
    // `inner`: the control answered from (owned), or none.
    explicit RecordingBurnControl(QObject* parent = nullptr, MCDBControl* inner = nullptr);
    ~RecordingBurnControl() override;

    QStringList calls;

    // A drive of `devices`.
    struct Device {
        QString name;
        QString address;
        bool burner = true;
        int maxWriteSpeed = 22160; // KB/s
    };
    // The disc in the drive.
    struct Medium {
        bool ready = true; // TestUnitReady
        qint64 total = 2295104; // 0: no disc
        qint64 free = 2295104;
        int sessions = 0;
        QStringList labels; // per session, oldest first
        bool writable = true;
        bool erasable = true;
    };
    // What is answered without an inner control: the drives, and the disc of
    // the selected one.
    QVector<Device> devices;
    Medium medium;
    // Sources inserted since the last ClearAll, in order; their file ids
    // (FileName) are their places here.
    QStringList inserted;
    // ImageSize; -1: 160 blocks, a block a folder and the inserted files.
    qint64 imageSize = -1;
    // ErrorString and ErrorNumber (ClearAll clears them).
    QString error;
    int errorNumber = 0;
    // The write speed last asked for with SetDeviceSpeed.
    int askedWriteSpeed() const { return m_writeSpeed; }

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
    int InsertEntries(const QVector<ImageEntry>& entries) override;
    int CreateDirWithPermissions(const QString& destinationPath, const QString& dirName, int permissions) override;
    int InsertFileWithPermissions(const QString& destinationPath, const QString& fileName, int permissions) override;
    int InsertListedFile(const ImageEntry& file) override;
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

    bool VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles) override;

protected:
    // Records one call; a double that names its calls otherwise overrides it.
    virtual void record(const QString& call) { calls << call; }
    // The done events of the inner control, passed on as this control's; a
    // double that holds them back overrides these.
    virtual void innerWriteDone(int deviceId, bool failed) { emit OnWriteDone(deviceId, failed); }
    virtual void innerEraseDone(int deviceId, bool failed) { emit OnEraseDone(deviceId, failed); }
    virtual void innerVerifyDone(int deviceId, int fileId, bool failed) { emit OnVerifyDone(deviceId, fileId, failed); }
    // The inner control with this control's image settings; null without one.
    MCDBControl* inner();
    // A drive is selected and holds a disc (without an inner control).
    bool hasDisc() const;
    // Blocks of the files inserted since the last ClearAll.
    qint64 insertedBlocks() const;

private:
    std::unique_ptr<MCDBControl> m_inner;
    int m_selected = -1;
    int m_writeSpeed = 0;
    QVector<qint64> m_insertedBlocks;
    int m_folders = 0;
};
