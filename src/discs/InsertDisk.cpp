#include "discs/InsertDisk.h"

#include "base/BackupKind.h"
#include "shell/RunContext.h"
#include "shell/ShellHelpers.h"

InsertDisk::InsertDisk()
    : DiscDialog(QStringLiteral("InsertDisk"))
{
    makeTimer(6, [this] { Timer6_Timer(); });
    // Timer3: the mode chooser's request to be closed.
    m_requestTimers[3] = addRequest(QStringLiteral("CloseModeChooser"), [] { forms::unload(QStringLiteral("Tbackup")); });
}

void InsertDisk::onLoad()
{
    // The dialog detects and may erase the disc: a backup run holds the
    // drive from here on (the test burn's dialog is the test's, which the
    // writer configuration holds before it loads the dialog). While another
    // Corvane run has it, the run does not begin: the box says so and the
    // program is idle again, as after Cancel, with the other run's marker
    // left alone.
    if (ctx().BackupMode != 1 && !busymarker::holdOrRefuse(busymarker::Use::Run)) {
        ctx().BusyFlag = 0;
        forms::unload(QStringLiteral("Tbackup"));
        shellmenu::refresh();
        forms::unload(formName());
        return;
    }
    familyLoad();
}

const QVector<InsertDisk::HandOn>& InsertDisk::handOnTable()
{
    // The listing window of each code comes from the kind table; the
    // request, its delay and the lock are this dialog's own.
    const auto to = [](int code, const char* request, int delayMs, int lock) {
        const QString window = kinds::code(code)->listingForm;
        return HandOn{code, window, window + QLatin1Char('.') + QLatin1String(request), delayMs, true, lock};
    };
    static const QVector<HandOn> table = {
        {1, QString(), QStringLiteral("CONFIG.StartTestBurn"), 1000, false, 0},
        to(2, "TakeOverFromInsertDisk", 1000, 0),
        to(3, "CloseInsertDisk", 1000, 0),
        to(4, "CloseInsertDisk", 1000, 1),
        to(7, "TakeOverFromInsertDisk", 1000, 0),
        to(8, "CloseInsertDisk", 100, 0),
        to(9, "CloseInsertDisk", 100, 1),
        to(12, "TakeOverFromInsertDisk", 100, 0),
        to(20, "CloseInsertDisk", 100, 0),
        to(21, "CloseInsertDisk", 100, 0),
        to(22, "CloseInsertDisk", 100, 2),
    };
    return table;
}

void InsertDisk::handOn()
{
    const int code = ctx().BackupMode;
    for (const HandOn& h : handOnTable()) {
        if (h.code != code)
            continue;
        if (h.hides)
            hide();
        if (code == 1) {
            // The writer test: the configuration window waits hidden; its
            // test-burn frame shows before the burn starts. The dialog stays
            // on screen until that request unloads it.
            if (Form* config = forms::get(QStringLiteral("CONFIG"))) {
                if (auto* frame = config->findChild<QWidget*>(QStringLiteral("Frame5")))
                    frame->setVisible(true);
            }
            requests::arm(h.request, h.delayMs);
            return;
        }
        if (h.lock == 1)
            discs::lockWorkstation();
        Form* next = forms::load(h.window);
        if (next && code == 2)
            next->show();
        if (h.lock == 2)
            discs::lockWorkstation();
        requests::arm(h.request, h.delayMs);
        return;
    }
}
