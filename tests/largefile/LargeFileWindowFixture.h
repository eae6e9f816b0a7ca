#pragma once

#include "largefile/LargeFile.h"
#include "listing/ListingFixture.h"
#include "shell/ShellHelpers.h"
#include "support/ScriptedBurner.h"

#include <QTreeView>
#include <QTreeWidget>

// Records the writer's large-file start request in place of the writer.
class LargeFileWriterStandIn : public Form {
public:
    explicit LargeFileWriterStandIn(QStringList* log)
        : Form(QStringLiteral("WriteFiles"))
    {
        addRequest(QStringLiteral("StartBurnFromLargeFile"), [log] { *log << QStringLiteral("StartBurnFromLargeFile"); });
    }
};

// The large-file window on a fresh installation: drive C: is the test's
// home folder, a virtual DVD-R holds a blank (or a scripted burner stands in),
// a stand-in writer records the hand-over, and the run is a manual large-file
// backup as the menu starts it.
class LargeFileWindowTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        forms::registerForm(QStringLiteral("WriteFiles"), [this] { return new LargeFileWriterStandIn(&writerFired); });
        RunContext& c = ctx();
        c.BackupMode = 12;
        c.BackupFamily = kinds::Family::LargeFile;
        c.UnattendedRun = 0;
        c.BackupKindText = QStringLiteral("LargeFile Backup Manual");
        // The video extensions are ticked in the catalogue.
        for (const char* ext : {".avi", ".mkv", ".gz"})
            setSelected(QLatin1String(ext), 1);
        // The private key the menu asks for first, with the key file every
        // disc of the set carries.
        savePrivateKey(QStringLiteral("a private key"), 1000);
        keyText = ctx().PrivateKey;
    }
    void TearDown() override
    {
        ScriptedBurner::uninstall();
        ListingTest::TearDown();
    }

    // The stored private key, as the settings row holds it.
    QString keyText;

    // SEL of a catalogue row.
    void setSelected(const QString& suf, int sel)
    {
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        ASSERT_TRUE(rs.open(QStringLiteral("SUFFIX")));
        bool found = false;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            if (rs.field(1).toString() == suf) {
                rs.setField(QStringLiteral("SEL"), sel);
                ASSERT_TRUE(rs.update());
                found = true;
                break;
            }
        }
        rs.close();
        ASSERT_TRUE(found) << suf.toStdString();
    }
    // A new catalogue row, ticked.
    void addExtension(const QString& suffixWithoutDot)
    {
        ctx().EditExtension = suffixWithoutDot;
        ctx().EditDescription = QStringLiteral("Test");
        ACCDATA::AddExtension();
    }

    // A scripted burner with a disc of that many blocks in the tray.
    static void scriptedDisc(qint64 blocks, bool writable = true, bool erasable = true)
    {
        ScriptedBurner::install([=](ScriptedBurner* b) {
            b->medium.total = blocks;
            b->medium.free = blocks;
            b->medium.writable = writable;
            b->medium.erasable = erasable;
            b->script.blank = b->medium;
        });
    }

    // Loads the window as the first-disc dialog does and lets the take-over
    // request detect the disc.
    LargeFile* open()
    {
        auto* w = forms::load<LargeFile>(QStringLiteral("LargeFile"));
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        w->request(QStringLiteral("TakeOverFromInsertDisk"))->arm(100);
        EXPECT_TRUE(waitUntil([&] { return enabled(w, "Command3"); }));
        return w;
    }
    // "List Backup Files >>", then the scan and the filter.
    void list(LargeFile* w)
    {
        click(w, "Command1");
        EXPECT_TRUE(waitUntil([&] { return enabled(w, "Command6"); }));
    }

    QTreeView* lfDisplay(LargeFile* w) { return child<QTreeView>(w, "LFDISPLAY"); }
    QTreeWidget* list1(LargeFile* w) { return child<QTreeWidget>(w, "list1"); }
    // The rows of the oversized list, its five cells joined with "|".
    QStringList oversizedRows(LargeFile* w)
    {
        QStringList out;
        TickedFileList* m = w->oversizedFiles();
        for (int i = 0; i < m->rowCount(); ++i) {
            QStringList cells;
            for (int col = 0; col < m->columnCount(); ++col)
                cells << m->data(m->index(i, col)).toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Ticks or unticks a row as a click on its box does.
    void tick(LargeFile* w, int row, bool on = true)
    {
        TickedFileList* m = w->oversizedFiles();
        ASSERT_TRUE(m->setData(m->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }
    int rowOf(LargeFile* w, const QString& fullPath)
    {
        TickedFileList* m = w->oversizedFiles();
        for (int i = 0; i < m->rowCount(); ++i) {
            if (m->data(m->index(i, 0)).toString() == fullPath)
                return i;
        }
        return -1;
    }
    QTreeWidgetItem* extensionRow(LargeFile* w, const QString& ext)
    {
        QTreeWidget* l = list1(w);
        for (int i = 0; i < l->topLevelItemCount(); ++i) {
            if (l->topLevelItem(i)->text(0) == ext)
                return l->topLevelItem(i);
        }
        return nullptr;
    }
    QString pieces() { return bin(QStringLiteral("largefiles")); }
    QStringList pieceFiles()
    {
        return QDir(pieces()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A file of `size` bytes of pseudo-random data under the home folder.
    QString dense(const QString& rel, int size, quint32 seed = 7)
    {
        QByteArray b(size, Qt::Uninitialized);
        quint32 x = seed;
        for (int i = 0; i < size; ++i) {
            x = x * 1664525u + 1013904223u;
            b[i] = char(x >> 24);
        }
        return makeFile(rel, b);
    }
};
