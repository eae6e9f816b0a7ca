#pragma once

#include "discs/DiscDialog.h"

// The first disc of every interactive run and the disc of the writer test:
// after a usable disc it hands the run to the window that serves the run's
// operation code.
class InsertDisk : public DiscDialog {
    Q_OBJECT
public:
    InsertDisk();
    void onLoad() override;

    // Who receives the hand-on of a code, with the request and its delay.
    struct HandOn {
        int code;
        QString window;  // the window loaded before the request ("" for none)
        QString request; // "<Form>.<Request>"
        int delayMs;
        bool hides;
        // 0 no lock, 1 before the window is loaded, 2 after it is loaded
        int lock;
    };
    static const QVector<HandOn>& handOnTable();

protected:
    void handOn() override;
};
