// What the writing and verifying panels say agrees with what happened, read
// where a user reads them: at the end of the write, at the verification's
// first file and at its end. A manual and a scheduled full backup in the
// writer window, and the writer configuration's test burn, on the virtual
// drive.

#include "EndToEnd.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "shell/Form.h"
#include "shell/RunContext.h"
#include "writer/WriterFormat.h"
#include "writer/WriterPanels.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

namespace {

// The figures of a monitoring panel at one moment, by label number (9 / 3
// data written of the image, 14 / 11 blocks, 37 / 39 verified of the size
// to verify), and the two bars.
struct Figures {
    QHash<int, QString> label;
    double discValue = 0, discMax = 0, verifyValue = 0, verifyMax = 0;
};

Figures figuresOf(QWidget* window)
{
    Figures f;
    for (int n : {9, 3, 14, 11, 37, 39})
        if (auto* l = window->findChild<QLabel*>(QStringLiteral("Label%1").arg(n)))
            f.label.insert(n, l->text());
    if (auto* b = window->findChild<writer::FloatBar*>(QStringLiteral("pbarDisc"))) {
        f.discValue = b->valueF();
        f.discMax = b->maxF();
    }
    if (auto* b = window->findChild<writer::FloatBar*>(QStringLiteral("PB1"))) {
        f.verifyValue = b->valueF();
        f.verifyMax = b->maxF();
    }
    return f;
}

// A size label as a number of MB ("46,010.000", "0.358 KB"); -1 when empty.
double mb(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(',')).remove(QLatin1String(" KB"));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : -1;
}

std::string said(const Figures& f)
{
    QStringList out;
    for (int n : {9, 3, 14, 11, 37, 39})
        out << QStringLiteral("Label%1=\"%2\"").arg(n).arg(f.label.value(n));
    out << QStringLiteral("pbarDisc %1/%2, PB1 %3/%4").arg(f.discValue).arg(f.discMax).arg(f.verifyValue).arg(f.verifyMax);
    return out.join(QLatin1Char(' ')).toStdString();
}

// Watches every window of that name while it lives and keeps its figures
// when the write has ended (the task box "Burn Complete" ticked), at the
// first file the verification reports, and when the verification has ended
// ("Verify Complete" ticked). The window's own handlers run first: it
// connected to the control and to its boxes before the watch did.
class PanelWatch : public QObject {
public:
    explicit PanelWatch(const QString& form) : m_form(form) { qApp->installEventFilter(this); }
    ~PanelWatch() override { qApp->removeEventFilter(this); }

    QVector<Figures> writeEnds, firstVerified, verifyEnds;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->objectName() == m_form && o->isWidgetType() && !m_watched.contains(o))
            watch(static_cast<QWidget*>(o));
        return false;
    }

private:
    void watch(QWidget* w)
    {
        m_watched.append(w);
        QPointer<QWidget> window(w);
        auto* mcdb = w->findChild<MCDBControl*>(QStringLiteral("mcdb"));
        auto* burnt = w->findChild<QCheckBox*>(QStringLiteral("Check5"));
        auto* verifying = w->findChild<QCheckBox*>(QStringLiteral("Check6"));
        auto* verified = w->findChild<QCheckBox*>(QStringLiteral("Check7"));
        ASSERT_TRUE(mcdb && burnt && verifying && verified) << m_form.toStdString();
        connect(burnt, &QCheckBox::stateChanged, this, [this, window](int s) {
            if (window && s == Qt::Checked)
                writeEnds.append(figuresOf(window));
        });
        connect(verifying, &QCheckBox::stateChanged, this, [this](int s) {
            if (s == Qt::Checked)
                m_fileSeen = false;
        });
        connect(mcdb, &MCDBControl::OnVerifyDone, this, [this, window](int, int fileId, bool) {
            if (window && fileId != -1 && !m_fileSeen) {
                m_fileSeen = true;
                firstVerified.append(figuresOf(window));
            }
        });
        connect(verified, &QCheckBox::stateChanged, this, [this, window](int s) {
            if (window && s == Qt::Checked)
                verifyEnds.append(figuresOf(window));
        });
    }

    QString m_form;
    QList<QPointer<QObject>> m_watched;
    bool m_fileSeen = true;
};

class WriterFigures : public EndToEnd {
protected:
    void SetUp() override
    {
        kind = burner::MediumKind::DvdRw;
        EndToEnd::SetUp();
    }
    // 200 documents of 1 KB to about 460 KB (some 46 MB), one DVD.
    void documents()
    {
        for (int i = 0; i < 200; ++i)
            makeFile(QStringLiteral("Docs/Folder%1/report%2.doc").arg(i % 10).arg(i),
                     QByteArray(1000 + (i * 7919) % 460000, char('a' + i % 26)));
    }

    // The writer window's figures: every block written and shown as
    // written; the verification measured against the image from its first
    // file on; everything it reads verified at its end, and no more than
    // the image.
    static void expectWriterFigures(const PanelWatch& w)
    {
        ASSERT_EQ(w.writeEnds.size(), 1);
        ASSERT_EQ(w.firstVerified.size(), 1);
        ASSERT_EQ(w.verifyEnds.size(), 1);
        const Figures& written = w.writeEnds.first();
        EXPECT_EQ(written.label.value(14), written.label.value(11)) << said(written);
        EXPECT_EQ(written.label.value(3), writer::formatGrouped3(written.label.value(11).toLongLong() * 0.002))
            << said(written);
        EXPECT_EQ(written.label.value(9), written.label.value(3)) << said(written);
        EXPECT_EQ(written.discValue, written.discMax) << said(written);
        const double image = mb(written.label.value(3));
        EXPECT_GT(image, 40);

        const Figures& first = w.firstVerified.first();
        EXPECT_EQ(first.label.value(39), written.label.value(3)) << said(first);
        EXPECT_GE(mb(first.label.value(37)), 0) << said(first);
        EXPECT_LE(mb(first.label.value(37)), mb(first.label.value(39))) << said(first);
        EXPECT_LE(first.verifyValue, first.verifyMax) << said(first);

        const Figures& end = w.verifyEnds.first();
        EXPECT_EQ(end.label.value(37), end.label.value(39)) << said(end);
        EXPECT_GT(mb(end.label.value(39)), 40) << said(end);
        EXPECT_LE(mb(end.label.value(39)), image) << said(end);
        EXPECT_EQ(end.verifyValue, end.verifyMax) << said(end);
    }
};

} // namespace

TEST_F(WriterFigures, AManualFullBackupShowsWhatWasWrittenAndVerified)
{
    documents();
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    PanelWatch watch(QStringLiteral("WriteFiles"));
    ASSERT_NO_FATAL_FAILURE(manualRunOfOneDisc(ManualStart()));
    expectWriterFigures(watch);
}

TEST_F(WriterFigures, AScheduledFullBackupShowsWhatWasWrittenAndVerified)
{
    documents();
    ASSERT_TRUE(burner::VirtualDrives::insertBlank(drive));
    PanelWatch watch(QStringLiteral("WriteFiles"));
    const int before = programEnded;
    startProgram(QStringLiteral("/full"));
    ASSERT_TRUE(waitUntil([&] { return programEnded > before; }, 180000)) << where();
    EXPECT_EQ(lastExitStatus, 0) << where();
    expectWriterFigures(watch);
}

// The test burn shows its amounts in MB followed by " KB", as it always has.
TEST_F(WriterFigures, TheTestBurnShowsWhatWasWrittenAndVerified)
{
    startProgram(QString());
    ASSERT_TRUE(waitForIdleMenu()) << where();
    PanelWatch watch(QStringLiteral("CONFIG"));
    ASSERT_NO_FATAL_FAILURE(writerTestFromMenu());

    ASSERT_EQ(watch.writeEnds.size(), 1);
    ASSERT_EQ(watch.verifyEnds.size(), 1);
    const Figures& written = watch.writeEnds.first();
    const qint64 blocks = written.label.value(11).toLongLong();
    EXPECT_GT(blocks, 160) << said(written); // more than an image without files
    EXPECT_EQ(written.label.value(14), written.label.value(11)) << said(written);
    EXPECT_EQ(written.label.value(3), writer::formatGrouped3(blocks * 0.002) + QStringLiteral(" KB")) << said(written);
    EXPECT_EQ(written.label.value(9), written.label.value(3)) << said(written);
    EXPECT_EQ(written.discValue, written.discMax) << said(written);

    // The verification reads the test file back: all of it, at most the
    // image.
    for (const Figures& first : watch.firstVerified) {
        if (!first.label.value(39).isEmpty()) {
            EXPECT_LE(mb(first.label.value(37)), mb(first.label.value(39))) << said(first);
        }
    }
    const Figures& end = watch.verifyEnds.first();
    EXPECT_EQ(end.label.value(37), end.label.value(39)) << said(end);
    EXPECT_GT(mb(end.label.value(39)), 0) << said(end);
    EXPECT_LE(mb(end.label.value(39)), mb(written.label.value(3))) << said(end);
    EXPECT_TRUE(end.label.value(39).endsWith(QLatin1String(" KB"))) << said(end);
}
