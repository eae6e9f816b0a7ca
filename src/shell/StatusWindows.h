#pragma once

#include "shell/Form.h"

#include <QPixmap>
#include <QVector>

class QLabel;
class QProgressBar;
class QTextEdit;
class QPushButton;
class QTimer;

// The pictures of the small windows, drawn by the program itself.
namespace statuspics {
// A picture of w x h pixels with a title and a line below it; frame > 0
// adds the marks of an animation step (1..count).
QPixmap picture(int w, int h, const QString& title, const QString& line, int frame = 0, int count = 0,
                const QColor& accent = QColor(0x2a, 0x6f, 0xb5));
} // namespace statuspics

// The eight small status windows. Callers load them, fill their progress
// bars and texts through findChild by the controls' names (PB1, Label1,
// Text1, ...) and unload them again.
class StatusWindow : public Form {
    Q_OBJECT
public:
    // frames: the animation's frames by step (frame numbers 2..8 of
    // Image2..Image8); empty for a window without animation.
    StatusWindow(const QString& name, const QString& title, const QString& line, int imageWTwips,
                 int imageHTwips, int frameCount, QVector<int> cycle, bool progressBar);

    void onLoad() override;
    void onUnload() override;
    bool queryUnload() override { return false; } // no close box

    int pictureStep() const { return m_pictureStep; }
    // The frame Image1 shows now (1 its own picture, 2..8 a frame).
    int shownFrame() const { return m_shownFrame; }
    // The picture cycle (the Timer event of Timer1).
    void Timer1_Timer();

protected:
    QLabel* m_image1 = nullptr;
    QVector<QLabel*> m_frames; // Image2.. (index 0 = Image2)
    QProgressBar* m_pb1 = nullptr;
    QTimer* m_timer1 = nullptr;
    QVector<int> m_cycle;
    int m_pictureStep = 1;
    int m_shownFrame = 1;

    void showFrame(int frame);
};

// Stores the writer settings after a good test burn and closes itself and
// the writer configuration 5 seconds later.
class SuccessWindow : public Form {
    Q_OBJECT
public:
    SuccessWindow();
    void onLoad() override;
    void onUnload() override;
    bool queryUnload() override { return false; }
};

// The failure report of a run: the kind of run, the message and OK.
class FaultyWindow : public Form {
    Q_OBJECT
public:
    FaultyWindow();
    bool queryUnload() override { return false; }
};

namespace statuswindows {
// Makes the eight windows known by their names.
void registerAll();
// Loads the failure report Faulty and shows it with the kind of run and
// the message.
void showFault(const QString& kind, const QString& message);
// Loads Success for the writer a test burn found good (its index in the
// writer configuration's list and its address): Success stores it as the
// writer, with the run's speed.
void showSuccess(int writerIndex, const QString& writerAddress);
} // namespace statuswindows
