#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>

class QWidget;

// What the disc tools ask of the desktop: open a file with the program the
// desktop gives its type, and let the user pick a folder. Tests put a
// recorder in its place.
namespace disctools {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens a file or address with the desktop's program for it; false when
    // the desktop could not.
    virtual bool openUrl(const QUrl& url) = 0;
    // The folder the user picked, starting at `start`; empty when cancelled.
    virtual QString pickFolder(QWidget* parent, const QString& title, const QString& start) = 0;
};

// QDesktopServices and the toolkit's folder dialog.
class RealDesktop : public Desktop {
public:
    bool openUrl(const QUrl& url) override;
    QString pickFolder(QWidget* parent, const QString& title, const QString& start) override;
};

// Records what was opened and the pickers shown; answers openUrl with
// openResult and each picker with the next of `folders` (then cancelled).
class RecordingDesktop : public Desktop {
public:
    bool openUrl(const QUrl& url) override;
    QString pickFolder(QWidget* parent, const QString& title, const QString& start) override;

    QList<QUrl> opened;
    QStringList pickerTitles;
    std::deque<QString> folders;
    bool openResult = true;
};

Desktop& desktop();
// Replaces the desktop object (not owned); nullptr restores the real one.
void setDesktop(Desktop* d);

} // namespace disctools
