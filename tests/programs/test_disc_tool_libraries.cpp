// CvViewer and Cvrj run from a disc on a desktop without Corvane: they may
// need Qt Core, Gui, Widgets and Network, but never the database, printing or
// burning libraries. Reads the dynamic section of the programs as built and
// as copied into bin/ for the discs.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include "support/QtPrint.h"

namespace {

const QString kProgramDir = QStringLiteral(CORVANE_BUILD_PROGRAM_DIR);

// The NEEDED entries of a program's dynamic section (`readelf -d`); empty
// with *error set when it cannot be read.
QStringList neededLibraries(const QString& path, QString* error)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), path});
    if (!readelf.waitForFinished(30000) || readelf.exitStatus() != QProcess::NormalExit || readelf.exitCode() != 0) {
        *error = QStringLiteral("readelf failed on %1: %2 %3")
                     .arg(path, readelf.errorString(), QString::fromLocal8Bit(readelf.readAllStandardError()));
        return {};
    }
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    QStringList out;
    auto it = needed.globalMatch(QString::fromLocal8Bit(readelf.readAllStandardOutput()));
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// The libraries among `libs` that a disc tool must not need.
QStringList forbiddenForDiscTools(const QStringList& libs)
{
    static const QRegularExpression forbidden(
        QStringLiteral(R"(^lib(Qt6Sql|Qt6PrintSupport|burn|isofs|isoburn)\.so(\.|$))"));
    QStringList out;
    for (const QString& lib : libs) {
        if (forbidden.match(lib).hasMatch())
            out << lib;
    }
    return out;
}

} // namespace

TEST(DiscToolLibraries, NeedNoDatabasePrintingOrBurningLibrary)
{
    for (const char* rel : {"cvviewer", "cvrj", "bin/Cvviewer.exe", "bin/Cvrj.exe"}) {
        SCOPED_TRACE(rel);
        const QString path = kProgramDir + QLatin1Char('/') + QLatin1String(rel);
        ASSERT_TRUE(QFileInfo(path).isExecutable()) << path.toStdString();
        QString error;
        const QStringList libs = neededLibraries(path, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // A program that needs nothing was not read: every Qt program needs Qt Core.
        EXPECT_TRUE(libs.contains(QStringLiteral("libQt6Core.so.6"))) << libs.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(forbiddenForDiscTools(libs), QStringList()) << libs.join(QLatin1Char(' ')).toStdString();
    }
}

// Corvane itself burns and keeps its databases: the same reading finds those
// libraries in it, so the check above can see them.
TEST(DiscToolLibraries, TheReadingFindsCorvanesBurningAndDatabaseLibraries)
{
    QString error;
    const QStringList libs = neededLibraries(kProgramDir + QStringLiteral("/corvane"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QStringList found = forbiddenForDiscTools(libs);
    for (const char* lib : {"libQt6Sql.so", "libburn.so", "libisofs.so", "libisoburn.so"}) {
        EXPECT_EQ(found.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(QLatin1String(lib)))).size(), 1)
            << lib << " in " << libs.join(QLatin1Char(' ')).toStdString();
    }
}
