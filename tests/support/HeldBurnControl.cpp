#include "support/HeldBurnControl.h"

#include "burner/IsoBurnControl.h"

#include <QTimer>

#include <utility>

namespace {

struct Hold {
    // The phase whose next start is held.
    HeldBurnControl::Phase next = HeldBurnControl::Phase::None;
    // The phase held right now, and whether its end came in.
    HeldBurnControl::Phase held = HeldBurnControl::Phase::None;
    bool ended = false;
    // The kept events, in the order they came.
    std::vector<std::pair<QPointer<HeldBurnControl>, std::function<void()>>> kept;
    std::vector<QPointer<HeldBurnControl>> holders;
};

Hold& hold()
{
    static Hold h;
    return h;
}

} // namespace

void HeldBurnControl::install()
{
    hold() = Hold();
    MCDBControl::setFactory([](QObject* parent) { return new HeldBurnControl(parent); });
}

void HeldBurnControl::uninstall()
{
    MCDBControl::setFactory(nullptr);
    hold() = Hold();
}

void HeldBurnControl::holdNext(Phase phase)
{
    hold().next = phase;
}

bool HeldBurnControl::holding()
{
    return hold().held != Phase::None && hold().ended;
}

HeldBurnControl::Phase HeldBurnControl::heldPhase()
{
    return hold().held != Phase::None ? hold().held : hold().next;
}

void HeldBurnControl::letGo()
{
    Hold& h = hold();
    auto kept = std::exchange(h.kept, {});
    for (const QPointer<HeldBurnControl>& c : h.holders) {
        if (c)
            c->m_held = Phase::None;
    }
    h.holders.clear();
    h.held = Phase::None;
    h.ended = false;
    // Queued, as the control's own events are: never inside the caller.
    for (auto& [control, emitIt] : kept) {
        if (control)
            QTimer::singleShot(0, control.data(), emitIt);
    }
}

HeldBurnControl::HeldBurnControl(QObject* parent)
    : MCDBControl(parent)
    , m_real(new IsoBurnControl)
{
    MCDBControl* real = m_real.get();
    connect(real, &MCDBControl::OnWriteDone, this, [this](int device, bool failed) {
        pass(Phase::Write, true, [this, device, failed] { emit OnWriteDone(device, failed); });
    });
    connect(real, &MCDBControl::OnVerifyDone, this, [this](int device, int fileId, bool failed) {
        pass(Phase::Verify, fileId == -1, [this, device, fileId, failed] { emit OnVerifyDone(device, fileId, failed); });
    });
    connect(real, &MCDBControl::OnEraseDone, this, [this](int device, bool failed) { emit OnEraseDone(device, failed); });
}

HeldBurnControl::~HeldBurnControl() = default;

void HeldBurnControl::pass(Phase phase, bool final, std::function<void()> emitIt)
{
    if (m_held != phase) {
        emitIt();
        return;
    }
    hold().kept.emplace_back(QPointer<HeldBurnControl>(this), std::move(emitIt));
    if (final)
        hold().ended = true;
}

void HeldBurnControl::passSettings()
{
    m_real->TestWrite = TestWrite;
    m_real->BurnProof = BurnProof;
    m_real->PerformOPC = PerformOPC;
    m_real->FinalizeDisc = FinalizeDisc;
    m_real->JolietFS = JolietFS;
    m_real->ReplaceFile = ReplaceFile;
    m_real->VolumeId = VolumeId;
    m_real->SkipLongFilename = SkipLongFilename;
    m_real->UDFBridge = UDFBridge;
}

int HeldBurnControl::Burn()
{
    passSettings();
    const bool held = hold().next == Phase::Write;
    if (held) {
        hold().next = Phase::None;
        hold().held = Phase::Write;
        hold().ended = false;
        hold().holders.emplace_back(this);
        m_held = Phase::Write;
    }
    const int started = m_real->Burn();
    if (!started && held) {
        // Nothing started, so no end will come: the hold waits for the next.
        m_held = Phase::None;
        hold().held = Phase::None;
        hold().next = Phase::Write;
    }
    return started;
}

bool HeldBurnControl::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    if (hold().next == Phase::Verify) {
        hold().next = Phase::None;
        hold().held = Phase::Verify;
        hold().ended = false;
        hold().holders.emplace_back(this);
        m_held = Phase::Verify;
    }
    // A verification that cannot start still ends with its event.
    return m_real->VerifyDisc(stopOnMismatch, fireEventOnAllFiles);
}

int HeldBurnControl::State()
{
    const int s = m_real->State();
    // The disc is done with, the window is not told yet.
    if (m_held == Phase::Write && s == StateIdle)
        return StateWriting;
    if (m_held == Phase::Verify && s == StateIdle)
        return StateVerifying;
    return s;
}

// ---------------------------------------------------------------- passed on as they are

int HeldBurnControl::DeviceCount() { return m_real->DeviceCount(); }
QString HeldBurnControl::DeviceName(int d) { return m_real->DeviceName(d); }
QString HeldBurnControl::DeviceAddress(int d) { return m_real->DeviceAddress(d); }
int HeldBurnControl::FindDevice(const QString& a) { return m_real->FindDevice(a); }
bool HeldBurnControl::SelectDevice(int d) { return m_real->SelectDevice(d); }
int HeldBurnControl::SelectedDevice() { return m_real->SelectedDevice(); }
int HeldBurnControl::DeviceIsBurner() { return m_real->DeviceIsBurner(); }
int HeldBurnControl::MaxWriteSpeed() { return m_real->MaxWriteSpeed(); }
void HeldBurnControl::SetDeviceSpeed(int r, int w) { m_real->SetDeviceSpeed(r, w); }
int HeldBurnControl::WriteSpeed() { return m_real->WriteSpeed(); }
int HeldBurnControl::DeviceOperationSpeed() { return m_real->DeviceOperationSpeed(); }
qint64 HeldBurnControl::DeviceBufferSize() { return m_real->DeviceBufferSize(); }
qint64 HeldBurnControl::DeviceBufferPosition() { return m_real->DeviceBufferPosition(); }
qint64 HeldBurnControl::CacheSize() { return m_real->CacheSize(); }
qint64 HeldBurnControl::CachePosition() { return m_real->CachePosition(); }

int HeldBurnControl::TestUnitReady() { return m_real->TestUnitReady(); }
int HeldBurnControl::Writable() { return m_real->Writable(); }
int HeldBurnControl::Erasable() { return m_real->Erasable(); }
int HeldBurnControl::SessionsOnDisc() { return m_real->SessionsOnDisc(); }
qint64 HeldBurnControl::TotalBlocksOnDisc() { return m_real->TotalBlocksOnDisc(); }
qint64 HeldBurnControl::FreeBlocksOnDisc() { return m_real->FreeBlocksOnDisc(); }
QString HeldBurnControl::ReadVolumeLabelOfDisc(int s) { return m_real->ReadVolumeLabelOfDisc(s); }
bool HeldBurnControl::EraseDisc(bool q) { return m_real->EraseDisc(q); }
bool HeldBurnControl::LoadMedium() { return m_real->LoadMedium(); }
bool HeldBurnControl::EjectMedium() { return m_real->EjectMedium(); }
bool HeldBurnControl::UnlockMedium() { return m_real->UnlockMedium(); }

void HeldBurnControl::ClearAll() { m_real->ClearAll(); }
bool HeldBurnControl::ImportSession(int s, const QString& d) { return m_real->ImportSession(s, d); }
int HeldBurnControl::CreateDir(const QString& p, const QString& n) { return m_real->CreateDir(p, n); }
int HeldBurnControl::InsertFile(const QString& p, const QString& n) { return m_real->InsertFile(p, n); }
int HeldBurnControl::InsertEntries(const QVector<ImageEntry>& e) { return m_real->InsertEntries(e); }
int HeldBurnControl::InsertListedFile(const ImageEntry& f) { return m_real->InsertListedFile(f); }
void HeldBurnControl::BeginInsertEntries(const QVector<ImageEntry>& e) { m_real->BeginInsertEntries(e); }
int HeldBurnControl::EndInsertEntries() { return m_real->EndInsertEntries(); }
void HeldBurnControl::EnableSorting(int on) { m_real->EnableSorting(on); }

bool HeldBurnControl::Prepare()
{
    passSettings();
    return m_real->Prepare();
}

qint64 HeldBurnControl::ImageSize()
{
    passSettings();
    return m_real->ImageSize();
}

void HeldBurnControl::AbortOperation() { m_real->AbortOperation(); }

qint64 HeldBurnControl::BlocksWritten() { return m_real->BlocksWritten(); }
qint64 HeldBurnControl::SmartReferencesProgress() { return m_real->SmartReferencesProgress(); }
qint64 HeldBurnControl::SmartReferencesSize() { return m_real->SmartReferencesSize(); }
qint64 HeldBurnControl::VerifyDataSize() { return m_real->VerifyDataSize(); }
qint64 HeldBurnControl::VerifyProgress() { return m_real->VerifyProgress(); }
int HeldBurnControl::ErrorNumber() { return m_real->ErrorNumber(); }
QString HeldBurnControl::ErrorString() { return m_real->ErrorString(); }
QString HeldBurnControl::FileName(int f) { return m_real->FileName(f); }
