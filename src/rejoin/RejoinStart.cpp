#include "rejoin/RejoinStart.h"

#include "platform/Paths.h"
#include "base/BackupKind.h"
#include "disctools/DiscFinder.h"
#include "disctools/DiscRuntime.h"
#include "disctools/PrivateFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rejoin {

namespace {

const char* const kDiscVariable = "CORVANE_REJOIN_DISC";
const char* const kCopyVariable = "CORVANE_REJOIN_COPY";
const char* const kHoldVariable = "CORVANE_REJOIN_COPY_HOLD";
const QString kCopyPrefix = QStringLiteral("cvrj-");

// Copies a folder's tree (the runtime folder holds plain files and
// folders; a link is copied as what it points at); false at the first
// failure, and at anything else in it (a pipe there would hold the copy
// for ever).
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString dst = to + src.mid(from.size());
        if (fi.isDir()) {
            if (!QDir().mkpath(dst))
                return false;
        } else if (!fi.isFile() || !QFile::copy(src, dst)) {
            return false;
        }
    }
    return true;
}

// The folders of CORVANE_MEDIA as absolute paths: the copy runs in a
// working folder of its own.
void absoluteMedia()
{
    const QString media = qEnvironmentVariable("CORVANE_MEDIA");
    if (media.isEmpty())
        return;
    QStringList folders;
    for (const QString& m : media.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << QFileInfo(m).absoluteFilePath();
    ::setenv("CORVANE_MEDIA", QFile::encodeName(folders.join(QLatin1Char(':'))).constData(), 1);
}

} // namespace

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

    int hold = -1;
    // Held over the switch to the copy, which goes on holding it.
    const QString copy = disctools::makeHeldFolder(kCopyPrefix, &hold, true);
    if (copy.isEmpty())
        return;
    const QString copyProgram = copy + QLatin1Char('/') + QFileInfo(program).fileName();
    const QString runtime = folder + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    bool ok = QFile::copy(program, copyProgram)
              && QFile::setPermissions(copyProgram, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner);
    if (ok && QFileInfo(runtime).isDir())
        ok = copyTree(runtime, copy + QLatin1Char('/') + kinds::kDiscRuntimeFolder);
    // The copy holds nothing on the disc, its working folder included (a
    // program started from a folder of the disc would otherwise keep the
    // disc from being unmounted): it works in its private folder.
    const int caller = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ok && ::chdir(QFile::encodeName(copy).constData()) == 0) {
        absoluteMedia();
        ::setenv(kDiscVariable, QFile::encodeName(folder).constData(), 1);
        ::setenv(kCopyVariable, QFile::encodeName(copy).constData(), 1);
        ::setenv(kHoldVariable, QByteArray::number(hold).constData(), 1);
        const QByteArray exe = QFile::encodeName(copyProgram);
        ::execv(exe.constData(), argv);
        // Only a failed exec comes back: the program goes on where it was.
        ::unsetenv(kDiscVariable);
        ::unsetenv(kCopyVariable);
        ::unsetenv(kHoldVariable);
        // (Should the caller's folder be gone, the program reads the disc
        // by absolute paths all the same.)
        [[maybe_unused]] const int back = caller >= 0 ? ::fchdir(caller) : 0;
    }
    if (caller >= 0)
        ::close(caller);
    QDir(copy).removeRecursively();
    ::close(hold);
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
    if (folder.isEmpty() || disc.isEmpty())
        return;
    // Only the folder this program runs from, made by its own start, is
    // ever removed. The running program's path is the real one; the
    // temporary folder may be named through a link.
    const QString running = QFileInfo(disctools::runningProgramPath(nullptr)).absolutePath();
    if (disctools::discs::resolvedPath(folder) != running || !QFileInfo(folder).fileName().startsWith(kCopyPrefix))
        return;
    m_folder = running;
    m_disc = disc;
    platform::setProgramFolder(disc);
    // The descriptor that holds the folder in use came through the switch;
    // programs this one starts do not get it.
    struct stat held {};
    struct stat named {};
    if (holdOk && hold >= 0 && ::fstat(hold, &held) == 0
        && ::stat(QFile::encodeName(m_folder).constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino) {
        ::fcntl(hold, F_SETFD, FD_CLOEXEC);
        m_hold = hold;
    }
}

PrivateCopy::~PrivateCopy()
{
    // The running program's file may go: the system keeps it while it runs.
    // The folder is let go only when it is gone.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
    if (m_hold >= 0)
        ::close(m_hold);
}

} // namespace rejoin
