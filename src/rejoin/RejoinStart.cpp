#include "rejoin/RejoinStart.h"

#include "platform/Paths.h"
#include "base/BackupKind.h"
#include "disctools/DiscFinder.h"
#include "disctools/DiscRuntime.h"
#include "disctools/PrivateFolder.h"
#include "platform/OwnEnvironment.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace rejoin {

namespace {

const char* const kDiscVariable = "CORVANE_REJOIN_DISC";
const char* const kCopyVariable = "CORVANE_REJOIN_COPY";
const char* const kHoldVariable = "CORVANE_REJOIN_COPY_HOLD";
const QString kCopyPrefix = QStringLiteral("cvrj-");

// Copies the file `from` into the folder open as `folder` as `name`,
// through that descriptor (the file made new there, never through a link),
// with its owner's rights of the file (read and write at least).
bool copyFileInto(const QString& from, int folder, const QByteArray& name)
{
    const platform::OpenFd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const platform::OpenFd out(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                        mode_t((st.st_mode & 0700) | 0600)));
    if (out.fd < 0)
        return false;
    for (;;) {
        const ssize_t n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            break;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        // File systems that cannot copy between them: through a buffer.
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(out.fd, buffer + done, size_t(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return false;
                done += put;
            }
        }
        break;
    }
    return ::fchmod(out.fd, mode_t((st.st_mode & 0700) | 0600)) == 0;
}

// Copies a folder's tree into the folder open as `folder` as `name` (the
// runtime folder holds plain files and folders; a link is copied as what
// it points at); false at the first failure, and at anything else in it (a
// pipe there would hold the copy for ever).
bool copyTreeInto(const QString& from, int folder, const QByteArray& name)
{
    if (::mkdirat(folder, name.constData(), 0700) != 0)
        return false;
    const platform::OpenFd to(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.fd < 0)
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString src = it.next();
        const QFileInfo fi = it.fileInfo();
        const QByteArray entry = QFile::encodeName(it.fileName());
        if (fi.isDir()) {
            if (!copyTreeInto(src, to.fd, entry))
                return false;
        } else if (!fi.isFile() || !copyFileInto(src, to.fd, entry)) {
            return false;
        }
    }
    return true;
}

// The environment the copy is started with: the one this program was given
// (the copy is this program going on, and decides on it anew as it starts,
// as this one did), with the folders of CORVANE_MEDIA as absolute paths
// (the copy runs in a working folder of its own) and with what the copy
// takes over from this one.
QList<QByteArray> copysEnvironment(const QString& disc, const QString& copy, int held)
{
    QList<QByteArray> env = platform::givenEnvironment();
    if (const QString media = qEnvironmentVariable("CORVANE_MEDIA"); !media.isEmpty()) {
        QStringList folders;
        for (const QString& m : media.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            folders << QFileInfo(m).absoluteFilePath();
        env = platform::withVariable(env, "CORVANE_MEDIA", QFile::encodeName(folders.join(QLatin1Char(':'))));
    }
    env = platform::withVariable(env, kDiscVariable, QFile::encodeName(disc));
    env = platform::withVariable(env, kCopyVariable, QFile::encodeName(copy));
    return platform::withVariable(env, kHoldVariable, QByteArray::number(held));
}

// Why the program runs from its disc (see startNote()).
QString& note()
{
    static QString s;
    return s;
}

// Whether the folder open as fd holds the running program's file.
bool holdsRunningProgram(int fd)
{
    const QString running = disctools::runningProgramPath(nullptr);
    struct stat in {};
    struct stat exe {};
    return !running.isEmpty()
           && ::fstatat(fd, QFile::encodeName(QFileInfo(running).fileName()).constData(), &in, AT_SYMLINK_NOFOLLOW) == 0
           && ::stat("/proc/self/exe", &exe) == 0 && in.st_dev == exe.st_dev && in.st_ino == exe.st_ino;
}

// Makes the copy of the program (and its runtime folder) in the private
// folder and runs it from there. Returns only when it did not run: empty
// when the copy could not be made (what the disc holds cannot be copied: no
// other place would take it either), else why its exec failed (that place
// cannot run it, another may).
QString runCopy(const disctools::PrivateFolder& copy, const QString& program, const QString& folder, char** argv)
{
    const int held = copy.folder()->fd();
    const QByteArray programName = QFile::encodeName(QFileInfo(program).fileName());
    const QString runtime = folder + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    bool ok = copyFileInto(program, held, programName);
    if (ok && QFileInfo(runtime).isDir())
        ok = copyTreeInto(runtime, held, QFile::encodeName(kinds::kDiscRuntimeFolder));
    if (!ok)
        return QString();
    // The copy holds nothing on the disc, its working folder included (a
    // program started from a folder of the disc would otherwise keep the
    // disc from being unmounted): it works in its private folder.
    const int caller = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString why;
    if (::fchdir(held) == 0) {
        QList<QByteArray> env = copysEnvironment(folder, copy.path(), held);
        std::vector<char*> envp;
        for (QByteArray& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The copy is run from the folder as held: whatever is at its path
        // by now is not what runs.
        ::syscall(SYS_execveat, held, programName.constData(), argv, envp.data(), 0);
        // Only a failed exec comes back: the program goes on where it was.
        why = QStringLiteral("the copy could not be run - ") + platform::errnoText(errno);
        // (Should the caller's folder be gone, the program reads the disc
        // by absolute paths all the same.)
        [[maybe_unused]] const int back = caller >= 0 ? ::fchdir(caller) : 0;
    }
    if (caller >= 0)
        ::close(caller);
    return why;
}

} // namespace

QString startNote()
{
    return note();
}

void runFromPrivateCopy(const char* argv0, char** argv)
{
    if (std::getenv(kCopyVariable))
        return; // this is the copy
    // The private copies of runs that were killed (no run removes its copy
    // then).
    disctools::removeAbandonedFolders(kCopyPrefix);
    const QString program = disctools::runningProgramPath(argv0);
    if (program.isEmpty())
        return;
    // The program's path is the real one; a disc may be named through a
    // link: where it lies is decided with links followed.
    const QString folder = QFileInfo(program).absolutePath();
    if (disctools::discs::discRootOf(folder).isEmpty())
        return;

    // The copy goes into the first place of the user's own that runs it: a
    // place where it could not be run (a file system mounted noexec is
    // passed over before) is passed over for the next.
    QHash<QString, QString> passedOver;
    for (;;) {
        // Held over the switch to the copy, which goes on holding it.
        disctools::PrivateFolder copy(kCopyPrefix, true, passedOver);
        if (!copy.isValid()) {
            // No place of the user's own that serves: the program runs from
            // the disc, and says so.
            note() = QStringLiteral("Cvrj runs from the Disk, which stays in use until Cvrj ends: no copy of it can "
                                    "be made, %1. To change Disks while the file is joined, start Cvrj again with "
                                    "TMPDIR naming a folder of your own.")
                         .arg(copy.problem());
            return;
        }
        // Back only when the copy did not run (it goes with `copy`): the
        // program runs from the disc when it could not be made, and the next
        // place is tried when it could not be run.
        const QString place = copy.place();
        if (passedOver.contains(place))
            return;
        const QString notRun = runCopy(copy, program, folder, argv);
        if (notRun.isEmpty())
            return;
        passedOver.insert(place, notRun);
    }
}

PrivateCopy::PrivateCopy()
{
    const QString folder = qEnvironmentVariable(kCopyVariable);
    const QString disc = qEnvironmentVariable(kDiscVariable);
    bool holdOk = false;
    const int hold = qEnvironmentVariableIntValue(kHoldVariable, &holdOk);
    ::unsetenv(kCopyVariable);
    ::unsetenv(kDiscVariable);
    ::unsetenv(kHoldVariable);
    if (!folder.isEmpty() && !disc.isEmpty()) {
        // The copy reads the disc it was started from, whatever became of
        // its own folder: the folder holds the program, never the disc's
        // files.
        m_disc = disc;
        platform::setProgramFolder(disc);
        // Only the folder this program runs from, made and marked by its own
        // start and held over the switch, is ever removed: the one held,
        // wherever its user may have moved it since.
        if (holdOk && hold >= 0 && QFileInfo(folder).fileName().startsWith(kCopyPrefix) && holdsRunningProgram(hold)) {
            // Programs this one starts do not get the descriptor.
            m_folder = disctools::PrivateFolder::adopt(hold, folder);
            m_isCopy = m_folder->isValid();
        }
    }
    if (!m_isCopy)
        m_folder = std::make_unique<disctools::PrivateFolder>(kCopyPrefix);
    // The join's part files are noted in it.
    m_folder->notePartFiles();
}

PrivateCopy::~PrivateCopy()
{
    remove();
}

void PrivateCopy::remove()
{
    // The running program's file may go: the system keeps it while it runs.
    // The folder is let go only when it is gone.
    m_folder.reset();
}

} // namespace rejoin
