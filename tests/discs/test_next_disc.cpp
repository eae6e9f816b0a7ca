// The next-disc dialog: the room the next disc needs, the readiness test
// asked twice, detection and erase, the free-space check on the virtual
// drive, the lock, the hand-on to the writer and Cancel.

#include "DiscTestSupport.h"

#include "discs/InsertNextDisk.h"
#include "base/ListFile.h"
#include "shell/ACCDATA.h"
#include "shell/ShellHelpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>

namespace {

// Fixture for the next-disc dialog. A test writes its size lists before it calls open, because the
// dialog reads the run context and sums the list while it loads. After a button press the tests
// poll, since detection, erasing and the hand-on run on timers, and then read the shared logs of
// boxes, drive calls, armed requests and locks.
class NextDisc : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        QDir().mkpath(binDir());
    }

    // Writes a per-disc list whose size fields hold the given byte counts.
    void writeList(const QString& name, const QVector<qint64>& sizes)
    {
        // Rows go in through write and commit finishes the file, so both results are checked. A
        // failed ASSERT here leaves writeList but not the calling test.
        listfile::Writer w(binDir() + QLatin1Char('/') + name);
        int i = 0;
        for (qint64 s : sizes) {
            ASSERT_TRUE(w.write({listfile::text(QStringLiteral("file%1.doc").arg(++i)),
                                 listfile::text(QString::number(s)), listfile::text(QStringLiteral("C:\\Docs\\")),
                                 listfile::text(QStringLiteral("doc")), listfile::text(QStringLiteral("01/02/2024"))}));
        }
        ASSERT_TRUE(w.commit());
    }

    // The context is set before the load because the dialog takes from it which list to sum and
    // what Label2 and Label3 show: open(2, 2, 3) leads to Fullbackuplist2.csv. BusyFlag is raised
    // as in a running backup, which gives Cancel something to clear. Callers check the result for
    // null.
    InsertNextDisk* open(int code, int current, int count)
    {
        ctx().BackupMode = code;
        ctx().CurrentDisc = current;
        ctx().DiscCount = count;
        ctx().BusyFlag = 1;
        return forms::load<InsertNextDisk>(QStringLiteral("InsertNextDisk"));
    }
    QString label(InsertNextDisk* d, const char* name)
    {
        auto* l = d->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
};

// ---- RequiredMB ----

struct RoomCase {
    const char* name;
    QVector<qint64> sizes;
    // The expected sum in thousandths of a megabyte. A megabyte is 1,000,000 bytes here, so one
    // unit is 1000 bytes and the value stays an integer.
    qint64 milli;
    const char* text;
};

class RequiredRoom : public NextDisc, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(RequiredRoom, SumsTheListOfTheDiscAndRoundsToThreeDecimals)
{
    const RoomCase& c = GetParam();
    useScript();
    writeList(QStringLiteral("Fullbackuplist2.csv"), c.sizes);
    writeList(QStringLiteral("Fullbackuplist3.csv"), {999999999}); // another disc's list
    auto* d = open(2, 2, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->requiredMilliMB(), c.milli);
    EXPECT_EQ(label(d, "Label15"), QLatin1String(c.text) + QStringLiteral(" MB"));
    EXPECT_EQ(label(d, "Label2"), QStringLiteral("2"));
    EXPECT_EQ(label(d, "Label3"), QStringLiteral("3"));
    EXPECT_EQ(label(d, "Label1"), QStringLiteral("/"));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RequiredRoom,
    ::testing::Values(RoomCase{"FourGigabytes", {4000000000LL, 123456789}, 4123457, "4123.457"},
                      RoomCase{"ThreeHundredBytes", {100, 200}, 0, "0"},
                      RoomCase{"SixHundredBytes", {600}, 1, "0.001"},
                      RoomCase{"HalfMegabyte", {250000, 250000}, 500, "0.5"},
                      RoomCase{"Empty", {}, 0, "0"}),
    [](const ::testing::TestParamInfo<RoomCase>& i) { return std::string(i.param.name); });

// Codes 7 and 11 share one list while 24 has its own. For code 5 neither file fits, and the
// missing list counts as 0 bytes instead of an error. listBytes is static, so no dialog has to be
// loaded.
TEST_F(NextDisc, ListsByCodeAndMissingListCountsZero)
{
    writeList(QStringLiteral("INCBACKUPLIST1.csv"), {1500000}); // found without regard to case
    writeList(QStringLiteral("Ebackuplist1.csv"), {2500000});
    EXPECT_EQ(InsertNextDisk::listBytes(7, 1, programDir()), 1500000);
    EXPECT_EQ(InsertNextDisk::listBytes(11, 1, programDir()), 1500000);
    EXPECT_EQ(InsertNextDisk::listBytes(24, 1, programDir()), 2500000);
    EXPECT_EQ(InsertNextDisk::listBytes(5, 1, programDir()), 0);
}

// The list tells which pieces go on a disc, but the bytes come from the piece files themselves.
// The rows record 1 byte each to keep the two sources apart: disc 2 has pieces 2, 3 and 4, which
// gives 5000 + 7000 + 0 = 12000, where the recorded sizes would give 3.
TEST_F(NextDisc, LargeFileDiscCountsTheRealSizesOfItsOwnPieces)
{
    QDir().mkpath(binDir() + QStringLiteral("/largefiles"));
    auto piece = [&](const QString& name, qint64 size) {
        QFile f(binDir() + QStringLiteral("/largefiles/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    };
    piece(QStringLiteral("movie.mkv.1"), 3000);
    piece(QStringLiteral("movie.mkv.2"), 5000);
    piece(QStringLiteral("movie.mkv.3"), 7000);
    // Piece 4 of disc 2 is missing: it counts 0.
    listfile::Writer w(binDir() + QStringLiteral("/LARGEFILEBACKUP.csv"));
    // The fields are folder, file name, recorded size, piece number and disc number. Name and
    // piece number together lead to the file, here movie.mkv.2 for piece 2.
    auto row = [&](int pieceNo, qint64 recorded, int disc) {
        w.write({listfile::text(QStringLiteral("C:\\Video\\")), listfile::text(QStringLiteral("movie.mkv")),
                 listfile::text(QString::number(recorded)), listfile::text(QString::number(pieceNo)),
                 listfile::text(QString::number(disc))});
    };
    row(1, 1, 1);
    row(2, 1, 2);
    row(3, 1, 2);
    row(4, 1, 2);
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(InsertNextDisk::listBytes(14, 2, programDir()), 12000);
    EXPECT_EQ(InsertNextDisk::listBytes(16, 1, programDir()), 3000);
}

// The two formats differ at the edges. plainMilli drops a bare point and keeps a leading zero;
// hashPattern does the reverse. So 500 gives 0.5 against .5, 4480000 gives 4480 with or without a
// closing point, and 0 gives 0 against a lone point.
TEST(NextDiscFormats, PlainAndHashPattern)
{
    EXPECT_EQ(InsertNextDisk::plainMilli(4123457), QStringLiteral("4123.457"));
    EXPECT_EQ(InsertNextDisk::plainMilli(500), QStringLiteral("0.5"));
    EXPECT_EQ(InsertNextDisk::plainMilli(0), QStringLiteral("0"));
    EXPECT_EQ(InsertNextDisk::plainMilli(4480000), QStringLiteral("4480"));
    EXPECT_EQ(InsertNextDisk::hashPattern(4480000), QStringLiteral("4480."));
    EXPECT_EQ(InsertNextDisk::hashPattern(500), QStringLiteral(".5"));
    EXPECT_EQ(InsertNextDisk::hashPattern(4590206), QStringLiteral("4590.206"));
    EXPECT_EQ(InsertNextDisk::hashPattern(0), QStringLiteral("."));
    EXPECT_EQ(InsertNextDisk::bytesToMilliMB(4123456789LL), 4123457);
    EXPECT_EQ(InsertNextDisk::bytesToMilliMB(300), 0);
    EXPECT_EQ(InsertNextDisk::bytesToMilliMB(600), 1);
}

// ---- Free space on the virtual drive ----

TEST_F(NextDisc, RefusesADiscWithoutRoomAndAcceptsOneWithExactlyEnough)
{
    // A blank virtual DVD-R has 2,295,104 free blocks: 4590.208 MB.
    useVirtualDrive(burner::MediumKind::DvdR, true);
    registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnNextDisc")}, QString());
    // 4,590,210,000 bytes are 4590.21 MB, 0.002 MB more than the drive offers. The free space
    // counts 0.002 MB for a block, so the disc is one block too small.
    writeList(QStringLiteral("Fullbackuplist2.csv"), {4590000000LL, 210000});
    const int before = burner::VirtualDrives::ejectedImages(driveName).size();
    auto* d = open(2, 2, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(label(d, "Label15"), QStringLiteral("4590.21 MB"));
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Disk has insufficient free space [required/available] = 4590.21/4590.208, "
                                         "Insert media with required space available")});
    EXPECT_EQ(boxes.shown.first().icon, platform::MsgIcon::Critical);
    ASSERT_TRUE(waitUntil([&] { return d->isVisible(); }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Insert Disk"));
    EXPECT_EQ(label(d, "Label15"), QStringLiteral("4590.21 MB"));
    EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
    // The refused disc was ejected; nothing was armed.
    EXPECT_FALSE(burner::VirtualDrives::hasDisc(driveName));
    EXPECT_EQ(burner::VirtualDrives::ejectedImages(driveName).size(), before + 1);
    EXPECT_TRUE(requests::armLog().isEmpty());

    // The same set with a list of exactly the free space: a fresh blank
    // goes in with Continue and is handed to the writer.
    forms::unload(QStringLiteral("InsertNextDisk"));
    settle();
    boxes.clear();
    // 4,590,208,000 bytes equal the free space exactly. A disc is refused when more is needed than
    // is free, so equality passes.
    writeList(QStringLiteral("Fullbackuplist2.csv"), {4590000000LL, 208000});
    d = open(2, 2, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(label(d, "Label15"), QStringLiteral("4590.208 MB"));
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty() || !boxes.shown.isEmpty(); }));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("WriteFiles.StartBurnNextDisc 1000")});
    EXPECT_TRUE(burner::VirtualDrives::hasDisc(driveName));
    // Handed on: the dialog stays as it is until the writer unloads it.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Detecting Disk"));
    EXPECT_EQ(sys.count(QStringLiteral("lock")), 0);
}

// The counterpart to the exact fit: 4590.208 MB are needed and 2,295,103 blocks give 4590.206.
// With erasable 0 the partly used disc is not erased but goes straight to the comparison.
TEST_F(NextDisc, OneBlockShortIsRefused)
{
    script->total = 2295104;
    script->free = 2295103; // 4590.206 MB
    script->erasable = 0;
    useScript();
    writeList(QStringLiteral("Fullbackuplist1.csv"), {4590208000LL});
    auto* d = open(2, 1, 2);
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Disk has insufficient free space [required/available] = 4590.208/4590.206, "
                                         "Insert media with required space available")});
    EXPECT_EQ(calls.filter(QStringLiteral("EjectMedium")).size(), 1);
}

// ---- Decisions ----

struct NextCase {
    const char* name;
    // 1 is yes, 0 is no and -1 stands for an answer the drive did not give.
    int writable;
    int erasable;
    qint64 free;
    bool staysClosed;
    QStringList erases;
    QString box; // empty: handed on
};

// Texts as erases() reports them: the kind of erase, then the dialog's title. The two quick erases
// differ by title, which tells a writable disc with data from a closed one.
const QString NQ1 = QStringLiteral("quick erase: Quick Erase Disk");
const QString NQ2 = QStringLiteral("quick erase: Quick Re-Erase Disk");
const QString NF = QStringLiteral("full erase: Full Erase Disk");

class NextDecisions : public NextDisc, public ::testing::WithParamInterface<NextCase> {};

// No list is written here, so the required room is 0 and even 1000 free blocks pass the space
// check; the state of the disc decides. A hand-on arms one request and shows no box, a refusal
// shows one box, ejects the disc and arms nothing.
TEST_P(NextDecisions, FollowTheTable)
{
    const NextCase& c = GetParam();
    script->writable = c.writable;
    script->erasable = c.erasable;
    script->free = c.free;
    // The hook makes the disc answer not writable after an erase, which drives the dialog from the
    // quick erase to the full one and then to the refusal.
    if (c.staysClosed)
        script->afterErase = [](DiscScript& s, bool) { s.writable = 0; };
    useScript();
    registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnNextDisc")}, QStringLiteral("InsertNextDisk"));
    auto* d = open(2, 1, 2);
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty() || !requests::armLog().isEmpty(); }));
    EXPECT_EQ(erases(), c.erases);
    if (c.box.isEmpty()) {
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("WriteFiles.StartBurnNextDisc 1000")});
    } else {
        EXPECT_EQ(boxes.texts(), QStringList{c.box});
        EXPECT_EQ(calls.filter(QStringLiteral("EjectMedium")).size(), 1);
        EXPECT_TRUE(requests::armLog().isEmpty());
    }
}

// A blank disc is left alone even when it is erasable, and a writable one with data gets one quick
// erase. A closed rewritable disc gets a quick and then a full erase and is given up if still
// closed, so the sequence ends after two. Without an answer about writing nothing is erased.
INSTANTIATE_TEST_SUITE_P(
    Table, NextDecisions,
    ::testing::Values(
        NextCase{"BlankRewritableNotErased", 1, 1, 2295104, false, {}, {}},
        NextCase{"RewritableWithDataQuickErased", 1, 1, 1000, false, {NQ1}, {}},
        NextCase{"ClosedRewritableQuickThenFull", 0, 1, 1000, true, {NQ2, NF},
                 QStringLiteral("Disk information not available, try another disk")},
        NextCase{"ClosedWriteOnce", 0, 0, 1000, false, {}, QStringLiteral("Disk is not Writable, try another disk")},
        NextCase{"AnswerMissing", -1, 1, 1000, false, {}, QStringLiteral("Disk information not available, try another disk")}),
    [](const ::testing::TestParamInfo<NextCase>& i) { return std::string(i.param.name); });

// The step counter outlives a failed erase. EraseStep is 1 after the failure and the disc stays in
// the drive; Continue finds the quick erase already used and goes on to the space check, which
// passes because no list is written. Resetting the counter would repeat the erase that failed.
TEST_F(NextDisc, FailedQuickEraseKeepsTheStepAndTheNextDiscIsNotQuickErasedAgain)
{
    script->writable = 1;
    script->erasable = 1;
    script->free = 1000;
    script->eraseFails = {true};
    useScript();
    registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnNextDisc")}, QStringLiteral("InsertNextDisk"));
    auto* d = open(2, 1, 2);
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Erase Failed")});
    ASSERT_TRUE(waitUntil([&] { return d->isVisible(); }));
    EXPECT_EQ(d->EraseStep(), 1);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Quick Erase Disk"));
    EXPECT_TRUE(d->picture().startsWith(QStringLiteral("ERASE")));
    EXPECT_EQ(d->heightTwips(), 3915);
    EXPECT_EQ(d->widthTwips(), 5160);
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled());
    EXPECT_TRUE(calls.filter(QStringLiteral("EjectMedium")).isEmpty());

    // Continue with the same disc: not quick-erased again, on to the check.
    calls.clear();
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty(); }));
    EXPECT_TRUE(erases().isEmpty());
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("WriteFiles.StartBurnNextDisc 1000")});
}

// The drive is asked twice and says no both times, one entry of ready for each question. The
// dialog must then wait for the user again instead of starting the detection.
TEST_F(NextDisc, WriterNotReadyTwiceReturnsToWaitingWithoutAWord)
{
    script->ready = {0, 0};
    useScript();
    writeList(QStringLiteral("Fullbackuplist1.csv"), {2500000});
    auto* d = open(2, 1, 2);
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    EXPECT_EQ(label(d, "Label15"), QString());
    EXPECT_FALSE(d->findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
    ASSERT_TRUE(waitUntil([&] { return d->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled(); }));
    EXPECT_EQ(calls.filter(QStringLiteral("TestUnitReady")).size(), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(d->heightTwips(), 3915);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Detecting Disk"));
    // The room comes back, 2,500,000 bytes as 2.5 MB, but the disc number stays hidden, unlike
    // after a refusal for lack of space.
    EXPECT_EQ(label(d, "Label15"), QStringLiteral("2.5 MB"));
    EXPECT_FALSE(d->findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
    EXPECT_FALSE(d->timerArmed(1));
    EXPECT_EQ(d->TickStep(), 0);
    EXPECT_TRUE(waitUntil([&] { return !d->timerArmed(4) && d->picture() == QStringLiteral("Insert 1"); }));
}

// A yes to the second question arms timer 1 for the detection, and TickStep 0 shows that the
// detection has not begun. The interval is compared through the clock's scaling, because delays in
// the tests need not run at their nominal length.
TEST_F(NextDisc, ReadyAtTheSecondQuestionDetectsTwoSecondsLater)
{
    script->ready = {0, 1};
    useScript();
    auto* d = open(2, 1, 2);
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return d->timerArmed(1); }));
    EXPECT_EQ(d->timer(1)->interval(), platform::clock().scaled(2000));
    EXPECT_EQ(d->TickStep(), 0);
}

struct LockCase {
    int code;
    bool lock;
};
class NextDiscLock : public NextDisc, public ::testing::WithParamInterface<LockCase> {};

// Disc and request are the same for the codes tried, so a difference in locking comes from the
// code. 4, 6, 11, 22 and 24 lock once; for the others in the table the count must stay 0.
TEST_P(NextDiscLock, LocksForTheShutdownCodesItServes)
{
    useScript();
    registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnNextDisc")}, QStringLiteral("InsertNextDisk"));
    auto* d = open(GetParam().code, 1, 2);
    ASSERT_NE(d, nullptr);
    press(d, "Command1");
    ASSERT_TRUE(waitUntil([&] { return !requests::armLog().isEmpty(); }));
    EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("WriteFiles.StartBurnNextDisc 1000")});
    EXPECT_EQ(sys.count(QStringLiteral("lock")), GetParam().lock ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, NextDiscLock,
                         ::testing::Values(LockCase{2, false}, LockCase{4, true}, LockCase{5, false}, LockCase{6, true},
                                           LockCase{10, false}, LockCase{11, true}, LockCase{14, false},
                                           LockCase{16, false}, LockCase{22, true}, LockCase{23, false},
                                           LockCase{24, true}),
                         [](const ::testing::TestParamInfo<LockCase>& i) { return "Code" + std::to_string(i.param.code); });

// Cancel closes dialog and writer and takes back the signs of a running backup, the busy flag and
// the marker file. It leaves code 5 and the stored row with disc 2 of 3 as current, so the set can
// be taken up again at that disc.
TEST_F(NextDisc, CancelLeavesTheSetInContinueMode)
{
    useScript();
    registerFake(QStringLiteral("WriteFiles"), {}, QString());
    forms::load(QStringLiteral("WriteFiles"));
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"), {{QStringLiteral("CDNUM"), 3}, {QStringLiteral("CURRENTCD"), 2}}));
    ASSERT_TRUE(busymarker::write());
    auto* d = open(5, 2, 3);
    ASSERT_NE(d, nullptr);
    press(d, "Command2");
    settle();
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertNextDisk")));
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("WriteFiles")));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_FALSE(QFile::exists(busymarker::path()));
    EXPECT_EQ(ctx().BackupMode, 5);
    const ACCDATA::StateRow row = ACCDATA::ReadStateRow(QStringLiteral("CDWRITE"));
    EXPECT_EQ(row.CDNUM, 3);
    EXPECT_EQ(row.CURRENTCD, 2);
}

// The dialog answers requests armed by name. CloseModeChooser must close Tbackup alone, so the
// writer is checked to be still loaded; CloseWriterForRetry then closes the writer and leaves the
// dialog open.
TEST_F(NextDisc, IncomingRequestsCloseTheChooserAndTheWriter)
{
    useScript();
    registerFake(QStringLiteral("Tbackup"), {}, QString());
    registerFake(QStringLiteral("WriteFiles"), {}, QString());
    forms::load(QStringLiteral("Tbackup"));
    forms::load(QStringLiteral("WriteFiles"));
    ASSERT_NE(open(5, 2, 3), nullptr);
    ASSERT_TRUE(requests::arm(QStringLiteral("InsertNextDisk.CloseModeChooser"), 10));
    EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("Tbackup")); }));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("WriteFiles")));
    ASSERT_TRUE(requests::arm(QStringLiteral("InsertNextDisk.CloseWriterForRetry"), 100));
    EXPECT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("WriteFiles")); }));
    EXPECT_TRUE(forms::isLoaded(QStringLiteral("InsertNextDisk")));
}

} // namespace

// ---- A disc the set still needs ----

TEST_F(NextDisc, ADiscOfTheSetAlreadyWrittenIsRefusedNotErased)
{
    // Disc 3 of a 3-disc set was written; disc 2 is next. Putting disc 3
    // back in by mistake must not erase it.
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("CDNUM"), 3},
                                        {QStringLiteral("CURRENTCD"), 2},
                                        {QStringLiteral("dateoflist"), QStringLiteral("14/05/2011")},
                                        {QStringLiteral("numcd"), QStringLiteral("2/3")}}));
    // The refused label has the stored date and disc count but another disc number than the
    // current one. 2/3 is the current disc and may be erased; 1/2 differs in the count, and TESTCD
    // has neither numbers nor a date.
    struct Case {
        const char* label;
        bool refused;
    } cases[] = {
        {"3/3 14/05/2011", true},
        {"2/3 14/05/2011", false}, // the disc to write now: a failed earlier try
        {"3/3 13/05/2011", false}, // another set
        {"1/2 14/05/2011", false},
        {"TESTCD", false},
    };
    for (const Case& c : cases) {
        calls.clear();
        boxes.clear();
        requests::armLog().clear();
        // This state leads to a quick erase in the decision table. A refused disc without an erase
        // therefore shows that the label is looked at before erasing.
        script->writable = 1;
        script->erasable = 1;
        script->free = 1000;
        script->label = QLatin1String(c.label);
        useScript();
        registerFake(QStringLiteral("WriteFiles"), {QStringLiteral("StartBurnNextDisc")}, QStringLiteral("InsertNextDisk"));
        auto* d = open(5, 2, 3);
        ASSERT_NE(d, nullptr);
        press(d, "Command1");
        ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty() || !requests::armLog().isEmpty(); })) << c.label;
        if (c.refused) {
            EXPECT_TRUE(erases().isEmpty()) << c.label;
            EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                         "This disk is already disk 3 of the backup set being written, insert another disk")});
            EXPECT_EQ(calls.filter(QStringLiteral("EjectMedium")).size(), 1);
        } else {
            EXPECT_EQ(erases(), QStringList{NQ1}) << c.label;
        }
        // Unloading gives the next case a new dialog; one that had kept EraseStep 1 would skip the
        // quick erase that the accepted cases expect.
        forms::unloadAll();
        settle();
    }
}
