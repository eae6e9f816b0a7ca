// Every use of the drive holds the busy marker for as long as it lasts, and
// while one goes on the program refuses a scheduled start's request to
// close: the test burn (from "Test Device & Save as Default" to its verdict,
// however it ends), the full-erase dialog, and a continued set from its
// next-disc dialog on.
#include "DiscTestSupport.h"
#include "test_config_support.h"

#include "base/ListFile.h"
#include "platform/Paths.h"
#include "shell/BusyMarker.h"
#include "shell/MenuItems.h"
#include "shell/ShellHelpers.h"
#include "writer/WriteFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace {

using platform::instances::CloseReply;

// Both fixtures load Menu on top of their base setup. A failed ASSERT inside SetUp makes
// GoogleTest skip the test body, so the tests can take a loaded Menu for granted.
class TestBurnUse : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    }
};

// The dialogs are driven by form name and button name, never by a kept pointer, since a form may
// come and go during a test. Menu has to be up as well: the erase dialog does not unload itself on
// Exit but arms a request that Menu carries out.
class DiscDialogUse : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        useScript();
        ASSERT_NE(forms::load(QStringLiteral("Menu")), nullptr);
    }
    // Gives null both when the form is not loaded and when it has no button of that name, so it
    // can be polled while a form is still on its way.
    static QPushButton* button(const QString& form, const char* name)
    {
        Form* f = forms::get(form);
        return f ? f->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    // Waits until the button exists and is enabled, so it may be called straight after the step
    // that brings up the form. It returns false when the wait runs out, which is why callers wrap
    // it in ASSERT_TRUE.
    bool press(const QString& form, const char* name)
    {
        if (!waitUntil([&] { return button(form, name) && button(form, name)->isEnabled(); }))
            return false;
        button(form, name)->click();
        return true;
    }
};

} // namespace

TEST_F(TestBurnUse, TheTestBurnHoldsTheMarkerFromItsRequestToItsEndHoweverItEnds)
{
    // The four ways out of a test burn. They leave at different points: Cancelled before any burn,
    // WriteFailed before verification, the other two after it.
    enum class End { Verified, VerifyFailed, WriteFailed, Cancelled };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"verified", End::Verified},
        {"verification failed", End::VerifyFailed},
        {"write failed", End::WriteFailed},
        {"cancelled at the insert-disc dialog", End::Cancelled},
    };
    // All cases run in one fixture, so each has to leave CONFIG unloaded and the program idle
    // before the next one opens the configuration again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // holdVerify keeps verification pending until endVerify is called, which gives the test a
        // point in mid-burn at which to look at the marker. The write-failed case never gets that
        // far.
        useBurner([&](ConfigBurner* b) {
            b->holdVerify = true;
            if (c.end == End::WriteFailed) {
                b->script.burn.failed = true;
                b->script.burn.error = QStringLiteral("Write error");
            }
        });
        ctx().WriterIndex = 0;
        CONFIG* w = openConfig();
        ASSERT_NE(w, nullptr);
        // The configuration view alone does not use the drive.
        EXPECT_FALSE(busymarker::isSet());

        click(w, "Command4");
        // Asserted without waiting: the click itself has to bring up the dialog, and the marker
        // has to be held by the time it returns.
        ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertDisk")));
        // From here on the drive is the test's.
        EXPECT_TRUE(busymarker::heldHere());
        EXPECT_EQ(instance::closeReply(), CloseReply::Busy);

        // Cancelling ends the whole configuration, not just the insert-disc dialog, so the wait is
        // for CONFIG to go.
        if (c.end == End::Cancelled) {
            auto* cancel = forms::get(QStringLiteral("InsertDisk"))->findChild<QPushButton*>(QStringLiteral("Command2"));
            ASSERT_NE(cancel, nullptr);
            cancel->click();
            ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("CONFIG")); }));
        } else {
            child<QWidget>(w, "Frame5")->setVisible(true);
            // The burn is started by arming its request directly instead of going through the
            // insert-disc dialog's own button, with Frame5 shown by hand beforehand.
            ASSERT_TRUE(requests::arm(QStringLiteral("CONFIG.StartTestBurn"), 1000));
            // A failed write goes straight to its verdict. Waiting for verification in that case
            // would only run into the time limit.
            if (c.end != End::WriteFailed) {
                // The burner is tested for null on each poll because it may not exist yet when the
                // wait begins.
                ASSERT_TRUE(waitUntil([this] { return configBurner() && configBurner()->verifying; }));
                EXPECT_TRUE(busymarker::heldHere());
                EXPECT_EQ(instance::closeReply(), CloseReply::Busy);
                const bool failed = c.end == End::VerifyFailed;
                // Ends the held verification with the case's result: {true}, true for the failed
                // one and {false}, false for the verified one.
                configBurner()->endVerify({failed}, failed);
            }
            ASSERT_TRUE(waitForVerdict());
        }
        // The drive is free again, whatever the verdict.
        EXPECT_FALSE(busymarker::isSet());
        // Not the same question as isSet, which is also true for a marker that another process
        // holds; heldHere is about this process alone.
        EXPECT_FALSE(busymarker::heldHere());
        if (c.end == End::Verified) {
            // After a good verdict both windows go away without a click, so the test only waits
            // for them.
            ASSERT_TRUE(waitUntil([] {
                return !forms::isLoaded(QStringLiteral("CONFIG")) && !forms::isLoaded(QStringLiteral("Success"));
            }));
            EXPECT_EQ(logCount(QStringLiteral("Write Device Configured, Success")), 1);
        } else if (c.end != End::Cancelled) {
            // The failure panel waits for the user: the program is still his.
            ASSERT_TRUE(child<QWidget>(config(), "Frame6")->isVisible());
            // The marker is already gone here, yet the reply is still Busy: a free drive alone is
            // not enough for the program to agree to close. Agreed comes only after Exit has
            // unloaded CONFIG.
            EXPECT_EQ(instance::closeReply(), CloseReply::Busy);
            click(config(), "Command6"); // Exit
            ASSERT_FALSE(forms::isLoaded(QStringLiteral("CONFIG")));
        }
        EXPECT_EQ(ctx().BusyFlag, 0);
        EXPECT_EQ(instance::closeReply(), CloseReply::Agreed);
        ACCDATA::ClearLogs();
    }
}

TEST_F(DiscDialogUse, TheEraseDialogHoldsTheMarkerAndRefusesTheCloseUntilItsExit)
{
    // The starting point is checked first, so that the Busy below can be put down to the dialog.
    ASSERT_EQ(instance::closeReply(), CloseReply::Agreed);
    MenuItems::FED_Click();
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("InsertErase")));
    EXPECT_TRUE(busymarker::heldHere());
    EXPECT_EQ(instance::closeReply(), CloseReply::Busy);

    ASSERT_TRUE(press(QStringLiteral("InsertErase"), "Command2")); // Exit
    // Closing is waited for, unlike opening, because Exit only arms a request and Menu unloads the
    // dialog when that request runs.
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("InsertErase")); }));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(instance::closeReply(), CloseReply::Agreed);
}

TEST_F(DiscDialogUse, AContinuedSetHoldsTheMarkerFromItsNextDiscDialogOn)
{
    // Disc 1 of 2 is left of a full set.
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");
    // mkpath also succeeds when the folder already exists.
    QDir().mkpath(bin);
    {
        // The inner block ends the writer's life before the menu and the backup windows turn to
        // the list.
        listfile::Writer list(bin + QStringLiteral("/Fullbackuplist1.csv"));
        ASSERT_TRUE(list.write({listfile::text(QStringLiteral("a.doc")), listfile::text(QStringLiteral("4000")),
                                listfile::text(QStringLiteral("C:\\")), listfile::text(QStringLiteral("doc")),
                                listfile::text(QStringLiteral("01/02/2024"))}));
        ASSERT_TRUE(list.commit());
    }
    // CURRENTCD 1 of CDNUM 2, also written as "1/2", is what makes this a set to continue.
    // dateoflist carries the same date as the last field of the list row above.
    ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                       {{QStringLiteral("CDNUM"), 2},
                                        {QStringLiteral("CURRENTCD"), 1},
                                        {QStringLiteral("dateoflist"), QStringLiteral("01/02/2024")},
                                        {QStringLiteral("numcd"), QStringLiteral("1/2")}}));
    Form* menu = forms::get(QStringLiteral("Menu"));
    // Menu was loaded in SetUp, before this state row existed, so it has to be refreshed before
    // CFB can be expected to be enabled.
    QMetaObject::invokeMethod(menu, "REFRES");
    auto* cfb = menu->findChild<QAction*>(QStringLiteral("CFB"));
    ASSERT_NE(cfb, nullptr);
    // A disabled QAction ignores trigger(), so without this check the test would fail later, at a
    // window that never appears.
    ASSERT_TRUE(cfb->isEnabled());
    cfb->trigger();
    ASSERT_TRUE(press(QStringLiteral("Tbackup"), "Command2")); // Automatic
    ASSERT_TRUE(waitUntil([] { return forms::isLoaded(QStringLiteral("InsertNextDisk")); }));
    EXPECT_TRUE(busymarker::heldHere());
    EXPECT_EQ(instance::closeReply(), CloseReply::Busy);

    ASSERT_TRUE(press(QStringLiteral("InsertNextDisk"), "Command2")); // Cancel
    ASSERT_TRUE(waitUntil([] { return !forms::isLoaded(QStringLiteral("InsertNextDisk")); }));
    EXPECT_FALSE(busymarker::isSet());
    EXPECT_EQ(instance::closeReply(), CloseReply::Agreed);
    // Cancelling at the next-disc dialog uses up nothing: the set still stands at disc 1.
    EXPECT_EQ(ACCDATA::ReadStateRow(QStringLiteral("CDWRITE")).CURRENTCD, 1);
}

// ------------------------------------------------------------------------
// While another live Corvane process holds the busy marker, no use of the
// drive begins: a clear message names the other run, and nothing touches the
// disc, the work lists or the set's state.

namespace {

// %1 takes the process number. The tests compare with startsWith, so wording that follows this
// sentence may change freely.
const QString kInUse = QStringLiteral("The drive is in use by another Corvane run (process %1)");

// The marker as another process holds it: its own open file with the lock
// (a second open file of this process is refused as another's would be),
// naming that process.
struct OtherRunsMarker {
    // Uses EXPECT, not ASSERT, because GoogleTest's fatal assertions return from the function and
    // cannot be used in a constructor.
    explicit OtherRunsMarker(qint64 pid)
    {
        QDir().mkpath(platform::programBin());
        EXPECT_EQ(lock.take(busymarker::path()), MarkerLock::Taken);
        // The second line starts with the process number. With 4242 it reads "4242 boot", and the
        // refusal is then expected to name process 4242.
        EXPECT_TRUE(lock.write("NOW\r\n" + QByteArray::number(pid) + " boot\r\n"));
    }
    // Held as a member so that the lock lasts as long as the object, which must stay in scope for
    // the whole of the refused use.
    MarkerLock lock;
};

// The full set's state row as stored, every column.
QStringList fullStateRow()
{
    QStringList out;
    ACCDATA::OpenFilesDatabase();
    ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
    if (!rs.open(QStringLiteral("CDWRITE")))
        return {QStringLiteral("<unreadable>")};
    // Goes by column number, so a change in a column that no test names still shows up in the
    // comparison.
    for (int i = 0; i < rs.fieldCount(); ++i)
        out << rs.field(i).toString();
    rs.close();
    return out;
}

} // namespace

// Each row of the table gives a starting state, a way to begin using the drive and the windows
// that must be gone afterwards. The loop snapshots the list and the state row, runs the use under
// the other run's marker and compares.
TEST_F(DiscDialogUse, NoUseOfTheDriveBeginsWhileAnotherRunHoldsTheMarker)
{
    // A set of two discs with disc 1 left, whose list is the other run's.
    const QString bin = ctx().DataFolder + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString listPath = bin + QStringLiteral("/Fullbackuplist1.csv");
    {
        listfile::Writer list(listPath);
        ASSERT_TRUE(list.write({listfile::text(QStringLiteral("a.doc")), listfile::text(QStringLiteral("4000")),
                                listfile::text(QStringLiteral("C:\\")), listfile::text(QStringLiteral("doc")),
                                listfile::text(QStringLiteral("01/02/2024"))}));
        ASSERT_TRUE(list.commit());
    }
    // A deleted list reads as "<missing>" and so differs from the snapshot just as a changed one
    // does.
    auto readList = [&] {
        QFile f(listPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // An ASSERT that fails in this lambda leaves only the lambda, not the test, and it needs the
    // lambda to return void.
    auto continuedSet = [] {
        ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                           {{QStringLiteral("CDNUM"), 2},
                                            {QStringLiteral("CURRENTCD"), 1},
                                            {QStringLiteral("dateoflist"), QStringLiteral("01/02/2024")},
                                            {QStringLiteral("numcd"), QStringLiteral("1/2")},
                                            {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
    };
    auto noSet = [] {
        ASSERT_TRUE(ACCDATA::WriteStateRow(QStringLiteral("CDWRITE"),
                                           {{QStringLiteral("CDNUM"), 0},
                                            {QStringLiteral("CURRENTCD"), 0},
                                            {QStringLiteral("dateoflist"), QStringLiteral("00/00/0000")},
                                            {QStringLiteral("numcd"), QStringLiteral("0")},
                                            {QStringLiteral("FAULT"), QStringLiteral("FALSE")}}));
    };
    Form* menu = forms::get(QStringLiteral("Menu"));
    auto trigger = [menu](const char* item) {
        // The case has just rewritten the state row, so the menu must be refreshed before its
        // items are looked at.
        QMetaObject::invokeMethod(menu, "REFRES");
        auto* a = menu->findChild<QAction*>(QLatin1String(item));
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled()) << item;
        a->trigger();
    };
    const struct {
        const char* what;
        std::function<void()> state;
        std::function<void()> use;
        QStringList gone; // windows the refused use leaves no trace of
    } cases[] = {
        {"Full Backup, manual",
         noSet,
         [&] {
             trigger("FBA");
             ASSERT_TRUE(press(QStringLiteral("Tbackup"), "Command1"));
         },
         {QStringLiteral("Tbackup"), QStringLiteral("InsertDisk"), QStringLiteral("Filelisting")}},
        {"Continue Full Backup",
         continuedSet,
         [&] {
             trigger("CFB");
             ASSERT_TRUE(press(QStringLiteral("Tbackup"), "Command2"));
         },
         {QStringLiteral("Tbackup"), QStringLiteral("InsertNextDisk"), QStringLiteral("WriteFiles")}},
        {"Full Erase Disk", noSet, [] { MenuItems::FED_Click(); }, {QStringLiteral("InsertErase")}},
        {"the writer's burn job",
         continuedSet,
         [] {
             // This case skips the dialogs and calls the writer directly, so the context values
             // are set by hand, before the form loads.
             ctx().BusyFlag = 1;
             ctx().BackupMode = 2;
             ctx().UnattendedRun = 0;
             Form* w = forms::load(QStringLiteral("WriteFiles"));
             ASSERT_NE(w, nullptr);
             QMetaObject::invokeMethod(w, "Command1_Click");
         },
         {}},
    };
    const qint64 other = 4242;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is written before the snapshots below are taken, so that the comparison sees
        // only what the refused use did.
        c.state();
        ACCDATA::ClearLogs();
        boxes.clear();
        calls.clear();
        ctx().BusyFlag = 0;
        const QByteArray listBefore = readList();
        const QStringList rowBefore = fullStateRow();
        {
            OtherRunsMarker marker(other);
            c.use();
            // The requests the refusal armed take its windows away.
            EXPECT_TRUE(waitUntil([&] {
                // none_of is true for an empty list, so the burn job, whose window stays up,
                // passes this wait at once.
                return std::none_of(c.gone.cbegin(), c.gone.cend(), [](const QString& w) { return forms::isLoaded(w); });
            }));
            settle();
            const QString text = kInUse.arg(other);
            // The case is picked out by its label, so renaming it in the table means renaming it
            // here too.
            if (QLatin1String(c.what) == QLatin1String("the writer's burn job")) {
                // The writer shows it in its failure panel and waits for Retry or Exit.
                auto* w = forms::get<WriteFiles>(QStringLiteral("WriteFiles"));
                ASSERT_NE(w, nullptr);
                EXPECT_TRUE(w->panelText(2).startsWith(text)) << w->panelText(2).toStdString();
                EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/DISK.NFO")));
            } else {
                // Exactly one box: the refusal must not be followed by a second message from a
                // caller further up.
                EXPECT_EQ(boxes.shown.size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
                // An EXPECT does not stop the test, so first() is guarded against an empty list
                // here and below.
                const QString shown = boxes.shown.isEmpty() ? QString() : boxes.shown.first().text;
                EXPECT_TRUE(shown.startsWith(text)) << shown.toStdString();
                EXPECT_TRUE(boxes.shown.isEmpty() || boxes.shown.first().icon == platform::MsgIcon::Critical);
                EXPECT_EQ(ctx().BusyFlag, 0);
            }
            const QVector<QStringList> rows = logRows();
            EXPECT_EQ(rows.size(), 1);
            // value(6) reads the seventh column and gives an empty string when the row is shorter,
            // so a short row fails the check instead of crashing.
            const QString logged = rows.isEmpty() ? QString() : rows.first().value(6);
            EXPECT_TRUE(logged.startsWith(text)) << logged.toStdString();
            for (const QString& w : c.gone)
                EXPECT_FALSE(forms::isLoaded(w)) << w.toStdString();
            // The disc was not looked at, and nothing of the set changed.
            EXPECT_TRUE(calls.filter(QRegularExpression(QStringLiteral("TestUnitReady|erase|Eject"))).isEmpty())
                << calls.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(readList(), listBefore);
            EXPECT_EQ(fullStateRow(), rowBefore);
            // This program holds nothing, and the other run's marker stays.
            EXPECT_FALSE(busymarker::heldHere());
            // With another run's marker in place isSet is true while inUse and heldHere are both
            // false, so the three must not be swapped for one another.
            EXPECT_FALSE(busymarker::inUse());
            EXPECT_TRUE(busymarker::isSet());
        }
        // Only the burn job leaves this form up, waiting in its failure panel; it has to go before
        // the fixture is used again.
        forms::unload(QStringLiteral("WriteFiles"));
        settle();
        ctx().BusyFlag = 0;
    }
}

TEST_F(TestBurnUse, NoTestBurnBeginsWhileAnotherRunHoldsTheMarker)
{
    useBurner();
    ctx().WriterIndex = 0;
    CONFIG* w = openConfig();
    ASSERT_NE(w, nullptr);
    ACCDATA::ClearLogs();
    boxes.clear();
    const qint64 other = 4343;
    // Taken only after the configuration is open, so that what gets refused is the test burn and
    // not the opening of the view.
    OtherRunsMarker marker(other);
    click(w, "Command4"); // Test Device & Save as Default
    settle();
    // The refusal comes before the insert-disc dialog, so the user is not asked for a disc that
    // could not be used.
    EXPECT_FALSE(forms::isLoaded(QStringLiteral("InsertDisk")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown.first().text.startsWith(kInUse.arg(other))) << boxes.shown.first().text.toStdString();
    // The configuration stays as it was, ready to try again.
    ASSERT_TRUE(forms::isLoaded(QStringLiteral("CONFIG")));
    EXPECT_TRUE(child<QPushButton>(w, "Command4")->isEnabled());
    EXPECT_FALSE(busymarker::heldHere());
    EXPECT_FALSE(busymarker::inUse());
    EXPECT_EQ(ctx().BackupMode, 1); // the configuration's own code, as CONDEV set it
}
