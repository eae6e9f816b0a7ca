/*
 * Routes the disc tools' requests to open something or pick a folder through one replaceable
 * object: desktop() hands out the pointer last set, or a built-in real one while that is null.
 */
#include "disctools/Desktop.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace disctools {

namespace {
Desktop*& current()
{
    static Desktop* d = nullptr;
    return d;
}
} // namespace

bool RealDesktop::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QString RealDesktop::pickFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

bool RecordingDesktop::openUrl(const QUrl& url)
{
    opened << url;
    return openResult;
}

QString RecordingDesktop::pickFolder(QWidget*, const QString& title, const QString&)
{
    pickerTitles << title;
    if (folders.empty())
        return QString();
    const QString f = folders.front();
    folders.pop_front();
    return f;
}

Desktop& desktop()
{
    static RealDesktop real;
    // Looked up on each call, so a reference kept from before setDesktop still names the earlier
    // object.
    return current() ? *current() : real;
}

void setDesktop(Desktop* d)
{
    current() = d;
}

} // namespace disctools
