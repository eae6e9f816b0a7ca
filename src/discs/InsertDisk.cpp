#include "discs/InsertDisk.h"

#include "shell/RunContext.h"

InsertDisk::InsertDisk()
    : DiscDialog(QStringLiteral("InsertDisk"))
{
    makeTimer(6, [this] { Timer6_Timer(); });
    // Timer3: the mode chooser's request to be closed.
    m_requestTimers[3] = addRequest(QStringLiteral("CloseModeChooser"), [] { forms::unload(QStringLiteral("Tbackup")); });
}

void InsertDisk::onLoad()
{
    familyLoad();
}

const QVector<InsertDisk::HandOn>& InsertDisk::handOnTable()
{
    static const QVector<HandOn> table = {
        {1, QString(), QStringLiteral("CONFIG.StartTestBurn"), 1000, false, 0},
        {2, QStringLiteral("Filelisting"), QStringLiteral("Filelisting.TakeOverFromInsertDisk"), 1000, true, 0},
        {3, QStringLiteral("FilelistingAuto"), QStringLiteral("FilelistingAuto.CloseInsertDisk"), 1000, true, 0},
        {4, QStringLiteral("FilelistingAuto"), QStringLiteral("FilelistingAuto.CloseInsertDisk"), 1000, true, 1},
        {7, QStringLiteral("Incremental"), QStringLiteral("Incremental.TakeOverFromInsertDisk"), 1000, true, 0},
        {8, QStringLiteral("IncrementalAuto"), QStringLiteral("IncrementalAuto.CloseInsertDisk"), 100, true, 0},
        {9, QStringLiteral("IncrementalAuto"), QStringLiteral("IncrementalAuto.CloseInsertDisk"), 100, true, 1},
        {12, QStringLiteral("LargeFile"), QStringLiteral("LargeFile.TakeOverFromInsertDisk"), 100, true, 0},
        {20, QStringLiteral("FilelistingMANEncrypt"), QStringLiteral("FilelistingMANEncrypt.CloseInsertDisk"), 100, true, 0},
        {21, QStringLiteral("FilelistingAutoEncrypt"), QStringLiteral("FilelistingAutoEncrypt.CloseInsertDisk"), 100, true, 0},
        {22, QStringLiteral("FilelistingAutoEncrypt"), QStringLiteral("FilelistingAutoEncrypt.CloseInsertDisk"), 100, true, 2},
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
