// Cvrj's windows show their controls whole in every view: the password
// prompt, the join view and the view of a join in progress, for a file of a
// long name restored into a folder of a long path.
#include "RejoinFixture.h"

#include "support/WindowFit.h"

namespace {
// Discs of 2,048,000 bytes: 5,000,000 bytes give three pieces, one a disc.
constexpr qint64 kCapacity = 2048000;
constexpr qint64 kSize = 5000000;
} // namespace

class WindowsFit : public RejoinTest {
protected:
    void SetUp() override
    {
        RejoinTest::SetUp();
        watch = std::make_unique<windowfit::Watch>();
    }
    void TearDown() override
    {
        watch.reset();
        RejoinTest::TearDown();
    }
    std::unique_ptr<windowfit::Watch> watch;
};

TEST_F(WindowsFit, CvrjInEveryView)
{
    const QString name = QStringLiteral("Family holidays 2019 - Tuscany and Umbria, the full master copy.mkv");
    const SplitSet s = splitFile(QStringLiteral("fit"), name, kSize, kCapacity, 2);
    QStringList discs;
    for (int disc = 1; disc <= 3; ++disc)
        discs << layDisc(s, disc, QStringLiteral("fit%1").arg(disc), disc == 1);
    const QString folder = tmpPath(QStringLiteral("restored from the discs of the summer/holidays in Tuscany/2019"));
    QDir().mkpath(folder);
    startRejoin(discs.at(0));
    ASSERT_EQ(rejoinEnded, 0) << script.texts().join('|').toStdString();
    ASSERT_NE(window()->passkey(), nullptr);
    watch->lookNow();
    ASSERT_TRUE(login());
    ASSERT_TRUE(shown("Frame1"));
    watch->lookNow();
    script.onInsertDisc = [&](const QString&) {
        // The disc at hand out, the next one in, while the join view shows
        // the progress.
        watch->lookNow();
        offerOnly({discs.at(script.shown.size())});
        return int(platform::MsgYes);
    };
    ASSERT_TRUE(joinInto(folder));
    EXPECT_EQ(script.texts().last(), QStringLiteral("File Merged "));
    watch->lookNow();
    EXPECT_TRUE(watch->faults().isEmpty()) << watch->faults().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(watch->windows().contains(QStringLiteral("Passkey"))) << watch->windows().join(' ').toStdString();
    EXPECT_FALSE(watch->sizesOf(QStringLiteral("Joining")).isEmpty()) << watch->windows().join(' ').toStdString();
}
