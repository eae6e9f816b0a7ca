#include "support/Fixture.h"

#include "base/KeyStore.h"
#include "cipher/Passkeyconfig.h"
#include "cipher/SavePrivateKey.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// The main window's three requests as the dialog relies on them: each
// unloads the dialog; the first two go on with their backup, the third
// frees the menu.
class StubMenu : public Form {
public:
    StubMenu()
        : Form(QStringLiteral("Menu"))
    {
        for (const char* name : {"ResumeLargeFileBackup", "ResumeEncryptedBackup", "CloseKeyDialog"}) {
            const QString n = QString::fromLatin1(name);
            // The name is captured by value, because the request runs long after this loop's
            // variable is gone.
            addRequest(n, [n] {
                fired().append(n);
                forms::unload(QStringLiteral("Passkeyconfig"));
                ctx().BusyFlag = n == QLatin1String("CloseKeyDialog") ? 0 : 1;
            });
        }
    }
    static QStringList& fired()
    {
        // A function static, so the record does not depend on any one menu object. It also
        // outlives each test, which is why SetUp clears it.
        static QStringList list;
        return list;
    }
};

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives an empty array, the same as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class KeyDialog : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        StubMenu::fired().clear();
        forms::registerForm(QStringLiteral("Menu"), [] { return new StubMenu; });
        // The state while the dialog is up. Starting from 1 makes the later 0 proof that the menu
        // was freed.
        ctx().BusyFlag = 1;
        // A failed ASSERT in openDialog returns from that function only, but Google Test then
        // skips the test body because the failure happened during SetUp.
        openDialog();
    }

    // The dialog loaded, and its boxes and buttons.
    void openDialog()
    {
        dlg = forms::load<Passkeyconfig>(QStringLiteral("Passkeyconfig"));
        ASSERT_TRUE(dlg);
        text1 = dlg->findChild<QLineEdit*>(QStringLiteral("Text1"));
        text2 = dlg->findChild<QLineEdit*>(QStringLiteral("Text2"));
        save = dlg->findChild<QPushButton*>(QStringLiteral("Command2"));
        cancel = dlg->findChild<QPushButton*>(QStringLiteral("Command1"));
        ASSERT_TRUE(text1 && text2 && save && cancel);
    }

    // Sends key events instead of calling setText, so each character passes through the box's own
    // input handling as it does for a user. Both boxes are emptied first, or a case would be added
    // to the text of the one before.
    void type(const QString& a, const QString& b)
    {
        text1->clear();
        text2->clear();
        QTest::keyClicks(text1, a);
        QTest::keyClicks(text2, b);
    }

    // Gives "<no row>" when the table cannot be opened or holds nothing, so a missing row cannot
    // pass for "0", the value the tests expect when no key is stored.
    QString storedUPassword()
    {
        ACCDATA::OpenDataDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        if (!rs.open(QStringLiteral("userdata")) || rs.eof())
            return QStringLiteral("<no row>");
        const QString v = rs.field(QStringLiteral("UPASSWORD")).toString();
        rs.close();
        return v;
    }

    // The stored key forgotten, as in an installation that never had one:
    // a key once stored is never replaced.
    void forgetStoredKey()
    {
        ACCDATA::OpenDataDatabase();
        QSqlQuery q(QSqlDatabase::database(ACCDATA::DbConnection()));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE userdata SET UPASSWORD = '0'")));
        ACCDATA::CloseAll();
        QFile::remove(keyPath());
        // The key lives in three places, and all three are reset together: the userdata row, the
        // KEY file and this copy. Resetting only this copy is not enough for a new save, as the
        // last test shows.
        ctx().PrivateKey = QStringLiteral("0");
    }

    QString keyPath() const { return binDir() + QStringLiteral("/KEY"); }
    bool dialogGone() { return !forms::isLoaded(QStringLiteral("Passkeyconfig")); }

    // These five point into the loaded dialog and are not reset when it unloads. A test that goes
    // on after the dialog has closed must call openDialog, which looks all of them up again.
    Passkeyconfig* dlg = nullptr;
    QLineEdit* text1 = nullptr;
    QLineEdit* text2 = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
};

} // namespace

TEST_F(KeyDialog, OpensWithItsCaptionAndSaveDisabled)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("   Corvane - Encrypted Private Key"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    // The boxes take what the disc tools' prompt takes; the password is its
    // first 50 characters.
    EXPECT_EQ(text1->maxLength(), 250);
    EXPECT_EQ(text2->maxLength(), 250);
    EXPECT_EQ(text1->echoMode(), QLineEdit::Password);
    // With no close button and a refusal from queryUnload, the dialog is left through Save or
    // Cancel, each of which arms a menu request that unloads it.
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg->queryUnload());
}

TEST_F(KeyDialog, SaveIsEnabledByTheTwoTexts)
{
    struct Case {
        QString a, b;
        bool enabled;
    };
    // Fifty characters and the same fifty plus one must count as different. A comparison of only
    // the first 50 would find them equal and enable Save.
    const QString fifty(50, QLatin1Char('p'));
    const Case cases[] = {
        {"abcde", "abcde", false},   // five characters
        {"abcdef", "abcdef", true},  // six
        {"abcdef", "abcdeg", false}, // one character changed
        {"abcdef", "abcdeF", false}, // only its case
        {"abcdeg", "abcdef", false},
        {"", "", false},
        {fifty, fifty, true},
        {fifty + "x", fifty, false}, // the box takes a 51st character
        {fifty + "x", fifty + "x", true},
    };
    for (const Case& c : cases) {
        type(c.a, c.b);
        EXPECT_EQ(save->isEnabled(), c.enabled) << qPrintable(c.a) << " / " << qPrintable(c.b);
    }
    // Characters, not UTF-16 units (put in as pasted): three emoji are three.
    for (const Case& c : {Case{QStringLiteral("\U0001F600\U0001F601\U0001F602"),
                               QStringLiteral("\U0001F600\U0001F601\U0001F602"), false},
                          Case{QStringLiteral("abc\U0001F600\U0001F601\U0001F602"),
                               QStringLiteral("abc\U0001F600\U0001F601\U0001F602"), true}}) {
        // Each emoji takes two UTF-16 units. Three of them measure 6 by QString::size() but are 3
        // characters, below the minimum of six; "abc" with three emoji is 9 units and exactly six
        // characters.
        text1->setText(c.a);
        text2->setText(c.b);
        EXPECT_EQ(save->isEnabled(), c.enabled) << qPrintable(c.a);
    }
    // Editing either box applies the rule again.
    type("secret1", "secret1");
    EXPECT_TRUE(save->isEnabled());
    // This leaves "secret1" against "secret". Both still have at least six characters, so it is
    // the mismatch that disables Save, not the length.
    QTest::keyClick(text2, Qt::Key_Backspace);
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(text2, "1");
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(KeyDialog, EnterMovesOnAndSaves)
{
    text1->setFocus();
    QTest::keyClicks(text1, "secret9");
    QTest::keyClick(text1, Qt::Key_Return);
    // The dialog's own focusWidget() is asked, since it answers even when the test window is not
    // the active one.
    EXPECT_EQ(dlg->focusWidget(), text2);
    EXPECT_TRUE(text1->text() == "secret9");
    QTest::keyClicks(text2, "secret");
    QTest::keyClick(text2, Qt::Key_Return); // Save disabled: nothing happens
    EXPECT_TRUE(requests::armLog().isEmpty());
    QTest::keyClicks(text2, "9");
    QTest::keyClick(text2, Qt::Key_Return);
    // An entry holds the form, the request and its delay. The exact list also shows that Enter
    // armed one request and not two.
    EXPECT_EQ(requests::armLog(), QStringList{"Menu.CloseKeyDialog 10"});
}

TEST_F(KeyDialog, SaveStoresTheDerivedKeyAndNeverThePassword)
{
    // Zero means that no backup is waiting for the key, so the save ends in CloseKeyDialog.
    ctx().PasskeyReturnTo = 0;
    const QString password = QStringLiteral("My Secret Pass 42");
    type(password, password);
    save->click();

    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.texts().join("|"));
    const QByteArray fileKey = cipher::fileCipherKey(ctx().PrivateKey);
    ASSERT_EQ(fileKey.size(), cipher::kFileKeyLength);
    EXPECT_EQ(storedUPassword(), ctx().PrivateKey);

    const auto record = cipher::readKeyFile(keyPath());
    ASSERT_TRUE(record);
    EXPECT_EQ(readAll(keyPath()).size(), 2 + cipher::kKeyRecordLength);
    // The record must give back the file key from the password alone, and that key must equal the
    // one derived from the stored private key; otherwise the settings and KEY would hold different
    // keys.
    EXPECT_EQ(cipher::unlockFileKey(*record, password), fileKey);
    EXPECT_TRUE(cipher::recordMatchesFileKey(*record, fileKey));

    // The password is in neither place.
    EXPECT_FALSE(readAll(keyPath()).contains(password.toUtf8()));
    EXPECT_FALSE(readAll(binDir() + QStringLiteral("/data.mde")).contains(password.toUtf8()));
    EXPECT_FALSE(storedUPassword().contains(password));
    // Read before the wait below, while the dialog is still loaded.
    EXPECT_TRUE(text1->text().isEmpty());

    // Back to the menu: the dialog closes and the menu is free.
    EXPECT_EQ(requests::armLog(), QStringList{"Menu.CloseKeyDialog 10"});
    EXPECT_TRUE(waitUntil([&] { return dialogGone(); }));
    EXPECT_EQ(StubMenu::fired(), QStringList{"CloseKeyDialog"});
    EXPECT_EQ(ctx().BusyFlag, 0);
    // No file named .KEY* may stay beside KEY. The Hidden filter is needed because names with a
    // leading dot are otherwise left out on Unix.
    EXPECT_EQ(QDir(binDir()).entryList(QStringList{".KEY*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A password pasted into both boxes is kept whole; one of more than 50
// characters is cut to its first 50 only when the user agrees, never inside
// a character, and the key it gives opens with the password as pasted (the
// disc tools' prompts keep the same characters) as well as with the 50.
TEST_F(KeyDialog, ALongPastedPasswordIsCutOnlyWithAWordAndNeverInsideACharacter)
{
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        QString pasted;
        QString kept; // the password the key is made from
    };
    // In the second case the emoji is character 50 but fills UTF-16 units 50 and 51, so a cut
    // after 50 units would leave half a surrogate pair. In the third, 50 emoji are 100 units yet
    // only 50 characters, so nothing is cut and no question appears.
    const Case cases[] = {
        {"60 letters", QStringLiteral("0123456789abcdefghijKLMNOPQRSTuvwxyz-_=+ 0123456789ABCDEFGHIJ"),
         QStringLiteral("0123456789abcdefghijKLMNOPQRSTuvwxyz-_=+ 012345678")},
        {"an emoji at the cut", QString(49, QLatin1Char('a')) + emoji + QStringLiteral("bcdef"),
         QString(49, QLatin1Char('a')) + emoji},
        {"50 characters in more than 50 units", emoji.repeated(50), emoji.repeated(50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second round's save would be refused, since the first one stored a key.
        ASSERT_NO_FATAL_FAILURE(forgetStoredKey());
        if (!dlg) {
            ASSERT_NO_FATAL_FAILURE(openDialog());
        }
        boxes.clear();
        requests::armLog().clear();
        QApplication::clipboard()->setText(c.pasted);
        for (QLineEdit* box : {text1, text2}) {
            box->clear();
            box->setFocus();
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(box->text(), c.pasted);
        }
        ASSERT_TRUE(save->isEnabled());
        const bool cut = c.kept != c.pasted;

        // "No" keeps everything as it was.
        if (cut) {
            // The answer is queued before the click, because the box is shown and answered while
            // click() runs.
            boxes.answers.push_back(platform::MsgNo);
            save->click();
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, Passkeyconfig::longPasswordText());
            EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Question);
            EXPECT_EQ(boxes.shown[0].buttons, platform::MsgButtons::YesNo);
            EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
            EXPECT_FALSE(QFileInfo::exists(keyPath()));
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_TRUE(save->isEnabled());
            EXPECT_EQ(text1->text(), c.pasted);
            EXPECT_TRUE(requests::armLog().isEmpty());
            boxes.clear();
        }
        // When nothing is cut no box appears, and this answer is not asked for.
        boxes.answers.push_back(platform::MsgYes);
        save->click();
        EXPECT_EQ(boxes.texts(), cut ? QStringList{Passkeyconfig::longPasswordText()} : QStringList());
        const QByteArray fileKey = cipher::fileCipherKey(ctx().PrivateKey);
        ASSERT_EQ(fileKey.size(), cipher::kFileKeyLength);
        const auto record = cipher::readKeyFile(keyPath());
        ASSERT_TRUE(record);
        EXPECT_EQ(cipher::unlockFileKey(*record, c.pasted), fileKey) << "the password as pasted";
        EXPECT_EQ(cipher::unlockFileKey(*record, c.kept), fileKey) << "its first 50 characters";
        EXPECT_EQ(cipher::deriveFileKey(c.kept, record->salt, record->iterations), fileKey);
        // One unit less must not open the key, which shows that the last kept character counts; an
        // empty result is the refusal. Where the kept text ends in an emoji, chopped(1) leaves
        // half a surrogate pair.
        EXPECT_TRUE(cipher::unlockFileKey(*record, c.kept.chopped(1)).isEmpty());
        EXPECT_EQ(requests::armLog(), QStringList{"Menu.CloseKeyDialog 10"});
        EXPECT_TRUE(waitUntil([&] { return dialogGone(); }));
        // Makes the next round load a new dialog instead of using the pointers into this one.
        dlg = nullptr;
        QFile::remove(keyPath());
    }
}

TEST_F(KeyDialog, SaveHandsBackToTheBackupThatAskedForTheKey)
{
    struct Case {
        int returnTo;
        QString request;
        int delay;
    };
    // PasskeyReturnTo picks the request: 2 resumes the encrypted backup and 1 the large file
    // backup, both with a delay of 100, where a plain close uses 10.
    for (const Case& c : {Case{2, "ResumeEncryptedBackup", 100}, Case{1, "ResumeLargeFileBackup", 100}}) {
        ASSERT_NO_FATAL_FAILURE(forgetStoredKey());
        if (!dlg) {
            ASSERT_NO_FATAL_FAILURE(openDialog());
        }
        requests::armLog().clear();
        StubMenu::fired().clear();
        ctx().PasskeyReturnTo = c.returnTo;
        type("password6", "password6");
        save->click();
        EXPECT_EQ(requests::armLog(), QStringList{QStringLiteral("Menu.%1 %2").arg(c.request).arg(c.delay)});
        // Cleared as soon as the request is armed, so a later use of the dialog does not resume
        // the same backup again.
        EXPECT_EQ(ctx().PasskeyReturnTo, 0);
        EXPECT_TRUE(waitUntil([&] { return dialogGone(); }));
        EXPECT_EQ(StubMenu::fired(), QStringList{c.request});
        dlg = nullptr;
    }
}

TEST_F(KeyDialog, RefusalsStoreNothingAndKeepTheDialogOpen)
{
    struct Case {
        QString a, b, message;
    };
    // The second case fixes the order of the checks: an empty second box also differs from the
    // first, but the message is the one for a missing key.
    const Case cases[] = {
        {"", "", "Enter a Private Key to continue!"},
        {"abcdef", "", "Enter a Private Key to continue!"},
        {"abcdef", "abcdeg", "Verified Private Key does not match?"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        text1->setText(c.a);
        text2->setText(c.b);
        // The handler is called directly because these texts keep Save disabled, and click() does
        // nothing on a disabled button.
        dlg->Command2_Click();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
        EXPECT_TRUE(dlg->isVisible());
        // The refusal itself enables Save, so it is on here even for texts that the typing rule
        // keeps off.
        EXPECT_TRUE(save->isEnabled());
    }
    EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
    EXPECT_EQ(storedUPassword(), QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    EXPECT_TRUE(requests::armLog().isEmpty());
}

TEST_F(KeyDialog, AFailingKeyFileWriteKeepsThePreviousKey)
{
    // KEY cannot be replaced: a folder holds its name.
    ASSERT_TRUE(QDir(binDir()).mkdir(QStringLiteral("KEY")));
    type("password6", "password6");
    save->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    // An empty argument gives the fixed beginning of the message; the reason that follows it may
    // vary.
    EXPECT_TRUE(boxes.shown[0].text.startsWith(Passkeyconfig::saveFailedText(QString())))
        << qPrintable(boxes.shown[0].text);
    EXPECT_EQ(boxes.shown[0].icon, platform::MsgIcon::Critical);
    EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
    EXPECT_EQ(storedUPassword(), QStringLiteral("0"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(requests::armLog().isEmpty());
    EXPECT_EQ(QDir(binDir()).entryList(QStringList{".KEY*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(KeyDialog, AFailingSettingsWritePutsThePreviousKeyFileBack)
{
    // A failed save must leave KEY as it found it: the old bytes when there was a file, and no
    // file when there was none. The dialog stays open after the first round, so the second one
    // uses it again.
    for (bool hadKey : {true, false}) {
        SCOPED_TRACE(hadKey ? "with a previous KEY" : "without a previous KEY");
        boxes.clear();
        QFile::remove(keyPath());
        // The length is given because the second byte is zero; without it the array would end
        // after the first byte.
        const QByteArray previous = QByteArray("\x04\x00", 2) + "old!";
        if (hadKey) {
            // The inner scope closes the file, and so writes its bytes out, before the save looks
            // at it.
            QFile f(keyPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(previous);
        }
        // The settings row is gone: the update cannot be made.
        ACCDATA::OpenDataDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        ASSERT_TRUE(rs.open(QStringLiteral("userdata")));
        // The first round has already deleted the row, so the second finds the table empty.
        if (!rs.eof()) {
            ASSERT_TRUE(rs.deleteCurrent());
        }
        rs.close();

        type("password6", "password6");
        save->click();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].text.startsWith(Passkeyconfig::saveFailedText(QString())));
        EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
        if (hadKey)
            EXPECT_EQ(readAll(keyPath()), previous);
        else
            EXPECT_FALSE(QFileInfo::exists(keyPath()));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(requests::armLog().isEmpty());
    }
}

TEST_F(KeyDialog, CancelLeavesWithoutAKey)
{
    // A backup is waiting, yet Cancel must arm the plain close and drop the return value, or the
    // backup would resume without a key.
    ctx().PasskeyReturnTo = 2;
    type("password6", "password6");
    cancel->click();
    EXPECT_EQ(requests::armLog(), QStringList{"Menu.CloseKeyDialog 10"});
    EXPECT_EQ(ctx().PasskeyReturnTo, 0);
    EXPECT_TRUE(waitUntil([&] { return dialogGone(); }));
    EXPECT_EQ(ctx().BusyFlag, 0);
    EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
    EXPECT_EQ(storedUPassword(), QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
}

// The settings hold a private key, though the program's copy says none (a
// start that could not read them, a window opened from a stale menu): saving
// another is refused, naming the database, and neither the stored key nor
// the key file changes. Discs written with the stored key keep opening with
// its password.
TEST_F(KeyDialog, AKeyOnceStoredIsNeverReplaced)
{
    type(QStringLiteral("password6"), QStringLiteral("password6"));
    save->click();
    // The first dialog must be gone before openDialog loads another under the same name.
    ASSERT_TRUE(waitUntil([&] { return dialogGone(); }));
    const QString stored = storedUPassword();
    const QByteArray file = readAll(keyPath());
    // These two checks give the comparisons at the end their meaning: an unchanged "0" or an
    // unchanged empty file would prove nothing.
    ASSERT_NE(stored, QStringLiteral("0"));
    ASSERT_FALSE(file.isEmpty());

    // Only the program's copy is reset. The row and KEY stay, unlike after forgetStoredKey.
    ctx().PrivateKey = QStringLiteral("0");
    ASSERT_NO_FATAL_FAILURE(openDialog());
    boxes.clear();
    type(QStringLiteral("another7"), QStringLiteral("another7"));
    save->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("A private key is stored already, it is not replaced")))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("data.mde"))) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(storedUPassword(), stored);
    EXPECT_EQ(readAll(keyPath()), file);
    // The refused save does not load the stored key into the program's copy either.
    EXPECT_EQ(ctx().PrivateKey, QStringLiteral("0"));
}
