#include "rejoin/RejoinStart.h"

#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "rejoin/Joining.h"
#include "shell/BackupKind.h"
#include "viewer/DiscFinder.h"
#include "viewer/DiscRuntime.h"
#include "viewer/Passkey.h"
#include "viewer/ProgramEnd.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace rejoin {

namespace {

const char* const kDiscVariable = "CORVANE_REJOIN_DISC";
const char* const kCopyVariable = "CORVANE_REJOIN_COPY";
const QString kCopyPrefix = QStringLiteral("cvrj-");

bool within(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

// Copies a folder's tree (the runtime folder holds plain files and
// folders; a link is copied as what it points at); false at the first
// failure.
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
        } else if (!QFile::copy(src, dst)) {
            return false;
        }
    }
    return true;
}

} // namespace

void runFromPrivateCopy(const char* argv0, char** argv)
{
    if (std::getenv(kCopyVariable))
        return; // this is the copy
    const QString program = disctools::runningProgramPath(argv0);
    if (program.isEmpty())
        return;
    const QString folder = QFileInfo(program).absolutePath();
    bool onDisc = false;
    for (const QString& root : disctools::discs::discRoots())
        onDisc = onDisc || within(folder, root);
    if (!onDisc)
        return;

    QByteArray templ = QFile::encodeName(platform::tempFolder() + QLatin1Char('/') + kCopyPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(templ.data()))
        return;
    const QString copy = QFile::decodeName(templ);
    const QString copyProgram = copy + QLatin1Char('/') + QFileInfo(program).fileName();
    const QString runtime = folder + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    bool ok = QFile::copy(program, copyProgram)
              && QFile::setPermissions(copyProgram, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner);
    if (ok && QFileInfo(runtime).isDir())
        ok = copyTree(runtime, copy + QLatin1Char('/') + kinds::kDiscRuntimeFolder);
    if (ok) {
        ::setenv(kDiscVariable, QFile::encodeName(folder).constData(), 1);
        ::setenv(kCopyVariable, templ.constData(), 1);
        const QByteArray exe = QFile::encodeName(copyProgram);
        ::execv(exe.constData(), argv);
        // Only a failed exec comes back.
        ::unsetenv(kDiscVariable);
        ::unsetenv(kCopyVariable);
    }
    QDir(copy).removeRecursively();
}

PrivateCopy::PrivateCopy()
{
    const QString folder = qEnvironmentVariable(kCopyVariable);
    const QString disc = qEnvironmentVariable(kDiscVariable);
    ::unsetenv(kCopyVariable);
    ::unsetenv(kDiscVariable);
    if (folder.isEmpty() || disc.isEmpty())
        return;
    // Only the folder this program runs from, made by its own start, is
    // ever removed.
    const QString running = QFileInfo(disctools::runningProgramPath(nullptr)).absolutePath();
    if (QDir::cleanPath(folder) != running || !QFileInfo(folder).fileName().startsWith(kCopyPrefix))
        return;
    m_folder = running;
    m_disc = disc;
    platform::setProgramFolder(disc);
}

PrivateCopy::~PrivateCopy()
{
    // The running program's file may go: the system keeps it while it runs.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

StartReport::StartReport(Joining& window)
    : m_window(window)
    , m_path(qEnvironmentVariable("CORVANE_REJOIN_REPORT"))
{
    if (m_path.isEmpty())
        return;
    m_boxes = std::make_unique<platform::RecordingMessageBoxes>();
    platform::setMessageBoxes(m_boxes.get());
    QObject::connect(&window, &Joining::startedUp, &window, [this] {
        write();
        disctools::EndProgram();
    });
}

StartReport::~StartReport()
{
    if (m_boxes)
        platform::setMessageBoxes(nullptr);
}

void StartReport::write()
{
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QStringList lines;
    lines << QStringLiteral("program=") + disctools::runningProgramPath(nullptr)
          << QStringLiteral("disc=") + m_window.drive()
          << QStringLiteral("prompt=") + QString::number(m_window.passkey() && m_window.passkey()->isVisible() ? 1 : 0)
          << QStringLiteral("messages=") + m_boxes->texts().join(QLatin1Char('|'));
    f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace rejoin
