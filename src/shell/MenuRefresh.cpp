// The backup-state display of the main window's menu and the drive check.
#include "base/LetterCase.h"
#include "platform/Drives.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

namespace {

void setItem(Menu* m, const char* name, bool enabled, const QString& caption = QString())
{
    if (QAction* a = m->item(QLatin1String(name))) {
        a->setEnabled(enabled);
        if (!caption.isNull())
            a->setText(caption);
    }
}

void setStatus(Menu* m, const char* name, const QString& caption, bool checked)
{
    if (QAction* a = m->item(QLatin1String(name))) {
        a->setText(caption);
        // Only a ticked line shows a mark; an unticked one shows no box.
        a->setCheckable(checked);
        a->setChecked(checked);
    }
}

// A row as the menu holds it: the counts as 16-bit numbers.
BackupStateRow toState(const ACCDATA::StateRow& r)
{
    BackupStateRow s;
    s.CDNUM = static_cast<qint16>(r.CDNUM);
    s.CURRENTCD = static_cast<qint16>(r.CURRENTCD);
    s.dateoflist = r.dateoflist;
    s.numcd = r.numcd;
    s.readOk = true;
    return s;
}

// The kinds of backup whose listing windows this program holds. A kind
// without them is shown but not offered, so a start can't lead into a window
// that does not exist and leave the program busy.
void offerOnlyBuiltKinds(Menu* m)
{
    const struct {
        const char* items[2];
        const char* windows[2];
    } kinds[] = {
        {{"IB", "CIB"}, {"Incremental", "IncrementalAuto"}},
        {{"EAB", "CEFB"}, {"FilelistingMANEncrypt", "FilelistingAutoEncrypt"}},
        {{"LFB", "CLFB"}, {"LargeFile", "LargeFile"}},
    };
    for (const auto& k : kinds) {
        if (forms::isRegistered(QLatin1String(k.windows[0])) && forms::isRegistered(QLatin1String(k.windows[1])))
            continue;
        for (const char* item : k.items) {
            if (QAction* a = m->item(QLatin1String(item)))
                a->setEnabled(false);
        }
    }
}

bool fullSetComplete(const BackupStateRow& full)
{
    return full.CDNUM != 0 && full.CURRENTCD == 0;
}

} // namespace

void Menu::logUnreadableRow(const QString& table, const QString& error)
{
    // A kind whose row cannot be read is not offered at all: starting a new
    // set would delete the lists of a set that may still wait to be
    // continued.
    RunContext& c = ctx();
    c.LastMessage = QStringLiteral("Backup state ") + table + QStringLiteral(" could not be read")
        + (error.isEmpty() ? QString() : QStringLiteral(" - ") + error);
    ACCDATA::WriteLogEvent();
}

void Menu::showFullState()
{
    RunContext& c = ctx();
    const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    if (!r.ok) {
        c.FullState.readOk = false;
        setItem(this, "FBA", false);
        setItem(this, "CFB", false, QStringLiteral("Continue Full backup"));
        setStatus(this, "lfbd", QStringLiteral("Log: No Full Backup Completed"), false);
        logUnreadableRow(QStringLiteral("CDWRITE"), r.error);
        return;
    }
    c.FullState = toState(r);
    const BackupStateRow& s = c.FullState;
    if (s.CDNUM != 0 && s.CURRENTCD == 0) {
        setItem(this, "FBA", true);
        setItem(this, "CFB", false, QStringLiteral("Continue Fullbackup"));
        setStatus(this, "lfbd", QStringLiteral("Log: Full Backup Complete - ") + s.dateoflist, true);
    } else if (s.CDNUM != 0) {
        setItem(this, "FBA", false);
        setItem(this, "CFB", true, QStringLiteral("Continue Full Backup - Disk ") + s.numcd);
        setStatus(this, "lfbd", QStringLiteral("Log: Full Backup Incomplete - ") + s.dateoflist, false);
        setIconPicture(2);
        c.MenuState = 1;
    } else {
        setItem(this, "FBA", true);
        setItem(this, "CFB", false, QStringLiteral("Continue Full backup"));
        setStatus(this, "lfbd", QStringLiteral("Log: No Full Backup Completed"), false);
    }
}

void Menu::showIncState()
{
    RunContext& c = ctx();
    const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEINC"));
    if (!r.ok) {
        c.IncState.readOk = false;
        setItem(this, "IB", false);
        setItem(this, "CIB", false, QStringLiteral("Continue Incremental Backup"));
        setStatus(this, "NIB", QStringLiteral("Log: No Incremental Backup Completed"), false);
        logUnreadableRow(QStringLiteral("CDWRITEINC"), r.error);
        return;
    }
    c.IncState = toState(r);
    const BackupStateRow& s = c.IncState;
    const bool fullDone = fullSetComplete(c.FullState);
    if (s.CURRENTCD != 0 && s.CDNUM != 0 && fullDone) {
        setItem(this, "IB", false);
        setItem(this, "CIB", true, QStringLiteral("Continue Incremental Backup - Disk ") + s.numcd);
        setStatus(this, "NIB", QStringLiteral("Log: Incremental Backup Incomplete - ") + s.dateoflist, false);
        setIconPicture(2);
        c.MenuState = 2;
    } else if (s.CURRENTCD == 0 && s.CDNUM != 0 && fullDone) {
        setItem(this, "IB", true);
        setItem(this, "CIB", false, QStringLiteral("Continue Incremental Backup"));
        setStatus(this, "NIB", QStringLiteral("Log: Incremental Backup Complete - ") + s.dateoflist, true);
    } else if (s.CURRENTCD == 0 && s.CDNUM == 0 && fullDone) {
        setItem(this, "IB", true);
        setItem(this, "CIB", false, QStringLiteral("Continue Incremental Backup"));
        setStatus(this, "NIB", QStringLiteral("Log: No Incremental Backup Completed"), false);
    } else {
        setItem(this, "IB", false);
        setItem(this, "CIB", false, QStringLiteral("Continue Incremental Backup"));
        setStatus(this, "NIB", QStringLiteral("Log: No Incremental Backup Completed"), false);
    }
}

void Menu::showLargeState()
{
    RunContext& c = ctx();
    const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QStringLiteral("CDWRITELGE"));
    if (!r.ok) {
        // The copy keeps the values of the last good read.
        c.LargeState.readOk = false;
        setItem(this, "LFB", false);
        setItem(this, "CLFB", false, QStringLiteral("Continue Large File Backup"));
        logUnreadableRow(QStringLiteral("CDWRITELGE"), r.error);
        return;
    }
    c.LargeState = toState(r);
    const BackupStateRow& s = c.LargeState;
    if (s.CURRENTCD != 0) {
        setItem(this, "LFB", false);
        setItem(this, "CLFB", true, QStringLiteral("Continue Large File Backup - Disk ") + s.numcd);
        setIconPicture(2);
        c.MenuState = 3;
    } else {
        setItem(this, "LFB", true);
        setItem(this, "CLFB", false, QStringLiteral("Continue Large File Backup"));
    }
}

void Menu::showEncState()
{
    RunContext& c = ctx();
    const ACCDATA::StateRow r = ACCDATA::ReadStateRow(QStringLiteral("CDWRITEENC"));
    if (!r.ok) {
        c.EncState.readOk = false;
        setItem(this, "EAB", false);
        setItem(this, "CEFB", false, QStringLiteral("Continue Encrypted backup"));
        setStatus(this, "NEBC", QStringLiteral("Log: No Encrypted Backup Completed"), false);
        logUnreadableRow(QStringLiteral("CDWRITEENC"), r.error);
        return;
    }
    c.EncState = toState(r);
    const BackupStateRow& s = c.EncState;
    const bool hasSet = s.CDNUM != 0 && s.numcd != QLatin1String("0");
    if (hasSet && s.CURRENTCD == 0) {
        setItem(this, "EAB", true);
        setItem(this, "CEFB", false, QStringLiteral("Continue Encrypted backup"));
        setStatus(this, "NEBC", QStringLiteral("Log: Encrypted Backup Complete - ") + s.dateoflist, true);
    } else if (hasSet) {
        setItem(this, "EAB", false);
        setItem(this, "CEFB", true, QStringLiteral("Continue Encrypted backup - Disk ") + s.numcd);
        setStatus(this, "NEBC", QStringLiteral("Log: Encrypted Backup Incomplete - ") + s.dateoflist, false);
        setIconPicture(2);
        c.MenuState = 4;
    } else {
        setItem(this, "EAB", true);
        setItem(this, "CEFB", false, QStringLiteral("Continue Encrypted backup"));
        setStatus(this, "NEBC", QStringLiteral("Log: No Encrypted Backup Completed"), false);
    }
}

void Menu::lockByMenuState()
{
    static const char* const items[8] = {"FBA", "CFB", "IB", "CIB", "EAB", "CEFB", "LFB", "CLFB"};
    const char* only = nullptr;
    switch (ctx().MenuState) {
    case 1: only = "CFB"; break;
    case 2: only = "CIB"; break;
    case 3: only = "CLFB"; break;
    case 4: only = "CEFB"; break;
    default: return;
    }
    for (const char* name : items)
        setItem(this, name, qstrcmp(name, only) == 0);
}

void Menu::REFRES()
{
    RunContext& c = ctx();
    // 1. The display of no set at all.
    c.MenuState = 0;
    for (const char* name : {"FBA", "CFB", "IB", "CIB"})
        setItem(this, name, false);
    setStatus(this, "NIB", QStringLiteral("No Incremental Backup Allowed"), false);
    setStatus(this, "lfbd", QStringLiteral("No Full Backup Completed"), false);
    setStatus(this, "NEBC", QStringLiteral("No Encrypted Backup Completed"), false);
    setIconPicture(1);

    // 2. The run context's copies start from no set; the date stays.
    for (BackupStateRow* s : {&c.FullState, &c.IncState}) {
        s->CDNUM = 0;
        s->CURRENTCD = 0;
        s->numcd = QStringLiteral("0");
    }

    // 3.-6. The four kinds, each from its own row.
    showFullState();
    showIncState();
    showLargeState();
    showEncState();

    // 7.
    lockByMenuState();
    offerOnlyBuiltKinds(this);

    // 8. Drive presence.
    for (QString& root : c.ScanRoots)
        root.clear();
    for (QCheckBox* box : m_present)
        box->setChecked(false);
    ACCDATA::LoadSearchDrives();
    Command1_Click();
    c.SearchGaps.clear();
    // Drives to search that cannot be read (a damaged files.mde) leave
    // nothing to search: no quiet "Nothing to Backup".
    QString unread;
    if (ACCDATA::ReadSearchDrives(&unread).size() != 12) {
        c.LastMessage = QStringLiteral("Drive Error, the drives to search could not be read - ") + unread;
        ACCDATA::WriteLogEvent();
        c.SearchGaps << QStringLiteral("drives");
    }

    // 9. Every configured drive that is not there now.
    for (int n = 0; n < 12; ++n) {
        const QString text = m_slot[n]->text();
        if (text.isEmpty() || text == QLatin1String("NONE") || m_present[n]->isChecked())
            continue;
        c.LastMessage = QStringLiteral("Drive Error ") + text + QStringLiteral(" is not Available");
        ACCDATA::WriteLogEvent();
        c.SearchGaps << text;
    }
}

void Menu::Command1_Click()
{
    // The machine's drives, each entry starting with its letter in lower
    // case and a colon.
    const platform::DriveMap map = platform::DriveMap::current();
    m_drive1->clear();
    for (const platform::Drive& d : map.drives())
        m_drive1->addItem(lettercase::lowerEach(d.letter) + QStringLiteral(" [") + d.root + QLatin1Char(']'));

    RunContext& c = ctx();
    // Each drive by its own letter, not read back from the lower-cased
    // entry (a letter's lower case and its upper case again need not be
    // the letter).
    for (const platform::Drive& d : map.drives()) {
        const QString& name = d.letter;
        int first = -1; // the first slot of the drive's kind
        switch (static_cast<int>(map.typeOf(name))) {
        case 2: // removable
        case 6: // flash disk
            first = 4;
            break;
        case 3: // fixed hard disk
            first = 0;
            break;
        case 4: // remote network drive
            first = 8;
            break;
        default: // CD-ROM and unknown drives are never searched
            break;
        }
        if (first < 0)
            continue;
        for (int n = first; n < first + 4; ++n) {
            if (m_slot[n]->text() == name) {
                m_present[n]->setChecked(true);
                c.ScanRoots[n] = name;
            }
        }
    }
}
