#include "support/Fixture.h"

#include "burner/VirtualDrives.h"
#include "cipher/SavePrivateKey.h"
#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"
#include "base/BackupKind.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The user whose rights this process has, by name where it has one.
QString userName(uid_t uid)
{
    const struct passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

} // namespace

void CorvaneTest::SetUp()
{
    // A fixture built on this one goes on after this returns: an exception
    // (which fails the test, with its text) stops it from going on without
    // an installation, where it would write into the build's own folders or
    // wait at a box nobody answers.
    if (!m_tmp.isValid()) {
        throw std::runtime_error(QStringLiteral("the test's folder cannot be made in the temporary folder %1 "
                                                "(TMPDIR) as the user %2: %3")
                                     .arg(QDir::tempPath(), userName(::geteuid()), m_tmp.errorString())
                                     .toStdString());
    }
    m_programDir = m_tmp.path() + QStringLiteral("/program");
    m_homeDir = m_tmp.path() + QStringLiteral("/home");
    QDir().mkpath(m_programDir + QStringLiteral("/bin"));
    QDir().mkpath(m_homeDir);
    // The files this build ships, and nothing a run of the program from the
    // build tree left beside them (its databases, KEY, DISK.NFO, work lists,
    // settings).
    const QString shipped = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin/");
    for (const QString& name : QStringLiteral(CORVANE_SHIPPED_FILES).split(QLatin1Char(','), Qt::SkipEmptyParts))
        QFile::copy(shipped + name, m_programDir + QStringLiteral("/bin/") + name);
    // And the disc tools' runtime folder, without which no disc is written:
    // empty here (the build's holds some 40 MB that every disc would carry),
    // so the room every disc leaves it is that of an empty folder
    // (discplan::discRuntimeReserveOf: 2,000,000 bytes).
    QDir().mkpath(m_programDir + QStringLiteral("/bin/") + kinds::kDiscRuntimeFolder);
    platform::setProgramFolder(m_programDir);
    qputenv("XDG_DATA_HOME", (m_tmp.path() + QStringLiteral("/xdg-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_tmp.path() + QStringLiteral("/xdg-config")).toUtf8());
    // The per-user instance sockets live here: a test never reaches (nor
    // asks to close) a Corvane the user runs meanwhile.
    const QString runtime = m_tmp.path() + QStringLiteral("/xdg-runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    platform::setSettingsFile(m_tmp.path() + QStringLiteral("/corvane.ini"));
    // Every test starts with the virtual drives a fresh settings file gives.
    burner::VirtualDrives::reload();
    platform::DriveMap::setOverride(QStringLiteral("C:=") + m_homeDir + QStringLiteral(":fixed"));
    platform::setMessageBoxes(&boxes);
    platform::setSystem(&sys);
    platform::clock().setSpeed(0.01);
    platform::clock().clearFixedNow();
    platform::clock().setShift(0);
    m_firstDay = platform::clock().now().date();
    GLOB::setEndProgramHandler([this] {
        ++programEnded;
        lastExitStatus = GLOB::ProgramExitStatus();
    });
    // Each test is a program of its own: no busy marker nor instance lock
    // held from before, and no program that started this one.
    busymarker::dropHold();
    instance::releaseLock();
    instance::setStarter(0);
    ACCDATA::CloseAll();
    forms::unloadAll();
    settle();
    resetContext();
    ctx().DataFolder = m_programDir;
    requests::standInLog().clear();
    requests::armLog().clear();
    instance::setOwnSocket(QString());
    // The program's own windows and nothing a previous test registered.
    forms::unregisterAll();
    registerCorvaneForms();
}

void CorvaneTest::TearDown()
{
    forms::unloadAll();
    settle();
    ACCDATA::CloseAll();
    GLOB::setEndProgramHandler(nullptr);
    busymarker::dropHold();
    instance::releaseLock();
    platform::setMessageBoxes(nullptr);
    platform::setSystem(nullptr);
    platform::DriveMap::clearOverride();
    platform::setProgramFolder(QString());
    platform::setSettingsFile(QString());
    burner::VirtualDrives::reload();
}

// After every member of the test is gone (processes ended, files closed),
// just before the temporary folder itself.
CorvaneTest::~CorvaneTest()
{
    removeTreeByItsBytes(m_tmp.path());
}

// Qt's own removal decodes each name and so cannot remove one whose bytes
// are no UTF-8 (a test's home may hold such a file); this walks the bytes.
// Folders a test closed are opened first, as the test's user can.
void CorvaneTest::removeTreeByItsBytes(const QString& path)
{
    const QByteArray root = QFile::encodeName(path);
    if (root.isEmpty())
        return;
    ::nftw(
        root.constData(),
        [](const char* p, const struct stat* st, int type, FTW*) {
            if (type == FTW_D || type == FTW_DNR)
                ::chmod(p, (st->st_mode & 07777) | S_IRWXU);
            return 0;
        },
        32, FTW_PHYS);
    ::nftw(
        root.constData(),
        [](const char* p, const struct stat*, int type, FTW*) {
            if (type == FTW_DP)
                ::rmdir(p);
            else
                ::unlink(p);
            return 0;
        },
        32, FTW_PHYS | FTW_DEPTH);
}

void CorvaneTest::shipBuiltDiscRuntime()
{
    const QString folder = binDir() + QLatin1Char('/') + kinds::kDiscRuntimeFolder;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(QStringLiteral(CORVANE_BUILD_PROGRAM_DIR) + QStringLiteral("/bin/") + kinds::kDiscRuntimeFolder,
                            folder));
}

QString CorvaneTest::makeFile(const QString& rel, const QByteArray& content)
{
    const QString path = m_homeDir + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

QVector<QStringList> CorvaneTest::logRows()
{
    QVector<QStringList> out;
    ACCDATA::OpenLogsDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    if (!rs.open(QStringLiteral("logs")))
        return out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QStringList row;
        for (int i = 0; i < rs.fieldCount(); ++i)
            row << rs.field(i).toString();
        out << row;
    }
    rs.close();
    return out;
}

void CorvaneTest::savePrivateKey(const QString& password, std::uint32_t iterations, QByteArray* fileKey)
{
    const auto key = cipher::createPrivateKey(password, iterations);
    ASSERT_TRUE(key.has_value());
    ctx().DataFolder = platform::computeDataFolder();
    QString why;
    ASSERT_TRUE(ACCDATA::SavePrivateKey(key->record, cipher::privateKeyText(key->fileKey), &why)) << why.toStdString();
    ACCDATA::CloseAll();
    if (fileKey)
        *fileKey = key->fileKey;
}

bool CorvaneTest::waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool CorvaneTest::dayOfThisTest(const QString& text) const
{
    const QDate d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    return d.isValid() && d >= m_firstDay && d <= platform::clock().now().date();
}

void CorvaneTest::settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool CorvaneTest::buttonReady(const QString& form, const char* name)
{
    Form* f = forms::get(form);
    auto* b = f ? f->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    // Ready as a user sees it: enabled on a window the window system has put
    // on the screen. A window loaded hidden (the writer configuration until
    // its detection has run) offers nothing yet; and the user's click comes
    // after the window system's report of a window just shown, which would
    // otherwise still be on its way when the button hides and resizes it.
    if (!b || !b->isEnabled() || !b->isVisible())
        return false;
    const QWindow* w = b->window()->windowHandle();
    return w && w->isExposed();
}

void CorvaneTest::press(const QString& form, const char* name)
{
    Form* f = forms::get(form);
    ASSERT_NE(f, nullptr) << form.toStdString() << " is not loaded";
    auto* b = f->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << form.toStdString() << "." << name;
    ASSERT_TRUE(b->isEnabled()) << form.toStdString() << "." << name;
    // A user presses only what a shown window shows.
    ASSERT_TRUE(b->isVisible()) << form.toStdString() << "." << name << " is not shown";
    b->click();
}

bool CorvaneTest::waitForButton(const QString& form, const char* name, int timeoutMs)
{
    return waitUntil([&] { return buttonReady(form, name); }, timeoutMs);
}

namespace unprivileged {

namespace {
constexpr char kUser[] = "nobody";
} // namespace

bool run(const std::function<QByteArray()>& work, QByteArray* answer, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const struct passwd* user = ::getpwnam(kUser);
    if (!user)
        return fail(QStringLiteral("there is no user %1 to run the test as").arg(QLatin1String(kUser)));
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return fail(QStringLiteral("no pipe to a process run as %1: %2")
                        .arg(QLatin1String(kUser), QString::fromLocal8Bit(std::strerror(errno))));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        // The first byte says what follows: the answer, or why the switch
        // failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            const char* text = std::strerror(errno);
            (void)!::write(pipefd[1], "S", 1);
            (void)!::write(pipefd[1], text, std::strlen(text));
            ::_exit(3);
        }
        const QByteArray out = QByteArray("A") + work();
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(pipefd[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                ::_exit(4);
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipefd[1]);
    if (pid < 0) {
        ::close(pipefd[0]);
        return fail(QStringLiteral("no process to run as %1: %2")
                        .arg(QLatin1String(kUser), QString::fromLocal8Bit(std::strerror(errno))));
    }
    QByteArray said;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            said.append(buf, n);
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (said.startsWith('S'))
        return fail(QStringLiteral("cannot switch to the user %1: %2")
                        .arg(QLatin1String(kUser), QString::fromLocal8Bit(said.mid(1))));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !said.startsWith('A'))
        return fail(QStringLiteral("the process run as %1 ended without its answer (status %2)")
                        .arg(QLatin1String(kUser))
                        .arg(status));
    if (answer)
        *answer = said.mid(1);
    return true;
}

bool shell(const QString& script, const QStringList& args)
{
    const struct passwd* user = ::getpwnam(kUser);
    if (!user)
        return false;
    QProcess p;
    p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(user->pw_uid),
                                                  QStringLiteral("--regid=%1").arg(user->pw_gid),
                                                  QStringLiteral("--clear-groups"), QStringLiteral("sh"),
                                                  QStringLiteral("-c"), script, QStringLiteral("sh")}
                                          + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString whyNot(const QString& folder, bool writable)
{
    // Reaching a folder takes searching it and every folder above it; "."
    // in it is found only so.
    const QByteArray reach = QFile::encodeName(folder + QStringLiteral("/."));
    const QByteArray probe =
        QFile::encodeName(folder + QStringLiteral("/.corvane-test-probe-%1").arg(QCoreApplication::applicationPid()));
    QByteArray answer;
    QString why;
    const bool ran = run(
        [&] {
            struct stat st {};
            if (::stat(reach.constData(), &st) != 0)
                return QByteArray("reach it: ") + std::strerror(errno);
            if (writable) {
                if (::mkdir(probe.constData(), 0700) != 0)
                    return QByteArray("make a folder in it: ") + std::strerror(errno);
                ::rmdir(probe.constData());
            }
            return QByteArray();
        },
        &answer, &why);
    if (!ran)
        return why;
    if (answer.isEmpty())
        return QString();
    const QString temporary = QDir::cleanPath(folder) == QDir::cleanPath(QDir::tempPath())
        ? QStringLiteral(" (the temporary folder, TMPDIR)")
        : QString();
    return QStringLiteral("the user %1, whom the test runs as, cannot use the folder %2%3 as it must: cannot %4")
        .arg(QLatin1String(kUser), folder, temporary, QString::fromLocal8Bit(answer));
}

} // namespace unprivileged

bool continueAsUnprivileged()
{
    if (::geteuid() != 0)
        return true;
    // The run as that user makes its own installation in the temporary
    // folder: where it cannot, the test fails here, saying why.
    const QString why = unprivileged::whyNot(QDir::tempPath(), true);
    if (!why.isEmpty()) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        ADD_FAILURE() << "no user nobody to run the test as";
        return false;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
        ::execv(self, argv);
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_EQ(code, 0) << (code == 3   ? "could not switch to the user nobody"
                           : code == 4 ? "could not start the test program as the user nobody"
                                       : "the test failed when run as nobody")
                       << " (status " << status << ")";
    return false;
}

WithoutRootFileRights::WithoutRootFileRights()
{
    if (::geteuid() != 0)
        return;
    // The tests' folders lie in the temporary folder: a user who cannot
    // reach it meets none of what the test made for it.
    const QString why = unprivileged::whyNot(QDir::tempPath(), false);
    if (!why.isEmpty()) {
        ADD_FAILURE() << why.toStdString();
        m_ok = false;
        return;
    }
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        m_ok = false;
        return;
    }
    ::setfsgid(nobody->pw_gid);
    ::setfsuid(nobody->pw_uid);
    // setfsuid answers the previous value; asking again tells whether it took.
    m_ok = uid_t(::setfsuid(uid_t(-1))) == nobody->pw_uid;
    m_changed = true;
}

WithoutRootFileRights::~WithoutRootFileRights()
{
    if (!m_changed)
        return;
    ::setfsuid(0);
    ::setfsgid(0);
}

void WithoutRootFileRights::openUp(const QString& path, bool writable)
{
    // Rights are only added, never taken away.
    auto add = [](const QString& p, mode_t bits) {
        struct stat st {};
        const QByteArray n = QFile::encodeName(p);
        if (::stat(n.constData(), &st) == 0)
            ::chmod(n.constData(), (st.st_mode & 07777) | bits);
    };
    add(path, writable ? 0777 : 0755);
    // Only within the system's temporary folder, where the tests live.
    const QString top = QDir::cleanPath(QDir::tempPath());
    QString p = QFileInfo(path).path();
    while (p.size() > top.size() && p.startsWith(top + QLatin1Char('/'))) {
        add(p, 0755);
        p = QFileInfo(p).path();
    }
}
