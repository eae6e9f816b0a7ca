#pragma once

#include "engine/DiscVerdict.h"

#include <QCheckBox>
#include <QHash>
#include <QPixmap>
#include <QProgressBar>

class MCDBControl;
class QLabel;
class QListWidget;

// The monitoring panels of a burn, as the writer window and the writer
// configuration's test burn both show them: the bars, the task boxes and
// the fields they fill alike from the burning control.
namespace writer {

// A progress bar holding a floating-point maximum and value (sizes in
// blocks exceed what an int bar holds); it shows them scaled and accepts a
// maximum below its value.
class FloatBar : public QProgressBar {
    Q_OBJECT
public:
    explicit FloatBar(QWidget* parent = nullptr);
    void setMaxF(double m);
    void setValueF(double v);
    double maxF() const { return m_max; }
    double valueF() const { return m_value; }

private:
    void refresh();
    double m_max = 100;
    double m_value = 0;
};

// A task box: it shows a step's tick (or grey) and a click leaves it as it
// was.
class TaskBox : public QCheckBox {
    Q_OBJECT
public:
    TaskBox(const QString& text, QWidget* parent);

protected:
    void nextCheckState() override {}
};

// The disc panel from the control, by label number: 16 the media class
// (kept when the block count has none), 31 the volume label, 18 the
// sessions, 22 and 20 the total and free space, 25 and 27 writable and
// erasable ("True" / "False"). Answers the disc as the panel shows it.
engine::DiscState showDiscPanel(MCDBControl& mcdb, const QHash<int, QLabel*>& labels);
// The drive's buffer (its bar and Label5) and the program's cache (its bar
// and Label7) from the control.
void showBuffers(MCDBControl& mcdb, FloatBar* buffHW, FloatBar* bufferSW, const QHash<int, QLabel*>& labels);
// The monitoring of a new disc: every field of the disc, writing and verify
// panels and the error log emptied, the bars at no progress with a maximum
// of 100 (the buffer bars keep their values).
void clearProgress(const QHash<int, QLabel*>& labels, QListWidget* errorLog, FloatBar* disc, FloatBar* buffHW,
                   FloatBar* bufferSW, FloatBar* verify);
// The picture of a failure panel, size pixels square: a red disc with a
// white "!".
QPixmap failurePicture(int size);
// "Abort Copy": the operation aborted, the job cleared, the disc unlocked,
// ejected and loaded again.
void abortCopy(MCDBControl& mcdb);

} // namespace writer
