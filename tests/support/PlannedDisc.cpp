/*
 * Burns one disc of a planned set onto a virtual drive and sizes small blanks for such tests.
 * burnPlannedDisc() fills the shared run context, writes the disc information file, lets the
 * composer build the image on a burning control, then prepares and burns it while a signal spy
 * waits for the done event. The blank must be in the drive beforehand, as insertSmallBlank() puts
 * it there.
 */
#include "support/PlannedDisc.h"

#include "burner/MCDBControl.h"
#include "burner/VirtualDrives.h"
#include "base/ListFile.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "shell/RunContext.h"
#include "engine/DiscComposer.h"
#include "engine/DiscRoom.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace support {

void insertSmallBlank(const QString& drive, qint64 blocks)
{
    ASSERT_TRUE(burner::VirtualDrives::insertSmallBlank(drive, burner::MediumKind::CdR, blocks));
}

qint64 discBlocksGiving(qint64 room)
{
    // The room grows with the blocks: the fewest that give it, between a
    // disc that gives none and a CD.
    qint64 lo = 0, hi = 359844;
    // hi gives the room and lo does not, and the halving keeps it so until they are neighbours;
    // the first try is 179922 blocks. A room that even the starting hi cannot give still returns
    // 359844.
    while (hi - lo > 1) {
        const qint64 mid = (lo + hi) / 2;
        (discplan::emptyDiscRoom(mid, ctx().DataFolder) >= room ? hi : lo) = mid;
    }
    return hi;
}

namespace {

// Returns void because GoogleTest's ASSERT macros leave the function with a plain return; what was
// found goes out through `out`, whose fields stay zero when a step before them fails.
void burn(const QString& drive, int n, int discs, qint64 blocks, PlannedDiscResult& out)
{
    RunContext& c = ctx();
    c.CurrentDisc = n;
    c.DiscCount = discs;
    c.ListDate = QStringLiteral("05/03/2009");
    {
        listfile::Writer nfo(c.DataFolder + QStringLiteral("/bin/DISK.NFO"));
        nfo.write({listfile::text(c.BackupKindText)});
        nfo.write({listfile::text(QStringLiteral("%1 of %2").arg(n).arg(discs))});
        nfo.write({listfile::text(QStringLiteral("Dated ") + c.ListDate)});
        ASSERT_TRUE(nfo.commit());
    }
    compose::removePerDiscLists(c.DataFolder, n);
    std::unique_ptr<MCDBControl> mcdb(MCDBControl::create());
    ASSERT_TRUE(mcdb->SelectDevice(mcdb->FindDevice(burner::VirtualDrives::address(drive))));
    mcdb->ClearAll();
    mcdb->JolietFS = true;
    mcdb->FinalizeDisc = false;
    mcdb->ReplaceFile = true;
    mcdb->SkipLongFilename = true;
    mcdb->VolumeId = QStringLiteral("%1/%2 %3").arg(n).arg(discs).arg(c.ListDate);
    compose::DiscComposer composer(*mcdb, c.BackupMode, n, c.DataFolder, platform::programBin(),
                                  platform::DriveMap::current());
    const compose::ComposeResult r = composer.run(compose::ComposeHooks{});
    ASSERT_EQ(r.outcome, compose::ComposeResult::Composed) << r.eventText.toStdString();
    out.filesAdded = r.filesAdded;
    out.rowsCounted = composer.rowsCounted();
    out.problems = r.problems;
    ASSERT_TRUE(mcdb->Prepare());
    // The writer's space check, then the burning control's own.
    const qint64 image = mcdb->ImageSize();
    EXPECT_LT(image, mcdb->FreeBlocksOnDisc()) << image << " blocks";
    // Watching starts before Burn() so that the done event cannot slip by unseen.
    QSignalSpy done(mcdb.get(), &MCDBControl::OnWriteDone);
    ASSERT_NE(mcdb->Burn(), 0) << mcdb->ErrorString().toStdString() << " (" << image << " blocks on " << blocks << ")";
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(done.first().at(1).toBool()) << mcdb->ErrorString().toStdString();
}

} // namespace

PlannedDiscResult burnPlannedDisc(const QString& drive, int n, int discs, qint64 blocks)
{
    SCOPED_TRACE(QStringLiteral("disc %1 of %2").arg(n).arg(discs).toStdString());
    PlannedDiscResult out;
    burn(drive, n, discs, blocks, out);
    return out;
}

} // namespace support
