#pragma once

#include "engine/ListingRules.h"
#include "engine/SetRow.h"

#include <QString>
#include <QtGlobal>
#include <functional>

// What becomes of the disc in the writer: taken, erased quickly or fully, or
// refused, and why. A window reads the disc into a DiscState, asks
// discVerdict and shows what it says; the texts it shows for each reason are
// its own.
namespace engine {

// A yes/no answer of the burning control: 1 yes, 0 no, any other value a
// call that failed (neither yes nor no).
enum class Answer { Yes, No, None };
Answer answerOf(int controlAnswer);

// The disc in the writer as one detection read it.
struct DiscState {
    // The class of the disc by its total blocks (discplan::mediaClassOf);
    // Unclassed until a detection read one.
    discplan::MediaClass mediaClass = discplan::MediaClass::Unclassed;
    qint64 totalBlocks = 0;
    qint64 freeBlocks = 0;
    Answer writable = Answer::None;
    Answer erasable = Answer::None;
    // Whether the drive calls the disc erasable when asked again just before
    // a full erase the user asked for (DiscUse::FullErase only).
    Answer erasableNow = Answer::None;
    // The volume label of its last session ("2/3 14/05/2011" on a disc of a
    // backup set).
    QString volumeLabel;

    bool detected() const { return mediaClass != discplan::MediaClass::NotDetected; }
    // A disc that holds data: less room free than it has.
    bool holdsData() const { return freeBlocks != totalBlocks; }
};

// What a disc is wanted for; each use has its own rules.
enum class DiscUse {
    // The first disc of a backup run (asked of a user, or of nobody for a
    // scheduled run): a rewritable disc that holds data or is not writable is
    // erased, quickly first and then fully; a disc the set being written
    // still needs is never erased.
    FirstDisc,
    // The next disc of a set (and the disc a continued set goes on with): as
    // the first disc, except that an empty drive has no refusal of its own
    // and a disc still not writable after the full erase is refused as one
    // that gives no verdict.
    NextDisc,
    // A disc the user wants fully erased: any disc the drive calls erasable,
    // blank or not, writable or not.
    FullErase,
    // The disc a listing window of a full or incremental backup waits for:
    // only a rewritable disc that is not writable is erased, and "erase
    // failed" is said only when, after the quick erase, no disc is detected.
    Listing,
    // The same for the large-file window: "erase failed" once the full erase
    // has been tried.
    LargeFileListing,
    // The disc an encrypted backup's listing waits for: writable or refused,
    // never erased.
    ListingWithoutErase,
};

struct DiscVerdict {
    enum class Act { Accept, QuickErase, FullErase, Refuse };
    enum class Why {
        Writable,                   // accepted
        HoldsData,                  // quick erase of a writable disc that holds data
        NotWritable,                // quick erase of a rewritable disc that is not writable; refusal
                                    // of a disc that is not writable (ListingWithoutErase)
        NotWritableAfterQuickErase, // full erase
        NotWritableAfterErase,      // refusal: the erase did not make it writable
        NeitherWritableNorErasable, // refusal
        NoDisc,                     // refusal: no disc in the drive
        DiscOfTheSet,               // refusal: the set being written still needs this disc
        SetUnreadable,              // refusal: a disc labelled as a set's, whose set's row could not be
                                    // read: it may be one the set still needs, and is never erased on a guess
        NotErasable,                // refusal of the full erase: the drive says it cannot erase it
        EraseAsked,                 // full erase the user asked for
        NoVerdict,                  // refusal: what the drive answered makes no verdict
    };
    Act act = Act::Refuse;
    Why why = Why::NoVerdict;
    // DiscOfTheSet: which disc of the set the disc in the drive is.
    int disc = 0;

    bool operator==(const DiscVerdict&) const = default;
};

// The verdict on the disc, after `eraseStep` erases this detection's window
// started (0 none, 1 the quick one, 2 the full one). `setRow` reads the
// state row of the set being written (a row of no discs when the run writes
// no set; one not read when the read failed); it is asked only when the disc
// carries the label of a disc of a set and would be erased, so a blank disc
// costs no read.
DiscVerdict discVerdict(DiscUse use, const DiscState& disc, int eraseStep, const std::function<SetRow()>& setRow);

// The disc of the set being written that a disc labelled so already is ("k/N
// date" with N and the date the row's and k above the disc written next), or
// 0; -1 when the row could not be read, so nobody can tell. Such a disc must
// not be erased for the next one. The row is read only for a label of that
// form.
int discOfTheSet(const QString& volumeLabel, const std::function<SetRow()>& setRow);

} // namespace engine
