#include "burner/IsoLibs.h"

#include "burner/SourceStream.h"

#include "platform/ListedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <type_traits>
#include <unistd.h>

namespace burner::engine {

namespace {

// The object libisofs sees as an IsoStream. libisofs.h hides the structure
// from C++ (a member is called "class"), so this is its layout under other
// names. libisofs frees it with free().
struct StreamObject {
    IsoStreamIface* iface;
    int refcount;
    void* data;
};

// Identifies our streams among libisofs' own file systems (1 to 5), so two
// of them compare by device, inode and size only with each other.
constexpr unsigned int kSourceFsId = 0x4356;

struct SourceData {
    SourceFolder* folder;
    off_t size;
    dev_t dev;
    ino_t ino;
    // A listed file as it was added: a read that ends with the file
    // otherwise read a file that moved under it.
    platform::FileStamp added;
    int fd;
    bool opened;
    off_t read;              // bytes given so far
    // A file a backup listed that changed while the image was written (set
    // on the image writer's thread, read once the write has ended).
    std::atomic<bool> changed;
    char name[1]; // the rest of the allocation
};
static_assert(std::is_trivially_destructible_v<std::atomic<bool>>);

SourceData* dataOf(IsoStream* s)
{
    return static_cast<SourceData*>(reinterpret_cast<StreamObject*>(s)->data);
}

QByteArray pathOf(const SourceData* d)
{
    return d->folder->path() + QByteArray(d->name);
}

// What went wrong with a file while the image was written, in our words and
// with its path (libisofs names a stream of ours "UNKNOWN SOURCE" in its
// own message, which follows this one and fails the write as well).
void report(int code, const SourceData* d, const char* what, int err)
{
    QByteArray text = "File \"" + pathOf(d) + "\" " + what;
    if (err)
        text += QByteArray(": ") + std::strerror(err);
    text.truncate(4000);
    iso_msgs_submit(code, text.data(), err, const_cast<char*>("SORRY"), 0);
}

int failureCode(int err)
{
    if (err == ENOENT || err == ENOTDIR)
        return static_cast<int>(ISO_FILE_DOESNT_EXIST);
    if (err == EACCES || err == EPERM)
        return static_cast<int>(ISO_FILE_ACCESS_DENIED);
    return static_cast<int>(ISO_FILE_ERROR);
}

// A file a backup listed: opened only as the file it was when it was added,
// reached without a link below the folder it was listed below. Whatever
// happened to it since (replaced, made a link, emptied, written again) is
// the file's, never the disc's: the write goes on, the stream gives what
// the file still holds of its size (nothing of a file it no longer is) and
// the file is marked changed, for the verification to name it.
int openListed(SourceData* d)
{
    const QByteArray& folder = d->folder->path();
    const qsizetype root = d->folder->rootLength();
    const platform::ListedOpen o = platform::openListedFile(folder.left(root), folder.mid(root) + QByteArray(d->name),
                                                            platform::FileIdentity{quint64(d->dev), quint64(d->ino)});
    d->opened = true;
    if (o.outcome != platform::ListedOpen::Opened || !d->added.matches(o.status))
        d->changed.store(true, std::memory_order_relaxed);
    if (o.outcome != platform::ListedOpen::Opened)
        return ISO_SUCCESS;
    posix_fadvise(o.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    d->fd = o.fd;
    return ISO_SUCCESS;
}

int sourceOpen(IsoStream* s)
{
    SourceData* d = dataOf(s);
    if (d->opened)
        return static_cast<int>(ISO_FILE_ALREADY_OPENED);
    d->read = 0;
    if (d->folder->rootLength() >= 0) {
        d->changed.store(false, std::memory_order_relaxed);
        return openListed(d);
    }
    struct stat st;
    int fd = -1;
    {
        const QByteArray path = pathOf(d);
        // Non-blocking: a source replaced by a pipe must not hang the writer.
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            const int err = errno;
            report(static_cast<int>(ISO_FILE_CANT_WRITE), d, "can't be opened", err);
            return failureCode(err);
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            report(static_cast<int>(ISO_FILE_CANT_WRITE), d, "is no longer a regular file", 0);
            return static_cast<int>(ISO_FILE_ERROR);
        }
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    d->fd = fd;
    d->opened = true;
    if (st.st_size == d->size)
        return ISO_SUCCESS;
    report(static_cast<int>(ISO_FILE_CANT_WRITE), d, "has changed its size since it was added", 0);
    // As libisofs' own streams answer: 2 larger than expected, 3 smaller.
    return st.st_size > d->size ? 2 : 3;
}

int sourceClose(IsoStream* s)
{
    SourceData* d = dataOf(s);
    if (!d->opened)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    if (d->fd >= 0) {
        // A listed file written while it was read, at its size too and
        // with its modification time put back: what the stream gave may mix
        // the old bytes and the new.
        if (d->folder->rootLength() >= 0 && !d->added.matchesOpen(d->fd))
            d->changed.store(true, std::memory_order_relaxed);
        ::close(d->fd);
    }
    d->fd = -1;
    d->opened = false;
    return ISO_SUCCESS;
}

off_t sourceSize(IsoStream* s)
{
    return dataOf(s)->size;
}

// Delivers count bytes unless the file ends first, as libisofs requires; of
// a listed file never more than the size it was added with (libisofs fills
// what it does not give with zeros, and a file that ends early is marked
// changed).
int sourceRead(IsoStream* s, void* buf, size_t count)
{
    SourceData* d = dataOf(s);
    if (!d->opened)
        return static_cast<int>(ISO_FILE_NOT_OPENED);
    const bool listed = d->folder->rootLength() >= 0;
    if (listed) {
        count = size_t(qMin<qint64>(qint64(count), qMax<qint64>(0, qint64(d->size - d->read))));
        if (d->fd < 0 || count == 0)
            return 0;
    }
    size_t got = 0;
    while (got < count) {
        const ssize_t r = ::read(d->fd, static_cast<char*>(buf) + got, count - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            const int err = errno;
            report(static_cast<int>(ISO_FILE_READ_ERROR), d, "could not be read", err);
            return static_cast<int>(ISO_FILE_READ_ERROR);
        }
        if (r == 0) {
            if (listed)
                d->changed.store(true, std::memory_order_relaxed);
            break;
        }
        got += static_cast<size_t>(r);
    }
    d->read += off_t(got);
    return static_cast<int>(got);
}

int sourceIsRepeatable(IsoStream*)
{
    return 1;
}

void sourceId(IsoStream* s, unsigned int* fsId, dev_t* dev, ino_t* ino)
{
    const SourceData* d = dataOf(s);
    *fsId = kSourceFsId;
    *dev = d->dev;
    *ino = d->ino;
}

void sourceFree(IsoStream* s)
{
    SourceData* d = dataOf(s);
    if (d->fd >= 0)
        ::close(d->fd);
    d->folder->unref();
    std::free(d);
}

int sourceUpdateSize(IsoStream* s)
{
    SourceData* d = dataOf(s);
    struct stat st;
    if (::stat(pathOf(d).constData(), &st) != 0)
        return failureCode(errno);
    d->size = st.st_size;
    d->added = platform::FileStamp::of(st);
    return ISO_SUCCESS;
}

IsoStream* sourceInput(IsoStream*, int)
{
    return nullptr;
}

int sourceClone(IsoStream*, IsoStream**, int)
{
    return static_cast<int>(ISO_STREAM_NO_CLONE);
}

IsoStreamIface g_sourceClass = {
    4, // version: up to clone_stream
    {'u', 's', 'e', 'r'},
    sourceOpen,
    sourceClose,
    sourceSize,
    sourceRead,
    sourceIsRepeatable,
    sourceId,
    sourceFree,
    sourceUpdateSize,
    sourceInput,
    nullptr, // cmp_ino: device, inode and size decide
    sourceClone,
};

bool isOurs(IsoStream* stream)
{
    return stream && reinterpret_cast<StreamObject*>(stream)->iface == &g_sourceClass;
}

} // namespace

SourceFolder* SourceFolder::create(const QByteArray& path, qsizetype rootLength)
{
    return new SourceFolder(path, rootLength);
}

void SourceFolder::ref()
{
    m_refs.ref();
}

void SourceFolder::unref()
{
    // Streams go away on whichever thread lets go of the image last.
    if (!m_refs.deref())
        delete this;
}

IsoStream* newSourceStream(SourceFolder* folder, const QByteArray& name, const struct stat& st)
{
    auto* d = static_cast<SourceData*>(std::malloc(sizeof(SourceData) + static_cast<size_t>(name.size())));
    auto* s = static_cast<StreamObject*>(std::malloc(sizeof(StreamObject)));
    if (!d || !s) {
        std::free(d);
        std::free(s);
        return nullptr;
    }
    folder->ref();
    d->folder = folder;
    d->size = st.st_size;
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    d->added = platform::FileStamp::of(st);
    d->fd = -1;
    d->opened = false;
    d->read = 0;
    new (&d->changed) std::atomic<bool>(false);
    std::memcpy(d->name, name.constData(), static_cast<size_t>(name.size()) + 1);
    s->iface = &g_sourceClass;
    s->refcount = 1;
    s->data = d;
    return reinterpret_cast<IsoStream*>(s);
}

bool sourceOfStream(IsoStream* stream, const SourceFolder** folder, const char** name, qint64* size,
                    platform::FileIdentity* identity)
{
    if (!isOurs(stream))
        return false;
    const SourceData* d = dataOf(stream);
    *folder = d->folder;
    *name = d->name;
    *size = d->size;
    if (identity)
        *identity = {quint64(d->dev), quint64(d->ino)};
    return true;
}

void sourceWriteBegins(IsoStream* stream)
{
    if (isOurs(stream))
        dataOf(stream)->changed.store(false, std::memory_order_relaxed);
}

std::vector<bool> sourcesChangedInWrite(const std::vector<IsoStream*>& streams)
{
    std::vector<bool> changed(streams.size(), false);
    std::vector<size_t> ours;
    ours.reserve(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        if (isOurs(streams[i]))
            ours.push_back(i);
    }
    // The names the image wrote as one copy lie together, by the image
    // writer's own rule of which streams are one (a total order).
    const auto same = [&](size_t a, size_t b) { return iso_stream_cmp_ino(streams[a], streams[b], 0); };
    std::sort(ours.begin(), ours.end(), [&](size_t a, size_t b) { return same(a, b) < 0; });
    for (size_t from = 0; from < ours.size();) {
        size_t to = from;
        bool any = false;
        for (; to < ours.size() && same(ours[from], ours[to]) == 0; ++to)
            any = any || dataOf(streams[ours[to]])->changed.load(std::memory_order_relaxed);
        for (; from < to; ++from)
            changed[ours[from]] = any;
    }
    return changed;
}

} // namespace burner::engine
