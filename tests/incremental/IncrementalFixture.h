#pragma once

#include "incremental/Incremental.h"
#include "base/ListFile.h"
#include "listing/ListingFixture.h"
#include "shell/ACCDATA.h"
#include "shell/RunContext.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <unistd.h>

// An incremental listing test: a fresh installation with a complete full set
// whose date is the reference of the change test, a virtual drive and the
// stand-in writer of the listing tests.
//
// A file's birth time is always the moment a test makes it and cannot be set
// back, and a file created on or after the reference day counts as changed.
// So the full set is dated some days ahead of today: every file a test makes
// is then created before it, and its last-write time alone decides.
class IncrementalTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        RunContext& c = ctx();
        c.BackupMode = 7;
        c.BackupFamily = kinds::Family::Incremental;
        c.UnattendedRun = 0;
        c.BackupKindText = QStringLiteral("Incremental Manual");
        setReference(reference());
    }

    // The day of the last complete full set: after today, so that a file
    // made now is not changed since by its creation alone.
    static QDate reference() { return QDate::currentDate().addDays(10); }
    // What the manual window says of such a set before it scans.
    static QString referenceAfterTodayText()
    {
        return QStringLiteral("The last Full Backup is dated ") + reference().toString(QStringLiteral("dd/MM/yyyy"))
            + QStringLiteral(", after today's date: the Incremental Backup takes only the files changed on or after "
                             "that day, and a file changed before it is in neither backup. Make a new Full Backup to "
                             "back up every file");
    }

    // The complete full set of that date, as the mode chooser reads it.
    void setReference(const QDate& day) { setReferenceText(day.toString(QStringLiteral("dd/MM/yyyy"))); }
    void setReferenceText(const QString& text)
    {
        ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 1},
                                                                     {QStringLiteral("CURRENTCD"), 0},
                                                                     {QStringLiteral("dateoflist"), text},
                                                                     {QStringLiteral("numcd"), QStringLiteral("0/1")}}));
        ctx().FullState.dateoflist = text;
    }

    // A file under the home folder (sparse when large) last written then.
    QString written(const QString& rel, qint64 size, const QDateTime& when)
    {
        const QString p = makeFile(rel, size <= 4096 ? QByteArray(int(size), 'i') : QByteArray());
        if (size > 4096) {
            EXPECT_EQ(::truncate(QFile::encodeName(p).constData(), size), 0);
        }
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        return p;
    }
    // ... at noon of that day, local time.
    QString writtenOn(const QString& rel, qint64 size, const QDate& day)
    {
        return written(rel, size, QDateTime(day, QTime(12, 0)));
    }

    Incremental* openManual() { return openTakingOver<Incremental>(QStringLiteral("Incremental")); }

    // "D/M/YYYY", the incremental lists' date form.
    static QString plain(const QDate& d) { return d.toString(QStringLiteral("d/M/yyyy")); }
    // The creation date the scanner gives a file made by the test.
    static QString createdText(const QString& path)
    {
        const QFileInfo fi(path);
        const QDateTime born = fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime();
        return plain(born.date());
    }
};
