#pragma once

#include "discs/DiscDialog.h"

// The first disc of a scheduled run: nobody is expected at the machine. It
// detects the disc by itself three seconds after it opens, erases a
// rewritable disc by the family's rules and hands a new set to the
// unattended listing window of its kind and a continued set straight to the
// writer. Every failure is logged and ends the run.
class InsertDiskAUTO : public DiscDialog {
    Q_OBJECT
public:
    InsertDiskAUTO();
    void onLoad() override;

    void Command1_Click() override;
    void Command2_Click() override;
    void mcdb_OnEraseDone(int deviceId, bool failed) override;

    // Who receives a usable disc of a scheduled run: a new set goes to the
    // unattended listing window of the kind table, a continued one straight
    // to the writer; with the request's delay and whether the session is
    // locked first.
    struct Receiver {
        int code;
        QString window;
        QString request; // "<Form>.<Request>"
        int delayMs;
        bool lock;
    };
    static const QVector<Receiver>& receiverTable();

protected:
    void handOn() override;
    // Logs the failure and ends the run 2 seconds later.
    void refuseDisc(const QString& message) override;
};
