// The verdict on the disc in the writer, for every use a window has for it:
// taken, erased quickly or fully, or refused, and why; and whether the set's
// state row had to be read for it.

#include "engine/DiscVerdict.h"

#include <gtest/gtest.h>

using engine::Answer;
using engine::DiscState;
using engine::DiscUse;
using engine::DiscVerdict;
using engine::SetRow;
using Act = DiscVerdict::Act;
using Why = DiscVerdict::Why;
using discplan::MediaClass;

namespace {

// One-letter names keep a row of the case table to a line or two. Y, N and F stand there for a
// disc's writable and erasable answers and for the one given when the drive is asked again.
constexpr Answer Y = Answer::Yes;
constexpr Answer N = Answer::No;
constexpr Answer F = Answer::None; // the call failed

// Total blocks of any disc that discOf() puts in the drive, whatever its class. A case is blank
// when its free blocks equal this number and holds data when they are fewer.
constexpr qint64 kDvd = 2295104;
// The same text ends the labels of the set's discs and stands in the set's row. A row dated
// 15/05/2011 instead makes disc 3 one of another set, which may be erased.
const QString kDate = QStringLiteral("14/05/2011");
// The set being written: 4 discs, disc 2 written next.
const SetRow kSet{true, 4, 2, kDate, QStringLiteral("2/4")};

// Filled by position, so the order of the fields is part of every row in the table. Only trailing
// fields may be left to their defaults: a case that sets erasableNow has to spell out label, row
// and rowRead before it.
struct Case {
    const char* name;
    DiscUse use;
    MediaClass cls;
    qint64 freeBlocks; // of a DVD's
    Answer writable;
    Answer erasable;
    // 0 before any erase, 1 after the quick one, 2 after the full one. The same closed disc, not
    // writable but erasable, goes from QuickErase to FullErase to a refusal as this rises.
    int eraseStep;
    DiscVerdict expected;
    // The label of its last session, the set's row and whether the verdict
    // must read that row.
    QString label = QString();
    // A usable row even where none should be asked for, so that a needless read shows up in the
    // count of reads and not as a missing row.
    SetRow row = kSet;
    bool rowRead = false;
    // The drive's second answer, which the full erase asked for by the user depends on. Both
    // answers count: EraseNoLonger has Yes before and No now and is refused as NotErasable, while
    // ErasePanelSaysNeither has No before and Yes now and is refused all the same.
    Answer erasableNow = Answer::None;
};

DiscState discOf(const Case& c)
{
    DiscState d;
    d.mediaClass = c.cls;
    // An empty drive has 0 blocks in total and 0 free, so free equals total there just as on a
    // blank disc. ListingAfterTheQuickErase and ListingNoDiscAfterTheQuickErase share that and
    // both drive answers, yet the first expects a full erase and the second a refusal.
    d.totalBlocks = c.cls == MediaClass::NotDetected ? 0 : kDvd;
    d.freeBlocks = c.freeBlocks;
    d.writable = c.writable;
    d.erasable = c.erasable;
    d.erasableNow = c.erasableNow;
    d.volumeLabel = c.label;
    return d;
}

// These shared verdicts leave out the third member, the disc number. Only a refusal for
// DiscOfTheSet gives one, so those rows write their verdict in place.
const DiscVerdict kAccept{Act::Accept, Why::Writable};
// The quick erase has two reasons that must stay apart: this one for a disc that could be written
// but holds data, the next for a disc that cannot be written as it is.
const DiscVerdict kQuickData{Act::QuickErase, Why::HoldsData};
const DiscVerdict kQuickNotWritable{Act::QuickErase, Why::NotWritable};
const DiscVerdict kFull{Act::FullErase, Why::NotWritableAfterQuickErase};
const DiscVerdict kEraseFailed{Act::Refuse, Why::NotWritableAfterErase};
const DiscVerdict kNeither{Act::Refuse, Why::NeitherWritableNorErasable};
const DiscVerdict kNoDisc{Act::Refuse, Why::NoDisc};
// Differs from kNeither, which takes a plain No to both questions. For the first disc, a failed
// writable answer ends here even though the disc is erasable.
const DiscVerdict kNoVerdict{Act::Refuse, Why::NoVerdict};

// Takes the size of the set first and the current disc second, while the label text has them the
// other way round: rowWith(4, 2, kDate) gives "2/4" and equals kSet. A current disc of 0 stands
// for a complete set; read = false stands for a row that could not be read.
SetRow rowWith(int discs, int current, const QString& date, bool read = true)
{
    return SetRow{read, discs, current, date, QStringLiteral("%1/%2").arg(current).arg(discs)};
}

} // namespace

// Each row makes one call of discVerdict() with a made-up disc and a callback that hands over the
// set's row and counts how often it is asked. A read is expected only for a first or next disc
// that bears a set's label and would otherwise get its quick erase; blank discs, other labels,
// later erase steps and an erase the user asked for must do without it.
TEST(DiscVerdict, EveryUseByTheDrivesAnswersTheEraseStepAndTheSetsRow)
{
    const qint64 blank = kDvd;
    // Free blocks just have to be fewer than the total for the disc to count as holding data:
    // 2295104 - 1000 = 2294104.
    const qint64 used = kDvd - 1000;
    // Reads "3/4 14/05/2011". With kSet at disc 2 of 4, disc 3 is still to come and is refused;
    // once the row says disc 3 is the current one, the same label no longer protects the disc.
    // Label 4/4 is protected too, but 5/4 lies beyond the set and is not.
    const QString disc3 = QStringLiteral("3/4 ") + kDate;
    const Case cases[] = {
        // The first disc of a run.
        {"FirstNoDisc", DiscUse::FirstDisc, MediaClass::NotDetected, 0, N, N, 0, kNoDisc},
        {"FirstNoDiscAnswersFailed", DiscUse::FirstDisc, MediaClass::NotDetected, 0, F, F, 0, kNoDisc},
        {"FirstBlank", DiscUse::FirstDisc, MediaClass::DVD, blank, Y, Y, 0, kAccept},
        {"FirstWriteOnceWithData", DiscUse::FirstDisc, MediaClass::DVD, used, Y, N, 0, kAccept},
        {"FirstRewritableWithData", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData},
        {"FirstWithDataAfterTheQuickErase", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 1, kAccept},
        {"FirstClosedRewritable", DiscUse::FirstDisc, MediaClass::DVD, used, N, Y, 0, kQuickNotWritable},
        {"FirstStillClosedAfterTheQuickErase", DiscUse::FirstDisc, MediaClass::DVD, blank, N, Y, 1, kFull},
        {"FirstStillClosedAfterTheFullErase", DiscUse::FirstDisc, MediaClass::DVD, blank, N, Y, 2, kEraseFailed},
        {"FirstClosedWriteOnce", DiscUse::FirstDisc, MediaClass::DVD, used, N, N, 0, kNeither},
        {"FirstErasableAnswerFailed", DiscUse::FirstDisc, MediaClass::DVD, used, Y, F, 0, kAccept},
        {"FirstWritableAnswerFailed", DiscUse::FirstDisc, MediaClass::DVD, used, F, Y, 0, kNoVerdict},
        {"FirstOfNoClass", DiscUse::FirstDisc, MediaClass::Unclassed, blank, Y, Y, 0, kAccept},
        {"FirstCD", DiscUse::FirstDisc, MediaClass::CD, blank, Y, N, 0, kAccept},
        // A disc of the set being written that it still needs is never
        // erased; any other disc of a set is.
        {"FirstDiscOfTheSet", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, {Act::Refuse, Why::DiscOfTheSet, 3},
         disc3, kSet, true},
        {"FirstClosedDiscOfTheSet", DiscUse::FirstDisc, MediaClass::DVD, used, N, Y, 0,
         {Act::Refuse, Why::DiscOfTheSet, 3}, disc3, kSet, true},
        {"FirstDiscNowWritten", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData, disc3,
         rowWith(4, 3, kDate), true},
        {"FirstDiscOfAnotherSet", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData, disc3,
         rowWith(4, 2, QStringLiteral("15/05/2011")), true},
        {"FirstDiscOfASetOfOtherSize", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData, disc3,
         rowWith(5, 2, kDate), true},
        {"FirstDiscOfACompleteSet", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData, disc3,
         rowWith(4, 0, kDate), true},
        // A row that could not be read cannot tell: the disc is not erased.
        {"FirstRowNotRead", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, {Act::Refuse, Why::SetUnreadable},
         disc3, rowWith(4, 2, kDate, false), true},
        {"NextRowNotRead", DiscUse::NextDisc, MediaClass::DVD, used, N, Y, 0, {Act::Refuse, Why::SetUnreadable},
         disc3, rowWith(4, 2, kDate, false), true},
        {"FirstDiscBeyondTheSet", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData,
         QStringLiteral("5/4 ") + kDate, kSet, true},
        {"FirstLabelWithBlanksAround", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0,
         {Act::Refuse, Why::DiscOfTheSet, 4}, QStringLiteral(" 4/4 ") + kDate + QLatin1Char(' '), kSet, true},
        {"FirstOtherLabel", DiscUse::FirstDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData,
         QStringLiteral("TESTCD"), kSet, false},
        {"FirstBlankLabelledAsTheSets", DiscUse::FirstDisc, MediaClass::DVD, blank, Y, Y, 0, kAccept, disc3, kSet,
         false},
        {"FirstDiscOfTheSetAfterAnErase", DiscUse::FirstDisc, MediaClass::DVD, used, N, Y, 1, kFull, disc3, kSet,
         false},
        // The next disc of a set: no refusal of its own for an empty drive,
        // none after the full erase.
        {"NextNoDisc", DiscUse::NextDisc, MediaClass::NotDetected, 0, N, N, 0, kNeither},
        {"NextNoDiscAnswersFailed", DiscUse::NextDisc, MediaClass::NotDetected, 0, F, F, 0, kNoVerdict},
        {"NextBlank", DiscUse::NextDisc, MediaClass::DVD, blank, Y, Y, 0, kAccept},
        {"NextRewritableWithData", DiscUse::NextDisc, MediaClass::DVD, used, Y, Y, 0, kQuickData},
        {"NextClosedRewritable", DiscUse::NextDisc, MediaClass::DVD, used, N, Y, 0, kQuickNotWritable},
        {"NextStillClosedAfterTheQuickErase", DiscUse::NextDisc, MediaClass::DVD, blank, N, Y, 1, kFull},
        {"NextStillClosedAfterTheFullErase", DiscUse::NextDisc, MediaClass::DVD, blank, N, Y, 2, kNoVerdict},
        {"NextDiscOfTheSet", DiscUse::NextDisc, MediaClass::DVD, used, Y, Y, 0, {Act::Refuse, Why::DiscOfTheSet, 3},
         disc3, kSet, true},
        // The full erase the user asked for: the drive is asked again.
        {"EraseNoDisc", DiscUse::FullErase, MediaClass::NotDetected, 0, N, Y, 0, kNoDisc, {}, kSet, false, Y},
        {"EraseBlank", DiscUse::FullErase, MediaClass::DVD, blank, Y, Y, 0, {Act::FullErase, Why::EraseAsked}, {},
         kSet, false, Y},
        {"EraseClosed", DiscUse::FullErase, MediaClass::DVD, used, N, Y, 0, {Act::FullErase, Why::EraseAsked}, {},
         kSet, false, Y},
        {"EraseDiscOfTheSet", DiscUse::FullErase, MediaClass::DVD, used, Y, Y, 0, {Act::FullErase, Why::EraseAsked},
         disc3, kSet, false, Y},
        {"EraseWriteOnce", DiscUse::FullErase, MediaClass::DVD, used, Y, N, 0, {Act::Refuse, Why::NotErasable}, {},
         kSet, false, N},
        {"EraseNoLonger", DiscUse::FullErase, MediaClass::DVD, used, Y, Y, 0, {Act::Refuse, Why::NotErasable}, {},
         kSet, false, N},
        {"EraseAskedAgainFails", DiscUse::FullErase, MediaClass::DVD, used, Y, Y, 0, {Act::Refuse, Why::NotErasable},
         {}, kSet, false, F},
        {"ErasePanelSaysNeither", DiscUse::FullErase, MediaClass::DVD, used, N, N, 0, kNeither, {}, kSet, false, Y},
        {"ErasePanelAnswerMissing", DiscUse::FullErase, MediaClass::DVD, used, Y, F, 0, kNoVerdict, {}, kSet, false,
         Y},
        // A listing window's disc: a failed answer is a no.
        {"ListingBlank", DiscUse::Listing, MediaClass::DVD, blank, Y, Y, 0, kAccept},
        {"ListingWithData", DiscUse::Listing, MediaClass::DVD, used, Y, Y, 0, kAccept},
        {"ListingClosedRewritable", DiscUse::Listing, MediaClass::DVD, used, N, Y, 0, kQuickNotWritable},
        {"ListingWritableAnswerFailed", DiscUse::Listing, MediaClass::DVD, used, F, Y, 0, kQuickNotWritable},
        {"ListingAfterTheQuickErase", DiscUse::Listing, MediaClass::DVD, blank, N, Y, 1, kFull},
        {"ListingAfterTheFullErase", DiscUse::Listing, MediaClass::DVD, blank, N, Y, 2, kNoVerdict},
        {"ListingNoDiscAfterTheQuickErase", DiscUse::Listing, MediaClass::NotDetected, 0, N, Y, 1, kEraseFailed},
        {"ListingNoDiscAfterTheFullErase", DiscUse::Listing, MediaClass::NotDetected, 0, N, Y, 2, kNoVerdict},
        {"ListingClosedWriteOnce", DiscUse::Listing, MediaClass::DVD, used, N, N, 0, kNeither},
        {"ListingErasableAnswerFailed", DiscUse::Listing, MediaClass::DVD, used, N, F, 0, kNeither},
        {"ListingNoDisc", DiscUse::Listing, MediaClass::NotDetected, 0, N, N, 0, kNoVerdict},
        {"LargeFileAfterTheFullErase", DiscUse::LargeFileListing, MediaClass::DVD, blank, N, Y, 2, kEraseFailed},
        {"LargeFileNoDiscAfterTheFullErase", DiscUse::LargeFileListing, MediaClass::NotDetected, 0, N, Y, 2,
         kEraseFailed},
        {"LargeFileNoDiscAfterTheQuickErase", DiscUse::LargeFileListing, MediaClass::NotDetected, 0, N, Y, 1,
         kNoVerdict},
        {"LargeFileClosedRewritable", DiscUse::LargeFileListing, MediaClass::DVD, used, N, Y, 0, kQuickNotWritable},
        // Never erased.
        {"WithoutEraseWritable", DiscUse::ListingWithoutErase, MediaClass::DVD, used, Y, Y, 0, kAccept},
        {"WithoutEraseClosedRewritable", DiscUse::ListingWithoutErase, MediaClass::DVD, used, N, Y, 0,
         {Act::Refuse, Why::NotWritable}},
        {"WithoutEraseAnswerFailed", DiscUse::ListingWithoutErase, MediaClass::DVD, blank, F, Y, 0,
         {Act::Refuse, Why::NotWritable}},
    };
    for (const Case& c : cases) {
        // The expectations below don't stop the loop, so one run can report several cases; the
        // trace puts the case's name on each failure.
        SCOPED_TRACE(c.name);
        // Set anew for each case, so that a read in one cannot hide a missing read in the next.
        int reads = 0;
        const DiscVerdict v = engine::discVerdict(c.use, discOf(c), c.eraseStep, [&] {
            ++reads;
            return c.row;
        });
        // Compared as int so that a failure prints plain numbers for the enumerators.
        EXPECT_EQ(int(v.act), int(c.expected.act));
        EXPECT_EQ(int(v.why), int(c.expected.why));
        // Checked in cases without a disc number as well, where it must keep its default.
        EXPECT_EQ(v.disc, c.expected.disc);
        // An exact count: a second read fails the case even when the verdict is right.
        EXPECT_EQ(reads, c.rowRead ? 1 : 0);
    }
}

// The disc is the one that FirstDiscOfTheSet refuses: label 3/4, data on it, writable and
// erasable. With no set to protect, it must get its quick erase.
TEST(DiscVerdict, ARunThatWritesNoSetGivesNoRowToRead)
{
    DiscState d;
    d.mediaClass = MediaClass::DVD;
    d.totalBlocks = kDvd;
    d.freeBlocks = kDvd - 1000;
    d.writable = Y;
    d.erasable = Y;
    d.volumeLabel = QStringLiteral("3/4 ") + kDate;
    // No callback at all counts as no set. That is unlike a callback whose row could not be read,
    // which refuses the disc.
    EXPECT_EQ(engine::discVerdict(DiscUse::FirstDisc, d, 0, {}), kQuickData);
    // Here the row is read without trouble but describes a set of 0 discs, so disc 3 cannot belong
    // to it.
    EXPECT_EQ(engine::discVerdict(DiscUse::FirstDisc, d, 0, [] { return rowWith(0, 0, QString()); }), kQuickData);
}

// Just 1 and 0 are answers. Any other number tried here, such as -1 or 2, counts as a failed call;
// a plain conversion to bool would turn both into a yes.
TEST(DiscVerdict, TheControlsAnswers)
{
    EXPECT_EQ(engine::answerOf(1), Answer::Yes);
    EXPECT_EQ(engine::answerOf(0), Answer::No);
    EXPECT_EQ(engine::answerOf(-1), Answer::None);
    EXPECT_EQ(engine::answerOf(2), Answer::None);
}
