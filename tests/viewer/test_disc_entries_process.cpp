// What stands on a disc where CvViewer reads a file is not always a file: a
// damaged, badly copied or hostile disc holds a named pipe, a socket, a
// folder or a symbolic link under the name of a list, the disc information,
// the key or a backed-up file. The disc's own viewer, started from the disc
// as a process of its own and worked through the window driver, meets each
// of them at its start, in its check, its restore and "Open Files": every
// run ends within its deadline (one that hangs is killed and fails), the
// entry is named for what it is, the program ends with 1 where the disc
// failed the user, and a link that stays on the disc is read as the file it
// leads to.
#include "ViewerProcess.h"

#include "base/KeyStore.h"
#include "base/encypher.h"
#include "support/DiscEntries.h"

#include <QDir>
#include <QFile>

#include <array>

namespace {

using discentries::Kind;

const QString kPassword = QStringLiteral("entry password");
// A run that does not end within this hung: it is killed and fails.
constexpr int kDeadlineMs = 30000;

enum class Step { Start, Check, Restore, Open };

// What a run says of one kind of entry: a text its report holds, and the
// status it ends with.
struct Outcome {
    const char* said;
    int exitStatus;
    bool quiet = false; // no message box at all
};

struct Place {
    const char* test; // the test's name
    Step step;
    bool encrypted;
    const char* entry; // the file replaced, below the disc's root
    // By kind: named pipe, socket, folder, link inside, link outside.
    std::array<Outcome, 5> outcomes;
};

std::ostream& operator<<(std::ostream& os, const Place& p)
{
    return os << p.test;
}

// The files of the discs: three backed-up files, the third of them the one
// whose place the entries take.
const QStringList kNames = {QStringLiteral("f01.txt"), QStringLiteral("f02.txt"), QStringLiteral("f03.txt")};
QByteArray contentOf(const QString& name)
{
    return "the file " + name.toUtf8() + " as it was backed up\n";
}

const Place kPlaces[] = {
    {"StartDiscInformation", Step::Start, false, "DISK.NFO",
     {{{"DISK.NFO is a named pipe (FIFO), not a file", 1},
       {"DISK.NFO is a socket, not a file", 1},
       {"DISK.NFO is a folder, not a file", 1},
       {"done click Command5", 0, true},
       {"DISK.NFO leads outside the disc", 1}}}},
    {"StartDiscList", Step::Start, false, "Fullbackuplist1.csv",
     {{{"Fullbackuplist1.csv is a named pipe (FIFO), not a file", 1},
       {"Fullbackuplist1.csv is a socket, not a file", 1},
       {"Fullbackuplist1.csv is a folder, not a file", 1},
       {"done click Command5", 0, true},
       {"Fullbackuplist1.csv leads outside the disc", 1}}}},
    {"StartSetList", Step::Start, false, "Fulllist.csv",
     {{{"Fulllist.csv is a named pipe (FIFO), not a file", 1},
       {"Fulllist.csv is a socket, not a file", 1},
       {"Fulllist.csv is a folder, not a file", 1},
       {"done click Command5", 0, true},
       {"Fulllist.csv leads outside the disc", 1}}}},
    {"StartKey", Step::Start, true, "KEY",
     {{{"The key file KEY is a named pipe (FIFO), not a file", 1},
       {"The key file KEY is a socket, not a file", 1},
       // A folder of that name is one for files of the extension "key".
       {"Failed to find decryption key on disk, can not continue error 910", 1},
       {"done click Command5", 0, true},
       {"The key file KEY leads outside the disc", 1}}}},
    {"CheckBackedUpFile", Step::Check, false, "txt/Docs/f03.txt",
     {{{"List6.row=\\txt\\Docs\\f03.txt|File Missing", 1},
       {"List6.row=\\txt\\Docs\\f03.txt|File Missing", 1},
       {"List6.row=\\txt\\Docs\\f03.txt|File Missing", 1},
       {"SB1Panel1=File Check Completed, every file on the Disk verified", 0, true},
       {"List6.row=\\txt\\Docs\\f03.txt|Leads outside the disc", 1}}}},
    {"CheckEncipheredCopy", Step::Check, true, "txt/Docs/f03.txt.dec",
     {{{"List6.row=\\txt\\Docs\\f03.txt.dec|File Missing", 1},
       {"List6.row=\\txt\\Docs\\f03.txt.dec|File Missing", 1},
       {"List6.row=\\txt\\Docs\\f03.txt.dec|File Missing", 1},
       {"SB1Panel1=File Check Completed, every file on the Disk verified", 0, true},
       {"List6.row=\\txt\\Docs\\f03.txt.dec|Leads outside the disc", 1}}}},
    {"CheckErrorList", Step::Check, false, "errorlist1.csv",
     {{{"errorlist1.csv is a named pipe (FIFO), not a file", 1},
       {"errorlist1.csv is a socket, not a file", 1},
       {"errorlist1.csv is a folder, not a file", 1},
       {"SB1Panel1=File Check Completed, every file on the Disk verified", 0, true},
       {"errorlist1.csv leads outside the disc", 1}}}},
    {"RestoreBackedUpFile", Step::Restore, false, "txt/Docs/f03.txt",
     {{{"list9.row=f03.txt|Failed to Copy|", 1},
       {"list9.row=f03.txt|Failed to Copy|", 1},
       {"list9.row=f03.txt|Failed to Copy|", 1},
       {"list9.row=f03.txt|Copy Success|", 0, true},
       {"f03.txt leads outside the disc", 1}}}},
    {"RestoreEncipheredCopy", Step::Restore, true, "txt/Docs/f03.txt.dec",
     {{{"list9.row=f03.txt.dec|Failed to Decrypt|", 1},
       {"list9.row=f03.txt.dec|Failed to Decrypt|", 1},
       {"list9.row=f03.txt.dec|Failed to Decrypt|", 1},
       {"list9.row=f03.txt.dec|Decrypted|", 0, true},
       {"f03.txt.dec leads outside the disc", 1}}}},
    {"RestoreWithTheErrorList", Step::Restore, false, "errorlist1.csv",
     {{{"errorlist1.csv is a named pipe (FIFO), not a file", 1},
       {"errorlist1.csv is a socket, not a file", 1},
       {"errorlist1.csv is a folder, not a file", 1},
       {"list9.row=f03.txt|Copy Success|", 0, true},
       {"errorlist1.csv leads outside the disc", 1}}}},
    {"OpenBackedUpFile", Step::Open, false, "txt/Docs/f03.txt",
     {{{"f03.txt is a named pipe (FIFO), not a file", 0},
       {"f03.txt is a socket, not a file", 0},
       {"f03.txt is a folder, not a file", 0},
       {"/txt/Docs/f03.txt", 0, true},
       {"f03.txt leads outside the disc", 0}}}},
    {"OpenEncipheredCopy", Step::Open, true, "txt/Docs/f03.txt.dec",
     {{{"f03.txt.dec is a named pipe (FIFO), not a file", 0},
       {"f03.txt.dec is a socket, not a file", 0},
       {"f03.txt.dec is a folder, not a file", 0},
       {"/f03.txt", 0, true},
       {"f03.txt.dec leads outside the disc", 0}}}},
};

} // namespace

class DiscEntriesProcess : public ViewerProcessTest, public ::testing::WithParamInterface<Place> {
protected:
    // A disc of one session with its viewer: three text files backed up
    // (enciphered on an encrypted disc), its lists, an error list naming a
    // file the writer could not copy.
    QString makeDisc(const QString& name, bool encrypted)
    {
        const QString d = discFolder(name);
        QVector<QStringList> records;
        for (const QString& n : kNames)
            records << rec(n, contentOf(n).size(), QStringLiteral("C:\\Docs\\"), QStringLiteral("txt"));
        writeList(d + QStringLiteral("/errorlist1.csv"),
                  {{QStringLiteral("Could Not Copy, FILE NOT READABLE - Permission denied"), QStringLiteral("gone.txt"),
                    QStringLiteral("C:\\Docs\\")}});
        if (!encrypted) {
            writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/02/2024"));
            writeFullLists(d, records);
            for (const QString& n : kNames)
                writeBytes(d + QStringLiteral("/txt/Docs/") + n, contentOf(n));
        } else {
            writeNfo(d, QStringLiteral("ENCRYPT Backup Manual"), QStringLiteral("1 of 1"),
                     QStringLiteral("Dated 01/02/2024"));
            writeList(d + QStringLiteral("/Ebackuplist1.csv"), records);
            QVector<QStringList> set;
            for (const QStringList& r : records)
                set << setRow(r, 1);
            writeList(d + QStringLiteral("/EFulllist.csv"), set);
            if (!m_key) {
                m_key = cipher::createPrivateKey(kPassword, 1000);
                EXPECT_TRUE(m_key);
            }
            EXPECT_TRUE(cipher::writeKeyFile(d + QStringLiteral("/KEY"), m_key->record));
            for (const QString& n : kNames) {
                const QString plain = tmpPath(QStringLiteral("plain/") + n);
                writeBytes(plain, contentOf(n));
                QDir().mkpath(d + QStringLiteral("/txt/Docs"));
                EXPECT_TRUE(cipher::encypher().EncryptFile(plain, d + QStringLiteral("/txt/Docs/") + n
                                                                      + QStringLiteral(".dec"),
                                                           true, m_key->fileKey));
            }
        }
        EXPECT_TRUE(QFile::copy(buildBin() + QStringLiteral("/Cvviewer.exe"), d + QStringLiteral("/Cvviewer.exe")));
        EXPECT_TRUE(QFile::link(buildBin() + QStringLiteral("/Cvlibs"), d + QStringLiteral("/Cvlibs")));
        return d;
    }

    // What the user does at the step, every message box answered and
    // reported; `target` is the folder a restore goes to.
    static QStringList script(const Place& p, const QString& target)
    {
        QStringList s{QStringLiteral("answer OK")};
        if (p.encrypted)
            s << QStringLiteral("type Passkey.Text1 ") + kPassword << QStringLiteral("click Passkey.Command2");
        switch (p.step) {
        case Step::Start:
            s << QStringLiteral("wait Command5") << QStringLiteral("click Command5");
            break;
        case Step::Check:
            s << QStringLiteral("click Command3") << QStringLiteral("wait Command6") << QStringLiteral("text SB1Panel1")
              << QStringLiteral("rows List6") << QStringLiteral("click Command4");
            break;
        case Step::Restore:
            s << QStringLiteral("choose Combo2 All Files") << QStringLiteral("tickall List3")
              << QStringLiteral("click Command2") << QStringLiteral("click Check2") << QStringLiteral("folder ") + target
              << QStringLiteral("click Command8") << QStringLiteral("wait Command10") << QStringLiteral("rows list9")
              << QStringLiteral("click Command7");
            break;
        case Step::Open:
            s << QStringLiteral("choose Combo2 All Files") << QStringLiteral("tick List3 f03.txt")
              << QStringLiteral("click Command9") << QStringLiteral("wait Command5") << QStringLiteral("click Command5");
            break;
        }
        return s;
    }

    std::optional<cipher::NewPrivateKey> m_key;
};

TEST_P(DiscEntriesProcess, EachEntryIsNamedAndNoRunHangs)
{
    const Place& p = GetParam();
    const QString outside = tmpPath(QStringLiteral("outside"));
    int n = 0;
    for (const discentries::KindCase& k : discentries::kinds()) {
        SCOPED_TRACE(k.name);
        const QString d = makeDisc(QStringLiteral("disc%1").arg(++n), p.encrypted);
        QString why;
        ASSERT_TRUE(discentries::replaceWith(k.kind, d + QLatin1Char('/') + QLatin1String(p.entry), d,
                                             outside + QString::number(n), &why))
            << why.toStdString();
        const QString target = tmpPath(QStringLiteral("target%1").arg(n));
        QDir().mkpath(target);
        const Run r = runDriven(d, script(p, target), kDeadlineMs);
        const Outcome& o = p.outcomes.at(size_t(n - 1));
        const QString report = r.report.join(QLatin1Char('\n'));
        EXPECT_TRUE(r.ended) << r.said().toStdString();
        EXPECT_TRUE(report.contains(QLatin1String(o.said))) << o.said << "\n" << r.said().toStdString();
        EXPECT_EQ(r.exitCode, o.exitStatus) << r.said().toStdString();
        if (o.quiet) {
            EXPECT_FALSE(report.contains(QLatin1String("box="))) << r.said().toStdString();
        }
        // A restore that went well brought the file's own bytes back.
        if (p.step == Step::Restore && o.exitStatus == 0) {
            QFile restored(target + QStringLiteral("/f03.txt"));
            EXPECT_TRUE(restored.open(QIODevice::ReadOnly));
            EXPECT_EQ(restored.readAll(), contentOf(QStringLiteral("f03.txt")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, DiscEntriesProcess, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.test); });
