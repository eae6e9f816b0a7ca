#pragma once

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "listing/Filelisting.h"
#include "platform/Clock.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "support/Fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

#include <unistd.h>

// Records the writer's start requests in place of the writer window.
class WriterStandIn : public Form {
public:
    explicit WriterStandIn(QStringList* log)
        : Form(QStringLiteral("WriteFiles"))
    {
        for (const kinds::ListingForm& f : kinds::listingForms()) {
            const QString name = f.writerRequest;
            addRequest(name, [log, name] { *log << name; });
        }
    }
};

// A listing-window test: a fresh installation (drive C: is the test's home
// folder), a virtual drive holding a blank disc, the configured drives and
// a stand-in writer window that records the hand-over.
class ListingTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        useDrive(burner::MediumKind::DvdR);
        RunContext& c = ctx();
        c.ScanRoots = {};
        c.ScanRoots[0] = QStringLiteral("C:");
        c.BusyFlag = 1;
        writerFired.clear();
        forms::registerForm(QStringLiteral("WriteFiles"), [this] { return new WriterStandIn(&writerFired); });
    }
    void TearDown() override
    {
        CorvaneTest::TearDown();
        burner::VirtualDrives::setConfigured({});
    }

    // One virtual drive of this kind with a blank in its tray; the writer
    // index points at it.
    void useDrive(burner::MediumKind kind)
    {
        burner::VirtualDriveConfig d;
        d.name = QStringLiteral("Listing Test Drive");
        d.folder = tmpPath(QStringLiteral("vd"));
        d.kind = kind;
        burner::VirtualDrives::setConfigured({d});
        // Made as the user who configures it makes it, with a blank in its
        // tray, before a test bounds what its files may take.
        ASSERT_TRUE(burner::VirtualDrives::makeDrive(d.name));
        ASSERT_TRUE(burner::VirtualDrives::loadBlank(d.name));
        std::unique_ptr<MCDBControl> probe(MCDBControl::create());
        ctx().WriterIndex = probe->FindDevice(burner::VirtualDrives::address(d.name));
        ASSERT_GE(ctx().WriterIndex, 0);
    }

    // The run a manual full backup is, as the mode chooser starts it.
    static void manualFullBackupRun()
    {
        RunContext& c = ctx();
        c.BackupMode = 2;
        c.BackupFamily = kinds::Family::Full;
        c.UnattendedRun = 0;
        c.BackupKindText = QStringLiteral("FullBackup Manual");
    }

    // A file of that size under the home folder (sparse when large), last
    // written on 5 March 2009 at noon.
    QString sized(const QString& rel, qint64 size)
    {
        const QString p = makeFile(rel, size <= 4096 ? QByteArray(int(size), 'x') : QByteArray());
        if (size > 4096) {
            EXPECT_EQ(::truncate(QFile::encodeName(p).constData(), size), 0);
        }
        QFile f(p);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime(QDate(2009, 3, 5), QTime(12, 0)), QFileDevice::FileModificationTime);
        return p;
    }

    template <class T = QWidget>
    T* child(Form* f, const char* name)
    {
        return f ? f->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString text(Form* f, const char* name)
    {
        auto* l = child<QLabel>(f, name);
        return l ? l->text() : QStringLiteral("<missing>");
    }
    bool enabled(Form* f, const char* name)
    {
        auto* w = child<QWidget>(f, name);
        return w && w->isEnabled();
    }
    bool shown(Form* f, const char* name)
    {
        auto* w = child<QWidget>(f, name);
        return w && !w->isHidden();
    }
    void click(Form* f, const char* name)
    {
        auto* b = child<QAbstractButton>(f, name);
        ASSERT_TRUE(b) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString bin(const QString& name) { return binDir() + QLatin1Char('/') + name; }
    // Loads a manual listing window as the first-disc dialog does and lets
    // its take-over request detect the disc.
    template <class T>
    T* openTakingOver(const QString& form)
    {
        auto* w = forms::load<T>(form);
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        w->request(QStringLiteral("TakeOverFromInsertDisk"))->arm(1000);
        EXPECT_TRUE(waitUntil([&] { return enabled(w, "Command3"); }));
        return w;
    }
    // One list line as the list codec writes it.
    static QByteArray line(const QStringList& fields)
    {
        QByteArray out;
        for (int i = 0; i < fields.size(); ++i) {
            QByteArray f = fields[i].toUtf8();
            f.replace('"', "\"\"");
            out += (i ? ",\"" : "\"") + f + '"';
        }
        return out + "\r\n";
    }
    // The row of a list whose first column holds the text, or nullptr.
    static QTreeWidgetItem* rowOf(QTreeWidget* list, const QString& text)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == text)
                return list->topLevelItem(i);
        }
        return nullptr;
    }
    int loggedCount(const QString& text)
    {
        int n = 0;
        for (const QStringList& row : logRows())
            n += row.contains(text) ? 1 : 0;
        return n;
    }
    bool logged(const QString& text) { return loggedCount(text) > 0; }

    QStringList writerFired;
};
