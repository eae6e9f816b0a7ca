/*
 * Puts every message box through MsgBox(), which offers it first to the unwatched handler and then
 * to the current MessageBoxes object. That object is the Qt one unless setMessageBoxes() installed
 * another, such as the recorder. The handler, the title and the installed object are process-wide,
 * and a change applies from the next box on.
 */
#include "guibase/MessageBox.h"

#include <QPushButton>
#include <QMessageBox>

namespace platform {

namespace {
MessageBoxes* g_boxes = nullptr;
// A function-local static is built on first use, so the title can be set even during static
// initialization.
QString& defaultTitle()
{
    static QString t = QStringLiteral("Corvane");
    return t;
}
} // namespace

int QtMessageBoxes::show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                         const QString& title)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::None: break;
    }
    switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    case MsgButtons::AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    case MsgButtons::YesNoFolder: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    // The added button has no standard code, so exec()'s result cannot name it; it is recognised
    // by comparing clickedButton() before the switch.
    QAbstractButton* folder = nullptr;
    if (buttons == MsgButtons::YesNoFolder)
        folder = box.addButton(QStringLiteral("Choose Folder..."), QMessageBox::ActionRole);
    box.setWindowModality(Qt::ApplicationModal);
    // Changing a window flag hides a visible window, so this is done before exec().
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int clicked = box.exec();
    if (folder && box.clickedButton() == folder)
        return MsgFolder;
    switch (clicked) {
    case QMessageBox::Ok: return MsgOk;
    case QMessageBox::Abort: return MsgAbort;
    case QMessageBox::Ignore: return MsgIgnore;
    case QMessageBox::Cancel: return MsgCancel;
    case QMessageBox::Yes: return MsgYes;
    case QMessageBox::No: return MsgNo;
    case QMessageBox::Retry: return MsgRetry;
    // A result that is no listed button still becomes a MsgResult: OK where that is the only
    // choice, otherwise Cancel.
    default: return buttons == MsgButtons::Ok ? MsgOk : MsgCancel;
    }
}

// Queued answers are returned as they are, without a check against the buttons. With answers
// holding only MsgNo, two YesNo boxes give MsgNo and then MsgYes.
int RecordingMessageBoxes::show(QWidget*, const QString& text, MsgIcon icon, MsgButtons buttons,
                                const QString& title)
{
    shown.push_back({text, icon, buttons, title});
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
    case MsgButtons::YesNoFolder: return MsgYes;
    case MsgButtons::RetryCancel: return MsgRetry;
    case MsgButtons::AbortRetryIgnore: return MsgAbort;
    default: return MsgOk;
    }
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList out;
    for (const Shown& s : shown)
        out << s.text;
    return out;
}

MessageBoxes& messageBoxes()
{
    static QtMessageBoxes qtBoxes;
    // The installed object is not owned, so it must outlive its use or be reset with nullptr
    // first.
    return g_boxes ? *g_boxes : qtBoxes;
}

void setMessageBoxes(MessageBoxes* boxes)
{
    g_boxes = boxes;
}

void setMessageBoxTitle(const QString& title)
{
    defaultTitle() = title;
}

namespace {
UnwatchedBoxHandler& unwatched()
{
    static UnwatchedBoxHandler h;
    return h;
}
} // namespace

void setUnwatchedBoxHandler(UnwatchedBoxHandler handler)
{
    unwatched() = std::move(handler);
}

int MsgBox(const QString& text, MsgIcon icon, MsgButtons buttons, const QString& title, QWidget* parent)
{
    // The handler is tested before the call because calling an empty std::function throws.
    if (unwatched() && unwatched()(text)) {
        switch (buttons) {
        case MsgButtons::Ok: return MsgOk;
        case MsgButtons::YesNo: return MsgNo;
        // This also covers AbortRetryIgnore and YesNoFolder, whose callers get MsgCancel although
        // the box has no such button.
        default: return MsgCancel;
        }
    }
    // The title is settled here, so a MessageBoxes object receives the caption actually used, and
    // the recorder stores it.
    return messageBoxes().show(parent, text, icon, buttons, title.isEmpty() ? defaultTitle() : title);
}

} // namespace platform
