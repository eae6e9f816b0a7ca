#include "shell/MenuItems.h"

#include "engine/BackupSet.h"
#include "guibase/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Loggings.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace MenuItems {

namespace {

Opener& opener()
{
    static Opener o;
    return o;
}

void events()
{
    QCoreApplication::processEvents();
}

// The main window's operations, reached by name so that this file does not
// depend on the window's class.
void menuCall(const char* operation)
{
    if (Form* menu = forms::get(QStringLiteral("Menu")))
        QMetaObject::invokeMethod(menu, operation, Qt::DirectConnection);
}

void REFRES()
{
    shellmenu::refresh();
}

// Loads a window that another part of the program owns. A window that is
// not built into this program cannot clear BusyFlag when it closes, so the
// flag is given back at once and the icon stays usable; one that closed
// again at its load (it could not read what it shows) has given it back.
Form* openWindow(const QString& name)
{
    Form* f = forms::load(name);
    if (!f) {
        if (!forms::isRegistered(name))
            qWarning().noquote() << "window not built into this program:" << name;
        ctx().BusyFlag = 0;
    }
    return f;
}

// A status window: load it, show it and let it paint.
void showStatus(const QString& name)
{
    if (Form* f = forms::load(name)) {
        f->show();
        f->repaint();
    }
    events();
}

void refusedReset(const QString& title, const QString& why)
{
    platform::MsgBox(QStringLiteral("The reset of ") + title
                         + QStringLiteral(" could not be stored, nothing was changed - ") + why,
                     platform::MsgIcon::Critical);
}

// The files and folders a stored reset could not delete, each named.
void reportLeftovers(const QString& title, const QStringList& left)
{
    if (left.isEmpty())
        return;
    platform::MsgBox(QStringLiteral("The reset of ") + title + QStringLiteral(" is stored, but these could not be deleted:\n")
                         + left.join(QLatin1Char('\n')),
                     platform::MsgIcon::Critical);
}

// A reset is whole or not at all: the state rows are stored first, all in
// one transaction, and only then do the busy marker and the files go. A
// store the database refuses changes nothing (the set can still be
// continued): false, and the caller says so once its status window is gone.
bool resetSets(const QVector<kinds::Family>& families)
{
    return engine::BackupSet::reset(ACCDATA::setStore(), families);
}

// Deletes the files of DataFolder/bin whose names match the patterns
// without regard to case; folders are left alone. What could not be
// deleted is added to `left`.
void deleteWorkFiles(const QStringList& patterns, QStringList& left)
{
    QDir bin(ctx().DataFolder + QStringLiteral("/bin"));
    const QStringList names = bin.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names) {
        if (!QFile::remove(bin.filePath(n)))
            left << QDir::toNativeSeparators(bin.filePath(n));
    }
    events();
}

void deleteWorkFolder(const QString& name, QStringList& left)
{
    const QString folder = platform::findNoCase(ctx().DataFolder + QStringLiteral("/bin"), name);
    if (!DeleteFolderIfExists(folder))
        left << QDir::toNativeSeparators(folder);
    events();
}

void recomputeDataFolder()
{
    ctx().DataFolder = platform::computeDataFolder();
}

// The work files of a kind's set (engine::BackupSet::workFiles).
QStringList workFilesOf(kinds::Family family)
{
    return engine::BackupSet(family).workFiles();
}

// The reset of a kind whose discs are made in a work folder: its state row,
// its lists and the folder go while "tidying" shows.
void resetWithWorkFolder(const QString& title, kinds::Family family, const QStringList& lists, const QString& folder)
{
    RunContext& c = ctx();
    c.BusyFlag = 1;
    showStatus(QStringLiteral("tidying"));
    if (!resetSets({family})) {
        forms::unload(QStringLiteral("tidying"));
        refusedReset(title, ACCDATA::LastError());
        c.BusyFlag = 0;
        return;
    }
    busymarker::remove();
    QStringList left;
    deleteWorkFiles(lists, left);
    recomputeDataFolder();
    deleteWorkFolder(folder, left);
    forms::unload(QStringLiteral("tidying"));
    REFRES();
    reportLeftovers(title, left);
    c.BusyFlag = 0;
}

void openAndReport(const QUrl& url)
{
    const int result = opener() ? opener()(url) : openWithDesktop(url);
    if (result <= 32)
        platform::MsgBox(openFailureMessage(url, result), platform::MsgIcon::Critical);
}

} // namespace

// ---------------------------------------------------------------- resets

void RALL_Click()
{
    const QString title = QStringLiteral("All Backups");
    RunContext& c = ctx();
    c.BusyFlag = 1;
    forms::load(QStringLiteral("Loadin"));
    events();
    if (!resetSets({kinds::Family::Full, kinds::Family::LargeFile, kinds::Family::Incremental,
                    kinds::Family::Encrypted})) {
        forms::unload(QStringLiteral("Loadin"));
        refusedReset(title, ACCDATA::LastError());
        c.BusyFlag = 0;
        return;
    }
    busymarker::remove();
    forms::unload(QStringLiteral("Loadin"));
    showStatus(QStringLiteral("tidying"));
    QStringList left;
    deleteWorkFiles(workFilesOf(kinds::Family::Full) + workFilesOf(kinds::Family::Incremental)
                        + workFilesOf(kinds::Family::LargeFile) + workFilesOf(kinds::Family::Encrypted),
                    left);
    recomputeDataFolder();
    deleteWorkFolder(QStringLiteral("largefiles"), left);
    deleteWorkFolder(QStringLiteral("ENCODE"), left);
    forms::unload(QStringLiteral("tidying"));
    REFRES();
    reportLeftovers(title, left);
    c.BusyFlag = 0;
}

void RFB_Click()
{
    const QString title = QStringLiteral("Full Backup");
    RunContext& c = ctx();
    if (!resetSets({kinds::Family::Full})) {
        refusedReset(title, ACCDATA::LastError());
        return;
    }
    c.BusyFlag = 1;
    busymarker::remove();
    showStatus(QStringLiteral("tidying"));
    QStringList left;
    deleteWorkFiles(workFilesOf(kinds::Family::Full), left);
    forms::unload(QStringLiteral("tidying"));
    REFRES();
    reportLeftovers(title, left);
    c.BusyFlag = 0;
    REFRES();
}

void RIB_Click()
{
    const QString title = QStringLiteral("Incremental Backup");
    RunContext& c = ctx();
    c.BusyFlag = 1;
    if (!resetSets({kinds::Family::Incremental})) {
        refusedReset(title, ACCDATA::LastError());
        c.BusyFlag = 0;
        return;
    }
    busymarker::remove();
    QStringList left;
    deleteWorkFiles(workFilesOf(kinds::Family::Incremental), left);
    REFRES();
    reportLeftovers(title, left);
    c.BusyFlag = 0;
}

void EBR_Click()
{
    resetWithWorkFolder(QStringLiteral("Encrypted Backup"), kinds::Family::Encrypted,
                        workFilesOf(kinds::Family::Encrypted), QStringLiteral("ENCODE"));
}

void RLFB_Click()
{
    resetWithWorkFolder(QStringLiteral("Large File Backup"), kinds::Family::LargeFile,
                        workFilesOf(kinds::Family::LargeFile), QStringLiteral("largefiles"));
}

void RESETLOG_Click()
{
    // The rows first: the per-burn logs go only once the event log no longer
    // names them.
    const QString title = QStringLiteral("Logs");
    RunContext& c = ctx();
    c.BusyFlag = 1;
    if (!ACCDATA::ClearLogs()) {
        refusedReset(title, ACCDATA::LastError());
        c.BusyFlag = 0;
        return;
    }
    QStringList left;
    QDir logs(c.DataFolder + QStringLiteral("/bin/logs"));
    for (const QString& n : logs.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!QFile::remove(logs.filePath(n)))
            left << QDir::toNativeSeparators(logs.filePath(n));
    }
    reportLeftovers(title, left);
    c.BusyFlag = 0;
}

// ---------------------------------------------------------------- configuration

void CONDEV_Click()
{
    RunContext& c = ctx();
    c.BusyFlag = 1;
    c.BackupMode = 1;
    if (!openWindow(QStringLiteral("CONFIG")))
        return;
    requests::arm(QStringLiteral("CONFIG.StartDeviceDetection"), 100);
}

void CDTS_Click()
{
    ctx().BusyFlag = 1;
    openWindow(QStringLiteral("CONFIGDRIVE"));
}

void CFE_Click()
{
    ctx().BusyFlag = 1;
    openWindow(QStringLiteral("ConfigList"));
}

void CEk_Click()
{
    RunContext& c = ctx();
    if (c.PrivateKey == QLatin1String("0")) {
        c.BusyFlag = 1;
        openWindow(QStringLiteral("Passkeyconfig"));
        return;
    }
    platform::MsgBox(QStringLiteral("You have already created a Private Key, this can not be changed\n\n"
                                    "If you require a change then the software must be reinstalled"),
                     platform::MsgIcon::Critical);
}

// ---------------------------------------------------------------- logs, help, exit

namespace {

// The "Logs" item once the event log is read (or could not be, or the
// window went meanwhile).
void logsLoaded(const QString& unread)
{
    if (!unread.isEmpty()) {
        // An event log that cannot be read is said, never shown as an empty
        // one.
        forms::unload(QStringLiteral("Loadin"));
        forms::unload(QStringLiteral("Loggings"));
        ctx().BusyFlag = 0;
        platform::MsgBox(QStringLiteral("The event log could not be read - ") + unread, platform::MsgIcon::Critical);
        return;
    }
    if (auto* viewer = forms::get<Loggings>(QStringLiteral("Loggings")))
        viewer->selectFirstLine();
    events();
    forms::unload(QStringLiteral("Loadin"));
    events();
    if (auto* viewer = forms::get<Loggings>(QStringLiteral("Loggings")))
        viewer->show();
    else
        ctx().BusyFlag = 0;
    events();
}

} // namespace

void logs_Click()
{
    ctx().BusyFlag = 1;
    if (Form* menu = forms::get(QStringLiteral("Menu")))
        menu->hide();
    forms::load(QStringLiteral("Loadin"));
    events();
    forms::load<Loggings>(QStringLiteral("Loggings"));
    events();
    // The rows are read off the window thread; the program answers
    // meanwhile, the wait window on the screen.
    ACCDATA::LoadLogList(logsLoaded);
}

void FED_Click()
{
    RunContext& c = ctx();
    if (c.WriterIndex == 1000) {
        platform::MsgBox(QStringLiteral("Your default Writer has not been configured, please test your device now"),
                         platform::MsgIcon::Critical);
        CONDEV_Click();
        return;
    }
    // The erase dialog owns the writer while it is open: no backup may start
    // on it meanwhile. Its Exit clears the flag again (Menu.CloseEraseDialog).
    c.BusyFlag = 1;
    openWindow(QStringLiteral("InsertErase"));
}

QString manualPath()
{
    return platform::programBin() + QStringLiteral("/help.pdf");
}

void VMAN_Click()
{
    openAndReport(QUrl::fromLocalFile(manualPath()));
}

QUrl updatesAddress()
{
    const QString shipped = platform::programBin() + QStringLiteral("/updates.html");
    const QString value = platform::setting(QStringLiteral("updates/url")).toString().trimmed();
    if (value.isEmpty())
        return QUrl::fromLocalFile(shipped);
    if (QFileInfo(value).isAbsolute())
        return QUrl::fromLocalFile(value);
    // A web address, with or without its scheme ("www.example.org/updates.html").
    return QUrl::fromUserInput(value);
}

void upws_Click()
{
    openAndReport(updatesAddress());
}

void vlm_Click()
{
    RunContext& c = ctx();
    // The check mark mirrors SkipWelcomeScreen: checked while the splash
    // plays.
    // A choice the settings refused (the box said why) is not taken up.
    const bool wasChecked = c.SkipWelcomeScreen != 1;
    c.SkipWelcomeScreen = wasChecked ? 1 : 0;
    if (!ACCDATA::SaveWelcomeVideoFlag())
        c.SkipWelcomeScreen = wasChecked ? 0 : 1;
    if (Form* menu = forms::get(QStringLiteral("Menu"))) {
        if (auto* vlm = menu->findChild<QAction*>(QStringLiteral("vlm")))
            vlm->setChecked(c.SkipWelcomeScreen != 1);
    }
}

void EX_Click()
{
    menuCall("DeleteIcon");
    GLOB::EndProgram();
}

// ---------------------------------------------------------------- opening

int openWithDesktop(const QUrl& url)
{
    if (url.isLocalFile()) {
        const QFileInfo fi(url.toLocalFile());
        if (!fi.dir().exists())
            return 3;
        if (!fi.exists())
            return 2;
        if (!fi.isReadable())
            return 5;
    }
    return QDesktopServices::openUrl(url) ? 42 : 31;
}

void setOpener(Opener o)
{
    opener() = std::move(o);
}

QString openFailureText(int result)
{
    switch (result) {
    case 2: return QStringLiteral("Error, File not found");
    case 3: return QStringLiteral("Error, Path not found");
    case 5: return QStringLiteral("Error, Access denied");
    case 8: return QStringLiteral("Error, Out of memory");
    case 32: return QStringLiteral("Error, DLL not found");
    case 26: return QStringLiteral("Error, A sharing violation occurred");
    case 27: return QStringLiteral("Error, Incomplete or invalid file association");
    case 28: return QStringLiteral("Error, DDE Time out");
    case 29: return QStringLiteral("Error, DDE transaction failed");
    case 30: return QStringLiteral("Error, DDE busy");
    case 31: return QStringLiteral("Error, No association for file extension");
    case 11: return QStringLiteral("Error, Invalid EXE file or error in EXE image");
    default: return QStringLiteral("Error, Unknown error");
    }
}

QString openFailureMessage(const QUrl& url, int result)
{
    const bool file = url.isLocalFile();
    const QString path = file ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    QString text = openFailureText(result) + QStringLiteral("\n\n") + path;
    // A file the program ships comes back with the program.
    const bool shipped =
        file && QFileInfo(url.toLocalFile()).absolutePath() == QFileInfo(platform::programBin()).absoluteFilePath();
    switch (result) {
    case 2:
    case 3:
        text += file ? QStringLiteral(" is not there.") : QString();
        if (shipped)
            text += QStringLiteral("\n\nBuild or install Corvane again: it puts the file back.");
        break;
    case 5:
        text += file ? QStringLiteral(" cannot be read by your user.") : QString();
        break;
    case 27:
    case 31: {
        const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (!file) {
            text += QStringLiteral("\n\nNo web browser is set up on this desktop: install one, or open the address in "
                                   "a browser of your choice.");
            break;
        }
        const QString program = suffix == QLatin1String("pdf") ? QStringLiteral("a PDF viewer")
                                : suffix.startsWith(QLatin1String("htm")) ? QStringLiteral("a web browser")
                                                                          : QStringLiteral("a program for them");
        text += QStringLiteral("\n\nNo program of this desktop opens .%1 files: install %2, or open the file with a "
                               "program of your choice.")
                    .arg(suffix, program);
        break;
    }
    default:
        break;
    }
    return text;
}

} // namespace MenuItems
