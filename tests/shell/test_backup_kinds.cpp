// One table says what each kind of backup is; every window, the writer and
// the dialogs must read the same answer from it, and every request a window
// sends must reach a window that answers it.
#include "support/Fixture.h"

#include "discs/InsertDisk.h"
#include "discs/InsertDiskAUTO.h"
#include "discs/InsertNextDisk.h"
#include "listing/ListingWindow.h"
#include "base/BackupKind.h"
#include "engine/BackupSet.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "writer/WriterFormat.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Every code a run can carry, and the ones around them.
QVector<int> allCodes()
{
    QVector<int> v;
    for (int m = 0; m <= 30; ++m)
        v << m;
    return v;
}

void writeList(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("\"a.doc\",\"%1\",\"C:\\\\\",\"doc\",\"01/01/2026\"\r\n").arg(size).toUtf8());
}

} // namespace

class BackupKindTest : public CorvaneTest {};

TEST_F(BackupKindTest, EveryCodeReadsOneKindInEveryPlace)
{
    RunContext& c = ctx();
    c.DataFolder = programDir();
    // A per-disc list of a different size for each family: the next-disc
    // dialog must read the one of the code's family.
    const QHash<kinds::Family, qint64> sizes = {{kinds::Family::Full, 1000},
                                                {kinds::Family::Incremental, 2000},
                                                {kinds::Family::Encrypted, 3000}};
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        writeList(binDir() + QLatin1Char('/') + kinds::perDiscListName(it.key(), 2), it.value());

    QSet<int> seen;
    for (int m : allCodes()) {
        SCOPED_TRACE(m);
        const kinds::RunCode* r = kinds::code(m);
        if (!r) {
            // A code that names no backup run is no kind anywhere.
            EXPECT_TRUE(runcodes::kindText(m).isEmpty());
            EXPECT_TRUE(runcodes::stateTableOf(m).isEmpty());
            EXPECT_EQ(runcodes::familyOf(m), -1);
            EXPECT_FALSE(runcodes::isShutdownCode(m));
            EXPECT_TRUE(engine::BackupSet::ofRun(m).stateTable().isEmpty());
            EXPECT_TRUE(writer::completeSetRefusal(m).isEmpty());
            EXPECT_EQ(InsertNextDisk::listBytes(m, 2, c.DataFolder), 0);
            continue;
        }
        seen << m;
        const kinds::FamilySpec& f = kinds::family(r->family);
        EXPECT_EQ(runcodes::familyOf(m), int(r->family));
        EXPECT_EQ(runcodes::kindText(m), r->kindText);
        EXPECT_FALSE(r->kindText.isEmpty());
        EXPECT_EQ(runcodes::stateTableOf(m), f.stateTable);
        EXPECT_EQ(engine::BackupSet::ofRun(m).stateTable(), f.stateTable);
        EXPECT_EQ(writer::completeSetRefusal(m), f.completeSetRefusal);
        EXPECT_EQ(runcodes::isShutdownCode(m),
                  r->start == kinds::Start::AutoShutdown || r->start == kinds::Start::ContinueShutdown);
        // A new set is listed by a window of its own family, a continued one by none.
        if (kinds::isContinueCode(m)) {
            EXPECT_TRUE(r->listingForm.isEmpty());
        } else {
            const kinds::ListingForm* lf = kinds::listingForm(r->listingForm);
            ASSERT_NE(lf, nullptr) << r->listingForm.toStdString();
            EXPECT_EQ(lf->family, r->family);
            EXPECT_EQ(lf->unattended, r->start != kinds::Start::Manual);
        }
        if (sizes.contains(r->family)) {
            EXPECT_EQ(InsertNextDisk::listBytes(m, 2, c.DataFolder), sizes.value(r->family));
        }
    }
    // The codes of the four kinds and no others.
    EXPECT_EQ(seen, QSet<int>({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 20, 21, 22, 23, 24}));
}

TEST_F(BackupKindTest, TheDialogsHandEachCodeToTheWindowsOfItsKind)
{
    for (const InsertDisk::HandOn& h : InsertDisk::handOnTable()) {
        SCOPED_TRACE(h.code);
        if (h.code == 1) {
            EXPECT_EQ(h.request, QStringLiteral("CONFIG.StartTestBurn")); // the writer test
            continue;
        }
        const kinds::RunCode* r = kinds::code(h.code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(h.window, r->listingForm);
        EXPECT_TRUE(h.request.startsWith(r->listingForm + QLatin1Char('.')));
    }
    // Every new set started from the menu passes the first-disc dialog.
    for (const kinds::RunCode& r : kinds::codes()) {
        if (kinds::isContinueCode(r.code))
            continue;
        const auto& t = InsertDisk::handOnTable();
        EXPECT_TRUE(std::any_of(t.begin(), t.end(), [&](const InsertDisk::HandOn& h) { return h.code == r.code; }))
            << r.code;
    }
    for (const InsertDiskAUTO::Receiver& x : InsertDiskAUTO::receiverTable()) {
        SCOPED_TRACE(x.code);
        const kinds::RunCode* r = kinds::code(x.code);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->scheduledKindText.isEmpty()); // only the codes a scheduled start can carry
        EXPECT_EQ(x.window, kinds::isContinueCode(x.code) ? QStringLiteral("WriteFiles") : r->listingForm);
    }
}

TEST_F(BackupKindTest, EachListingWindowListsItsKindAndHandsItToTheWriterAndTheMenu)
{
    int built = 0;
    for (const kinds::ListingForm& lf : kinds::listingForms()) {
        SCOPED_TRACE(lf.form.toStdString());
        if (!forms::isRegistered(lf.form))
            continue; // a kind whose windows this program does not hold; the menu does not offer it
        ++built;
        auto* w = forms::load<ListingWindow>(lf.form);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->profile().family, lf.family);
        EXPECT_EQ(w->profile().unattended, lf.unattended);
        EXPECT_EQ(w->writerRequest(), QStringLiteral("WriteFiles.") + lf.writerRequest);
        Form* writer = forms::load(QStringLiteral("WriteFiles"));
        ASSERT_NE(writer, nullptr);
        EXPECT_NE(writer->request(lf.writerRequest), nullptr);
        forms::unload(QStringLiteral("WriteFiles"));

        // The menu's end of a listing run closes the window of the code.
        for (const kinds::RunCode& r : kinds::codes()) {
            if (r.listingForm != lf.form)
                continue;
            ctx().BackupMode = r.code;
            forms::load(lf.form);
            Form* menu = forms::load(QStringLiteral("Menu"));
            ASSERT_NE(menu, nullptr);
            menu->request(QStringLiteral("CloseListingRun"))->arm(0);
            menu->request(QStringLiteral("CloseListingRun"))->fire();
            EXPECT_FALSE(forms::isLoaded(lf.form)) << r.code;
        }
    }
    EXPECT_GE(built, 2);
}

// Requests are addressed by name: a name no window answers would leave a run
// standing. Every name the program arms, written out or built from its
// tables, must reach a window of this program that answers it, or a listing
// window of a kind this program does not hold (its menu items are not
// offered).
TEST_F(BackupKindTest, EveryRequestTheProgramSendsIsAnsweredByItsWindow)
{
    QSet<QString> names;
    // Written out in the sources.
    const QRegularExpression literal(QStringLiteral("\"([A-Za-z][A-Za-z0-9]*)\\.([A-Za-z][A-Za-z0-9_]*)\""));
    QDirIterator it(QStringLiteral(CORVANE_SOURCE_DIR) + QStringLiteral("/src"), {QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    QSet<QString> formNames;
    for (const kinds::ListingForm& lf : kinds::listingForms())
        formNames << lf.form;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const auto hit = m.next();
            if (forms::isRegistered(hit.captured(1)) || formNames.contains(hit.captured(1)))
                names << hit.captured(1) + QLatin1Char('.') + hit.captured(2);
        }
    }
    // Built from the tables.
    for (const InsertDisk::HandOn& h : InsertDisk::handOnTable())
        names << h.request;
    for (const InsertDiskAUTO::Receiver& r : InsertDiskAUTO::receiverTable())
        names << r.request;
    for (const kinds::ListingForm& lf : kinds::listingForms())
        names << QStringLiteral("WriteFiles.") + lf.writerRequest;
    // The mode chooser's hand-on to the dialog it opens.
    names << QStringLiteral("InsertDisk.CloseModeChooser") << QStringLiteral("InsertNextDisk.CloseModeChooser");

    ASSERT_GT(names.size(), 20);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString form = name.section(QLatin1Char('.'), 0, 0);
        const QString request = name.section(QLatin1Char('.'), 1);
        if (!forms::isRegistered(form)) {
            EXPECT_TRUE(formNames.contains(form)) << "no window of this program is named " << form.toStdString();
            continue;
        }
        Form* w = forms::load(form);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w->request(request), nullptr) << form.toStdString() << " does not answer " << request.toStdString();
        forms::unloadAll();
    }
}
