// Files backed up by the real program's encrypted backup ("/encrypt", as a
// timer starts it) come back from the disc through the disc's own
// Cvviewer.exe with the modification times of their sources, as files of
// every other kind do: the encryption pass gives each enciphered copy its
// file's times, so the disc carries them. A target that refuses the times
// still gets the files, and each row says so.

#include "TwoDrives.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>

class RestoredDates : public TwoDrivesTest {
protected:
    // A restore of every file into a folder the user picks, reporting the
    // result list.
    static QStringList restoreInto(const QString& folder)
    {
        return {QStringLiteral("choose Combo2 All Files"), QStringLiteral("tickall List3"), QStringLiteral("click Command2"),
                QStringLiteral("click Check2"),            QStringLiteral("folder ") + folder,
                QStringLiteral("click Command8"),          QStringLiteral("wait Command10"),
                QStringLiteral("rows list9"),              QStringLiteral("end"),
                QStringLiteral("click Command7")};
    }
};

TEST_F(RestoredDates, FilesFromAnEncryptedDiscComeBackWithTheirSourcesTimesOrSaySo)
{
    ASSERT_NO_FATAL_FAILURE(savePrivateKey(kPassword(), 1000));
    // Three files last changed in 2021, each at its own time.
    const QVector<Source> sources{{u'C', QStringLiteral("Docs/a.txt"), encryptedtest::pattern(1, 3000)},
                                  {u'C', QStringLiteral("Docs/b.txt"), encryptedtest::pattern(2, 4000)},
                                  {u'C', QStringLiteral("Docs/Old/c.txt"), encryptedtest::pattern(3, 5000)}};
    ASSERT_NO_FATAL_FAILURE(writeSources(sources));
    QVector<qint64> modified;
    qint64 when = QDateTime(QDate(2021, 5, 3), QTime(9, 15, 7)).toSecsSinceEpoch();
    for (const Source& s : sources) {
        const timespec times[2] = {{when + 3600, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(pathOn(s, QStringLiteral("home"))).constData(), times, 0), 0);
        modified << when;
        when += 40 * 86400 + 777;
    }
    const QString disc = tmpPath(QStringLiteral("disc"));
    ASSERT_NO_FATAL_FAILURE(backUp(true, disc));

    // Into a folder that keeps times: each file has its source's.
    const QString folder = tmpPath(QStringLiteral("restored"));
    QDir().mkpath(folder);
    const disctool::Run kept = viewer(disc, true, sources, QStringLiteral("other"), restoreInto(folder));
    EXPECT_EQ(kept.exitCode, 0) << disctool::said(kept);
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].rel.toStdString());
        const QString path = folder + QLatin1Char('/') + sources[i].name();
        EXPECT_EQ(encryptedtest::readAll(path), sources[i].bytes);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(qint64(st.st_mtim.tv_sec), modified[i])
            << QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toString(Qt::ISODate).toStdString() << " against "
            << QDateTime::fromSecsSinceEpoch(modified[i]).toString(Qt::ISODate).toStdString();
    }
    const QVector<QStringList> keptRows = disctool::rows(kept, QStringLiteral("list9"));
    ASSERT_EQ(keptRows.size(), sources.size()) << disctool::said(kept);
    for (const QStringList& r : keptRows)
        EXPECT_EQ(r.value(1), QStringLiteral("Decrypted")) << r.join(QLatin1Char('|')).toStdString();

    // Into a folder that refuses them (a file system that keeps no times of
    // its own): the files come back, and their rows say what they lack.
    const QString refusing = tmpPath(QStringLiteral("refusing"));
    QDir().mkpath(refusing);
    QStringList script{QStringLiteral("type Passkey.Text1 ") + kPassword(), QStringLiteral("click Passkey.Command2")};
    const disctool::Run refused = disctool::run({disc, QStringLiteral("Cvviewer.exe"), {disc},
                                                 drives(root(u'C', QStringLiteral("other")), root(u'D', QStringLiteral("other"))),
                                                 tmpPath(QString()).chopped(1), 100,
                                                 {{QStringLiteral("CVTEST_REFUSE_TIMES"), QStringLiteral("1")}}},
                                                script + restoreInto(refusing));
    EXPECT_EQ(refused.exitCode, 0) << disctool::said(refused);
    const QVector<QStringList> refusedRows = disctool::rows(refused, QStringLiteral("list9"));
    ASSERT_EQ(refusedRows.size(), sources.size()) << disctool::said(refused);
    for (const QStringList& r : refusedRows)
        EXPECT_EQ(r.value(1), QStringLiteral("Decrypted (dates not kept)")) << r.join(QLatin1Char('|')).toStdString();
    for (const Source& s : sources)
        EXPECT_EQ(encryptedtest::readAll(refusing + QLatin1Char('/') + s.name()), s.bytes) << s.rel.toStdString();
}
