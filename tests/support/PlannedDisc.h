#pragma once

#include <QString>

// A disc of a planned set burnt as the writer's burn job makes it, for the
// tests that prove a plan fits: the disc information file, the image
// options, the composition of the disc's lists through the real composer,
// then the writer's space check and the burn onto the blank in the drive.
namespace support {

// A small blank CD-R of that many blocks in the virtual drive of that name.
void insertSmallBlank(const QString& drive, qint64 blocks);

// The fewest blocks of a disc that gives the files of a set `room` bytes or
// more (its empty room, discplan::emptyDiscRoom, in the run context's data
// folder): a test disc sized so grows with what every disc carries, the disc
// tools of this build above all (a sanitizer's are many times larger), and
// the test's sets fill it alike in every build.
qint64 discBlocksGiving(qint64 room);

struct PlannedDiscResult {
    int filesAdded = 0;   // what the composer put on the disc
    int rowsCounted = 0;  // the rows of the disc's list
    int problems = 0;     // files the composer could not add
};

// Disc n of a set of that many, from the lists in the run context's data
// folder, onto the blank now in the drive (blocks only names the size in
// failure messages). Every step is checked with the test's assertions; the
// result says what went onto the disc.
PlannedDiscResult burnPlannedDisc(const QString& drive, int n, int discs, qint64 blocks);

} // namespace support
