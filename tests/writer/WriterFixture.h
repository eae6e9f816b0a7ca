#pragma once

#include "support/Fixture.h"

#include "FakeBurner.h"
#include "base/KeyStore.h"
#include "engine/WorkTree.h"
#include "burner/VirtualDrives.h"
#include "base/ListFile.h"
#include "platform/Paths.h"
#include "shell/ACCDATA.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "writer/WriteFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <memory>
#include <vector>
#include <QTest>

// A window that stands in for the main window or a disc dialog: it records
// the requests it receives and, for Menu.FinishBackupRun, ends the run as
// the main window does (the writer unloaded, the run flags cleared).
class StandInForm : public Form {
    Q_OBJECT
public:
    StandInForm(const QString& name, const QStringList& requestNames)
        : Form(name)
    {
        for (const QString& r : requestNames) {
            addRequest(r, [name, r] {
                fired()[name + QLatin1Char('.') + r] += 1;
                if (name == QLatin1String("Menu") && r == QLatin1String("FinishBackupRun") && endsRun()) {
                    forms::unload(QStringLiteral("WriteFiles"));
                    ctx().BusyFlag = 0;
                    ctx().UnattendedRun = 0;
                }
                if (name == QLatin1String("InsertNextDisk") && r == QLatin1String("CloseWriterForRetry"))
                    forms::unload(QStringLiteral("WriteFiles"));
            });
        }
    }
    Q_INVOKABLE void REFRES() { fired()[QStringLiteral("Menu.REFRES")] += 1; }
    void onLoad() override { fired()[formName() + QStringLiteral(".load")] += 1; }

    // Whether the stand-in main window ends the run (unloads the writer);
    // tests that look at the writer's last state turn it off.
    static bool& endsRun()
    {
        static bool b = true;
        return b;
    }
    static QMap<QString, int>& fired()
    {
        static QMap<QString, int> f;
        return f;
    }
};

class WriterTest : public CorvaneTest {
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        StandInForm::fired().clear();
        StandInForm::endsRun() = true;
        forms::registerForm(QStringLiteral("Menu"), [] {
            return new StandInForm(QStringLiteral("Menu"), {QStringLiteral("FinishBackupRun")});
        });
        forms::registerForm(QStringLiteral("InsertNextDisk"), [] {
            return new StandInForm(QStringLiteral("InsertNextDisk"), {QStringLiteral("CloseWriterForRetry")});
        });
        forms::load(QStringLiteral("Menu")); // the hidden main window is always there
        ctx().DataFolder = platform::computeDataFolder();
        QDir().mkpath(bin() + QStringLiteral("/logs"));
        ctx().BackupMode = 2;
        ctx().BackupKindText = QStringLiteral("FullBackup Manual");
        ctx().BusyFlag = 1;
        ctx().WriterIndex = 0;
    }
    void TearDown() override
    {
        forms::unloadAll();
        settle();
        MCDBControl::setFactory(nullptr);
        m_fake = nullptr;
        m_fakes.clear();
        CorvaneTest::TearDown();
    }

    QString bin() const { return ctx().DataFolder + QStringLiteral("/bin"); }

    // The private key a run burns an encrypted or large-file set with, as
    // the key window leaves it: its record in bin/KEY, which every disc of
    // such a set carries, and the key in the settings row the run reads (no
    // disc of such a set is burnt without them).
    void useKey(const cipher::NewPrivateKey& key)
    {
        ASSERT_TRUE(cipher::writeKeyFile(bin() + QStringLiteral("/KEY"), key.record));
        ctx().PrivateKey = cipher::privateKeyText(key.fileKey);
    }
    // The same for a file key of the test's own: its record opens with no
    // password, but it is the key's.
    void useKey(const QByteArray& fileKey)
    {
        cipher::NewPrivateKey key;
        key.fileKey = fileKey;
        key.record.iterations = 1000;
        key.record.salt = QByteArray(cipher::kSaltLength, 's');
        key.record.verifier = cipher::verifierOf(fileKey);
        useKey(key);
    }
    void useKey() { useKey(QByteArray(cipher::kFileKeyLength, 'k')); }

    // A path in the work tree of an encrypted set ("doc/C/Data/a.doc.dec")
    // with its folders, the tree marked as this version's pass marks it (the
    // writer brings a tree that is not marked to its layout first).
    QString workTreePath(const QString& rel) const
    {
        const QString tree = bin() + QStringLiteral("/ENCODE");
        QString why;
        EXPECT_TRUE(placerule::markWorkTree(tree, &why)) << why.toStdString();
        const QString path = tree + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }

    // Writes a list file of text fields (numbers bare where asked).
    static void writeList(const QString& path, const QVector<QStringList>& rows, QSet<int> numberColumns = {})
    {
        listfile::Writer w(path);
        for (const QStringList& row : rows) {
            QVector<listfile::Field> f;
            for (int i = 0; i < row.size(); ++i)
                f << (numberColumns.contains(i) ? listfile::Field{row.at(i), false} : listfile::text(row.at(i)));
            EXPECT_TRUE(w.write(f));
        }
        EXPECT_TRUE(w.commit());
    }

    static void setStateRow(const QString& table, int cdnum, int currentcd, const QString& date,
                            const QString& fault = QStringLiteral("FALSE"))
    {
        ASSERT_TRUE(ACCDATA::WriteStateRow(
            table, {{QStringLiteral("CDNUM"), cdnum},
                    {QStringLiteral("CURRENTCD"), currentcd},
                    {QStringLiteral("dateoflist"), date},
                    {QStringLiteral("numcd"), QStringLiteral("%1/%2").arg(currentcd).arg(cdnum)},
                    {QStringLiteral("FAULT"), fault}}));
    }

    struct Row {
        int CDNUM = -1;
        int CURRENTCD = -1;
        QString dateoflist, numcd, FAULT;
    };
    static Row stateRow(const QString& table)
    {
        Row r;
        ACCDATA::OpenFilesDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        if (!rs.open(table) || rs.eof())
            return r;
        r.CDNUM = rs.field(QStringLiteral("CDNUM")).toInt();
        r.CURRENTCD = rs.field(QStringLiteral("CURRENTCD")).toInt();
        r.dateoflist = rs.field(QStringLiteral("dateoflist")).toString();
        r.numcd = rs.field(QStringLiteral("numcd")).toString();
        r.FAULT = rs.field(QStringLiteral("FAULT")).toString();
        rs.close();
        return r;
    }

    static QString fileText(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }

    // The event-log texts in order.
    QStringList logTexts()
    {
        QStringList out;
        ACCDATA::OpenLogsDatabase();
        ACCDATA::Recordset& rs = ACCDATA::DbRecordset();
        if (!rs.open(QStringLiteral("logs")))
            return out;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            out << rs.field(QStringLiteral("Error")).toString();
        rs.close();
        return out;
    }

    // Every control the burn job gives comes from this factory from now on.
    void useFake(std::function<void(FakeBurner&)> setup = {})
    {
        m_fake = nullptr;
        // The test keeps every control it hands out, so it can look at one
        // after its window has gone.
        MCDBControl::setFactory([this, setup](QObject*) {
            m_fakes.emplace_back(std::make_unique<FakeBurner>());
            FakeBurner* f = m_fakes.back().get();
            if (setup)
                setup(*f);
            m_fake = f;
            return f;
        });
    }
    FakeBurner* fake() const { return m_fake; }

    WriteFiles* writer() const { return forms::get<WriteFiles>(QStringLiteral("WriteFiles")); }
    QString panel2() const { return writer() ? writer()->panelText(2) : QString(); }
    template <class T>
    T* child(const QString& name) const
    {
        return writer() ? writer()->findChild<T*>(name) : nullptr;
    }
    QString label(int n) const
    {
        auto* l = child<QLabel>(QStringLiteral("Label%1").arg(n));
        return l ? l->text() : QStringLiteral("<none>");
    }
    int finishArmedCount() const
    {
        int n = 0;
        for (const QString& a : requests::armLog())
            if (a.startsWith(QLatin1String("Menu.FinishBackupRun ")))
                ++n;
        return n;
    }
    QStringList finishDelays() const
    {
        QStringList out;
        for (const QString& a : requests::armLog())
            if (a.startsWith(QLatin1String("Menu.FinishBackupRun ")))
                out << a.section(QLatin1Char(' '), 1);
        return out;
    }

    // A BackupListRecord row for a file under the home folder (drive C:).
    QStringList listRow(const QString& rel, const QByteArray& content, bool create = true)
    {
        const QString native = create ? makeFile(rel, content) : homeDir() + QLatin1Char('/') + rel;
        const QFileInfo fi(native);
        QString folder = QStringLiteral("C:\\") + QFileInfo(rel).path().replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (QFileInfo(rel).path() == QLatin1String("."))
            folder = QStringLiteral("C:\\");
        else
            folder += QLatin1Char('\\');
        // The day the file was last written, as the listing gives it.
        const QString date = fi.exists() ? fi.lastModified().date().toString(QStringLiteral("dd/MM/yyyy"))
                                         : QStringLiteral("01/02/2024");
        return {fi.fileName(), QString::number(content.size()), folder, fi.suffix().toLower(), date};
    }

private:
    FakeBurner* m_fake = nullptr;
    std::vector<std::unique_ptr<FakeBurner>> m_fakes;
};

// The writer window burning through the real burning control onto a virtual
// CD-RW whose discs are read back afterwards.
class VirtualWriterTest : public WriterTest {
protected:
    void SetUp() override
    {
        WriterTest::SetUp();
        burner::VirtualDriveConfig c;
        c.name = kDrive;
        c.folder = tmpPath(QStringLiteral("vdrive"));
        c.kind = burner::MediumKind::CdRw;
        burner::VirtualDrives::setConfigured({c});
        // Made as the user who configures it makes it: a blank in its tray.
        ASSERT_TRUE(burner::VirtualDrives::makeDrive(kDrive));
        ASSERT_TRUE(burner::VirtualDrives::hasDisc(kDrive));
        std::unique_ptr<MCDBControl> probe(MCDBControl::create());
        ctx().WriterIndex = probe->FindDevice(burner::VirtualDrives::address(kDrive));
        ASSERT_GE(ctx().WriterIndex, 0);
    }
    void TearDown() override
    {
        WriterTest::TearDown();
        burner::VirtualDrives::setConfigured({});
    }

    // Burns the set whose lists lie in bin/: the listing window's start
    // request to the writer, then for every further disc a blank in the tray
    // and the next-disc request, as the next-disc dialog gives them. True
    // when the run ended.
    bool burnSet(const QString& startRequest, int discs)
    {
        StandInForm::fired().clear();
        requests::armLog().clear();
        forms::load(QStringLiteral("WriteFiles"));
        requests::arm(QStringLiteral("WriteFiles.") + startRequest, 1000);
        for (int d = 1; d < discs; ++d) {
            if (!waitUntil([d] { return StandInForm::fired().value(QStringLiteral("InsertNextDisk.load")) >= d; },
                           60000))
                return false;
            burner::VirtualDrives::loadBlank(kDrive);
            requests::arm(QStringLiteral("WriteFiles.StartBurnNextDisc"), 1000);
        }
        return waitUntil([] { return StandInForm::fired().value(QStringLiteral("Menu.FinishBackupRun")) > 0; },
                         60000);
    }

    const QString kDrive = QStringLiteral("Writer Test CD");
};
