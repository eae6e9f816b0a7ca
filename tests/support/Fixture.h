#pragma once

#include "guibase/MessageBox.h"
#include "support/QtPrint.h"
#include "platform/System.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

// The user "nobody", whom a test that runs as root switches to where root's
// rights (root reads and writes every file) would hide what it tests. A test
// that cannot switch, or whose folders that user cannot reach, fails at once
// saying why, never waits for what cannot come.
namespace unprivileged {
// Runs work in a process of its own as that user (without root's groups)
// and gives what it answered; false, with why, when it could not switch to
// the user or did not answer.
bool run(const std::function<QByteArray()>& work, QByteArray* answer, QString* why);
// Why that user cannot use the folder as a test needs it (reach it; with
// writable, also make a folder in it), tried as that user; empty when it can.
QString whyNot(const QString& folder, bool writable);
// Runs a shell script as that user (without root's groups) in a process of
// its own, its arguments as $1, $2, ...: what another user does to the
// files a test's program uses. True when it ended with status 0.
bool shell(const QString& script, const QStringList& args);
} // namespace unprivileged

// While it lives, the calling thread opens files with the rights of the
// user "nobody" when the tests run as root, who reads every file: a test of
// a file or folder that cannot be read needs a user the permissions bind.
// Other threads keep their rights. Folders the test needs that user to reach
// must be opened up by the test (permissions of the temporary folders).
class WithoutRootFileRights {
public:
    WithoutRootFileRights();
    ~WithoutRootFileRights();
    WithoutRootFileRights(const WithoutRootFileRights&) = delete;
    WithoutRootFileRights& operator=(const WithoutRootFileRights&) = delete;
    // False when the rights could not be given up (no such user), or that
    // user cannot reach the temporary folder the tests live in (the test has
    // then failed, saying why).
    bool ok() const { return m_ok; }
    // Opens the path and every folder above it within the temporary folder
    // for that user to pass (and, with writable, to write into the path).
    static void openUp(const QString& path, bool writable = false);

private:
    bool m_changed = false;
    bool m_ok = true;
};

// Root reads every file: a test that needs an unreadable file runs itself
// again as the user "nobody" in a process of its own (the test program with
// a filter for the running test). True when the caller is to go on with the
// test here (not root, or the run as nobody); false in the root process,
// which has checked the other's outcome, or failed the test at once when
// that user cannot run it (no such user, a temporary folder it cannot write).
bool continueAsUnprivileged();

// A fresh installation for one test: a program folder with the shipped files
// of this build in bin/, a home folder mapped as drive C:, our own settings
// file, recorded message boxes and system requests, a fast clock, and an
// empty run context and window registry (all of Corvane's windows
// registered). The databases are created at first use, as on a first start.
// An installation that cannot be made (no temporary folder for it) fails the
// test at once, saying why, and nothing of a fixture built on this one goes
// on without it.
class CorvaneTest : public ::testing::Test {
protected:
    ~CorvaneTest() override;
    void SetUp() override;
    void TearDown() override;

    // Paths of this test's installation.
    QString programDir() const { return m_programDir; }
    QString binDir() const { return m_programDir + QStringLiteral("/bin"); }
    QString homeDir() const { return m_homeDir; }
    QString tmpPath(const QString& rel) const { return m_tmp.path() + QLatin1Char('/') + rel; }

    // The installation ships the disc tools' runtime folder as the build laid
    // it out (a link to it) in place of the empty one every installation of
    // a test has, so every disc carries the real one.
    void shipBuiltDiscRuntime();

    // Writes a file (creating its folders) under the home folder; returns
    // its native path.
    QString makeFile(const QString& rel, const QByteArray& content = QByteArray());

    // The rows of the event log, columns in table order.
    QVector<QStringList> logRows();

    // A private key of that password, saved as the key window leaves it:
    // the derived key in the settings, its record for the discs in bin/,
    // never the password; its file key into *fileKey, where given.
    void savePrivateKey(const QString& password, std::uint32_t iterations, QByteArray* fileKey = nullptr);

    // Waits (processing events) until cond() holds or timeoutMs of real time
    // passed.
    bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);
    // Runs deleteLater and queued events.
    void settle();

    // An enabled button on a window the window system shows.
    bool buttonReady(const QString& form, const char* name);
    // Presses an enabled button of a shown window (fails the test otherwise).
    void press(const QString& form, const char* name);
    bool waitForButton(const QString& form, const char* name, int timeoutMs = 30000);
    // Whether the text (dd/MM/yyyy) is a day the program's clock has shown
    // since this test began: a run that crosses midnight stamps the day it
    // was on, which need not be the day the test looks.
    bool dayOfThisTest(const QString& text) const;

    platform::RecordingMessageBoxes boxes;
    platform::RecordingSystem sys;
    int programEnded = 0;
    // ctx().ExitStatus when the program last ended (-1: it has not).
    int lastExitStatus = -1;

private:
    static void removeTreeByItsBytes(const QString& path);

    QTemporaryDir m_tmp;
    QString m_programDir;
    QString m_homeDir;
    QDate m_firstDay;
};
