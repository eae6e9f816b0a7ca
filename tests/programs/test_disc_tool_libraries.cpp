// CvViewer and Cvrj run from a disc on a desktop without Corvane: they may
// need Qt Core, Gui, Widgets and Network, but never the database, printing or
// burning libraries, and they carry nothing of Corvane's engine. Reads the
// dynamic section and the symbol table of the programs as built and as
// copied into bin/ for the discs.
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
        QStringLiteral(R"(^lib(Qt6Sql|sqlite3|Qt6PrintSupport|burn|isofs|isoburn)\.so(\.|$))"));
    QStringList out;
    for (const QString& lib : libs) {
        if (forbidden.match(lib).hasMatch())
            out << lib;
    }
    return out;
}

// A program's symbol table, demangled (`nm -C`); empty with *error set when
// it cannot be read.
QString symbolTable(const QString& path, QString* error)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-C"), path});
    if (!nm.waitForFinished(60000) || nm.exitStatus() != QProcess::NormalExit || nm.exitCode() != 0) {
        *error = QStringLiteral("nm failed on %1: %2 %3")
                     .arg(path, nm.errorString(), QString::fromLocal8Bit(nm.readAllStandardError()));
        return {};
    }
    return QString::fromLocal8Bit(nm.readAllStandardOutput());
}

// One symbol of each part of Corvane's engine (src/engine): the work tree
// of an encrypted backup, the disc composition, the encryption pass, the
// room count and the grouping.
const char* const kEngineSymbols[] = {
    "placerule::bringWorkTreeUp(",
    "placerule::markWorkTree(",
    "compose::DiscComposer::",
    "encryptpass::EncryptPassJob::",
    "discplan::DiscRoom::",
    "discplan::groupIntoDiscs(",
};

const char* const kDiscToolPrograms[] = {"cvviewer", "cvrj", "bin/Cvviewer.exe", "bin/Cvrj.exe"};

} // namespace

TEST(DiscToolLibraries, CarryNothingOfCorvanesEngine)
{
    for (const char* rel : kDiscToolPrograms) {
        SCOPED_TRACE(rel);
        QString error;
        const QString table = symbolTable(kProgramDir + QLatin1Char('/') + QLatin1String(rel), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // A table that holds nothing was not read: every disc tool has a main.
        ASSERT_TRUE(table.contains(QStringLiteral(" main\n"))) << rel;
        for (const char* symbol : kEngineSymbols)
            EXPECT_FALSE(table.contains(QLatin1String(symbol))) << symbol;
    }
}

// Corvane links the engine: the same reading finds every one of those
// symbols in it, so the check above can see them.
TEST(DiscToolLibraries, TheReadingFindsCorvanesEngine)
{
    QString error;
    const QString table = symbolTable(kProgramDir + QStringLiteral("/corvane"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const char* symbol : kEngineSymbols)
        EXPECT_TRUE(table.contains(QLatin1String(symbol))) << symbol;
}

TEST(DiscToolLibraries, NeedNoDatabasePrintingOrBurningLibrary)
{
    for (const char* rel : kDiscToolPrograms) {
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
    for (const char* lib : {"libQt6Sql.so", "libsqlite3.so", "libburn.so", "libisofs.so", "libisoburn.so"}) {
        EXPECT_EQ(found.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(QLatin1String(lib)))).size(), 1)
            << lib << " in " << libs.join(QLatin1Char(' ')).toStdString();
    }
}
