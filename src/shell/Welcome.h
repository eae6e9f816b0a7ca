#pragma once

#include "shell/Form.h"

class QLabel;

// The start-up window: its load reads the command line and the settings and
// takes the road of the switch: autostart registration, a scheduled backup,
// the restart after a scheduled run, or the interactive start with the
// splash picture.
class Welcome : public Form {
    Q_OBJECT
public:
    Welcome();

    // The command line the next load examines (the program's arguments
    // joined by blanks).
    static void setCommandLine(const QString& line);
    static QString commandLine();

    void onLoad() override;

    void AfterSplash();
    void LOGINLOAD();

    // A start that ends before the licence was accepted leaves the program
    // folder and the data folder as it found them: the databases and the
    // logs folder it made go again.
    static void takeBackWhatTheStartMade();

private:
    void scheduledStart();
    // The instance lock of a start that is not scheduled: taken, or the
    // program ends (restart: "/nosplash", which first waits for the
    // program that started it to end).
    bool takeInstanceLock(bool restart);
    // The busy check of a backup switch: takes the marker, or logs why not
    // and ends the program.
    bool takeBusyMarker();
    void splashStep();
    // The interactive start's look at its databases: its settings read, the
    // backup sets' database and the event log answering. False when the
    // start ends (a box said why).
    bool interactiveDatabasesAnswer();
    // Settles the lists of a new set a killed run left beside its kind's
    // last set, then stores what verified discs of the last run kept; false
    // when either could not be done (the database refused), and the start
    // ends (interactive: a box says why; scheduled: a row).
    bool storeKeptCounts(bool interactive);

    QLabel* m_image = nullptr;
    DeferredRequest* m_timer1 = nullptr;
    bool m_afterSplashDone = false;
};
