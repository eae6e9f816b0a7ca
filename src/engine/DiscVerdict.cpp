#include "engine/DiscVerdict.h"

#include <QRegularExpression>

namespace engine {

Answer answerOf(int controlAnswer)
{
    if (controlAnswer == 1)
        return Answer::Yes;
    if (controlAnswer == 0)
        return Answer::No;
    return Answer::None;
}

int discOfTheSet(const QString& volumeLabel, const std::function<SetRow()>& setRow)
{
    // The writer names each disc of a set "k/N date".
    static const QRegularExpression labelForm(QStringLiteral("^(\\d+)/(\\d+) (\\S+)$"));
    const QRegularExpressionMatch m = labelForm.match(volumeLabel.trimmed());
    if (!m.hasMatch() || !setRow)
        return 0;
    const SetRow row = setRow();
    if (!row.read)
        return -1;
    // Only a set in progress has discs that are still needed and a next one
    // to write; a completed set's discs may be reused.
    if (row.discs <= 0 || row.current <= 0)
        return 0;
    const int k = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    if (n != row.discs || m.captured(3) != row.date || k <= row.current || k > n)
        return 0;
    return k;
}

namespace {

using Act = DiscVerdict::Act;
using Why = DiscVerdict::Why;

DiscVerdict verdict(Act act, Why why, int disc = 0)
{
    return DiscVerdict{act, why, disc};
}

// The first and the next disc of a set. W, E: the drive said yes; "not W",
// "not E": it said no; a failed answer is neither.
DiscVerdict setDiscVerdict(bool firstDisc, const DiscState& d, int step, const std::function<SetRow()>& setRow)
{
    const bool W = d.writable == Answer::Yes;
    const bool notW = d.writable == Answer::No;
    const bool E = d.erasable == Answer::Yes;
    const bool notE = d.erasable == Answer::No;
    if (firstDisc && !d.detected())
        return verdict(Act::Refuse, Why::NoDisc);
    // A disc this set still needs is refused before it could be erased.
    if (step == 0 && E && (notW || d.holdsData())) {
        const int k = discOfTheSet(d.volumeLabel, setRow);
        if (k > 0)
            return verdict(Act::Refuse, Why::DiscOfTheSet, k);
        if (k < 0)
            return verdict(Act::Refuse, Why::SetUnreadable);
    }
    if (W && E && step == 0 && d.holdsData())
        return verdict(Act::QuickErase, Why::HoldsData);
    if (notW && E && step == 0)
        return verdict(Act::QuickErase, Why::NotWritable);
    if (notW && E && step == 1)
        return verdict(Act::FullErase, Why::NotWritableAfterQuickErase);
    if (notW && notE)
        return verdict(Act::Refuse, Why::NeitherWritableNorErasable);
    if (firstDisc && notW && E && step == 2)
        return verdict(Act::Refuse, Why::NotWritableAfterErase);
    if (W)
        return verdict(Act::Accept, Why::Writable);
    return verdict(Act::Refuse, Why::NoVerdict);
}

DiscVerdict fullEraseVerdict(const DiscState& d, int step)
{
    if (!d.detected())
        return verdict(Act::Refuse, Why::NoDisc);
    if (d.erasableNow != Answer::Yes)
        return verdict(Act::Refuse, Why::NotErasable);
    if (d.erasable == Answer::Yes && step == 0)
        return verdict(Act::FullErase, Why::EraseAsked);
    if (d.writable == Answer::No && d.erasable == Answer::No)
        return verdict(Act::Refuse, Why::NeitherWritableNorErasable);
    return verdict(Act::Refuse, Why::NoVerdict);
}

// A listing window's disc: an answer that is not yes counts as no. One
// window starts at most one quick and one full erase.
DiscVerdict listingVerdict(int eraseFailedStep, const DiscState& d, int step)
{
    const bool writable = d.writable == Answer::Yes;
    const bool rewritable = d.erasable == Answer::Yes;
    if (d.detected() && !writable && rewritable && step < 2)
        return step == 0 ? verdict(Act::QuickErase, Why::NotWritable)
                         : verdict(Act::FullErase, Why::NotWritableAfterQuickErase);
    if (d.detected() && !writable && !rewritable)
        return verdict(Act::Refuse, Why::NeitherWritableNorErasable);
    if (!writable && rewritable && step == eraseFailedStep)
        return verdict(Act::Refuse, Why::NotWritableAfterErase);
    if (writable)
        return verdict(Act::Accept, Why::Writable);
    return verdict(Act::Refuse, Why::NoVerdict);
}

} // namespace

DiscVerdict discVerdict(DiscUse use, const DiscState& disc, int eraseStep, const std::function<SetRow()>& setRow)
{
    switch (use) {
    case DiscUse::FirstDisc: return setDiscVerdict(true, disc, eraseStep, setRow);
    case DiscUse::NextDisc: return setDiscVerdict(false, disc, eraseStep, setRow);
    case DiscUse::FullErase: return fullEraseVerdict(disc, eraseStep);
    case DiscUse::Listing: return listingVerdict(1, disc, eraseStep);
    case DiscUse::LargeFileListing: return listingVerdict(2, disc, eraseStep);
    case DiscUse::ListingWithoutErase:
        return disc.writable == Answer::Yes ? verdict(Act::Accept, Why::Writable)
                                            : verdict(Act::Refuse, Why::NotWritable);
    }
    return verdict(Act::Refuse, Why::NoVerdict);
}

} // namespace engine
