/*
 * Answers the burning control's calls along one of two paths: through inner(), which hands over
 * the image settings and gives the control behind, or from plain fields when there is none. On the
 * plain path SelectDevice() sets the drive, hasDisc() decides whether `medium` counts, and the
 * insert calls gather the files and folders that ImageSize() adds up until ClearAll(). Calls that
 * are recorded are recorded before the path is chosen, so the list reads alike on both. Done
 * events on the plain path come from the event loop, after the call has returned.
 */
#include "support/RecordingBurnControl.h"

#include "burner/ControlCommon.h"

#include <QFileInfo>
#include <QTimer>

RecordingBurnControl::RecordingBurnControl(QObject* parent, MCDBControl* inner)
    : MCDBControl(parent)
    , m_inner(inner)
{
    if (!inner)
        return;
    // The lambdas call the virtual handlers when the event comes, not now, so a derived double's
    // override is reached although its constructor has not run yet.
    connect(inner, &MCDBControl::OnWriteDone, this,
            [this](int device, bool failed) { innerWriteDone(device, failed); });
    connect(inner, &MCDBControl::OnEraseDone, this,
            [this](int device, bool failed) { innerEraseDone(device, failed); });
    connect(inner, &MCDBControl::OnVerifyDone, this,
            [this](int device, int fileId, bool failed) { innerVerifyDone(device, fileId, failed); });
}

RecordingBurnControl::~RecordingBurnControl() = default;

// Serves both as the test for an inner control and as the hand-over of settings. They are plain
// fields that callers set without any notice, so they are copied anew at every call; a setting
// added to MCDBControl must be added here too, or the inner control keeps its own value.
MCDBControl* RecordingBurnControl::inner()
{
    if (!m_inner)
        return nullptr;
    m_inner->TestWrite = TestWrite;
    m_inner->BurnProof = BurnProof;
    m_inner->PerformOPC = PerformOPC;
    m_inner->FinalizeDisc = FinalizeDisc;
    m_inner->JolietFS = JolietFS;
    m_inner->ReplaceFile = ReplaceFile;
    m_inner->VolumeId = VolumeId;
    m_inner->SkipLongFilename = SkipLongFilename;
    m_inner->UDFBridge = UDFBridge;
    return m_inner.get();
}

// ------------------------------------------------------------- device ----

int RecordingBurnControl::DeviceCount()
{
    record(QStringLiteral("DeviceCount()"));
    return inner() ? inner()->DeviceCount() : static_cast<int>(devices.size());
}

QString RecordingBurnControl::DeviceName(int deviceId)
{
    record(QStringLiteral("DeviceName(%1)").arg(deviceId));
    // value() gives a default Device for an id out of range, hence an empty name instead of a
    // failed index.
    return inner() ? inner()->DeviceName(deviceId) : devices.value(deviceId).name;
}

QString RecordingBurnControl::DeviceAddress(int deviceId)
{
    return inner() ? inner()->DeviceAddress(deviceId) : devices.value(deviceId).address;
}

// Not recorded, like the other plain queries of drive and progress. On the plain path the address
// must match exactly, the first match wins, and -1 means none.
int RecordingBurnControl::FindDevice(const QString& address)
{
    if (inner())
        return inner()->FindDevice(address);
    for (int i = 0; i < devices.size(); ++i) {
        if (devices[i].address == address)
            return i;
    }
    return -1;
}

bool RecordingBurnControl::SelectDevice(int deviceId)
{
    record(QStringLiteral("SelectDevice(%1)").arg(deviceId));
    if (inner())
        return inner()->SelectDevice(deviceId);
    // An id out of range also drops the earlier selection: with one drive, SelectDevice(1) leaves
    // -1 and returns false, and from then on hasDisc() is false.
    m_selected = deviceId >= 0 && deviceId < devices.size() ? deviceId : -1;
    return m_selected >= 0;
}

int RecordingBurnControl::SelectedDevice()
{
    return inner() ? inner()->SelectedDevice() : m_selected;
}

int RecordingBurnControl::DeviceIsBurner()
{
    // Reads as inner, else (selected and a burner) ? 1 : 0. m_selected is checked only when it is
    // set, so `devices` must not shrink while a drive is selected.
    return inner() ? inner()->DeviceIsBurner() : m_selected >= 0 && devices[m_selected].burner ? 1 : 0;
}

int RecordingBurnControl::MaxWriteSpeed()
{
    return inner() ? inner()->MaxWriteSpeed() : m_selected >= 0 ? devices[m_selected].maxWriteSpeed : 0;
}

void RecordingBurnControl::SetDeviceSpeed(int readSpeed, int writeSpeed)
{
    record(QStringLiteral("SetDeviceSpeed(%1,%2)").arg(readSpeed).arg(writeSpeed));
    // Kept with an inner control as well, since askedWriteSpeed() answers from this field on both
    // paths.
    m_writeSpeed = writeSpeed;
    if (inner())
        inner()->SetDeviceSpeed(readSpeed, writeSpeed);
}

int RecordingBurnControl::WriteSpeed()
{
    // MaxWriteSpeed() is 0 here while no drive is selected.
    return inner() ? inner()->WriteSpeed() : burner::effectiveWriteSpeed(m_writeSpeed, MaxWriteSpeed());
}

int RecordingBurnControl::DeviceOperationSpeed()
{
    return inner() ? inner()->DeviceOperationSpeed() : 0;
}

qint64 RecordingBurnControl::DeviceBufferSize()
{
    return inner() ? inner()->DeviceBufferSize() : 0;
}

qint64 RecordingBurnControl::DeviceBufferPosition()
{
    return inner() ? inner()->DeviceBufferPosition() : 0;
}

qint64 RecordingBurnControl::CacheSize()
{
    return inner() ? inner()->CacheSize() : 0;
}

qint64 RecordingBurnControl::CachePosition()
{
    return inner() ? inner()->CachePosition() : 0;
}

// ------------------------------------------------------------- medium ----

bool RecordingBurnControl::hasDisc() const
{
    // Both halves matter: `medium` starts out as a disc with blocks, so without a selected drive
    // it must not count. A total of 0 stands for an empty drive.
    return m_selected >= 0 && medium.total > 0;
}

int RecordingBurnControl::TestUnitReady()
{
    record(QStringLiteral("TestUnitReady()"));
    return inner() ? inner()->TestUnitReady() : hasDisc() && medium.ready ? 1 : 0;
}

int RecordingBurnControl::Writable()
{
    return inner() ? inner()->Writable() : hasDisc() && medium.writable ? 1 : 0;
}

int RecordingBurnControl::Erasable()
{
    return inner() ? inner()->Erasable() : hasDisc() && medium.erasable ? 1 : 0;
}

int RecordingBurnControl::SessionsOnDisc()
{
    return inner() ? inner()->SessionsOnDisc() : hasDisc() ? medium.sessions : 0;
}

qint64 RecordingBurnControl::TotalBlocksOnDisc()
{
    return inner() ? inner()->TotalBlocksOnDisc() : hasDisc() ? medium.total : 0;
}

qint64 RecordingBurnControl::FreeBlocksOnDisc()
{
    return inner() ? inner()->FreeBlocksOnDisc() : hasDisc() ? medium.free : 0;
}

QString RecordingBurnControl::ReadVolumeLabelOfDisc(int sessionNo)
{
    if (inner())
        return inner()->ReadVolumeLabelOfDisc(sessionNo);
    return hasDisc() ? burner::sessionLabel(medium.labels, sessionNo) : QString();
}

bool RecordingBurnControl::EraseDisc(bool quickErase)
{
    record(QStringLiteral("EraseDisc(%1)").arg(quickErase ? 1 : 0));
    if (inner())
        return inner()->EraseDisc(quickErase);
    // Refused, but the done event still follows. It is queued so that the caller has its false
    // before the event arrives; the device is read at that later moment, and the timer dies with
    // this object.
    QTimer::singleShot(0, this, [this] { emit OnEraseDone(SelectedDevice(), true); });
    return false;
}

bool RecordingBurnControl::LoadMedium()
{
    record(QStringLiteral("LoadMedium()"));
    // Any drive in the list is enough here, selected or not, and `medium` stays as it is.
    return inner() ? inner()->LoadMedium() : !devices.isEmpty();
}

bool RecordingBurnControl::EjectMedium()
{
    record(QStringLiteral("EjectMedium()"));
    if (inner())
        return inner()->EjectMedium();
    if (devices.isEmpty())
        return false;
    // The total of 0 is what makes hasDisc() false from here on; the other fields are cleared with
    // it so that a test reading `medium` directly sees no old disc.
    medium = Medium{false, 0, 0, 0, {}, false, false};
    return true;
}

bool RecordingBurnControl::UnlockMedium()
{
    record(QStringLiteral("UnlockMedium()"));
    return inner() ? inner()->UnlockMedium() : !devices.isEmpty();
}

// -------------------------------------------------------------- image ----

void RecordingBurnControl::ClearAll()
{
    // The image and the error are reset on both paths, but `calls` is kept: the record runs across
    // several images. The selected drive and the asked speed stay too.
    record(QStringLiteral("ClearAll()"));
    inserted.clear();
    m_insertedBlocks.clear();
    m_folders = 0;
    error.clear();
    errorNumber = 0;
    if (inner())
        inner()->ClearAll();
}

bool RecordingBurnControl::ImportSession(int sessionNo, const QString& destinationDir)
{
    record(QStringLiteral("ImportSession(%1,%2)").arg(sessionNo).arg(destinationDir));
    return inner() ? inner()->ImportSession(sessionNo, destinationDir) : false;
}

int RecordingBurnControl::CreateDir(const QString& destinationPath, const QString& dirName)
{
    record(QStringLiteral("CreateDir(%1,%2)").arg(destinationPath, dirName));
    if (inner())
        return inner()->CreateDir(destinationPath, dirName);
    // Only the number of folders is kept, for ImageSize(). The same folder created twice counts
    // twice.
    m_folders++;
    return 1;
}

int RecordingBurnControl::InsertFile(const QString& destinationPath, const QString& fileName)
{
    record(QStringLiteral("InsertFile(%1,%2)").arg(destinationPath, fileName));
    // With an inner control nothing is noted here, so `inserted` stays empty and insertedBlocks()
    // is 0.
    if (inner())
        return inner()->InsertFile(destinationPath, fileName);
    inserted << fileName;
    // Whole blocks of 2048 bytes, rounded up: 1 byte takes (1 + 2047) / 2048 = 1 block, 2048 bytes
    // take 1, 2049 take 2, and an empty file or one that does not exist takes none. The size is
    // taken now, so a later change of the file does not count.
    m_insertedBlocks << (QFileInfo(fileName).size() + 2047) / 2048;
    return 1;
}

// Without an inner control the steps go through this control's own members
// (MCDBControl's defaults), so a double that changes CreateDir or InsertFile
// sees every step; with one, they go to it whole, with what they carry.
int RecordingBurnControl::InsertEntries(const QVector<ImageEntry>& entries)
{
    return inner() ? inner()->InsertEntries(entries) : MCDBControl::InsertEntries(entries);
}

int RecordingBurnControl::CreateDirWithPermissions(const QString& destinationPath, const QString& dirName,
                                                   int permissions)
{
    return inner() ? inner()->CreateDirWithPermissions(destinationPath, dirName, permissions)
                   : MCDBControl::CreateDirWithPermissions(destinationPath, dirName, permissions);
}

int RecordingBurnControl::InsertFileWithPermissions(const QString& destinationPath, const QString& fileName,
                                                    int permissions)
{
    return inner() ? inner()->InsertFileWithPermissions(destinationPath, fileName, permissions)
                   : MCDBControl::InsertFileWithPermissions(destinationPath, fileName, permissions);
}

int RecordingBurnControl::InsertListedFile(const ImageEntry& file)
{
    return inner() ? inner()->InsertListedFile(file) : MCDBControl::InsertListedFile(file);
}

// These two go the same way as InsertEntries(), so a begun insertion ends on the control that
// began it.
void RecordingBurnControl::BeginInsertEntries(const QVector<ImageEntry>& entries)
{
    if (inner())
        inner()->BeginInsertEntries(entries);
    else
        MCDBControl::BeginInsertEntries(entries);
}

int RecordingBurnControl::EndInsertEntries()
{
    return inner() ? inner()->EndInsertEntries() : MCDBControl::EndInsertEntries();
}

void RecordingBurnControl::EnableSorting(int on)
{
    record(QStringLiteral("EnableSorting(%1)").arg(on));
    if (inner())
        inner()->EnableSorting(on);
}

QVector<MCDBControl::LeftOutFile> RecordingBurnControl::SkipUnwritableFolders()
{
    return inner() ? inner()->SkipUnwritableFolders() : MCDBControl::SkipUnwritableFolders();
}

bool RecordingBurnControl::Prepare()
{
    record(QStringLiteral("Prepare()"));
    return inner() ? inner()->Prepare() : true;
}

qint64 RecordingBurnControl::ImageSize()
{
    if (inner())
        return inner()->ImageSize();
    // A size set by the test wins, 0 included. Otherwise two folders and one file of 5000 bytes
    // give kEmptySessionBlocks + 2 + 3; folders alone add nothing.
    if (imageSize >= 0)
        return imageSize;
    // A folder takes a block; an image without files is the empty session.
    return m_insertedBlocks.isEmpty() ? kEmptySessionBlocks : kEmptySessionBlocks + m_folders + insertedBlocks();
}

qint64 RecordingBurnControl::insertedBlocks() const
{
    qint64 blocks = 0;
    for (qint64 b : m_insertedBlocks)
        blocks += b;
    return blocks;
}

int RecordingBurnControl::Burn()
{
    record(QStringLiteral("Burn()"));
    // 0 says that no burn was started. Unlike a refused erase or verification, no done event
    // follows, so a caller must not wait for one.
    return inner() ? inner()->Burn() : 0;
}

void RecordingBurnControl::AbortOperation()
{
    record(QStringLiteral("AbortOperation()"));
    if (inner())
        inner()->AbortOperation();
}

// ----------------------------------------------------------- progress ----

int RecordingBurnControl::State()
{
    return inner() ? inner()->State() : StateIdle;
}

qint64 RecordingBurnControl::BlocksWritten()
{
    return inner() ? inner()->BlocksWritten() : 0;
}

qint64 RecordingBurnControl::SmartReferencesProgress()
{
    return inner() ? inner()->SmartReferencesProgress() : 0;
}

qint64 RecordingBurnControl::SmartReferencesSize()
{
    return inner() ? inner()->SmartReferencesSize() : 0;
}

qint64 RecordingBurnControl::VerifyDataSize()
{
    return inner() ? inner()->VerifyDataSize() : 0;
}

qint64 RecordingBurnControl::VerifyProgress()
{
    return inner() ? inner()->VerifyProgress() : 0;
}

int RecordingBurnControl::ErrorNumber()
{
    // With an inner control `errorNumber` and `error` are not looked at, whatever a test has put
    // there.
    return inner() ? inner()->ErrorNumber() : errorNumber;
}

QString RecordingBurnControl::ErrorString()
{
    return inner() ? inner()->ErrorString() : error;
}

QString RecordingBurnControl::FileName(int fileId)
{
    // The id is the place in `inserted`; an id outside it gives an empty name.
    return inner() ? inner()->FileName(fileId) : inserted.value(fileId);
}

// ------------------------------------------------------------- verify ----

bool RecordingBurnControl::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    record(QStringLiteral("VerifyDisc(%1,%2)").arg(stopOnMismatch ? 1 : 0).arg(fireEventOnAllFiles ? 1 : 0));
    if (inner())
        return inner()->VerifyDisc(stopOnMismatch, fireEventOnAllFiles);
    // The file id -1 marks the end of the whole verification rather than the result of one file.
    // Queued for the same reason as the erase's event.
    QTimer::singleShot(0, this, [this] { emit OnVerifyDone(SelectedDevice(), -1, true); });
    return false;
}
