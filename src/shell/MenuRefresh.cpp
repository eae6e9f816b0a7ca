// The backup-state display of the main window's menu and the drive check.
#include "base/BackupKind.h"
#include "base/LetterCase.h"
#include "engine/BackupSet.h"
#include "platform/Drives.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/Menu.h"
#include "shell/RunContext.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <iterator>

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

// A row as the menu holds it: the counts as the row holds them.
BackupStateRow toState(const engine::SetRow& r)
{
    BackupStateRow s;
    s.CDNUM = r.discs;
    s.CURRENTCD = r.current;
    s.dateoflist = r.date;
    s.numcd = r.numcd;
    s.datecd = r.datecd;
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

// The engine's row of a copy the menu holds.
engine::SetRow rowOf(const BackupStateRow& s)
{
    engine::SetRow r;
    r.read = true;
    r.discs = s.CDNUM;
    r.current = s.CURRENTCD;
    r.date = s.dateoflist;
    r.numcd = s.numcd;
    r.datecd = s.datecd;
    return r;
}

// How the menu shows a kind's set: its start item and its continue item
// with their captions, its status line (none for the large-file kind), the
// menu state a set to continue locks the menu in, and the run context's
// copy of its row.
struct KindDisplay {
    kinds::Family family;
    const char* startItem;
    const char* continueItem;
    const char* continueCaption;         // idle
    const char* continueCompleteCaption; // idle once a set is complete
    const char* continueDiskCaption;     // followed by the row's "numcd"
    const char* statusItem;              // nullptr: none
    const char* statusNone;
    const char* statusComplete;          // followed by the row's date
    const char* statusIncomplete;        // followed by the row's date
    int menuState;
    BackupStateRow RunContext::*copy;
};

const KindDisplay kDisplays[] = {
    {kinds::Family::Full, "FBA", "CFB", "Continue Full backup", "Continue Fullbackup", "Continue Full Backup - Disk ",
     "lfbd", "Log: No Full Backup Completed", "Log: Full Backup Complete - ", "Log: Full Backup Incomplete - ", 1,
     &RunContext::FullState},
    {kinds::Family::Incremental, "IB", "CIB", "Continue Incremental Backup", "Continue Incremental Backup",
     "Continue Incremental Backup - Disk ", "NIB", "Log: No Incremental Backup Completed",
     "Log: Incremental Backup Complete - ", "Log: Incremental Backup Incomplete - ", 2, &RunContext::IncState},
    {kinds::Family::LargeFile, "LFB", "CLFB", "Continue Large File Backup", "Continue Large File Backup",
     "Continue Large File Backup - Disk ", nullptr, nullptr, nullptr, nullptr, 3, &RunContext::LargeState},
    {kinds::Family::Encrypted, "EAB", "CEFB", "Continue Encrypted backup", "Continue Encrypted backup",
     "Continue Encrypted backup - Disk ", "NEBC", "Log: No Encrypted Backup Completed",
     "Log: Encrypted Backup Complete - ", "Log: Encrypted Backup Incomplete - ", 4, &RunContext::EncState},
};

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

bool Menu::showState(kinds::Family family)
{
    RunContext& c = ctx();
    const KindDisplay* d = std::find_if(std::begin(kDisplays), std::end(kDisplays),
                                        [family](const KindDisplay& k) { return k.family == family; });
    const engine::BackupSet set(family);
    QString error;
    const engine::SetRow row = set.readRow(ACCDATA::setStore(), &error);
    // An incremental set counts its changes from a complete full set.
    const bool fullComplete = engine::BackupSet(kinds::Family::Full).standing(rowOf(c.FullState), false)
        == engine::Standing::Complete;
    // The verdict on the row as the menu holds it.
    BackupStateRow& copy = c.*(d->copy);
    if (row.read)
        copy = toState(row);
    else
        copy.readOk = false; // the copy keeps the values it had
    const engine::Standing standing = row.read ? set.standing(rowOf(copy), fullComplete) : engine::Standing::Unreadable;
    const QString continueCaption = QLatin1String(
        standing == engine::Standing::Complete ? d->continueCompleteCaption : d->continueCaption);
    setItem(this, d->startItem, engine::BackupSet::mayStartNew(standing));
    if (engine::BackupSet::mayContinue(standing))
        setItem(this, d->continueItem, true, QLatin1String(d->continueDiskCaption) + copy.numcd);
    else
        setItem(this, d->continueItem, false, continueCaption);
    if (d->statusItem) {
        switch (standing) {
        case engine::Standing::Complete:
            setStatus(this, d->statusItem, QLatin1String(d->statusComplete) + copy.dateoflist, true);
            break;
        case engine::Standing::Incomplete:
            setStatus(this, d->statusItem, QLatin1String(d->statusIncomplete) + copy.dateoflist, false);
            break;
        case engine::Standing::Unreadable:
        case engine::Standing::NoSet:
        case engine::Standing::Barred:
            setStatus(this, d->statusItem, QLatin1String(d->statusNone), false);
            break;
        }
    }
    if (engine::BackupSet::mayContinue(standing)) {
        setIconPicture(2);
        c.MenuState = d->menuState;
    }
    if (standing == engine::Standing::Unreadable)
        logUnreadableRow(set.stateTable(), error);
    return row.read;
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
    bool whole = true;
    for (kinds::Family family :
         {kinds::Family::Full, kinds::Family::Incremental, kinds::Family::LargeFile, kinds::Family::Encrypted})
        whole = showState(family) && whole;

    // 7.
    lockByMenuState();
    offerOnlyBuiltKinds(this);

    // 8. Drive presence.
    Command1_Click();
    c.SearchGaps.clear();
    // Drives to search that cannot be read (a damaged files.mde) leave
    // nothing to search: no quiet "Nothing to Backup".
    if (!m_searchDrives.readable()) {
        c.LastMessage = QStringLiteral("Drive Error, the drives to search could not be read - ") + m_searchUnread;
        ACCDATA::WriteLogEvent();
        c.SearchGaps << QStringLiteral("drives");
        whole = false;
    }
    m_refreshedWhole = whole;

    // 9. Every configured drive that is not there now.
    for (const QString& letter : m_searchDrives.missing()) {
        c.LastMessage = QStringLiteral("Drive Error ") + letter + QStringLiteral(" is not Available");
        ACCDATA::WriteLogEvent();
        c.SearchGaps << letter;
    }
}

void Menu::Command1_Click()
{
    // The drives to search as the row stores them, against the machine's
    // drives now: the run searches those that are there.
    const platform::DriveMap map = platform::DriveMap::current();
    m_searchUnread.clear();
    m_searchDrives = engine::SearchDrives::ofRow(ACCDATA::ReadSearchDrives(&m_searchUnread), map);
    ctx().ScanRoots = m_searchDrives.roots();

    // The hidden panel shows them: the machine's drives, each entry starting
    // with its letter in lower case and a colon, and each slot's field,
    // ticked when its drive is there.
    m_drive1->clear();
    for (const platform::Drive& d : map.drives())
        m_drive1->addItem(lettercase::lowerEach(d.letter) + QStringLiteral(" [") + d.root + QLatin1Char(']'));
    for (int n = 0; n < engine::SearchDrives::kSlots; ++n) {
        const engine::SearchDrives::Slot& slot = m_searchDrives.slot(n);
        m_slot[n]->setText(slot.letter);
        m_present[n]->setChecked(slot.searched && slot.present);
    }
}
