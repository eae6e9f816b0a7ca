#pragma once

#include "burner/VirtualDrives.h"
#include "base/BackupKind.h"
#include "support/Fixture.h"

#include <cstdint>
#include <functional>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class Form;
class QAction;

// A whole program on a fresh installation: the real windows, the real
// databases, a virtual CD writer configured and the licence accepted as a
// first start leaves them (unless `firstStart` is set before SetUp), and a
// home folder (drive C:) prepared as a user's: a few hundred files over several extensions in nested folders,
// awkward names, empty files, three large files of which no two fit one CD,
// and one file larger than a CD.
class EndToEnd : public CorvaneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // One file of the prepared home folder.
    struct HomeFile {
        QString rel;        // path under the home folder, '/' separated
        qint64 size = 0;
        bool selected = false; // a full backup takes it: extension selected, not empty
        bool oversized = false;
    };

    // Fills the home folder; the list of its files is kept in home.
    void prepareHome();
    // The prepared file, nullptr when home has none of that path.
    HomeFile* homeFile(const QString& rel);
    // Deletes a file of the home folder (and its entry in home).
    void removeFromHome(const QString& rel);

    // A burn's own log is named by the second its write ended. The discs a
    // user writes are minutes apart; the virtual drive writes a small disc
    // within a second. Waits until the program's clock is past the second of
    // that log, so the next burn keeps a log of its own (startProgram and
    // continueWithNextDisc do).
    void waitPastTheBurnSecond(const QString& burnLog);

    // A new program start, as the operating system would make it: every
    // window of the previous program gone, the run context as at start,
    // the databases closed, then the start-up window with that command line.
    void startProgram(const QString& commandLine);
    // The program that ended stays ended: its windows and values are gone
    // (what a crash or a closed session leaves: the files on the hard disc).
    void endProgram();

    // Waits for the interactive start to reach the idle menu.
    bool waitForIdleMenu(int timeoutMs = 20000);

    // The menu item by name, nullptr when the menu is not loaded.
    QAction* menuItem(const char* name);
    // Chooses an enabled item of the loaded menu.
    void chooseMenuItem(const char* name);
    // An interactive start that reaches the idle menu, then the item.
    void startAndChoose(const char* name);
    // The writer test from the idle menu: Configuration, "Configure Device
    // Writer", "Test Device & Save as Default", Continue in the insert-disc
    // dialog (a blank goes into an empty tray); returns when the test is
    // over and the configuration window gone.
    void writerTestFromMenu();
    // From the idle menu through the large-file item: Continue puts a blank
    // in, the large-file window detects it and lists ("List Backup Files
    // >>"); returns when the list is up.
    void largeFileListing();
    bool waitLoaded(const QString& form, int timeoutMs = 30000);
    bool waitUnloaded(const QString& form, int timeoutMs = 30000);

    // How a manual run of one kind starts: its menu item, the listing window
    // and the operation code and title the mode chooser gives.
    struct ManualStart {
        const char* item = "FBA";
        QString itemText = QStringLiteral("Full Backup");
        QString listing = QStringLiteral("Filelisting");
        int mode = 2;
        QString kindText = QStringLiteral("FullBackup Manual");
    };
    // The steps of an interactive backup up to the first burnt disc: the
    // menu item, Manual, Continue in the first-disc dialog, "List Backup
    // Files >>", "Backup Files >>"; returns when the next-disc dialog is up.
    void manualRunToFirstNextDiscDialog();
    void manualRunToFirstNextDiscDialog(const ManualStart& start);
    // The same steps for a set of one disc; returns when the run is over.
    void manualRunOfOneDisc(const ManualStart& start);
    // Continue in the next-disc dialog: a fresh blank goes in; returns when
    // the disc is written and either the next dialog is up again or the run
    // is over (per `last`).
    void continueWithNextDisc(bool last);

    // A new start after the program ended in the middle of a set: the menu
    // offers the continue item `item` as `caption` and not the new-set item
    // `newSetItem`; the mode chooser offers no Manual way for a continued set
    // and "Automatic" runs operation code `mode`; returns when the next-disc
    // dialog asks for disc `disc` of `discs`.
    void continueFromMenu(const char* item, const char* newSetItem, const QString& caption, int mode, int disc,
                          int discs);


    // Checks every written disc of the set against the home folder and the
    // lists (the discs are read back with xorriso): every selected file under
    // its folder with the same bytes on the disc the full list names, nothing
    // else, the lists and the disc information file on every disc. `kinds`
    // gives the run title each disc number must carry. The full set checks
    // `home`; another set gives its layout and the files it must hold
    // (selected) or leave out.
    void expectDiscSet(const QStringList& images, int discs, const QMap<int, QString>& kinds);

    // How a kind's files lie on its discs: its lists (from the kind table),
    // the ending of each file's copy on the disc, and whether a copy holds
    // the file at home (why not, when it does not).
    struct DiscLayout {
        kinds::Family family = kinds::Family::Full;
        QString copyEnding;
        std::function<bool(const QString& discDir, const QString& copy, const QString& original, QString* why)> holds;
    };
    // expectDiscSet for any kind of backup.
    void expectDiscSet(const QStringList& images, int discs, const QMap<int, QString>& titles, const DiscLayout& layout);
    // ... against the given files of the home folder (all of them above).
    void expectDiscSet(const QStringList& images, int discs, const QMap<int, QString>& titles, const DiscLayout& layout,
                       const QVector<HomeFile>& files);
    static DiscLayout incrementalLayout();

    // Every disc of the set was burnt and verified: one event-log row per
    // disc, in writing order (disc N first), each with its per-burn log that
    // names the file set aside as oversized (the one file not written).
    // `earlier` burn rows of sets written before come first.
    void expectBurnRows(int discs, const QStringList& kinds, int earlier = 0);

    // Diagnostics for a failed wait.
    std::string where();

    // The images ejected since the set-up emptied the tray, oldest first.
    QStringList ejected() const;
    bool trayHoldsDisc() const;

    QVector<HomeFile> home;
    // The virtual drive's name (set before SetUp to change it).
    QString drive = QStringLiteral("E2E Virtual CD Writer");
    // The medium the virtual drive takes (set before SetUp).
    burner::MediumKind kind = burner::MediumKind::CdRw;
    // Leave the installation as shipped: no licence accepted, no writer.
    bool firstStart = false;

    // The steps up to "Backup Files >>".
    void manualRunToBurn(const ManualStart& start);
    // The same up to the listing window's list: the menu item, Manual,
    // Continue in the first-disc dialog, "List Backup Files >>"; returns
    // when "Backup Files >>" is offered.
    void manualRunToListing(const ManualStart& start);
    void manualRunToListing(); // of a full backup

private:
    int m_blanksEjected = 0;
};
