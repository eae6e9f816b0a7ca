// The verify: the session written last read back from the disc, each file
// it took from the hard disc compared with its source a step at a time on
// the worker, and the names of those files as the control reports them.
//
// A source a backup listed is opened as the burn opened it (no link below
// the folder it was listed below, a plain file, the file the burn read;
// platform/ListedFile.h): what stands in its place since is never read. A
// source that is no longer what the burn wrote (a link or another file in
// its place, gone, of another size, or written since the write began) is
// changed, not a fault of the disc: it is named so and the disc's verdict
// does not count it. So is a file that changed while the disc was written
// (its stream marked it, or the stream of another of its names that the
// disc's one copy was read through): the disc holds what it still had then.

#include "burner/EngineInternal.h"

#include "platform/Drives.h"
#include "platform/ListedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burner::engine {

// --------------------------------------------------------------- verify ----

namespace {

constexpr qint64 kVerifyChunk = 256 << 10;
constexpr qint64 kVerifyStepBytes = 32LL << 20;
constexpr qint64 kVerifyStepMs = 40;

QString displaySource(const QString& native)
{
    const QString d = platform::DriveMap::current().toDriveForm(native, false);
    return d.isEmpty() ? native : d;
}

} // namespace

namespace ops {

class VerifyOp : public Operation {
public:
    IsoImage* image = nullptr;
    std::shared_ptr<const BurntFiles> files;
    bool stopOnMismatch = false;
    bool allFiles = true;
    size_t index = 0;
    bool anyFailed = false;
    // the file being compared
    IsoStream* stream = nullptr;
    int fd = -1;
    qint64 fileDone = 0;
    qint64 blocksBefore = 0;
    std::vector<char> a;
    std::vector<char> b;
    std::function<void(quint64, int, bool, bool)> fileEvent;
    std::function<void(quint64, bool, Failure)> done;

    // What the comparison of a file came to.
    enum class Verdict { Verified, Failed, Changed };
    // Opens the current file on the disc and its source; Verified when both
    // are open for the comparison.
    Verdict openCurrent();
    // Opens the source of a file a backup listed as the burn did.
    Verdict openListedSource(struct stat* st);
    // The source differs from the disc: changed when the burn's file is no
    // longer as the burn read it.
    Verdict sourceDiffers();
    void closeCurrent();
    void fileResult(Verdict v);
    void step();
    void finish();
};

bool startVerify(ControlSlot* slot, const QString& address, bool stopOnMismatch, bool allFiles, quint64 opId,
                 std::function<void(quint64, int, bool, bool)> fileEvent,
                 std::function<void(quint64, bool, Failure)> done, Failure* f)
{
    Engine::Impl* impl = I();
    if (!slotIdle(slot, f))
        return false;
    if (slot->burntLba < 0) {
        *f = Failure{QStringLiteral("No session was written that could be verified"), ErrNothingToVerify};
        return false;
    }
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    impl->medium(*dr, false);
    if (slot->burntAddress != address || slot->burntGeneration != dr->generation) {
        *f = Failure{QStringLiteral("The disc written last is no longer in the drive"), ErrNothingToVerify};
        return false;
    }
    Failure af;
    if (!impl->reassess(*dr, &af)) {
        *f = af;
        return false;
    }
    IsoImage* img = nullptr;
    const int r = readSessionTree(*dr, 3, QByteArray::number(slot->burntLba),
                                  isoburn_ropt_noacl | isoburn_ropt_noea | isoburn_ropt_noaaip | isoburn_ropt_nomd5,
                                  true, &img);
    if (r <= 0 || !img) {
        *f = impl->lastSyncFailure(QStringLiteral("The written session could not be read"), ErrLibrary);
        return false;
    }
    auto* op = new VerifyOp;
    op->drive = dr;
    op->slot = slot;
    op->opId = opId;
    op->image = img;
    op->files = slot->burnt;
    op->stopOnMismatch = stopOnMismatch;
    op->allFiles = allFiles;
    op->fileEvent = std::move(fileEvent);
    op->done = std::move(done);
    op->a.resize(static_cast<size_t>(kVerifyChunk));
    op->b.resize(static_cast<size_t>(kVerifyChunk));
    qint64 total = 0;
    for (size_t i = 0; i < op->files->size(); ++i)
        total += (op->files->fileSize(i) + kBlockSize - 1) / kBlockSize;
    Progress& p = *slot->progress;
    p.verifySize = total;
    p.verifyDone = 0;
    impl->opStarted(op, MCDBControl::StateVerifying);
    op->startTicking(0, [op] { op->step(); });
    return true;
}

VerifyOp::Verdict VerifyOp::openCurrent()
{
    fileDone = 0;
    blocksBefore = slot->progress->verifyDone;
    // Changed while the disc was written: the disc holds what the file
    // still had then, which nothing here can compare.
    if (files->changedInWrite(index))
        return Verdict::Changed;
    IsoNode* node = nullptr;
    if (iso_tree_path_to_node(image, files->isoPath(index).constData(), &node) != 1 || !node
        || !ISO_NODE_IS_FILE(node))
        return Verdict::Failed;
    stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
    if (!stream || iso_stream_open(stream) < 0) {
        stream = nullptr;
        return Verdict::Failed;
    }
    struct stat st;
    if (files->listed(index)) {
        const Verdict v = openListedSource(&st);
        if (v != Verdict::Verified)
            return v;
        // The burn wrote the file at its size then.
        if (st.st_size != files->fileSize(index))
            return Verdict::Changed;
    } else {
        // Non-blocking: a source replaced by a pipe must not hang the worker.
        fd = ::open(files->source(index).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return Verdict::Failed;
    }
    if (st.st_size != iso_stream_get_size(stream))
        return Verdict::Failed;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Verdict::Verified;
}

VerifyOp::Verdict VerifyOp::openListedSource(struct stat* st)
{
    const platform::ListedOpen o =
        platform::openListedFile(files->sourceRoot(index), files->sourceBelowRoot(index), files->identity(index));
    switch (o.outcome) {
    case platform::ListedOpen::Opened:
        fd = o.fd;
        *st = o.status;
        return Verdict::Verified;
    case platform::ListedOpen::Link:
    case platform::ListedOpen::NotPlain:
    case platform::ListedOpen::Replaced:
        return Verdict::Changed;
    case platform::ListedOpen::Failed:
        break;
    }
    // Gone since the burn (or a folder of its path is); any other failure
    // to open it says nothing of the file, and the disc is not verified.
    return o.error == ENOENT || o.error == ENOTDIR ? Verdict::Changed : Verdict::Failed;
}

VerifyOp::Verdict VerifyOp::sourceDiffers()
{
    if (!files->listed(index) || fd < 0)
        return Verdict::Failed;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return Verdict::Failed;
    const struct timespec& began = files->writeBegan();
    // A file system stamps with a clock no finer than this one: a time
    // after the write began is a change since.
    const auto since = [&began](const struct timespec& t) {
        return t.tv_sec > began.tv_sec || (t.tv_sec == began.tv_sec && t.tv_nsec > began.tv_nsec);
    };
    return since(st.st_mtim) || since(st.st_ctim) ? Verdict::Changed : Verdict::Failed;
}

void VerifyOp::closeCurrent()
{
    if (stream) {
        iso_stream_close(stream);
        stream = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void VerifyOp::fileResult(Verdict v)
{
    closeCurrent();
    Progress& p = *slot->progress;
    p.verifyDone = blocksBefore + (files->fileSize(index) + kBlockSize - 1) / kBlockSize;
    p.heartbeat = monotonicMs();
    const bool ok = v == Verdict::Verified;
    if (v == Verdict::Failed) {
        anyFailed = true;
        if (!failed)
            noteFailure(Failure{QStringLiteral("Verify failed at %1").arg(displaySource(QString::fromLocal8Bit(files->source(index)))),
                                ErrMismatch});
    }
    // A changed file is named whatever the control was asked for.
    if ((allFiles || !ok) && fileEvent)
        fileEvent(opId, static_cast<int>(index), !ok, v == Verdict::Changed);
    index++;
    if (v == Verdict::Failed && stopOnMismatch)
        index = files->size();
}

static qint64 readFull(int fd, char* buf, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, static_cast<size_t>(n - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r < 0 ? -1 : got;
        got += r;
    }
    return got;
}

static qint64 readStream(IsoStream* s, char* buf, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const int r = iso_stream_read(s, buf + got, static_cast<size_t>(n - got));
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

void VerifyOp::step()
{
    if (pollHook())
        pollHook()();
    Engine::Impl* impl = I();
    Progress& p = *slot->progress;
    const qint64 started = monotonicMs();
    qint64 bytes = 0;
    while (bytes < kVerifyStepBytes && monotonicMs() - started < kVerifyStepMs) {
        if (p.cancel) {
            closeCurrent();
            noteFailure(Failure{QStringLiteral("Aborted by the user"), ErrAborted});
            anyFailed = true;
            index = files->size();
        }
        if (index >= files->size()) {
            finish();
            return;
        }
        if (!stream && fd < 0) {
            const Verdict opened = openCurrent();
            if (opened != Verdict::Verified) {
                fileResult(opened);
                continue;
            }
        }
        const qint64 size = files->fileSize(index);
        const qint64 want = qMin<qint64>(kVerifyChunk, size - fileDone);
        if (want <= 0) {
            // Both must end here.
            char extra = 0;
            const bool sourceEnds = ::read(fd, &extra, 1) == 0;
            fileResult(sourceEnds ? Verdict::Verified : sourceDiffers());
            continue;
        }
        const qint64 ra = readStream(stream, a.data(), want);
        const qint64 rb = readFull(fd, b.data(), want);
        impl->drain();
        if (ra != want) {
            fileResult(Verdict::Failed);
            continue;
        }
        if (rb != want || std::memcmp(a.data(), b.data(), static_cast<size_t>(want)) != 0) {
            fileResult(sourceDiffers());
            continue;
        }
        fileDone += want;
        bytes += want;
        p.verifyDone = blocksBefore + fileDone / kBlockSize;
        p.heartbeat = monotonicMs();
    }
    const qint64 ms = qMax<qint64>(1, monotonicMs() - started);
    p.speed = static_cast<int>(bytes / ms); // bytes per ms = KB/s
}

void VerifyOp::finish()
{
    Engine::Impl* impl = I();
    stopTicking();
    closeCurrent();
    impl->drain();
    iso_image_unref(image);
    image = nullptr;
    slot->progress->speed = 0;
    if (failed)
        anyFailed = true;
    close([&] {
        if (done)
            done(opId, anyFailed, failure);
    });
}

QString fileName(ControlSlot* slot, int fileId)
{
    if (fileId < 0 || static_cast<size_t>(fileId) >= slot->burnt->size())
        return QString();
    return displaySource(QString::fromLocal8Bit(slot->burnt->source(static_cast<size_t>(fileId))));
}

bool changedInWrite(ControlSlot* slot, int fileId)
{
    return fileId >= 0 && static_cast<size_t>(fileId) < slot->burnt->size()
           && slot->burnt->changedInWrite(static_cast<size_t>(fileId));
}

int fileCount(ControlSlot* slot)
{
    return static_cast<int>(slot->burnt->size());
}

} // namespace ops

} // namespace burner::engine
