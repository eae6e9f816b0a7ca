// The viewer does not start while Corvane writes a disc: it asks every
// Corvane instance of the user through the instance's socket whether a burn
// of its own is in progress.
#include "ViewerFixture.h"
#include "support/OtherInstance.h"

#include "platform/InstanceLink.h"
#include "guibase/InstanceServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

class RunningWriterTest : public ViewerTest {
protected:
    QString disc()
    {
        const QString d = discFolder(QStringLiteral("disc%1").arg(++m_discs));
        writeNfo(d, QStringLiteral("FullBackup Manual"), QStringLiteral("1 of 1"), QStringLiteral("Dated 01/01/2024"));
        writeFullLists(d, {rec(QStringLiteral("a.doc"), 1, QStringLiteral("C:\\"), QStringLiteral("doc"),
                               QStringLiteral("01/01/2024"))});
        return d;
    }
    int m_discs = 0;
};

TEST_F(RunningWriterTest, TheViewerEndsAtOnceWhileCorvaneWritesADisc)
{
    for (const WritingCase& c : writingCases()) {
        SCOPED_TRACE(c.what);
        forgetLastStart();
        OtherInstance corvane(c.writing);
        viewer::FILINF* v = startViewer(disc());
        EXPECT_EQ(viewerEnded > 0, c.ends);
        EXPECT_EQ(startupLoaded(), !c.ends);
        EXPECT_EQ(v->WriterWindowFound, c.ends ? 1 : 0);
        EXPECT_EQ(disctools::exitStatus(), c.ends ? disctools::kExitRefused : disctools::kExitDone);
        // It ends before it shows anything or says a word.
        EXPECT_TRUE(boxes.texts().isEmpty());
        if (c.ends) {
            EXPECT_FALSE(v->isVisible());
            EXPECT_TRUE(v->windowTitle() == QStringLiteral("Corvane Disk Viewer"));
        }
    }
}

TEST_F(RunningWriterTest, AnInstanceThatDoesNotAnswerCountsAsNoWindow)
{
    // What a crashed Corvane leaves: its socket's name with no one behind it.
    const QString dead = platform::instances::socketPathFor(QCoreApplication::applicationPid() + 100000);
    QFile f(dead);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(platform::instances::socketPaths().contains(dead));
    QElapsedTimer t;
    t.start();
    startViewer(disc());
    EXPECT_TRUE(startupLoaded());
    EXPECT_EQ(viewerEnded, 0);
    EXPECT_LT(t.elapsed(), 5000);
}
