// Cvrj's window and join on folders that stand for the discs of a set split
// by the real splitter: the start, the password, what the window shows, the
// join from disc to disc, and every way a join is refused or fails, with
// nothing left under the target's name.
#include "RejoinFixture.h"
#include "support/OtherInstance.h"

#include "rejoin/JOINMOD.h"
#include "rejoin/ValueLabel.h"

#include <QHelpEvent>
#include <QMoveEvent>
#include <QProgressBar>
#include <QScreen>
#include <QToolTip>
#include <QStorageInfo>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>

using rejoin::JoinJob;

namespace {
// Discs of 2,048,000 bytes: 5,000,000 bytes give three pieces, one a disc.
constexpr qint64 kCapacity = 2048000;
constexpr qint64 kSize = 5000000;
const QString kName = QStringLiteral("holiday, \"2019\".mkv");

// kName and its folder as the catalogues hold them.
const QByteArray kNameField = "\"holiday, \"\"2019\"\".mkv\"";
const QByteArray kFolderField = "\"C:\\Videos\\\"";

// Both catalogues of a disc, a field replaced by the text `to` on every line.
void replaceInCatalogues(const QString& disc, const QByteArray& field, const QByteArray& to)
{
    for (const char* file : {"LARGEFILEBACKUP.csv", "LargefullList.csv"})
        RejoinTest::replaceInFile(disc + QLatin1Char('/') + QLatin1String(file), field, '"' + to + '"');
}
} // namespace

class JoiningTest : public RejoinTest {
protected:
    void SetUp() override
    {
        RejoinTest::SetUp();
        set = splitFile(QStringLiteral("a"), kName, kSize, kCapacity, 1);
        ASSERT_EQ(set.pieces, 3);
        ASSERT_EQ(set.discs, 3);
        target = tmpPath(QStringLiteral("restore"));
        QDir().mkpath(target);
    }

    // The three discs laid out; only disc 1 is in a drive.
    void layDiscs()
    {
        for (int d = 1; d <= 3; ++d)
            discs << layDisc(set, d, QStringLiteral("disc%1").arg(d), d == 1);
    }

    // Cvrj started from disc 1, the password given.
    void startAndLogin()
    {
        startRejoin(discs.at(0));
        ASSERT_EQ(rejoinEnded, 0) << script.texts().join('|').toStdString();
        ASSERT_TRUE(login());
        ASSERT_TRUE(shown("Frame1"));
    }

    QString joined() const { return target + QLatin1Char('/') + kName; }

    // A disc whose catalogues describe a file of `size` bytes in one piece
    // (the piece itself is not there), offered in a drive.
    QString layOnePieceSet(qint64 size)
    {
        const QString disc = tmpPath(QStringLiteral("media/huge"));
        QDir().mkpath(disc);
        const qint64 counted = (size + 1023999) / 1024000 * 1024000;
        listfile::Writer w(disc + QStringLiteral("/LARGEFILEBACKUP.csv"));
        w.write({listfile::text("C:\\"), listfile::text("huge.img"), listfile::number(counted), listfile::number(qint64(1)),
                 listfile::number(qint64(1))});
        EXPECT_TRUE(w.commit());
        listfile::Writer l(disc + QStringLiteral("/LargefullList.csv"));
        l.write({listfile::text("SUCCESS"), listfile::text("huge.img"), listfile::text(QString::number(size)),
                 listfile::text("C:\\"), listfile::text("01/01/2024"), listfile::number(qint64(1)), listfile::number(qint64(1))});
        EXPECT_TRUE(l.commit());
        writeKey(disc + QStringLiteral("/KEY"));
        offerDisc(disc);
        return disc;
    }

public:
    SplitSet set;
    QString target;
    QStringList discs;
};

TEST_F(JoiningTest, JoinsThePiecesDiscByDiscAskingForEachDiscThatIsNotIn)
{
    layDiscs();
    startRejoin(discs.at(0));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("   Corvane  -  Rejoin File"));
    ASSERT_NE(window()->passkey(), nullptr);
    EXPECT_EQ(window()->passkey()->windowTitle(), QStringLiteral(" Corvane Split Disk"));
    EXPECT_FALSE(window()->isVisible());
    ASSERT_TRUE(login());

    // What will be rebuilt.
    EXPECT_EQ(label("Label3"), kName);
    EXPECT_EQ(label("Label5"), QStringLiteral("C:\\Videos\\"));
    EXPECT_EQ(label("Label7"), QStringLiteral("5000000"));
    EXPECT_EQ(label("Label9"), QStringLiteral("3"));
    EXPECT_EQ(label("Label11"), QStringLiteral("3"));
    EXPECT_TRUE(label("Label22").contains(QLatin1Char(','))) << label("Label22").toStdString();
    EXPECT_FALSE(shown("Frame3"));
    EXPECT_TRUE(waitUntil([this] { return window()->passkey() == nullptr; }));

    // Disc 2 is found where the user puts it; disc 3 the user points at.
    QStringList asked;
    script.onInsertDisc = [&](const QString& text) {
        asked << text;
        if (asked.size() == 1) {
            offerOnly({discs.at(1)}); // disc 1 out, disc 2 in
            return int(platform::MsgYes);
        }
        folderAnswers.push_back(discs.at(2));
        return int(platform::MsgFolder);
    };
    ASSERT_TRUE(joinInto(target));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Insert Disk For File - ") + kName + QStringLiteral(".2"),
                                  QStringLiteral("Insert Disk For File - ") + kName + QStringLiteral(".3")}));
    EXPECT_EQ(pickerTitles.first(), QStringLiteral("Select a directory to Rejoin [") + kName + QStringLiteral("] to:-"));
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    EXPECT_EQ(sha256(joined()), sha256(set.original));
    EXPECT_EQ(entries(target), QStringList{kName});
    EXPECT_EQ(label("Label27"), target);
    EXPECT_EQ(label("Label30"), QStringLiteral("3 / 3"));
    EXPECT_EQ(label("Label16"), kName + QStringLiteral(".3"));
    EXPECT_EQ(label("Label18"), QStringLiteral("5000000"));
    EXPECT_EQ(child<QProgressBar>("pb1")->value(), child<QProgressBar>("pb1")->maximum());
}

TEST_F(JoiningTest, APieceThatIsRefusedLeavesNothingUnderTheTargetName)
{
    // Another set: the same file name, split on another day from other data.
    const SplitSet other = splitFile(QStringLiteral("b"), kName, kSize, kCapacity, 2, QStringLiteral("15/03/2024"));
    const struct {
        const char* what;
        std::function<void(JoiningTest&)> spoil;
        std::string says; // in the last message
        bool asksForDisc;
    } cases[] = {
        {"a disc of another set",
         [&other](JoiningTest& t) {
             QDir(t.discs.at(1)).removeRecursively();
             t.layDisc(other, 2, QStringLiteral("disc2"), false, QStringLiteral("Dated 15/03/2024"));
         },
         "Error encountered, can not rejoin files\n\nPiece 2 (" + kName.toStdString()
             + ".2) was not found on any disc. Start Cvrj.exe again with the Disk that holds it at hand.",
         true},
        {"a short piece",
         [](JoiningTest& t) {
             ASSERT_TRUE(QFile::resize(t.discs.at(1) + QLatin1Char('/') + kName + QStringLiteral(".2"), kCapacity - 1000));
         },
         "holds 2047000 bytes; the catalogue gives it 2048000", false},
        {"a longer piece",
         [](JoiningTest& t) {
             ASSERT_TRUE(QFile::resize(t.discs.at(2) + QLatin1Char('/') + kName + QStringLiteral(".3"), kCapacity));
         },
         "holds 2048000 bytes; the catalogue gives it 904000", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        discs.clear();
        QDir(tmpPath(QStringLiteral("media"))).removeRecursively();
        qunsetenv("CORVANE_MEDIA");
        layDiscs();
        k.spoil(*this);
        rejoinEnded = 0;
        disctools::resetProgramEnding();
        script.clear();
        startAndLogin();
        QStringList asked;
        script.onInsertDisc = [&](const QString& text) {
            asked << text;
            if (asked.size() > 1)
                return int(platform::MsgNo);
            offerOnly(discs); // every disc in
            return int(platform::MsgYes);
        };
        ASSERT_TRUE(joinInto(target));
        EXPECT_TRUE(script.texts().last().contains(QString::fromStdString(k.says))) << script.texts().last().toStdString();
        EXPECT_EQ(asked.size(), k.asksForDisc ? 2 : 1);
        if (k.asksForDisc) {
            EXPECT_TRUE(asked.last().contains(QStringLiteral("from another backup set"))) << asked.last().toStdString();
        }
        EXPECT_EQ(entries(target), QStringList());
        script.onInsertDisc = nullptr;
    }
}

TEST_F(JoiningTest, TheJoinViewIsNeverShownForARefusedCatalogue)
{
    const struct {
        const char* what;
        std::function<void(const QString&)> spoil;
        const char* says;
    } cases[] = {
        {"a gap",
         [](const QString& disc) {
             QFile f(disc + QStringLiteral("/LARGEFILEBACKUP.csv"));
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             QList<QByteArray> lines = f.readAll().split('\n');
             f.close();
             lines.removeAt(1);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(lines.join('\n'));
         },
         "piece 3 where piece 2 belongs"},
        {"no piece",
         [](const QString& disc) {
             QFile f(disc + QStringLiteral("/LARGEFILEBACKUP.csv"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         },
         "lists no piece"},
        {"a line without folder",
         [](const QString& disc) {
             QFile f(disc + QStringLiteral("/LARGEFILEBACKUP.csv"));
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("\"\",\"x\",1,4,3\r\n");
         },
         "Could not find largefulllist.csv"},
        // What no list line holds, and no disc name, is never shown.
        {"a name of 20 MB",
         [](const QString& disc) { replaceInCatalogues(disc, kNameField, QByteArray(20 << 20, 'n')); },
         "Line 1 of LARGEFILEBACKUP.csv is longer than any line Corvane writes."},
        {"a folder of 20 MB",
         [](const QString& disc) { replaceInCatalogues(disc, kFolderField, "C:\\" + QByteArray(20 << 20, 'F') + "\\"); },
         "Line 1 of LARGEFILEBACKUP.csv is longer than any line Corvane writes."},
        {"a name too long for its pieces",
         [](const QString& disc) { replaceInCatalogues(disc, kNameField, QByteArray(300, 'n')); }, "longer than the 255 bytes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QDir(tmpPath(QStringLiteral("media"))).removeRecursively();
        discs.clear();
        qunsetenv("CORVANE_MEDIA");
        layDiscs();
        k.spoil(discs.at(0));
        rejoinEnded = 0;
        disctools::resetProgramEnding();
        script.clear();
        startRejoin(discs.at(0));
        ASSERT_EQ(rejoinEnded, 0);
        login();
        EXPECT_EQ(rejoinEnded, 1);
        EXPECT_FALSE(shown("Frame1"));
        ASSERT_FALSE(script.texts().isEmpty());
        EXPECT_TRUE(script.texts().last().contains(QLatin1String(k.says))) << script.texts().last().left(300).toStdString();
        EXPECT_LT(script.texts().last().size(), 1000);
    }
}

// Cvrj does not start while Corvane writes a disc: it asks every Corvane
// instance of the user whether a burn of its own is in progress, and ends
// without a word when one is.
TEST_F(JoiningTest, TheStartEndsAtOnceWhileCorvaneWritesADisc)
{
    layDiscs();
    for (const WritingCase& c : writingCases()) {
        SCOPED_TRACE(c.what);
        rejoinEnded = 0;
        disctools::resetProgramEnding();
        script.clear();
        OtherInstance corvane(c.writing);
        rejoin::Joining* w = startRejoin(discs.at(0));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->WriterWindowFound, c.ends ? 1 : 0);
        EXPECT_EQ(rejoinEnded > 0, c.ends);
        EXPECT_EQ(disctools::exitStatus(), c.ends ? disctools::kExitRefused : disctools::kExitDone);
        if (c.ends) {
            // It ends before it shows anything or says a word.
            EXPECT_TRUE(script.texts().isEmpty());
            EXPECT_FALSE(w->isVisible());
        } else {
            // The start goes on: the password is asked for.
            EXPECT_TRUE(login());
        }
    }
}

TEST_F(JoiningTest, TheStartEndsOnAMissingKeyOrCatalogue)
{
    // Each names the file it is about, and where to start instead (%1: the
    // disc's folder).
    const QString start = QStringLiteral("Start Cvrj.exe from a Disk of the large-file set.");
    const struct {
        const char* what;
        const char* remove;
        QByteArray keyBytes; // written in place of the key when not empty
        const char* says;
        QString whole; // the whole message, when given
    } cases[] = {
        {"no key", "KEY", {}, "NO KEY FOUND ON DISK ?",
         QStringLiteral("NO KEY FOUND ON DISK ?\n\n%1/KEY is not there. ") + start},
        {"an empty key", nullptr, QByteArray(), "NO KEY FOUND ON DISK ?",
         QStringLiteral("NO KEY FOUND ON DISK ?\n\n%1/KEY is empty. ") + start},
        {"a malformed key", nullptr, QByteArray("\x05\x00" "abc", 5), "Private Key failure to load", QString()},
        {"no list of split files", "LargefullList.csv", {}, "Log File not Found, unable to continue",
         QStringLiteral("Log File not Found, unable to continue\n\n%1/LargefullList.csv is not there. ") + start},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QDir(tmpPath(QStringLiteral("media"))).removeRecursively();
        discs.clear();
        layDiscs();
        if (k.remove) {
            ASSERT_TRUE(QFile::remove(discs.at(0) + QLatin1Char('/') + QLatin1String(k.remove)));
        }
        if (!k.keyBytes.isEmpty() || !k.remove) {
            QFile f(discs.at(0) + QStringLiteral("/KEY"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(k.keyBytes);
        }
        rejoinEnded = 0;
        disctools::resetProgramEnding();
        script.clear();
        startRejoin(discs.at(0));
        EXPECT_TRUE(waitUntil([this] { return rejoinEnded > 0; }));
        ASSERT_EQ(script.texts().size(), 1);
        EXPECT_TRUE(script.texts().first().startsWith(QLatin1String(k.says))) << script.texts().first().toStdString();
        if (!k.whole.isEmpty()) {
            EXPECT_EQ(script.texts().first(), k.whole.arg(discs.at(0)));
        }
        EXPECT_EQ(window()->passkey(), nullptr);
    }
}

TEST_F(JoiningTest, ASplitThatFailedIsNotJoinedAndNoFolderKeepsTheJoinView)
{
    layDiscs();
    startAndLogin();
    // The picker cancelled: the join view stays with Join File enabled.
    button("Command2")->click();
    EXPECT_EQ(script.texts().last(), QStringLiteral("No Directory Selected"));
    EXPECT_TRUE(shown("Frame1"));
    EXPECT_TRUE(button("Command2")->isEnabled());
    EXPECT_EQ(rejoinEnded, 0);

    // A list of split files that does not say SUCCESS (the disc at hand is
    // the one read).
    QFile f(discs.at(0) + QStringLiteral("/LargefullList.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll().replace("\"SUCCESS\"", "\"FAILED\"");
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    script.clear();
    startAndLogin();
    ASSERT_TRUE(joinInto(target));
    EXPECT_EQ(script.texts(), QStringList{QStringLiteral("Split Failed according to log files\n\nLargefullList.csv gives "
                                                         "the split as \"FAILED\", not \"SUCCESS\": this set cannot "
                                                         "give the file back. Back the file up again.")});
    EXPECT_EQ(entries(target), QStringList());
}

TEST_F(JoiningTest, TooLittleRoomIsToldForTheFirstDriveAndForTheTarget)
{
    // A set of a file far larger than any folder here.
    const qint64 size = 90000000000000000LL;
    const QString disc = layOnePieceSet(size);
    startRejoin(disc);
    ASSERT_TRUE(login());
    EXPECT_EQ(label("Label7"), QString::number(size));
    folderAnswers.push_back(target);
    button("Command2")->click();
    ASSERT_EQ(script.texts().size(), 2) << script.texts().join('|').toStdString();
    EXPECT_EQ(script.texts().at(0), QStringLiteral("Drive  C:\\  has insufficient free space, please change target drive"));
    EXPECT_TRUE(script.texts().at(1).startsWith(QLatin1String("Drive  ")));
    EXPECT_TRUE(script.texts().at(1).endsWith(QLatin1String("  has insufficient free space, please change target drive")));
    // Back to the join view, Label22 now the target's free space.
    EXPECT_TRUE(shown("Frame1"));
    EXPECT_FALSE(shown("Frame2"));
    EXPECT_TRUE(button("Command1")->isEnabled());
    EXPECT_TRUE(button("Command2")->isEnabled());
    EXPECT_EQ(window()->job(), nullptr);
    EXPECT_EQ(entries(target), QStringList());
}

// The room a join may count on is what the user may fill: blocks the file
// system keeps for the administrator are no room for the joined file.
TEST_F(JoiningTest, TheFreeSpaceShownAndCheckedIsWhatTheUserMayFill)
{
    const QStorageInfo fs(homeDir());
    ASSERT_TRUE(fs.isValid());
    ASSERT_EQ(QStorageInfo(target).rootPath(), fs.rootPath());
    const qint64 reserved = fs.bytesFree() - fs.bytesAvailable();
    // Other programs write meanwhile: figures within this much are the same.
    constexpr qint64 kDrift = 500000000;
    // A file that fits the free blocks with the margin to spare, but not
    // the blocks the user may fill (where the file system keeps some).
    const qint64 size = reserved > 4 * kDrift ? fs.bytesAvailable() - 1000000000 + reserved / 2 : 1000;
    startRejoin(layOnePieceSet(size));
    ASSERT_TRUE(login());
    const qint64 shownFree = label("Label22").remove(QLatin1Char(',')).toLongLong();
    const qint64 available = QStorageInfo(homeDir()).bytesAvailable();
    EXPECT_LT(qAbs(shownFree - available), kDrift) << label("Label22").toStdString() << " shown, " << available
                                               << " available, " << reserved << " kept for the administrator";
    if (reserved <= 4 * kDrift)
        return; // this file system keeps no blocks aside: the refusal below cannot be set up
    folderAnswers.push_back(target);
    button("Command2")->click();
    ASSERT_EQ(script.texts().size(), 2) << script.texts().join('|').toStdString();
    EXPECT_EQ(script.texts().at(0), QStringLiteral("Drive  C:\\  has insufficient free space, please change target drive"));
    EXPECT_TRUE(script.texts().at(1).endsWith(QLatin1String("  has insufficient free space, please change target drive")));
    EXPECT_TRUE(shown("Frame1"));
    EXPECT_EQ(window()->job(), nullptr);
    EXPECT_EQ(entries(target), QStringList());
}

// Every caption and value of the join and progress views is seen whole:
// the captions' column is as wide as its widest caption and the window as
// wide as its widest value.
TEST_F(JoiningTest, EveryCaptionAndValueIsSeenWhole)
{
    // The labels of a view that do not hold their text.
    const auto cutOff = [this](const char* frameName) {
        QStringList out;
        auto* frame = child<QWidget>(frameName);
        if (!frame)
            return QStringList{QStringLiteral("<no frame>")};
        for (QLabel* l : frame->findChildren<QLabel*>()) {
            if (l->sizeHint().width() > l->width() || l->geometry().right() > frame->width())
                out << l->text() + QStringLiteral(" (%1 of %2)").arg(l->width()).arg(l->sizeHint().width());
        }
        return out;
    };
    const QString name = QStringLiteral("Family holidays 2019 - Tuscany and Umbria, the full master copy.mkv");
    const SplitSet s = splitFile(QStringLiteral("long"), name, kSize, kCapacity, 2);
    QStringList d;
    for (int disc = 1; disc <= 3; ++disc)
        d << layDisc(s, disc, QStringLiteral("long%1").arg(disc));
    const QString folder = tmpPath(QStringLiteral("restored from the discs of the summer/holidays in Tuscany/2019"));
    QDir().mkpath(folder);
    startRejoin(d.at(0));
    ASSERT_TRUE(login());
    EXPECT_EQ(label("Label3"), name);
    EXPECT_EQ(cutOff("Frame1"), QStringList());
    ASSERT_TRUE(joinInto(folder));
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    EXPECT_EQ(label("Label27"), folder);
    EXPECT_EQ(label("Label16"), name + QStringLiteral(".3"));
    EXPECT_EQ(cutOff("Frame2"), QStringList());
}

// A value wider than the screen allows is shortened in its middle, its
// whole text its tooltip; the window stays within the screen.
TEST_F(JoiningTest, AValueWiderThanTheScreenIsShortenedWithItsWholeTextAsTooltip)
{
    const QString name = QString(200, QLatin1Char('n')) + QStringLiteral(".mkv");
    const SplitSet s = splitFile(QStringLiteral("wide"), name, kSize, kCapacity, 3);
    startRejoin(layDisc(s, 1, QStringLiteral("wide1")));
    ASSERT_TRUE(login()) << script.texts().join('|').toStdString();
    const QScreen* screen = window()->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_LE(window()->width(), screen->availableGeometry().width());
    auto* value = child<rejoin::ValueLabel>("Label3");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), name);
    EXPECT_TRUE(value->shortened());
    EXPECT_LE(value->fontMetrics().horizontalAdvance(value->shownText()), value->width());
    EXPECT_TRUE(value->shownText().startsWith(QLatin1String("nnnn")));
    EXPECT_TRUE(value->shownText().endsWith(QLatin1String("nn.mkv")));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), value->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(value, &help);
    EXPECT_EQ(QToolTip::text(), name);
    // The other values are whole.
    for (const char* other : {"Label5", "Label7", "Label22", "Label9", "Label11"})
        EXPECT_FALSE(child<rejoin::ValueLabel>(other)->shortened()) << other;
}

TEST_F(JoiningTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    layDiscs();
    offerOnly(discs);
    const QByteArray old("an older file of the same name");
    for (const int answer : {int(platform::MsgNo), int(platform::MsgYes)}) {
        SCOPED_TRACE(answer == platform::MsgYes ? "yes" : "no");
        QFile f(joined());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old);
        f.close();
        rejoinEnded = 0;
        disctools::resetProgramEnding();
        script.clear();
        startAndLogin();
        script.answers = {answer};
        ASSERT_TRUE(joinInto(target));
        ASSERT_GE(script.shown.size(), 2);
        EXPECT_EQ(script.shown.at(0).text, QStringLiteral("Output file (") + joined()
                                               + QStringLiteral(") already exists.\r\nAre you sure you want to overwrite it?"));
        EXPECT_EQ(script.shown.at(0).title, QStringLiteral("Overwrite Warning"));
        EXPECT_EQ(script.shown.at(0).icon, platform::MsgIcon::Question);
        if (answer == platform::MsgNo) {
            // The user's answer, no error: nothing to restart.
            EXPECT_EQ(script.texts().last(), QStringLiteral("Output file (") + joined()
                                                 + QStringLiteral(") already exists.\n\nIt was kept as it is, and "
                                                                  "nothing was joined over it."));
            EXPECT_EQ(script.shown.last().icon, platform::MsgIcon::Information);
            EXPECT_EQ(disctools::exitStatus(), disctools::kExitDone);
            QFile kept(joined());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), old);
        } else {
            EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
            EXPECT_EQ(sha256(joined()), sha256(set.original));
        }
        EXPECT_EQ(entries(target), QStringList{kName});
    }
}

TEST_F(JoiningTest, ATargetThatFillsUpKeepsNothing)
{
    layDiscs();
    offerOnly(discs);
    startAndLogin();
    // The target takes 3,000,000 bytes, no more: a file system that is full.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 3000000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ended = joinInto(target);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(script.texts().last().startsWith(
        QLatin1String("Error Encountered during Merge File, restart this application to continue ")))
        << script.texts().last().toStdString();
    EXPECT_EQ(entries(target), QStringList());
}

TEST_F(JoiningTest, StartedFromAFolderOfTheDiscItReadsTheDiscRoot)
{
    layDiscs();
    const QString sub = discs.at(0) + QStringLiteral("/tools/cvrj");
    ASSERT_TRUE(QDir().mkpath(sub));
    startRejoin(sub);
    ASSERT_EQ(rejoinEnded, 0) << script.texts().join('|').toStdString();
    EXPECT_EQ(window()->drive(), discs.at(0));
    ASSERT_TRUE(login());
    EXPECT_EQ(label("Label9"), QStringLiteral("3"));
}

TEST_F(JoiningTest, PiecesAreJoinedInNumericOrderNotInTheOrderOfTheirNames)
{
    // Discs of one chunk: twelve pieces, so "name.10" sorts before "name.2".
    const SplitSet many = splitFile(QStringLiteral("many"), QStringLiteral("scan.tif"), 11 * 1024000 + 4321, 1024000, 3);
    ASSERT_EQ(many.pieces, 12);
    QStringList all;
    for (int d = 1; d <= many.discs; ++d)
        all << layDisc(many, d, QStringLiteral("many%1").arg(d), false);
    offerOnly(all);
    startRejoin(all.at(0));
    ASSERT_TRUE(login());
    ASSERT_TRUE(joinInto(target));
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    EXPECT_EQ(sha256(target + QStringLiteral("/scan.tif")), sha256(many.original));
}

// The joined file carries the times the disc holds for it: those of its
// first piece (the splitter gives every piece the file's own), its access
// time as well, whatever times the pieces after it carry.
TEST_F(JoiningTest, TheJoinedFileTakesTheTimesOfItsFirstPieceOnTheDisc)
{
    layDiscs();
    offerOnly(discs);
    auto setTimes = [](const QString& path, qint64 accessed, qint64 modified) {
        const timespec t[2] = {{accessed, 0}, {modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0) << path.toStdString();
    };
    setTimes(discs.at(0) + QLatin1Char('/') + kName + QStringLiteral(".1"), 1300086400, 1300000000);
    for (int d = 2; d <= 3; ++d)
        setTimes(discs.at(d - 1) + QLatin1Char('/') + kName + QStringLiteral(".%1").arg(d), 1500000000, 1400000000);
    startRejoin(discs.at(0));
    ASSERT_TRUE(login());
    ASSERT_TRUE(joinInto(target));
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    // Looked at before anything reads the file (a read may set its access
    // time).
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(joined()).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1300086400);
    EXPECT_EQ(sha256(joined()), sha256(set.original));
}

TEST_F(JoiningTest, TheDiscCanComeOutBeforeTheJoinStarts)
{
    layDiscs();
    startAndLogin();
    // Disc 1 taken out while the join view is up, disc 2 put in.
    const QString out = tmpPath(QStringLiteral("media/disc1-out"));
    ASSERT_TRUE(QDir().rename(discs.at(0), out));
    offerOnly({discs.at(1)});
    QStringList asked;
    script.onInsertDisc = [&](const QString& text) {
        asked << text;
        if (asked.size() > 1)
            return int(platform::MsgNo);
        EXPECT_TRUE(QDir().rename(out, discs.at(0)));
        offerOnly(discs);
        return int(platform::MsgYes);
    };
    ASSERT_TRUE(joinInto(target));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Insert Disk For File - ") + kName + QStringLiteral(".1")});
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    EXPECT_EQ(sha256(joined()), sha256(set.original));
}

// Where the window is each time it is shown, and whether the program moves
// it while it is shown: a window manager places a window when it maps it,
// where the window is then, so the window must be centred before it is
// shown; moved right after, it races the manager's own placement and may
// stay in the screen's corner.
class ShownPlaces : public QObject {
public:
    explicit ShownPlaces(QWidget* w)
        : m_window(w)
    {
        w->installEventFilter(this);
    }
    QList<QRect> places;
    QList<QPoint> movesWhileShown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != m_window)
            return false;
        if (e->type() == QEvent::Show)
            places << m_window->frameGeometry();
        else if (e->type() == QEvent::Move && !e->spontaneous() && m_window->isVisible())
            movesWhileShown << static_cast<QMoveEvent*>(e)->pos();
        return false;
    }

private:
    QWidget* m_window;
};

TEST_F(JoiningTest, TheWindowIsCentredOnItsScreenWheneverItIsShown)
{
    // Centred to within the window's frame (its margins are not known
    // before the window is first shown).
    const auto centred = [](const QWidget* w, const QRect& place) {
        const QScreen* s = w->screen();
        if (!s)
            return false;
        const QPoint off = place.center() - s->availableGeometry().center();
        const QSize frame = w->frameGeometry().size() - w->size();
        return qAbs(off.x()) <= frame.width() / 2 + 1 && qAbs(off.y()) <= frame.height() / 2 + 1;
    };
    const auto where = [](const QRect& place) {
        return QStringLiteral("%1,%2 %3x%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()).toStdString();
    };
    // Several starts: a name that fits the window, one that widens it (and
    // its join into a folder whose long path widens the progress view
    // further), and the first again.
    const QString wide = QString(40, QLatin1Char('w')) + QStringLiteral(".mkv");
    const SplitSet wideSet = splitFile(QStringLiteral("wide"), wide, kSize, kCapacity, 4);
    layDiscs();
    QStringList wideDiscs;
    for (int d = 1; d <= 3; ++d)
        wideDiscs << layDisc(wideSet, d, QStringLiteral("wide%1").arg(d));
    const QStringList starts{discs.at(0), wideDiscs.at(0), discs.at(0)};
    int n = 0;
    for (const QString& disc : starts) {
        SCOPED_TRACE(QStringLiteral("start %1").arg(++n).toStdString());
        rejoinEnded = 0;
        disctools::resetProgramEnding();
        script.clear();
        startRejoin(disc);
        ASSERT_EQ(rejoinEnded, 0);
        ShownPlaces shown(window());
        ASSERT_TRUE(login());
        EXPECT_TRUE(centred(window(), window()->frameGeometry())) << where(window()->frameGeometry());
        if (n == 2) {
            const int joinView = window()->width();
            const QString folder = tmpPath(QStringLiteral("restored from the discs of the summer/holidays in Tuscany "
                                                          "and Umbria/2019/the full master copies of every evening"));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(joinInto(folder));
            EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
            EXPECT_GT(window()->width(), joinView);
        }
        ASSERT_FALSE(shown.places.isEmpty());
        for (const QRect& place : shown.places)
            EXPECT_TRUE(centred(window(), place)) << where(place);
        EXPECT_TRUE(centred(window(), window()->frameGeometry())) << where(window()->frameGeometry());
        EXPECT_EQ(shown.movesWhileShown, QList<QPoint>());
    }
}
