#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>
#include <functional>

class QWidget;

namespace platform {

enum class MsgIcon { None, Critical, Question, Exclamation, Information };
// YesNoFolder: Yes, No and a third button that asks for a folder instead
// (a disc tool's insert-disc question: "or the files are in this folder").
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore, YesNoFolder };
// Answers, numbered as the classic message-box results.
enum MsgResult { MsgOk = 1, MsgCancel = 2, MsgAbort = 3, MsgRetry = 4, MsgIgnore = 5, MsgYes = 6, MsgNo = 7,
                 MsgFolder = 8 };

// Every modal message box of the programs goes through one object, so tests
// can record what would have been shown and give the answer.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual int show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                     const QString& title) = 0;
};

// Shows real, application-modal Qt message boxes.
class QtMessageBoxes : public MessageBoxes {
public:
    int show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
             const QString& title) override;
};

// Records every box and answers from a queue (then with the default answer:
// the first button).
class RecordingMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        QString text;
        MsgIcon icon;
        MsgButtons buttons;
        QString title;
    };
    int show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
             const QString& title) override;

    QVector<Shown> shown;
    std::deque<int> answers;
    QStringList texts() const;
    void clear() { shown.clear(); answers.clear(); }
};

MessageBoxes& messageBoxes();
// Replaces the message-box object (not owned); nullptr restores the Qt one.
void setMessageBoxes(MessageBoxes* boxes);

// The program's message box; the default title is the program's caption.
int MsgBox(const QString& text, MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok,
           const QString& title = QString(), QWidget* parent = nullptr);

// While nobody is there to answer (a scheduled run), MsgBox first offers the
// box to this handler; when it takes the box (returns true, having logged
// it), nothing is shown and the box counts as dismissed: OK, or Cancel / No
// where it asks. An empty handler shows every box.
using UnwatchedBoxHandler = std::function<bool(const QString& text)>;
void setUnwatchedBoxHandler(UnwatchedBoxHandler handler);

// Sets the caption MsgBox uses when none is given ("Corvane", "CvViewer", ...).
void setMessageBoxTitle(const QString& title);

} // namespace platform
