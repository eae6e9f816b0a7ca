/*
 * Sets up the manual and the unattended full-backup listing windows, whose detection, filtering
 * and grouping come from ListingWindow. Each constructor passes a finished profile to the base,
 * which builds its panels from it at once, so a profile value changed later would not reach them.
 */
#include "listing/Filelisting.h"


Filelisting::Filelisting()
    : ListingWindow(makeProfile())
{
    addRequest(QStringLiteral("TakeOverFromInsertDisk"), [this] { TakeOverFromInsertDisk(); });
}

ListingProfile Filelisting::makeProfile()
{
    ListingProfile p;
    p.formName = QStringLiteral("Filelisting");
    p.hasEditor = true;
    return p;
}

void Filelisting::TakeOverFromInsertDisk()
{
    // The dialog goes first, because detection shows this window and may open a message box of its
    // own.
    forms::unload(QStringLiteral("InsertDisk"));
    Command3_Click();
}

FilelistingAuto::FilelistingAuto()
    : ListingWindow(makeProfile())
{
    addRequest(QStringLiteral("CloseInsertDisk"), [] { forms::unload(QStringLiteral("InsertDisk")); });
    addRequest(QStringLiteral("CloseInsertDiskAUTO"), [] { forms::unload(QStringLiteral("InsertDiskAUTO")); });
}

ListingProfile FilelistingAuto::makeProfile()
{
    ListingProfile p;
    p.formName = QStringLiteral("FilelistingAuto");
    p.unattended = true;
    // With a start mode set, a detection that finds no writable disc ends the run instead of
    // waiting for one.
    p.scheduledFailureEnds = true;
    p.bannerTitle = QStringLiteral("Unattended Full Backup");
    p.createdColumns = false;
    p.list1FirstHeader = QStringLiteral("Suffix");
    p.mediaPanelCaption = QStringLiteral("Media Detected");
    p.searchPanelCaption = QStringLiteral("File Search");
    p.mediaSizeCaption = QStringLiteral("@ Media Size (MB)");
    p.command6Caption = QStringLiteral("<<  Media Detection");
    p.mediaPictureName = QStringLiteral("Image4");
    p.filterTimerMs = 500;
    p.heightTwips = 3810;
    return p;
}
