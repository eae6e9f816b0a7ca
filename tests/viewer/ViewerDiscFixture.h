#pragma once

#include "ViewerFixture.h"
#include "writer/WriterFixture.h"

#include "burner/VirtualDrives.h"
#include "support/DiscImage.h"

// Discs burnt by the real writer window on a virtual CD-RW, read back with
// xorriso into folders offered as discs, and the viewer started from them.
class ViewerDiscTest : public ViewerFixture<WriterTest> {
protected:
    void SetUp() override
    {
        ViewerFixture<WriterTest>::SetUp();
        burner::VirtualDriveConfig c;
        c.name = kDrive;
        c.folder = tmpPath(QStringLiteral("vdrive"));
        c.kind = burner::MediumKind::CdRw;
        burner::VirtualDrives::setConfigured({c});
        ASSERT_TRUE(burner::VirtualDrives::loadBlank(kDrive));
        std::unique_ptr<MCDBControl> probe(MCDBControl::create());
        ctx().WriterIndex = probe->FindDevice(burner::VirtualDrives::address(kDrive));
        ASSERT_GE(ctx().WriterIndex, 0);
    }
    void TearDown() override
    {
        ViewerFixture<WriterTest>::TearDown();
        burner::VirtualDrives::setConfigured({});
    }

    // Burns the set whose lists lie in bin/ through the writer window: the
    // listing window's start request, then a blank and the next-disc request
    // for every further disc; true when the run ended.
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
        const bool ended = waitUntil(
            [] { return StandInForm::fired().value(QStringLiteral("Menu.FinishBackupRun")) > 0; }, 60000);
        EXPECT_TRUE(ended) << "log: " << logTexts().join(QStringLiteral(" | ")).toStdString();
        return ended;
    }

    // A disc image read back into a folder offered as a disc.
    QString extractDisc(const QString& image, const QString& name)
    {
        const QString folder = tmpPath(QStringLiteral("media/") + name);
        QString error;
        EXPECT_TRUE(discimage::extract(image, folder, &error)) << error.toStdString();
        offerDisc(folder);
        return folder;
    }

    // A home file's BackupListRecord and its line in the set's list.
    QStringList setRow(const QStringList& record, int disc) const
    {
        return QStringList(record) << QStringLiteral("Disk %1").arg(disc);
    }

    const QString kDrive = QStringLiteral("Viewer Test CD");
};
