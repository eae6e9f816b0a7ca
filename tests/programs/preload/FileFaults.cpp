// Preloaded (LD_PRELOAD) into a program a test runs: what the machine does
// that a test cannot make it do on its own, each turned on by the
// environment the program is started with (kept as it starts, whatever
// the program does with its environment then), for root and an ordinary
// user alike, with no extra package.
//
//   CVTEST_HOLD_OPEN=NAME, CVTEST_HOLD_MARK=PATH
//       The first open of a file named NAME (its last path part; with
//       CVTEST_HOLD_READ_ONLY=1 only an open for reading) holds the program
//       there: the library makes the file PATH and waits, before the open
//       goes on, until the test removes it. Then it makes PATH.done, and no
//       later open holds (nor does one of a program started with the same
//       environment). The test changes the disc or the files meanwhile.
//       A NAME that ends in "*" holds at the first open of a name that
//       begins with what comes before it (".c.txt.part-*": the making of the
//       hidden part file of c.txt, whatever its last characters; a file
//       made from a template by mkstemp or mkostemp counts as an open of
//       the template's name).
//       A "%p" in PATH stands for the process id: then every process of
//       that environment holds at its own first such open, each at its own
//       PATH, and the test sees which of several processes got there.
//       With CVTEST_HOLD_ONCE_WRITTEN=IMAGE, only an open made once the disc
//       image IMAGE holds a volume descriptor holds: one after the write of
//       a first session (the burn's own opens come before). Opens through
//       the kernel's beneath-lookup (openat2) are held as the others.
//   CVTEST_HOLD_IN=NAME
//       With CVTEST_HOLD_OPEN: only a program whose file lies in a folder
//       named NAME ("*" at its end as above: "cvrj-*") holds; the program it
//       was before an exec (a disc tool that goes on as a copy of itself
//       elsewhere) does not.
//   CVTEST_HOLD_NAMING=NAME, CVTEST_HOLD_MARK=PATH
//       The first rename (rename, renameat, renameat2) that gives a file the
//       name NAME (its last path part; "*" at its end as above) holds the
//       program the same way, before the file takes the name: the file is
//       complete then, and nothing has that name from it yet. With
//       CVTEST_HOLD_NAMING_IN=FOLDER only a rename into the folder FOLDER
//       (known by what it is, whatever path the program names it by).
//   CVTEST_HOLD_FOLDER=PATH, CVTEST_HOLD_MARK=PATH
//       The first reading of the folder PATH (the first readdir or
//       getdents64 of it, by whatever path it was opened) holds the program
//       the same way: the program is then inside that folder, its parent's
//       entries read.
//   CVTEST_HOLD_READ=PATH, CVTEST_HOLD_READ_FROM=N, CVTEST_HOLD_MARK=PATH
//       The first read at or past byte N of the file PATH, or of any file
//       below the folder PATH (by the path it was opened by), holds the
//       program the same way, between two reads, after writing that file's
//       path into PATH.file (PATH: the mark): the program is then in the
//       middle of reading it, and the test changes the files meanwhile.
//       Reads of the first N bytes of a file (a burn's look at the head of
//       the image while it sizes it) do not hold. A copy in the kernel
//       (copy_file_range) reads its source as read does.
//   CVTEST_CUT_FOLDER=PATH, CVTEST_CUT_AFTER=N
//       Reading the folder PATH (with readdir or getdents64) fails after N
//       entries with an input/output error, as a failing disc or a network
//       file system does part-way.
//   CVTEST_PASSWD_HOME=PATH
//       The user database answers every look-up of a user id with an entry
//       whose home folder is PATH; set but empty, it has no entry at all.
//   CVTEST_FAIL_SYNC=PATH, CVTEST_FAIL_SYNC_ONCE=NAME
//       Flushing the folder PATH (fsync or fdatasync of it, by whatever path
//       it was opened) fails with an input/output error, as on a failing
//       disc; with CVTEST_FAIL_SYNC_ONCE only while the folder holds an
//       entry named NAME.
//   CVTEST_FAIL_WRITE=NAME, CVTEST_FAIL_WRITE_ONCE_WRITTEN=IMAGE
//       Writing to a file named NAME (its last path part) fails with "No
//       space left on device", as on a full disc; with
//       CVTEST_FAIL_WRITE_ONCE_WRITTEN only once the disc image IMAGE holds
//       a volume descriptor (after the write of a first session, so what
//       the burn wrote before it went down).
//   CVTEST_REFUSE_TIMES=1
//       Setting a file's times (futimens, utimensat) fails with "Operation
//       not permitted", as a file system that keeps no times of its own
//       (or a file of another owner) refuses them.
//   CVTEST_RECORD_MADE=PATH
//       Each file or folder the program makes (an open that creates a file,
//       an unnamed file, a folder) adds a line to PATH: its mode (st_mode,
//       kind and permissions) the moment it is made, in octal, a blank and
//       its path as the kernel names it (an unnamed file as
//       "FOLDER/#INODE (deleted)"); and so does each file or folder given a
//       mode (chmod, fchmod, fchmodat), with the mode it has then. Every
//       mode it had, however short a moment, is there.
//   CVTEST_NO_UNNAMED_FILES=1
//       Making a file without a name (an open with O_TMPFILE) fails with
//       "Operation not supported", as on a file system that makes none
//       (vfat, NFS, many FUSE ones).
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- settings

// The library's settings as the program was started with them: a program
// replaces its environment as it starts where the one it was given is
// another user's (root started with a user's environment), and what the
// test turned on holds for the whole run all the same. Taken at the first
// call of any of the library's functions, which comes before the
// program's main. Never destroyed, as nothing the library keeps is: the
// program's last opens and reads come after the statics' destructors have
// run (the sanitizers' own, reading the program for its leak report, as
// it exits).
std::vector<std::pair<std::string, std::string>>& startSettings()
{
    static auto* const kept = [] {
        auto* out = new std::vector<std::pair<std::string, std::string>>;
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq && std::strncmp(*e, "CVTEST_", 7) == 0)
                out->emplace_back(std::string(*e, size_t(eq - *e)), std::string(eq + 1));
        }
        return out;
    }();
    return *kept;
}

// A setting's value as the program was started; nullptr when not set.
const char* setting(const char* name)
{
    for (const auto& [n, v] : startSettings()) {
        if (n == name)
            return v.c_str();
    }
    return nullptr;
}

__attribute__((constructor)) void keepStartSettings()
{
    startSettings();
}

// ---------------------------------------------------------------- holding

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::atomic<bool> g_held{false};

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Makes a file with the real open (the library's own open would look at it
// again).
void touch(const std::string& path)
{
    using OpenFn = int (*)(const char*, int, ...);
    static const OpenFn realOpen = next<OpenFn>("open");
    const int fd = realOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::write(fd, pid.data(), pid.size()) < 0) {
        }
        ::close(fd);
    }
}

// Whether the disc image at `image` holds a volume descriptor (block 16
// begins with its type 1 and "CD001"), read with the real calls.
bool holdsVolumeDescriptor(const char* image)
{
    using OpenFn = int (*)(const char*, int, ...);
    static const OpenFn realOpen = next<OpenFn>("open");
    const int fd = realOpen(image, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[6] = {};
    const bool read = ::pread(fd, head, sizeof head, 16 * 2048) == ssize_t(sizeof head);
    ::close(fd);
    return read && std::memcmp(head, "\x01" "CD001", sizeof head) == 0;
}

void holdAtMark(const char* mark);

// Whether `name` is `pattern`, or begins with what comes before a "*" that
// ends it.
bool matches(const char* name, const char* pattern)
{
    const size_t length = std::strlen(pattern);
    const bool prefix = length > 0 && pattern[length - 1] == '*';
    return prefix ? std::strncmp(name, pattern, length - 1) == 0 : std::strcmp(name, pattern) == 0;
}

// Whether the running program's file lies in a folder so named.
bool programIn(const char* pattern)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    if (!slash)
        return false;
    *slash = '\0';
    const char* folder = std::strrchr(exe, '/');
    return matches(folder ? folder + 1 : exe, pattern);
}

void maybeHold(const char* path, int flags)
{
    const char* name = setting("CVTEST_HOLD_OPEN");
    const char* mark = setting("CVTEST_HOLD_MARK");
    if (!path || !name || !*name || !mark || !*mark || g_held.load())
        return;
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    if (!matches(last, name))
        return;
    const char* in = setting("CVTEST_HOLD_IN");
    if (in && *in && !programIn(in))
        return;
    const char* readOnly = setting("CVTEST_HOLD_READ_ONLY");
    if (readOnly && std::strcmp(readOnly, "1") == 0 && (flags & O_ACCMODE) != O_RDONLY)
        return;
    const char* written = setting("CVTEST_HOLD_ONCE_WRITTEN");
    if (written && *written && !holdsVolumeDescriptor(written))
        return;
    holdAtMark(mark);
}

void holdAtMark(const char* mark)
{
    if (g_held.exchange(true))
        return;
    std::string markPath(mark);
    const std::string::size_type pid = markPath.find("%p");
    if (pid != std::string::npos)
        markPath.replace(pid, 2, std::to_string(::getpid()));
    const std::string done = markPath + ".done";
    if (exists(done))
        return;
    touch(markPath);
    const struct timespec step = {0, 10 * 1000 * 1000};
    while (exists(markPath))
        ::nanosleep(&step, nullptr);
    touch(done);
}

int modeOf(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

// ---------------------------------------------------------------- folders

// A folder the environment names, known by what it is, whatever path it is
// opened by.
struct NamedFolder {
    bool set = false;
    dev_t dev = 0;
    ino_t ino = 0;

    // The folder at path (none when path is unset or names nothing).
    static NamedFolder at(const char* path)
    {
        NamedFolder f;
        struct stat st;
        if (path && *path && ::stat(path, &st) == 0) {
            f.set = true;
            f.dev = st.st_dev;
            f.ino = st.st_ino;
        }
        return f;
    }
    // Whether the file open as fd is this folder.
    bool is(int fd) const
    {
        struct stat st;
        return set && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    }
};

// ---------------------------------------------------------------- the held folder

const NamedFolder& heldFolder()
{
    static const NamedFolder h = [] {
        const char* mark = setting("CVTEST_HOLD_MARK");
        return mark && *mark ? NamedFolder::at(setting("CVTEST_HOLD_FOLDER")) : NamedFolder();
    }();
    return h;
}

// Holds the first reading of the held folder (open as fd).
void maybeHoldFolder(int fd)
{
    if (g_held.load() || !heldFolder().is(fd))
        return;
    holdAtMark(setting("CVTEST_HOLD_MARK"));
}

// ---------------------------------------------------------------- the held naming

// The folder a rename puts `path` into (relative to dirFd), open as a path
// descriptor; -1 when it cannot be opened.
int targetFolderOf(int dirFd, const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return ::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
    return ::openat(dirFd, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Holds the first rename that gives a file the held name (in the held
// folder, where one is named).
void maybeHoldNaming(int newDirFd, const char* newPath)
{
    const char* name = setting("CVTEST_HOLD_NAMING");
    const char* mark = setting("CVTEST_HOLD_MARK");
    if (!newPath || !name || !*name || !mark || !*mark || g_held.load())
        return;
    const char* slash = std::strrchr(newPath, '/');
    if (!matches(slash ? slash + 1 : newPath, name))
        return;
    static const NamedFolder in = NamedFolder::at(setting("CVTEST_HOLD_NAMING_IN"));
    if (in.set) {
        const int saved = errno;
        const int folder = targetFolderOf(newDirFd, newPath);
        const bool there = in.is(folder);
        if (folder >= 0)
            ::close(folder);
        errno = saved;
        if (!there)
            return;
    }
    holdAtMark(mark);
}

// ---------------------------------------------------------------- the held read

struct HeldRead {
    bool set = false;
    std::string path;
    long long from = 0;
};

const HeldRead& heldRead()
{
    // Never destroyed (see startSettings).
    static const HeldRead* const h = [] {
        auto* r = new HeldRead;
        const char* path = setting("CVTEST_HOLD_READ");
        const char* mark = setting("CVTEST_HOLD_MARK");
        const char* from = setting("CVTEST_HOLD_READ_FROM");
        if (path && *path && mark && *mark) {
            r->set = true;
            r->path = path;
            r->from = from ? std::strtoll(from, nullptr, 10) : 0;
        }
        return r;
    }();
    return *h;
}

// Holds a read of the held file, or of a file below the held folder (open
// as fd), that starts at or past byte N: at `offset`, or where the file's
// offset stands (-1).
void maybeHoldRead(int fd, long long offset = -1)
{
    const HeldRead& h = heldRead();
    if (!h.set || fd < 0 || g_held.load())
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return;
    const std::string file(target, size_t(n));
    if (file != h.path && file.compare(0, h.path.size() + 1, h.path + "/") != 0)
        return;
    if ((offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR)) < h.from)
        return;
    const char* mark = setting("CVTEST_HOLD_MARK");
    using OpenFn = int (*)(const char*, int, ...);
    static const OpenFn realOpen = next<OpenFn>("open");
    const int out = realOpen((std::string(mark) + ".file").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        if (::write(out, file.data(), file.size()) < 0) {
        }
        ::close(out);
    }
    holdAtMark(mark);
}

// ---------------------------------------------------------------- the cut folder

struct CutFolder {
    NamedFolder folder;
    long after = 0;
};

const CutFolder& cutFolder()
{
    static const CutFolder c = [] {
        CutFolder f;
        if (const char* after = setting("CVTEST_CUT_AFTER")) {
            f.folder = NamedFolder::at(setting("CVTEST_CUT_FOLDER"));
            f.after = std::strtol(after, nullptr, 10);
        }
        return f;
    }();
    return c;
}

std::atomic<long> g_readFromCut{0};

// Whether the folder open as fd is the one to cut.
bool isCutFolder(int fd)
{
    return cutFolder().folder.is(fd);
}

// Whether the folder being read is the one to cut, and its reading has gone
// as far as it goes.
bool cutHere(DIR* dir)
{
    if (!dir || !isCutFolder(::dirfd(dir)))
        return false;
    return g_readFromCut.fetch_add(1) >= cutFolder().after;
}

// ---------------------------------------------------------------- the failing flush

// Whether the flush of the file open as fd is to fail.
bool syncFails(int fd)
{
    static const NamedFolder folder = NamedFolder::at(setting("CVTEST_FAIL_SYNC"));
    if (!folder.is(fd))
        return false;
    const char* once = setting("CVTEST_FAIL_SYNC_ONCE");
    struct stat st;
    return !once || !*once || ::fstatat(fd, once, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A flush of the file open as fd by the real call, or its failure.
int flush(int (*real)(int), int fd)
{
    if (syncFails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

// ---------------------------------------------------------------- the full disc

// Whether a write to the file open as fd is to fail.
bool writeFails(int fd)
{
    static const char* const name = setting("CVTEST_FAIL_WRITE");
    if (!name || !*name || fd < 0)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    if (std::strcmp(slash ? slash + 1 : target, name) != 0)
        return false;
    const char* written = setting("CVTEST_FAIL_WRITE_ONCE_WRITTEN");
    return !written || !*written || holdsVolumeDescriptor(written);
}

// ---------------------------------------------------------------- the user database

// The home to answer, or nullptr to leave the database alone; *none: set
// but empty, there is no entry.
const char* passwdHome(bool* none)
{
    const char* home = setting("CVTEST_PASSWD_HOME");
    *none = home && !*home;
    return home;
}

int fillEntry(uid_t uid, const char* home, struct passwd* pwd, char* buf, size_t buflen, struct passwd** result)
{
    static const char kName[] = "cvtest";
    static const char kShell[] = "/bin/sh";
    const size_t need = sizeof kName + std::strlen(home) + 1 + sizeof kShell + 1;
    if (buflen < need) {
        *result = nullptr;
        return ERANGE;
    }
    char* p = buf;
    auto put = [&p](const char* s) {
        char* at = p;
        std::strcpy(p, s);
        p += std::strlen(s) + 1;
        return at;
    };
    pwd->pw_name = put(kName);
    pwd->pw_passwd = put("");
    pwd->pw_uid = uid;
    pwd->pw_gid = ::getgid();
    pwd->pw_gecos = pwd->pw_passwd;
    pwd->pw_dir = put(home);
    pwd->pw_shell = put(kShell);
    *result = pwd;
    return 0;
}

// ---------------------------------------------------------------- what is made

const char* madeRecord()
{
    const char* path = setting("CVTEST_RECORD_MADE");
    return path && *path ? path : nullptr;
}

// The path of what fd is open on, as the kernel names it.
std::string pathOfFd(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string("?");
}

// The path of `path` in the folder open as dirFd.
std::string pathAt(int dirFd, const char* path)
{
    if (path[0] == '/')
        return path;
    if (dirFd == AT_FDCWD) {
        char cwd[4096];
        return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : std::string(path);
    }
    return pathOfFd(dirFd) + "/" + path;
}

// Adds one line to the record (errno as it was).
void noteMade(unsigned mode, const std::string& path)
{
    const int saved = errno;
    using OpenFn = int (*)(const char*, int, ...);
    static const OpenFn realOpen = next<OpenFn>("open");
    const int fd = realOpen(madeRecord(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char head[16];
        std::snprintf(head, sizeof head, "%06o ", mode);
        const std::string line = head + path + "\n";
        if (::write(fd, line.data(), line.size()) < 0) {
        }
        ::close(fd);
    }
    errno = saved;
}

// Whether an open of `path` in dirFd with these flags makes a file: an
// unnamed one, or one with O_CREAT that is not there yet (asked before the
// open).
bool opensNew(int dirFd, const char* path, int flags)
{
    if (!madeRecord() || !path)
        return false;
    if ((flags & O_TMPFILE) == O_TMPFILE || ((flags & O_CREAT) && (flags & O_EXCL)))
        return true;
    if (!(flags & O_CREAT))
        return false;
    const int saved = errno;
    struct stat st;
    const bool missing = ::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    errno = saved;
    return missing;
}

// Notes the file an open made as fd.
int madeFile(int fd, bool made)
{
    if (fd >= 0 && made) {
        const int saved = errno;
        struct stat st;
        if (::fstat(fd, &st) == 0)
            noteMade(st.st_mode, pathOfFd(fd));
        errno = saved;
    }
    return fd;
}

// Notes the mode the file open as fd was given.
int modeGiven(int result, int fd)
{
    if (result == 0 && madeRecord())
        madeFile(fd, true);
    return result;
}

// Notes what `path` in the folder open as dirFd is after a call that
// made it or gave it a mode (result 0).
int notedAt(int result, int dirFd, const char* path)
{
    if (result == 0 && madeRecord()) {
        const int saved = errno;
        struct stat st;
        if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0)
            noteMade(st.st_mode, pathAt(dirFd, path));
        errno = saved;
    }
    return result;
}

// Whether an open with these flags makes a file without a name that the
// machine is to refuse.
bool unnamedRefused(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE)
        return false;
    const char* no = setting("CVTEST_NO_UNNAMED_FILES");
    if (!no || std::strcmp(no, "1") != 0)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

} // namespace

extern "C" {

// ---- opens

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    maybeHold(path, flags);
    if (unnamedRefused(flags))
        return -1;
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    const bool made = opensNew(AT_FDCWD, path, flags);
    return madeFile(real(path, flags, mode), made);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    maybeHold(path, flags);
    if (unnamedRefused(flags))
        return -1;
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    const bool made = opensNew(AT_FDCWD, path, flags);
    return madeFile(real(path, flags, mode), made);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    maybeHold(path, flags);
    if (unnamedRefused(flags))
        return -1;
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    const bool made = opensNew(dirfd, path, flags);
    return madeFile(real(dirfd, path, flags, mode), made);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    maybeHold(path, flags);
    if (unnamedRefused(flags))
        return -1;
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    const bool made = opensNew(dirfd, path, flags);
    return madeFile(real(dirfd, path, flags, mode), made);
}

int __open_2(const char* path, int flags)
{
    maybeHold(path, flags);
    static const auto real = next<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}

int __open64_2(const char* path, int flags)
{
    maybeHold(path, flags);
    static const auto real = next<int (*)(const char*, int)>("__open64_2");
    return real(path, flags);
}

FILE* fopen(const char* path, const char* mode)
{
    maybeHold(path, mode && mode[0] == 'r' && !std::strchr(mode, '+') ? O_RDONLY : O_RDWR);
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    const bool made = opensNew(AT_FDCWD, path, mode && (mode[0] == 'w' || mode[0] == 'a') ? O_CREAT : 0);
    FILE* f = real(path, mode);
    madeFile(f ? ::fileno(f) : -1, made);
    return f;
}

FILE* fopen64(const char* path, const char* mode)
{
    maybeHold(path, mode && mode[0] == 'r' && !std::strchr(mode, '+') ? O_RDONLY : O_RDWR);
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    const bool made = opensNew(AT_FDCWD, path, mode && (mode[0] == 'w' || mode[0] == 'a') ? O_CREAT : 0);
    FILE* f = real(path, mode);
    madeFile(f ? ::fileno(f) : -1, made);
    return f;
}

// A file made under a unique name from a template ("…XXXXXX") is held as
// an open of the template's name.
int mkostemp(char* templ, int flags)
{
    maybeHold(templ, O_RDWR | O_CREAT);
    static const auto real = next<int (*)(char*, int)>("mkostemp");
    return madeFile(real(templ, flags), madeRecord() != nullptr);
}

int mkstemp(char* templ)
{
    maybeHold(templ, O_RDWR | O_CREAT);
    static const auto real = next<int (*)(char*)>("mkstemp");
    return madeFile(real(templ), madeRecord() != nullptr);
}

// The kernel's beneath-lookup (openat2) is made through syscall(); every
// other call goes on untouched.
long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& v : a)
        v = va_arg(ap, long);
    va_end(ap);
#ifdef SYS_openat2
    if (number == SYS_openat2) {
        const auto* how = reinterpret_cast<const struct open_how*>(a[2]);
        maybeHold(reinterpret_cast<const char*>(a[1]), how ? int(how->flags) : 0);
    }
#endif
    static const auto real = next<long (*)(long, ...)>("syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// ---- names given

int rename(const char* from, const char* to)
{
    maybeHoldNaming(AT_FDCWD, to);
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    maybeHoldNaming(toDir, to);
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    maybeHoldNaming(toDir, to);
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

// ---- reads

ssize_t read(int fd, void* buffer, size_t length)
{
    maybeHoldRead(fd);
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, length);
}

ssize_t write(int fd, const void* buffer, size_t length)
{
    if (writeFails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, buffer, length);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length, unsigned int flags)
{
    maybeHoldRead(in, inOffset ? (long long)*inOffset : -1);
    static const auto real = next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    return real(in, inOffset, out, outOffset, length, flags);
}

// ---- flushes

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return flush(real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return flush(real, fd);
}

// ---- folders

struct dirent* readdir(DIR* dir)
{
    maybeHoldFolder(dir ? ::dirfd(dir) : -1);
    static const auto real = next<struct dirent* (*)(DIR*)>("readdir");
    struct dirent* e = real(dir);
    if (e && cutHere(dir)) {
        errno = EIO;
        return nullptr;
    }
    return e;
}

struct dirent64* readdir64(DIR* dir)
{
    maybeHoldFolder(dir ? ::dirfd(dir) : -1);
    static const auto real = next<struct dirent64* (*)(DIR*)>("readdir64");
    struct dirent64* e = real(dir);
    if (e && cutHere(dir)) {
        errno = EIO;
        return nullptr;
    }
    return e;
}

// A batch of a folder's entries: the cut folder gives its first N entries
// over as many batches as the system makes, then the error.
ssize_t getdents64(int fd, void* buffer, size_t length)
{
    maybeHoldFolder(fd);
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("getdents64");
    if (!isCutFolder(fd))
        return real(fd, buffer, length);
    const long after = cutFolder().after;
    if (g_readFromCut.load() >= after) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = real(fd, buffer, length);
    if (got <= 0)
        return got;
    ssize_t kept = 0;
    while (kept < got && g_readFromCut.load() < after) {
        kept += reinterpret_cast<const struct dirent64*>(static_cast<char*>(buffer) + kept)->d_reclen;
        g_readFromCut.fetch_add(1);
    }
    return kept;
}

// ---- folders made

int mkdir(const char* path, mode_t mode)
{
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    return notedAt(real(path, mode), AT_FDCWD, path);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
    return notedAt(real(dirfd, path, mode), dirfd, path);
}

// ---- modes given

int fchmod(int fd, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    return modeGiven(real(fd, mode), fd);
}

int chmod(const char* path, mode_t mode)
{
    static const auto real = next<int (*)(const char*, mode_t)>("chmod");
    return notedAt(real(path, mode), AT_FDCWD, path);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags)
{
    static const auto real = next<int (*)(int, const char*, mode_t, int)>("fchmodat");
    return notedAt(real(dirfd, path, mode, flags), dirfd, path);
}

// ---- file times

int futimens(int fd, const struct timespec times[2])
{
    if (const char* refuse = setting("CVTEST_REFUSE_TIMES"); refuse && *refuse == '1') {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(int, const struct timespec*)>("futimens");
    return real(fd, times);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags)
{
    if (const char* refuse = setting("CVTEST_REFUSE_TIMES"); refuse && *refuse == '1') {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    return real(dirfd, path, times, flags);
}

// ---- the user database

int getpwuid_r(uid_t uid, struct passwd* pwd, char* buf, size_t buflen, struct passwd** result)
{
    bool none = false;
    if (const char* home = passwdHome(&none)) {
        if (none) {
            *result = nullptr;
            return 0;
        }
        return fillEntry(uid, home, pwd, buf, buflen, result);
    }
    static const auto real = next<int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**)>("getpwuid_r");
    return real(uid, pwd, buf, buflen, result);
}

struct passwd* getpwuid(uid_t uid)
{
    bool none = false;
    if (const char* home = passwdHome(&none)) {
        if (none) {
            errno = 0;
            return nullptr;
        }
        static struct passwd entry;
        static char buf[4096];
        struct passwd* result = nullptr;
        fillEntry(uid, home, &entry, buf, sizeof buf, &result);
        return result;
    }
    static const auto real = next<struct passwd* (*)(uid_t)>("getpwuid");
    return real(uid);
}

} // extern "C"
