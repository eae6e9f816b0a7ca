/*
 * Burns a marker file to a virtual disc, erases the disc through the control and checks both what
 * the control reports and what the image file holds. Most tests start from writtenDisc(), then
 * read the raw image with markerOffset() and bytesAt() to tell a quick erase from a full one. The
 * others cover discs that refuse an erase, closed discs and an empty drive. Throughout, erase()
 * returns true when the erase failed, so EXPECT_FALSE(erase(...)) expects success.
 */
#include "BurnerFixture.h"

using burner::MediumKind;
using burner::VirtualDrives;

namespace {

const QByteArray kMarker("MARKER-1f7c2d9e-burned-content-MARKER");

// Where the marker lies in the first megabytes of an image, or -1.
qint64 markerOffset(const QString& img)
{
    QFile f(img);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // 4 << 20 is 4194304 bytes, so a marker lying beyond 4 MiB gives -1, just as an image that
    // cannot be opened does.
    const QByteArray head = f.read(4 << 20);
    return head.indexOf(kMarker);
}

// Gives an empty array when the open or seek fails and fewer than n bytes at the end of the file,
// so a failed read never equals the full marker.
QByteArray bytesAt(const QString& img, qint64 offset, int n)
{
    QFile f(img);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return QByteArray();
    return f.read(n);
}

} // namespace

class EraseTest : public BurnerFixture {
protected:
    // A rewritable disc holding one session with the marker file.
    std::unique_ptr<MCDBControl> writtenDisc()
    {
        auto c = control();
        c->VolumeId = QStringLiteral("to erase");
        // EXPECT rather than ASSERT, because the fatal GoogleTest macros need a function returning
        // void and this one returns the control.
        EXPECT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("m.txt"), kMarker)));
        EXPECT_TRUE(burn(c.get()));
        EXPECT_EQ(1, c->SessionsOnDisc());
        EXPECT_GE(markerOffset(image()), 0);
        return c;
    }
};

TEST_F(EraseTest, QuickEraseBlanksTheDisc)
{
    auto c = writtenDisc();
    // Taken while the marker is certain to be there; the same offset is read again after the
    // erase.
    const qint64 at = markerOffset(image());
    EXPECT_FALSE(erase(c.get(), true));
    EXPECT_TRUE(c->ErrorString().isEmpty());
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(c->TotalBlocksOnDisc(), c->FreeBlocksOnDisc());
    EXPECT_EQ(1, c->Writable());
    EXPECT_EQ(QString(), c->ReadVolumeLabelOfDisc(0));
    const QString toc = xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image(), QStringLiteral("-toc")});
    EXPECT_TRUE(toc.contains(QStringLiteral("is blank"))) << toc.toStdString();
    // Quick: only the start is blanked, the old data is still in the image.
    EXPECT_EQ(kMarker, bytesAt(image(), at, kMarker.size()));

    // The blanked disc takes a new first session without the old content.
    c->ClearAll();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("new.txt"), "new")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(1, c->SessionsOnDisc());
    EXPECT_EQ(QStringList{QStringLiteral("/new.txt")}, files(image()));
}

TEST_F(EraseTest, FullEraseAlsoClearsTheContent)
{
    auto c = writtenDisc();
    const qint64 at = markerOffset(image());
    EXPECT_FALSE(erase(c.get(), false));
    EXPECT_EQ(0, c->SessionsOnDisc());
    EXPECT_EQ(c->TotalBlocksOnDisc(), c->FreeBlocksOnDisc());
    EXPECT_EQ(2295104, c->TotalBlocksOnDisc());
    EXPECT_EQ(1, c->Writable());
    // Compares against 37 zero bytes, the marker's length. This proves the image was readable,
    // which the -1 below alone would not.
    EXPECT_EQ(QByteArray(kMarker.size(), '\0'), bytesAt(image(), at, kMarker.size()));
    EXPECT_EQ(-1, markerOffset(image()));
    c->ClearAll();
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("new.txt"), "new")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(QStringList{QStringLiteral("/new.txt")}, files(image()));
}

TEST_F(EraseTest, AWriteOnceDiscIsNotErasable)
{
    // The write-once disc has to be in the drive before writtenDisc() burns to it.
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, MediumKind::DvdR));
    auto c = writtenDisc();
    EXPECT_EQ(0, c->Erasable());
    EXPECT_TRUE(erase(c.get(), true));
    EXPECT_FALSE(c->ErrorString().isEmpty());
    // Passes only when erase() returns true, so the full erase must fail as the quick one did.
    EXPECT_FALSE(erase(c.get(), false) == false);
    // Nothing was touched.
    EXPECT_EQ(1, c->SessionsOnDisc());
    EXPECT_EQ(QStringList{QStringLiteral("/m.txt")}, files(image()));
}

TEST_F(EraseTest, AClosedDiscIsNotWritableUntilErased)
{
    auto c = control();
    // Must be set before the burn, which is what closes the disc.
    c->FinalizeDisc = true;
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("a.txt"), "a")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(0, c->Writable());
    EXPECT_FALSE(c->ErrorString().isEmpty());
    EXPECT_EQ(1, c->Erasable());
    EXPECT_EQ(0, c->FreeBlocksOnDisc());
    EXPECT_EQ(1, c->SessionsOnDisc());
    EXPECT_EQ(0, c->Burn()); // refused before writing
    // A closed disc read by someone else is still readable.
    EXPECT_EQ(QStringList{QStringLiteral("/a.txt")}, files(image()));

    EXPECT_FALSE(erase(c.get(), true));
    EXPECT_EQ(1, c->Writable());
    EXPECT_EQ(0, c->SessionsOnDisc());
}

TEST_F(EraseTest, AClosedWriteOnceDiscIsDone)
{
    ASSERT_TRUE(VirtualDrives::insertBlank(driveName, MediumKind::CdR));
    auto c = control();
    c->FinalizeDisc = true;
    ASSERT_EQ(1, c->InsertFile(QStringLiteral("\\"), source(QStringLiteral("a.txt"), "a")));
    ASSERT_TRUE(burn(c.get()));
    EXPECT_EQ(0, c->Writable());
    EXPECT_EQ(0, c->Erasable());
    EXPECT_EQ(359844, c->TotalBlocksOnDisc());
}

TEST_F(EraseTest, EraseWithoutADiscFails)
{
    auto c = control();
    ASSERT_TRUE(c->EjectMedium());
    EXPECT_TRUE(erase(c.get(), true));
    EXPECT_FALSE(c->ErrorString().isEmpty());
}
