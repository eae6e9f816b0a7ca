#pragma once

// The inner part of the burning layer: one worker thread per process that
// owns libisoburn, libisofs and libburn. Every library call runs there; the
// controls on the window thread ask it through call() (synchronous, short)
// and start operations whose end comes back through a Sink as a queued call.

#include "burner/MCDBControl.h"
#include "burner/TreeLayouts.h"
#include "burner/VirtualDrives.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace burner::engine {

constexpr qint64 kBlockSize = 2048;

// Milliseconds of a monotonic clock, for heartbeats.
qint64 monotonicMs();

struct DeviceInfo {
    QString address; // libburn's drive address, or "virtual:<name>"
    QString name;
    bool isVirtual = false;
    bool burner = true;
};

// What the windows read about the disc in a drive.
struct Medium {
    bool driveFound = false;
    bool present = false;
    bool busy = false;
    bool writable = false;
    bool erasable = false;
    int sessions = 0;
    qint64 total = 0;
    qint64 free = 0;
    qint64 room = 0;    // blocks a new session may really take (free less the start alignment)
    QStringList labels; // volume id of each session, oldest first
    QString reason;     // why the disc is not there or not writable
    int reasonCode = 0;
    int maxWriteSpeed = 0; // KB/s
};

// The image options of a control as they stand when it prepares or burns.
struct ImageOptions {
    bool testWrite = false;
    bool burnProof = true;
    bool performOpc = true;
    bool finalizeDisc = false;
    bool joliet = true;
    bool replaceFile = true;
    bool skipLongFilename = false;
    QString volumeId;
    int writeSpeed = 0; // KB/s; 0 = the drive's fastest
};

// Progress of the running operation, written by the worker and read by the
// control on the window thread.
struct Progress {
    std::atomic<int> phase{MCDBControl::StateIdle}; // an MCDBControl::StateValue
    std::atomic<qint64> blocksWritten{0};
    std::atomic<qint64> verifySize{0};
    std::atomic<qint64> verifyDone{0};
    std::atomic<int> speed{0};
    std::atomic<qint64> bufferSize{0};
    std::atomic<qint64> bufferPos{0};
    std::atomic<qint64> cacheSize{0};
    std::atomic<qint64> cachePos{0};
    std::atomic<qint64> heartbeat{0};
    std::atomic<bool> cancel{false};
};

// Error numbers of the layer's own refusals; failures reported by the
// libraries carry the library's message code instead.
enum ErrorCode {
    ErrNone = 0,
    ErrNoDevice = 1,
    ErrNoMedium = 2,
    ErrBusy = 3,
    ErrNotWritable = 4,
    ErrNotErasable = 5,
    ErrNoSpace = 6,
    ErrAborted = 7,
    ErrTimeout = 8,
    ErrMismatch = 9,
    ErrFile = 10,
    ErrImage = 11,
    ErrLibrary = 12,
    ErrNothingToVerify = 13,
    ErrStaleImport = 14,
};

struct Failure {
    QString text;
    int code = 0;
};

// How the worker hands results to a control: a queued call on the control's
// thread, dropped when the control has gone.
class Sink {
public:
    explicit Sink(QObject* target) : m_target(target) {}
    void detach();
    // Queues f to run on the target's thread; false when it has gone.
    bool post(std::function<void()> f);

private:
    QMutex m_mutex;
    QObject* m_target;
};

class ControlSlot;

class Engine {
public:
    // Starts the worker on first use (library set-up and the scan of real
    // drives run there).
    static Engine& instance();
    // Ends the worker; called when the application goes.
    static void shutdown();
    // Whether the worker runs (it does not before first use and after
    // shutdown).
    static bool exists();

    // Runs f on the worker and waits for it.
    void run(const std::function<void()>& f);
    template <class F>
    auto call(F&& f) -> decltype(f())
    {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            run(f);
        } else {
            R r{};
            run([&] { r = f(); });
            return r;
        }
    }
    // Queues f on the worker without waiting.
    void post(std::function<void()> f);

    // ---- worker side (call only inside run/post) ----
    class Impl;
    Impl* impl() { return m_impl; }

private:
    Engine();
    ~Engine();
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    Impl* m_impl = nullptr;
};

// The worker-side functions a control uses; each must run on the worker.
namespace ops {
QVector<DeviceInfo> devices();
Medium medium(const QString& address, bool refresh);
bool loadMedium(const QString& address, Failure* f);
bool ejectMedium(const QString& address, Failure* f);
bool unlockMedium(const QString& address, Failure* f);

ControlSlot* newSlot(std::shared_ptr<Sink> sink, std::shared_ptr<Progress> progress);
// The control has gone: its slot ends any operation and frees itself.
void dropSlot(ControlSlot* slot);

void clearAll(ControlSlot* slot);
bool importSession(ControlSlot* slot, const QString& address, int sessionNo, const QString& destination,
                   const ImageOptions& o, Failure* f);
bool createDir(ControlSlot* slot, const QString& path, const QString& name, const ImageOptions& o, Failure* f,
               int permissions = -1);
// Takes the steps in order (folders as createDir, files added from the hard
// disc) up to the first that fails, which sets f; returns how many succeeded.
int insertEntries(ControlSlot* slot, const QVector<MCDBControl::ImageEntry>& steps, const ImageOptions& o,
                  Failure* f);
// Leaves out of the image the files no tree layout can write together with
// the rest of their folders (see MCDBControl::SkipUnwritableFolders).
QVector<MCDBControl::LeftOutFile> leaveOutUnwritable(ControlSlot* slot);
// burner::fitFolders, on the worker, in the layouts of `allowed`.
burner::FolderFit fitFolders(const QVector<burner::FolderNames>& folders, quint32 allowed);
// Blocks of the new session; -1 when it cannot be computed.
qint64 imageSize(ControlSlot* slot, const QString& address, const ImageOptions& o, Failure* f);
// Starts the write; the end comes as done(opId, failed, failure) through
// the sink. False when it could not start (then nothing is delivered).
bool startBurn(ControlSlot* slot, const QString& address, const ImageOptions& o, quint64 opId,
               std::function<void(ControlSlot*, quint64, bool, Failure, qint64)> done, qint64* imageBlocks,
               Failure* f);
bool startErase(ControlSlot* slot, const QString& address, bool quick, quint64 opId,
                std::function<void(quint64, bool, Failure)> done, Failure* f);
// fileEvent(opId, fileId, failed, changed) for each file (all files or only
// failed ones; changed: the file, not the disc, is at fault, and the
// verification's answer does not count it), then done(opId, failed,
// failure).
bool startVerify(ControlSlot* slot, const QString& address, bool stopOnMismatch, bool allFiles, quint64 opId,
                 std::function<void(quint64, int, bool, bool)> fileEvent,
                 std::function<void(quint64, bool, Failure)> done, Failure* f);
void abort(ControlSlot* slot);
QString fileName(ControlSlot* slot, int fileId);
// Whether the file changed while the disc was written (the verification
// names it changed without comparing it).
bool changedInWrite(ControlSlot* slot, int fileId);
int fileCount(ControlSlot* slot);

// Tests: runs on the worker at every progress poll of a write and every
// step of a verify (a hook that blocks stands for a drive that hangs).
void setPollHook(std::function<void()> hook);
// Tests: runs on the worker right after a write's image is prepared, before
// what the libraries reported while preparing it is collected.
void setPreparedHook(std::function<void()> hook);

// Benchmarks: whether an image's tree is checked before it is sized and
// written (on by default; off only to time what the check costs).
void setTreeCheck(bool on);
// Benchmarks: only the first `count` tree layouts are used (the first four
// were all the layer had before the others; all of them by default).
void setLayoutCount(int count);

// Virtual drives (VirtualDrives goes through these).
void setVirtualDrives(const QVector<VirtualDriveConfig>& drives);
// The image in the tray of the virtual drive of that name; empty when the
// tray is empty or there is no such drive.
QString virtualTrayImage(const QString& name);
// What virtualTray does with a virtual drive's tray.
enum class TrayAction {
    LoadBlankWhenEmpty, // a fresh blank in when the tray is empty
    ReplaceWithBlank,   // the disc out (as eject), then a fresh blank in
    Eject,              // the disc out to the next numbered image beside the tray
    MakeDrive,          // the folder made with a blank in its tray, when the folder is not there
};
// One action on the tray of the virtual drive of that name; a blank is of
// blankKind, or of the drive's own kind without one, and of blankBlocks (a
// smaller disc of the kind) when given, else of the kind's capacity. False, with the reason
// in *error when given, when there is no such drive, it is busy or the
// action failed.
bool virtualTray(const QString& name, TrayAction action, std::optional<MediumKind> blankKind, QString* error,
                 qint64 blankBlocks = 0);
} // namespace ops

} // namespace burner::engine
