#pragma once

#include "platform/ListedFile.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

// The burning control every window that inspects or writes discs holds (one
// instance each, `mcdb`). Sizes are 2048-byte blocks, speeds KB/s with
// 176.46 KB/s as 1x. Booleans the windows compare with 1 are reported as
// int 1/0. Operations that take time (erase, burn, verify) are asynchronous:
// their done events arrive later on the window thread through queued
// signals, never inside the call that started them, exactly once each.
//
// MCDBControl::create() gives the control the programs use (real drives found
// by libburn first, then the virtual drives); tests may install a factory
// that gives a scripted double instead.
class MCDBControl : public QObject {
    Q_OBJECT
public:
    // Values of State().
    enum StateValue {
        StateIdle = 0,
        StateWriting = 1,
        StateErasing = 2,
        StateClosingSession = 4,
        StatePreparing = 5,
        StateAborting = 6,
        StateBurnError = 8,
        StateVerifying = 9,
        StateSmartReferences = 11,
    };

    using Factory = std::function<MCDBControl*(QObject* parent)>;
    static MCDBControl* create(QObject* parent = nullptr);
    // Replaces what create() gives (tests); an empty factory restores it.
    static void setFactory(Factory f);

    explicit MCDBControl(QObject* parent = nullptr) : QObject(parent) {}
    ~MCDBControl() override = default;

    // ---- Device ----
    virtual int DeviceCount() = 0;
    virtual QString DeviceName(int deviceId) = 0;
    // A stable address of the device (libburn's drive address, or
    // "virtual:<name>"), so the same drive is found again when the order of
    // the list changes.
    virtual QString DeviceAddress(int deviceId) = 0;
    // The index of the device with that address, or -1.
    virtual int FindDevice(const QString& address) = 0;
    // Harmless for 1000 or a device that is gone (later calls then report no
    // device and no disc). Returns whether a device is selected.
    virtual bool SelectDevice(int deviceId) = 0;
    virtual int SelectedDevice() = 0;
    virtual int DeviceIsBurner() = 0;
    virtual int MaxWriteSpeed() = 0;
    virtual void SetDeviceSpeed(int readSpeed, int writeSpeed) = 0;
    virtual int WriteSpeed() = 0;
    virtual int DeviceOperationSpeed() = 0;
    virtual qint64 DeviceBufferSize() = 0;
    virtual qint64 DeviceBufferPosition() = 0;
    virtual qint64 CacheSize() = 0;
    virtual qint64 CachePosition() = 0;

    // ---- Medium ----
    virtual int TestUnitReady() = 0;
    virtual int Writable() = 0;
    virtual int Erasable() = 0;
    virtual int SessionsOnDisc() = 0;
    virtual qint64 TotalBlocksOnDisc() = 0;
    virtual qint64 FreeBlocksOnDisc() = 0;
    virtual QString ReadVolumeLabelOfDisc(int sessionNo) = 0;
    virtual bool EraseDisc(bool quickErase) = 0;
    virtual bool LoadMedium() = 0;
    virtual bool EjectMedium() = 0;
    virtual bool UnlockMedium() = 0;

    // ---- Image ----
    virtual void ClearAll() = 0;
    // Imports the tree of the disc's last session under destinationDir of the
    // new image ("" keeps it at the root). False when it fails.
    virtual bool ImportSession(int sessionNo, const QString& destinationDir) = 0;
    // Creates destinationPath/dirName (every missing level); 0 on failure,
    // non-zero also when it exists. Image paths take "\" or "/".
    virtual int CreateDir(const QString& destinationPath, const QString& dirName) = 0;
    // Adds the native file fileName under destinationPath with its own name.
    virtual int InsertFile(const QString& destinationPath, const QString& fileName) = 0;
    // One step of InsertEntries: a folder to create (as CreateDir(path,
    // name)) or a file to add (as InsertFile(path, name)).
    struct ImageEntry {
        bool folder = false;
        QString path;
        QString name;
        // The permission bits the entry gets on the disc (0644, 0755); -1: a
        // file keeps those it has on the hard disc, a folder gets its
        // parent's. Doubles that only record calls may ignore them.
        int permissions = -1;
        // A file listed for the burn (a user's file, an enciphered copy, a
        // piece): the folder it lies below (its drive's folder, or the work
        // folder of the copy), which it is reached from without a link at
        // any level, and the file the writer found there when it checked
        // it; the file is added, and later read, only while it is that
        // file (platform/ListedFile.h). Empty for the program's own files.
        QString beneath{};
        platform::FileIdentity identity{};
    };
    // Takes the steps in their order, each as the single call would, and
    // stops at the first that fails (ErrorString then says why). Returns how
    // many steps succeeded. The many files of a disc cost less this way than
    // one call each.
    virtual int InsertEntries(const QVector<ImageEntry>& entries);
    // CreateDir and InsertFile for an entry that gets the given permission
    // bits on the disc, whatever the source's. The defaults, for doubles
    // that only record calls, make the plain call.
    virtual int CreateDirWithPermissions(const QString& destinationPath, const QString& dirName, int permissions);
    virtual int InsertFileWithPermissions(const QString& destinationPath, const QString& fileName, int permissions);
    // InsertFile of one file step with what it carries (the folder it is
    // reached below, the file the writer checked): 0 on failure. The
    // default, for doubles that only record calls, makes the plain call.
    virtual int InsertListedFile(const ImageEntry& file);
    // InsertEntries in two halves, so the caller can do its own work while
    // the control takes the steps: BeginInsertEntries hands them over,
    // EndInsertEntries waits until they are taken and answers as
    // InsertEntries. No other member may be called in between.
    virtual void BeginInsertEntries(const QVector<ImageEntry>& entries);
    virtual int EndInsertEntries();
    virtual void EnableSorting(int on) = 0;
    bool TestWrite = false;
    bool BurnProof = true;
    bool PerformOPC = true;
    bool FinalizeDisc = false;
    bool JolietFS = true;
    bool ReplaceFile = true;
    QString VolumeId;
    // Files whose names the disc cannot hold are left out: a name over the
    // 255 bytes of Rock Ridge is refused by InsertFile, and
    // SkipUnwritableFolders leaves out what no tree layout can write. (A
    // name over Joliet's 103 characters goes on the disc: the Joliet tree
    // carries it shortened.)
    bool SkipLongFilename = false;
    bool UDFBridge = false; // accepted, has no effect
    // A file the image left out, as SkipUnwritableFolders names it: its
    // source on the hard disc (native) and the image folder it was in ("/a/b").
    struct LeftOutFile {
        QString source;
        QString discFolder;
    };
    // With SkipLongFilename: the disc library (Debian 12's libisofs) would
    // write some folder of many long names damaged in every layout of the
    // tree. The image then does without the fewest files that let one layout
    // write every folder soundly, the files added last first, and they are
    // answered (nothing otherwise). Call it when the files are in; the
    // doubles that only record calls leave nothing out.
    virtual QVector<LeftOutFile> SkipUnwritableFolders() { return {}; }
    virtual bool Prepare() = 0;
    // Blocks of the new session; exactly kEmptySessionBlocks for an image
    // without files.
    virtual qint64 ImageSize() = 0;
    // Every session ends with zero padding (drives that read ahead past the
    // last file must not fail); its length makes a session without files
    // exactly this many blocks, which is how the windows tell an empty image.
    static constexpr qint64 kEmptySessionBlocks = 160;
    // Starts writing; 0 when it could not start.
    virtual int Burn() = 0;
    virtual void AbortOperation() = 0;

    // ---- Progress ----
    virtual int State() = 0;
    virtual qint64 BlocksWritten() = 0;
    virtual qint64 SmartReferencesProgress() = 0;
    virtual qint64 SmartReferencesSize() = 0;
    virtual qint64 VerifyDataSize() = 0;
    virtual qint64 VerifyProgress() = 0;
    virtual int ErrorNumber() = 0;
    virtual QString ErrorString() = 0;
    virtual QString FileName(int fileId) = 0;
    // Of a file the verification named failed: whether its source is no
    // longer the file the burn wrote (a link or another file in its place,
    // gone, of another size, or written since the write began), so the
    // disc is not at fault and the verification's answer does not count it.
    // A control that cannot tell answers false.
    virtual bool FileChanged(int fileId)
    {
        Q_UNUSED(fileId);
        return false;
    }
    // Of such a file: whether it changed while the disc was written (it was
    // replaced, made a link, cut, grown or written again before or while
    // the burn read it). The burn went on: the disc holds what the file
    // still had of its listed size, at most, and zeros for the rest.
    virtual bool FileChangedInWrite(int fileId)
    {
        Q_UNUSED(fileId);
        return false;
    }

    // ---- Verify ----
    virtual bool VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles) = 0;

signals:
    void OnWriteDone(int deviceId, bool failed);
    void OnEraseDone(int deviceId, bool failed);
    void OnVerifyDone(int deviceId, int fileId, bool failed);

private:
    QVector<ImageEntry> m_begun; // what BeginInsertEntries handed over
};
