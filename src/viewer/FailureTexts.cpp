/*
 * Builds the texts of the viewer's failure boxes from plain values, with no window and no file
 * access. The session texts run their folder through the same two helpers, so a path reads alike
 * in each, and two of them end with the same advice on where to start the viewer.
 */
#include "viewer/FailureTexts.h"

#include <QDir>

namespace viewer::texts {

namespace {
QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
// Accepts a folder with or without its last '/': "D:/S1" and "D:/S1/" both give "D:/S1/", so a
// file name can be appended directly.
QString folderOf(const QString& sessionFolder)
{
    return sessionFolder.endsWith(QLatin1Char('/')) ? sessionFolder : sessionFolder + QLatin1Char('/');
}
} // namespace

QString startFromDisc()
{
    return QStringLiteral("Start Cvviewer.exe from the backup Disk, or from a copy of the whole Disk.");
}

QString noDiscInformation(const QString& sessionFolder, bool atStart)
{
    QString text = QStringLiteral("Disk Information file not found\n\n")
                   + shownPath(folderOf(sessionFolder) + QStringLiteral("DISK.NFO")) + QStringLiteral(" is not there");
    if (atStart)
        return text + QStringLiteral(": this folder is no session of a backup Disk. ") + startFromDisc();
    return text + QLatin1Char('.');
}

QString noLogs(const QString& sessionFolder)
{
    return QStringLiteral("No Logs found on Disk ??\n\n") + shownPath(folderOf(sessionFolder))
           + QStringLiteral(" holds no file list of a backup Disk (such as Fullbackuplist1.csv). ") + startFromDisc();
}

QString noSetList(const QString& sessionFolder)
{
    return QStringLiteral("No Disk Lists found, error 811721!\n\n") + shownPath(folderOf(sessionFolder))
           + QStringLiteral(" holds no complete list of the set (Fulllist.csv, IncFulllist.csv or EFulllist.csv).");
}

// An empty list gives an empty text. The caller's order is kept, and the blocks are parted by
// blank lines.
QString openFailures(const std::vector<OpenFailure>& failures, bool enciphered)
{
    QStringList parts;
    bool noProgram = false;
    // Runs over all failures, not just the shown ones: a file past the limit can still be the one
    // that calls for the copying advice.
    for (size_t i = 0; i < failures.size(); ++i) {
        const OpenFailure& f = failures[i];
        noProgram = noProgram || f.noProgram;
        if (i < size_t(kShownOpenFailures))
            parts << QStringLiteral("Failed to open file : ") + f.file + QLatin1Char('\n') + f.why
                         + (f.why.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    }
    if (failures.size() > size_t(kShownOpenFailures)) {
        // With 12 failures, 10 are listed and this is 2 ("2 more files"); with 11 it is 1 ("1 more
        // file").
        const qsizetype more = qsizetype(failures.size()) - kShownOpenFailures;
        parts << QStringLiteral("... and %1 more %2 did not open.")
                     .arg(more)
                     .arg(more == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    }
    if (noProgram)
        parts << (failures.size() == 1 ? QStringLiteral("Copy the file with \"%1\" and open the copy with a program of "
                                                        "your choice.")
                                       : QStringLiteral("Copy the files with \"%1\" and open the copies with a program "
                                                        "of your choice."))
                     .arg(enciphered ? QStringLiteral("Decrypt & Copy") : QStringLiteral("Copy Files"));
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace viewer::texts
