/*
 * Turns the window's calls into work on the engine's worker and turns the worker's results back
 * into events. Short requests wait for the worker's answer; an erase, a write or a verify is only
 * started there, and its end comes back through the sink under the operation's id. One operation
 * runs at a time: startOp registers it, and its done handler clears it before raising the event.
 * While it runs, the worker fills the shared progress, which the getters read without a trip to
 * the worker, and the watchdog watches the heartbeat in it. An end whose id or kind no longer
 * matches the registered operation is dropped.
 */
#include "burner/IsoBurnControl.h"

#include "burner/BurnEngine.h"

#include "platform/Clock.h"

using namespace burner::engine;

namespace {

// Shared by all controls of the process. checkWatchdog reads it anew at each check, so a new limit
// also applies to an operation already running; the interval between checks stays as it was set at
// the start.
int g_stallMs = 30 * 60 * 1000;

// How long a finished write waits for the window's poll to have seen the
// closing state before OnWriteDone is raised anyway.
constexpr int kClosingGraceMs = 1000;

// The list as it is at this moment, at the cost of one wait for the worker. A device id is an
// index into it, so an id holds only as long as the list stays the same.
QVector<DeviceInfo> deviceList()
{
    return Engine::instance().call([] { return ops::devices(); });
}

Medium mediumIn(const QString& address, bool refresh)
{
    return Engine::instance().call([&] { return ops::medium(address, refresh); });
}

} // namespace

void IsoBurnControl::setStallTimeoutMs(int ms)
{
    // Zero or a negative value brings back the default of 30 minutes, so the watchdog can't be
    // switched off this way.
    g_stallMs = ms > 0 ? ms : 30 * 60 * 1000;
}

int IsoBurnControl::stallTimeoutMs()
{
    return g_stallMs;
}

IsoBurnControl::IsoBurnControl(QObject* parent) : MCDBControl(parent)
{
    // The sink and the progress are shared with the worker's side, since callbacks and a running
    // operation may still hold them when the control is gone.
    m_sink = std::make_shared<Sink>(this);
    m_progress = std::make_shared<Progress>();
    auto sink = m_sink;
    auto progress = m_progress;
    m_slot = Engine::instance().call([&] { return ops::newSlot(sink, progress); });
    connect(&m_watchdog, &QTimer::timeout, this, &IsoBurnControl::checkWatchdog);
}

IsoBurnControl::~IsoBurnControl()
{
    // The callbacks given to the worker hold a bare this beside the sink, so the sink is cut off
    // before anything else goes. Setting cancel then makes a write still running stop at its next
    // poll.
    m_sink->detach();
    m_progress->cancel = true;
    // The slot's pointer is copied because the posted step runs later, when the control's members
    // no longer exist.
    ControlSlot* slot = m_slot;
    // After the application's end the worker and its slots are gone.
    if (Engine::exists())
        Engine::instance().post([slot] { ops::dropSlot(slot); });
}

// A copy of the settings, taken on the caller's side, so the worker does not read the control's
// fields. Changing a field after Burn() has returned has no effect on that write.
ImageOptions IsoBurnControl::options() const
{
    ImageOptions o;
    o.testWrite = TestWrite;
    o.burnProof = BurnProof;
    o.performOpc = PerformOPC;
    o.finalizeDisc = FinalizeDisc;
    o.joliet = JolietFS;
    o.replaceFile = ReplaceFile;
    o.skipLongFilename = SkipLongFilename;
    o.volumeId = VolumeId;
    o.writeSpeed = m_writeSpeed;
    return o;
}

void IsoBurnControl::setError(const QString& text, int code)
{
    m_errorString = text;
    m_errorNumber = code;
}

// Keeps the first error: a status query made after a failed operation must not replace the reason
// for that failure. The text decides, so an error code set with an empty text counts as no error.
void IsoBurnControl::setErrorIfNone(const QString& text, int code)
{
    if (m_errorString.isEmpty())
        setError(text, code);
}

void IsoBurnControl::clearError()
{
    m_errorString.clear();
    m_errorNumber = 0;
}

void IsoBurnControl::setResult(bool ok, const QString& text, int code)
{
    if (ok)
        clearError();
    else
        setError(text, code);
}

// Runs step on the worker; its failure becomes the error, success clears it.
bool IsoBurnControl::onWorker(const std::function<bool(Failure*)>& step)
{
    Failure f;
    const bool ok = Engine::instance().call([&] { return step(&f); });
    setResult(ok, f.text, f.code);
    return ok;
}

// ------------------------------------------------------------- device ----

int IsoBurnControl::DeviceCount()
{
    return static_cast<int>(deviceList().size());
}

QString IsoBurnControl::DeviceName(int deviceId)
{
    const auto list = deviceList();
    return deviceId >= 0 && deviceId < list.size() ? list[deviceId].name : QString();
}

QString IsoBurnControl::DeviceAddress(int deviceId)
{
    const auto list = deviceList();
    return deviceId >= 0 && deviceId < list.size() ? list[deviceId].address : QString();
}

int IsoBurnControl::FindDevice(const QString& address)
{
    const auto list = deviceList();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].address == address)
            return i;
    }
    return -1;
}

bool IsoBurnControl::SelectDevice(int deviceId)
{
    // The id is turned into an address once, and the address is what later calls use: the choice
    // stays with the same drive when the list changes its order. An unknown id stores an empty
    // address, so a failed selection also drops the previous one.
    const QString adr = DeviceAddress(deviceId);
    m_address = adr;
    if (adr.isEmpty()) {
        setError(QStringLiteral("No such drive"), ErrNoDevice);
        return false;
    }
    clearError();
    return true;
}

int IsoBurnControl::SelectedDevice()
{
    // Looked up afresh, so -1 means either that nothing is selected or that the selected drive has
    // left the list.
    return m_address.isEmpty() ? -1 : FindDevice(m_address);
}

int IsoBurnControl::DeviceIsBurner()
{
    const auto list = deviceList();
    for (const DeviceInfo& d : list) {
        if (d.address == m_address)
            return d.burner ? 1 : 0;
    }
    return 0;
}

int IsoBurnControl::MaxWriteSpeed()
{
    return mediumIn(m_address, false).maxWriteSpeed;
}

void IsoBurnControl::SetDeviceSpeed(int readSpeed, int writeSpeed)
{
    Q_UNUSED(readSpeed);
    // Just stored here; it reaches the drive with the options of the next Burn(). The read speed
    // is ignored.
    m_writeSpeed = writeSpeed;
}

int IsoBurnControl::WriteSpeed()
{
    return burner::effectiveWriteSpeed(m_writeSpeed, MaxWriteSpeed());
}

int IsoBurnControl::DeviceOperationSpeed()
{
    // Reads 0 between operations, whatever the progress still holds. During a write the worker's
    // poll works the figure out about once a second.
    return m_op == Op::None ? 0 : m_progress->speed.load();
}

qint64 IsoBurnControl::DeviceBufferSize()
{
    // In units of 1024 bytes, as are the other buffer and cache figures: the write's poll divides
    // the byte counts before it stores them.
    return m_progress->bufferSize;
}

qint64 IsoBurnControl::DeviceBufferPosition()
{
    return m_progress->bufferPos;
}

qint64 IsoBurnControl::CacheSize()
{
    return m_progress->cacheSize;
}

qint64 IsoBurnControl::CachePosition()
{
    return m_progress->cachePos;
}

// ------------------------------------------------------------- medium ----

int IsoBurnControl::TestUnitReady()
{
    // The one query here that asks for a refresh; the others pass false.
    const Medium m = mediumIn(m_address, true);
    if (m.present && !m.busy)
        return 1;
    // Busy is tested first, so a drive at work is reported as busy even if the medium also gives a
    // reason of its own.
    if (m.busy)
        setErrorIfNone(QStringLiteral("The drive is busy"), ErrBusy);
    else
        setErrorIfNone(m.reason, m.reasonCode);
    return 0;
}

int IsoBurnControl::Writable()
{
    const Medium m = mediumIn(m_address, false);
    if (m.writable)
        return 1;
    setErrorIfNone(m.reason, m.reasonCode);
    return 0;
}

int IsoBurnControl::Erasable()
{
    return mediumIn(m_address, false).erasable ? 1 : 0;
}

int IsoBurnControl::SessionsOnDisc()
{
    return mediumIn(m_address, false).sessions;
}

qint64 IsoBurnControl::TotalBlocksOnDisc()
{
    const Medium m = mediumIn(m_address, false);
    return m.present ? m.total : 0;
}

qint64 IsoBurnControl::FreeBlocksOnDisc()
{
    const Medium m = mediumIn(m_address, false);
    return m.present ? m.free : 0;
}

QString IsoBurnControl::ReadVolumeLabelOfDisc(int sessionNo)
{
    return burner::sessionLabel(mediumIn(m_address, false).labels, sessionNo);
}

bool IsoBurnControl::EraseDisc(bool quickErase)
{
    // Taken before the operation starts, as the refusal's event needs it too. That event is raised
    // from the event loop, so the caller has its false before the handler runs.
    const int device = SelectedDevice();
    auto refuse = [this, device](const QString& text, int code) {
        setError(text, code);
        // Every erase ends with its event, also one that could not start.
        QTimer::singleShot(0, this, [this, device] { emit OnEraseDone(device, true); });
        return false;
    };
    if (m_op != Op::None)
        return refuse(QStringLiteral("The drive is busy"), ErrBusy);
    // Must come before the worker is called: it hands out the id that goes into the callback, and
    // onEraseDone accepts no other.
    startOp(Op::Erase, device);
    const quint64 id = m_opId;
    const QString adr = m_address;
    auto sink = m_sink;
    auto done = [sink, this](quint64 opId, bool failed, Failure f) {
        sink->post([this, opId, failed, f] { onEraseDone(opId, failed, f.text, f.code); });
    };
    Failure f;
    const bool ok = Engine::instance().call([&] { return ops::startErase(m_slot, adr, quickErase, id, done, &f); });
    if (!ok) {
        // Without this the control would stay busy for good, since an erase that did not start
        // sends no end from the worker.
        m_op = Op::None;
        return refuse(f.text, f.code);
    }
    startWatchdog();
    return true;
}

bool IsoBurnControl::LoadMedium()
{
    return onWorker([&](Failure* f) { return ops::loadMedium(m_address, f); });
}

bool IsoBurnControl::EjectMedium()
{
    return onWorker([&](Failure* f) { return ops::ejectMedium(m_address, f); });
}

bool IsoBurnControl::UnlockMedium()
{
    return onWorker([&](Failure* f) { return ops::unlockMedium(m_address, f); });
}

// -------------------------------------------------------------- image ----

void IsoBurnControl::ClearAll()
{
    ControlSlot* slot = m_slot;
    Engine::instance().run([slot] { ops::clearAll(slot); });
    clearError();
}

bool IsoBurnControl::ImportSession(int sessionNo, const QString& destinationDir)
{
    const ImageOptions o = options();
    return onWorker([&](Failure* f) { return ops::importSession(m_slot, m_address, sessionNo, destinationDir, o, f); });
}

int IsoBurnControl::CreateDir(const QString& destinationPath, const QString& dirName)
{
    const ImageOptions o = options();
    return onWorker([&](Failure* f) { return ops::createDir(m_slot, destinationPath, dirName, o, f); }) ? 1 : 0;
}

int IsoBurnControl::InsertFile(const QString& destinationPath, const QString& fileName)
{
    // A batch of one. The result is the number of entries inserted, so 1 is success and anything
    // else a failure.
    return InsertEntries({ImageEntry{false, destinationPath, fileName}}) == 1 ? 1 : 0;
}

int IsoBurnControl::CreateDirWithPermissions(const QString& destinationPath, const QString& dirName, int permissions)
{
    return InsertEntries({ImageEntry{true, destinationPath, dirName, permissions}}) == 1 ? 1 : 0;
}

int IsoBurnControl::InsertListedFile(const ImageEntry& file)
{
    ImageEntry step = file;
    // Whatever the caller's entry says, it goes in as a file.
    step.folder = false;
    return InsertEntries({step}) == 1 ? 1 : 0;
}

int IsoBurnControl::InsertFileWithPermissions(const QString& destinationPath, const QString& fileName, int permissions)
{
    return InsertEntries({ImageEntry{false, destinationPath, fileName, permissions}}) == 1 ? 1 : 0;
}

void IsoBurnControl::BeginInsertEntries(const QVector<ImageEntry>& entries)
{
    // A batch still open is waited for first; otherwise its future would be overwritten and its
    // result lost.
    if (m_inserting.valid())
        EndInsertEntries();
    const ImageOptions o = options();
    ControlSlot* slot = m_slot;
    // On the heap and shared, unlike in InsertEntries: this method returns before the worker
    // writes to it.
    auto failure = std::make_shared<Failure>();
    auto done = std::make_shared<std::promise<int>>();
    m_inserting = done->get_future();
    m_insertFailure = failure;
    m_insertingCount = static_cast<int>(entries.size());
    // The worker takes its calls in order: the slot is still there when this
    // runs, even if the control goes first.
    Engine::instance().post([slot, entries, o, failure, done] {
        done->set_value(ops::insertEntries(slot, entries, o, failure.get()));
    });
}

int IsoBurnControl::EndInsertEntries()
{
    // With no batch open the last error is left as it is.
    if (!m_inserting.valid())
        return 0;
    // Waits until the worker has finished the batch. Only then may the failure be read, as the
    // worker writes to it until that point. It also empties the future, so a second call returns
    // 0.
    const int done = m_inserting.get();
    setResult(done == m_insertingCount, m_insertFailure->text, m_insertFailure->code);
    m_insertFailure.reset();
    return done;
}

int IsoBurnControl::InsertEntries(const QVector<ImageEntry>& entries)
{
    // One trip to the worker for the whole batch.
    const ImageOptions o = options();
    Failure f;
    ControlSlot* slot = m_slot;
    const int done = Engine::instance().call([&] { return ops::insertEntries(slot, entries, o, &f); });
    // A batch done in part counts as failed: with 10 entries of which 7 went in, the error is set
    // and 7 is returned.
    setResult(done == entries.size(), f.text, f.code);
    return done;
}

void IsoBurnControl::EnableSorting(int on)
{
    // File data is always laid out in the order of the folder tree, which
    // is what sorting asks for; the value is kept for whoever reads it.
    m_sorting = on;
}

QVector<MCDBControl::LeftOutFile> IsoBurnControl::SkipUnwritableFolders()
{
    // Leaving files out needs the user's setting; without it the image is not touched and the list
    // is empty.
    if (!SkipLongFilename)
        return {};
    ControlSlot* slot = m_slot;
    return Engine::instance().call([&] { return ops::leaveOutUnwritable(slot); });
}

bool IsoBurnControl::Prepare()
{
    return ImageSize() > 0;
}

qint64 IsoBurnControl::ImageSize()
{
    const QString adr = m_address;
    const ImageOptions o = options();
    Failure f;
    const qint64 size = Engine::instance().call([&] { return ops::imageSize(m_slot, adr, o, &f); });
    // A negative size is the worker's sign of failure. Callers get 0 instead and find the reason
    // in the error, which is why Prepare() tests for more than 0.
    if (size < 0) {
        setError(f.text, f.code);
        return 0;
    }
    clearError();
    return size;
}

int IsoBurnControl::Burn()
{
    if (m_op != Op::None) {
        setError(QStringLiteral("The drive is busy"), ErrBusy);
        return 0;
    }
    startOp(Op::Write, SelectedDevice());
    // Replaces the phase left by the previous operation, which State() would otherwise show as
    // soon as this one is registered.
    m_progress->phase = StatePreparing;
    const quint64 id = m_opId;
    const QString adr = m_address;
    const ImageOptions o = options();
    auto sink = m_sink;
    auto done = [sink, this](ControlSlot*, quint64 opId, bool failed, Failure f, qint64) {
        sink->post([this, opId, failed, f] { onWriteDone(opId, failed, f.text, f.code); });
    };
    Failure f;
    qint64 blocks = 0;
    // True means the write was accepted, not that blocks are being written: an image with no
    // usable layout is accepted too and fails through its done event. If the answer is false, no
    // event follows, unlike with EraseDisc and VerifyDisc; the 0 returned is the whole report.
    const bool ok =
        Engine::instance().call([&] { return ops::startBurn(m_slot, adr, o, id, done, &blocks, &f); });
    if (!ok) {
        m_op = Op::None;
        m_progress->phase = StateIdle;
        setError(f.text, f.code);
        return 0;
    }
    startWatchdog();
    return 1;
}

void IsoBurnControl::AbortOperation()
{
    if (m_op == Op::None)
        return;
    // Nothing ends here. The worker finds the cancel flag at its next poll and the operation ends
    // through its usual done event; until then it stays registered and a new one is refused as
    // busy.
    m_sticky.abort();
    m_progress->cancel = true;
}

// ----------------------------------------------------------- progress ----

void IsoBurnControl::startOp(Op op, int device)
{
    m_op = op;
    // A new id for each operation, never reused, so that a late event of an earlier one can be
    // told apart even if the same kind is running again.
    m_opId = ++m_opCounter;
    m_opDevice = device;
    m_sticky.begin();
    m_closingSeen = false;
    m_doneArrivedAt = 0;
    m_progress->cancel = false;
    // Starts the stall time from now; a heartbeat left from an operation long ago would look like
    // a stall at the first check.
    m_progress->heartbeat = monotonicMs();
    clearError();
}

int IsoBurnControl::State()
{
    if (m_op == Op::None)
        return m_sticky.readIdle();
    if (m_sticky.readAborting())
        return StateAborting;
    // Read once, because the worker may change it at any time: the value compared with the closing
    // state must be the value returned.
    const int phase = m_progress->phase;
    if (phase == StateClosingSession)
        m_closingSeen = true;
    return phase;
}

qint64 IsoBurnControl::BlocksWritten()
{
    return m_progress->blocksWritten;
}

qint64 IsoBurnControl::SmartReferencesProgress()
{
    return 0;
}

qint64 IsoBurnControl::SmartReferencesSize()
{
    return 0;
}

qint64 IsoBurnControl::VerifyDataSize()
{
    return m_progress->verifySize;
}

qint64 IsoBurnControl::VerifyProgress()
{
    return m_progress->verifyDone;
}

int IsoBurnControl::ErrorNumber()
{
    return m_errorNumber;
}

QString IsoBurnControl::ErrorString()
{
    return m_errorString;
}

bool IsoBurnControl::FileChanged(int fileId)
{
    // Filled by onVerifyFile while a verify runs and kept until the next one starts. Changes
    // noticed during the write are kept by the worker; FileChangedInWrite asks for those.
    return m_changedFiles.contains(fileId);
}

bool IsoBurnControl::FileChangedInWrite(int fileId)
{
    ControlSlot* slot = m_slot;
    return Engine::instance().call([&] { return ops::changedInWrite(slot, fileId); });
}

QString IsoBurnControl::FileName(int fileId)
{
    ControlSlot* slot = m_slot;
    return Engine::instance().call([&] { return ops::fileName(slot, fileId); });
}

// ------------------------------------------------------------- verify ----

bool IsoBurnControl::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    const int device = SelectedDevice();
    auto refuse = [this, device](const QString& text, int code) {
        setError(text, code);
        // The end of a verification is known only from its last event, so
        // one that could not start still raises it.
        QTimer::singleShot(0, this, [this, device] { emit OnVerifyDone(device, -1, true); });
        return false;
    };
    if (m_op != Op::None)
        return refuse(QStringLiteral("The drive is busy"), ErrBusy);
    startOp(Op::Verify, device);
    m_progress->phase = StateVerifying;
    // Comes after the busy test, so a call refused as busy leaves the running verify's results
    // alone.
    m_changedFiles.clear();
    const quint64 id = m_opId;
    const QString adr = m_address;
    auto sink = m_sink;
    // Both callbacks carry the id, so a verify that was given up can't add its files to the next
    // one.
    auto fileEvent = [sink, this](quint64 opId, int fileId, bool failed, bool changed) {
        sink->post([this, opId, fileId, failed, changed] { onVerifyFile(opId, fileId, failed, changed); });
    };
    auto done = [sink, this](quint64 opId, bool failed, Failure f) {
        sink->post([this, opId, failed, f] { onVerifyDone(opId, failed, f.text, f.code); });
    };
    Failure f;
    const bool ok = Engine::instance().call([&] {
        return ops::startVerify(m_slot, adr, stopOnMismatch, fireEventOnAllFiles, id, fileEvent, done, &f);
    });
    if (!ok) {
        m_op = Op::None;
        return refuse(f.text, f.code);
    }
    startWatchdog();
    return true;
}

// ------------------------------------------------------------- events ----

void IsoBurnControl::startWatchdog()
{
    const int limit = platform::clock().scaled(g_stallMs);
    // Checks ten times within the limit, but at least 5 ms and at most 1 second apart. With an
    // unscaled clock, a limit of 2000 ms gives a check every 200 ms; the default of 1,800,000 ms
    // would give 180,000 and is held to 1000.
    m_watchdog.setInterval(qBound(5, limit / 10, 1000));
    m_watchdog.start();
}

void IsoBurnControl::checkWatchdog()
{
    // A write whose end has arrived may still be waiting in finishWrite. It is over for the drive,
    // so it must not be timed out.
    if (m_op == Op::None || m_doneArrivedAt != 0) {
        m_watchdog.stop();
        return;
    }
    const int limit = platform::clock().scaled(g_stallMs);
    // The write's poll moves the heartbeat when the sector changes, not at each poll, so a drive
    // that answers but makes no headway counts as stalled. A long closing phase has to fit within
    // the limit too.
    if (monotonicMs() - m_progress->heartbeat < limit)
        return;
    // The worker stopped moving: give the operation up. Its late end, if it
    // ever comes, is dropped (the operation id no longer matches).
    m_watchdog.stop();
    m_progress->cancel = true;
    const quint64 id = m_opId;
    const QString text = QStringLiteral("The drive did not respond for %1 seconds").arg(g_stallMs / 1000);
    switch (m_op) {
    case Op::Write:
        m_closingSeen = true;
        onWriteDone(id, true, text, ErrTimeout);
        break;
    case Op::Erase:
        onEraseDone(id, true, text, ErrTimeout);
        break;
    case Op::Verify:
        onVerifyDone(id, true, text, ErrTimeout);
        break;
    case Op::None:
        break;
    }
}

void IsoBurnControl::onWriteDone(quint64 opId, bool failed, const QString& text, int code)
{
    if (opId != m_opId || m_op != Op::Write)
        return;
    m_watchdog.stop();
    setResult(!failed, text, code);
    // Marks the start of the grace time that finishWrite measures, and tells checkWatchdog that
    // the drive's part is over.
    if (m_doneArrivedAt == 0)
        m_doneArrivedAt = monotonicMs();
    finishWrite(opId, failed);
}

void IsoBurnControl::finishWrite(quint64 opId, bool failed)
{
    // Tested again because this method also runs from its own timer, by which time the write may
    // have ended.
    if (opId != m_opId || m_op != Op::Write)
        return;
    // The window's poll sees the closing state before the write is reported
    // done (bounded, for a window that does not poll).
    if (!failed && !m_closingSeen
        && monotonicMs() - m_doneArrivedAt < platform::clock().scaled(kClosingGraceMs)) {
        // Looks again about every 20 ms; the lower bound of 1 keeps a scaled clock from turning
        // this into a busy loop. The write stays registered meanwhile, so State() still returns
        // the worker's phase. If the window reads the closing state 500 ms after the end arrived,
        // the event follows at the next look, around 520 ms; if it never does, after 1000 ms.
        QTimer::singleShot(qMax(1, platform::clock().scaled(20)), this, [this, opId, failed] {
            finishWrite(opId, failed);
        });
        return;
    }
    // Cleared before the event, so that a handler can start the verify at once without being
    // refused as busy.
    m_op = Op::None;
    m_sticky.endWrite(failed);
    emit OnWriteDone(m_opDevice, failed);
}

// Ends the running erase or verify if opId is it: the control reads idle
// from here on (the done event comes before State reads idle), an abort
// stays readable.
bool IsoBurnControl::endOp(Op op, quint64 opId, bool failed, const QString& text, int code)
{
    if (opId != m_opId || m_op != op)
        return false;
    m_watchdog.stop();
    m_op = Op::None;
    setResult(!failed, text, code);
    m_sticky.endOther();
    return true;
}

void IsoBurnControl::onEraseDone(quint64 opId, bool failed, const QString& text, int code)
{
    // No event if endOp refuses: the erase was already reported, for instance by the watchdog, and
    // must not end twice.
    if (endOp(Op::Erase, opId, failed, text, code))
        emit OnEraseDone(m_opDevice, failed);
}

void IsoBurnControl::onVerifyFile(quint64 opId, int fileId, bool failed, bool changed)
{
    if (opId != m_opId || m_op != Op::Verify)
        return;
    // Noted before the event, so the handler can already ask FileChanged() about this file.
    if (changed)
        m_changedFiles.insert(fileId);
    emit OnVerifyDone(m_opDevice, fileId, failed);
}

void IsoBurnControl::onVerifyDone(quint64 opId, bool failed, const QString& text, int code)
{
    // The file id -1 marks the end of the whole verify; the same signal with an id from
    // onVerifyFile concerns a single file.
    if (endOp(Op::Verify, opId, failed, text, code))
        emit OnVerifyDone(m_opDevice, -1, failed);
}
