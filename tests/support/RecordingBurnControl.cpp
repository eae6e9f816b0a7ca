#include "support/RecordingBurnControl.h"

#include <QTimer>

RecordingBurnControl::RecordingBurnControl(QObject* parent, MCDBControl* inner)
    : MCDBControl(parent)
    , m_inner(inner)
{
    if (!inner)
        return;
    connect(inner, &MCDBControl::OnWriteDone, this,
            [this](int device, bool failed) { innerWriteDone(device, failed); });
    connect(inner, &MCDBControl::OnEraseDone, this,
            [this](int device, bool failed) { innerEraseDone(device, failed); });
    connect(inner, &MCDBControl::OnVerifyDone, this,
            [this](int device, int fileId, bool failed) { innerVerifyDone(device, fileId, failed); });
}

RecordingBurnControl::~RecordingBurnControl() = default;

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
    return inner() ? inner()->DeviceCount() : 0;
}

QString RecordingBurnControl::DeviceName(int deviceId)
{
    record(QStringLiteral("DeviceName(%1)").arg(deviceId));
    return inner() ? inner()->DeviceName(deviceId) : QString();
}

QString RecordingBurnControl::DeviceAddress(int deviceId)
{
    return inner() ? inner()->DeviceAddress(deviceId) : QString();
}

int RecordingBurnControl::FindDevice(const QString& address)
{
    return inner() ? inner()->FindDevice(address) : -1;
}

bool RecordingBurnControl::SelectDevice(int deviceId)
{
    record(QStringLiteral("SelectDevice(%1)").arg(deviceId));
    return inner() ? inner()->SelectDevice(deviceId) : false;
}

int RecordingBurnControl::SelectedDevice()
{
    return inner() ? inner()->SelectedDevice() : -1;
}

int RecordingBurnControl::DeviceIsBurner()
{
    return inner() ? inner()->DeviceIsBurner() : 0;
}

int RecordingBurnControl::MaxWriteSpeed()
{
    return inner() ? inner()->MaxWriteSpeed() : 0;
}

void RecordingBurnControl::SetDeviceSpeed(int readSpeed, int writeSpeed)
{
    record(QStringLiteral("SetDeviceSpeed(%1,%2)").arg(readSpeed).arg(writeSpeed));
    if (inner())
        inner()->SetDeviceSpeed(readSpeed, writeSpeed);
}

int RecordingBurnControl::WriteSpeed()
{
    return inner() ? inner()->WriteSpeed() : 0;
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

int RecordingBurnControl::TestUnitReady()
{
    record(QStringLiteral("TestUnitReady()"));
    return inner() ? inner()->TestUnitReady() : 0;
}

int RecordingBurnControl::Writable()
{
    return inner() ? inner()->Writable() : 0;
}

int RecordingBurnControl::Erasable()
{
    return inner() ? inner()->Erasable() : 0;
}

int RecordingBurnControl::SessionsOnDisc()
{
    return inner() ? inner()->SessionsOnDisc() : 0;
}

qint64 RecordingBurnControl::TotalBlocksOnDisc()
{
    return inner() ? inner()->TotalBlocksOnDisc() : 0;
}

qint64 RecordingBurnControl::FreeBlocksOnDisc()
{
    return inner() ? inner()->FreeBlocksOnDisc() : 0;
}

QString RecordingBurnControl::ReadVolumeLabelOfDisc(int sessionNo)
{
    return inner() ? inner()->ReadVolumeLabelOfDisc(sessionNo) : QString();
}

bool RecordingBurnControl::EraseDisc(bool quickErase)
{
    record(QStringLiteral("EraseDisc(%1)").arg(quickErase ? 1 : 0));
    if (inner())
        return inner()->EraseDisc(quickErase);
    QTimer::singleShot(0, this, [this] { emit OnEraseDone(SelectedDevice(), true); });
    return false;
}

bool RecordingBurnControl::LoadMedium()
{
    record(QStringLiteral("LoadMedium()"));
    return inner() ? inner()->LoadMedium() : false;
}

bool RecordingBurnControl::EjectMedium()
{
    record(QStringLiteral("EjectMedium()"));
    return inner() ? inner()->EjectMedium() : false;
}

bool RecordingBurnControl::UnlockMedium()
{
    record(QStringLiteral("UnlockMedium()"));
    return inner() ? inner()->UnlockMedium() : false;
}

// -------------------------------------------------------------- image ----

void RecordingBurnControl::ClearAll()
{
    record(QStringLiteral("ClearAll()"));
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
    return inner() ? inner()->CreateDir(destinationPath, dirName) : 0;
}

int RecordingBurnControl::InsertFile(const QString& destinationPath, const QString& fileName)
{
    record(QStringLiteral("InsertFile(%1,%2)").arg(destinationPath, fileName));
    return inner() ? inner()->InsertFile(destinationPath, fileName) : 0;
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
    return inner() ? inner()->Prepare() : false;
}

qint64 RecordingBurnControl::ImageSize()
{
    return inner() ? inner()->ImageSize() : kEmptySessionBlocks;
}

int RecordingBurnControl::Burn()
{
    record(QStringLiteral("Burn()"));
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
    return inner() ? inner()->ErrorNumber() : 0;
}

QString RecordingBurnControl::ErrorString()
{
    return inner() ? inner()->ErrorString() : QString();
}

QString RecordingBurnControl::FileName(int fileId)
{
    return inner() ? inner()->FileName(fileId) : QString();
}

// ------------------------------------------------------------- verify ----

bool RecordingBurnControl::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    record(QStringLiteral("VerifyDisc(%1,%2)").arg(stopOnMismatch ? 1 : 0).arg(fireEventOnAllFiles ? 1 : 0));
    if (inner())
        return inner()->VerifyDisc(stopOnMismatch, fireEventOnAllFiles);
    QTimer::singleShot(0, this, [this] { emit OnVerifyDone(SelectedDevice(), -1, true); });
    return false;
}
