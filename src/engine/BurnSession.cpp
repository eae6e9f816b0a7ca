/*
 * Runs one burn as a state machine fed from two sides: polled readings of the control's state,
 * handed to observe(), and the control's own done events. Either side may move the state first, so
 * the done flags are kept apart from it and settle() judges only when state and flag agree. A burn
 * goes through write(), observe() and settle() for the write check, then verify(), observe() and
 * settle() again for the verdict, and last end(). A shared list of living sessions lets
 * anyInProgress() ask them all.
 */
#include "engine/BurnSession.h"

#include "burner/MCDBControl.h"

#include <QVector>
#include <algorithm>

namespace engine {

namespace {
// The sessions of this program (all on the window thread).
QVector<const BurnSession*>& sessions()
{
    static QVector<const BurnSession*> all;
    return all;
}
} // namespace

BurnSession::BurnSession(MCDBControl& control, Span span, QObject* parent)
    : QObject(parent), m_control(&control), m_span(span)
{
    connect(&control, &MCDBControl::OnWriteDone, this, &BurnSession::onWriteDone);
    connect(&control, &MCDBControl::OnVerifyDone, this, &BurnSession::onVerifyDone);
    sessions().push_back(this);
}

BurnSession::~BurnSession()
{
    // The list holds plain pointers it does not own; one left behind would make anyInProgress()
    // read a destroyed session.
    sessions().removeOne(this);
}

bool BurnSession::inProgress() const
{
    return m_span == Span::WholeLife || m_state != NoBurn;
}

bool BurnSession::anyInProgress()
{
    const QVector<const BurnSession*>& all = sessions();
    return std::any_of(all.begin(), all.end(), [](const BurnSession* s) { return s->inProgress(); });
}

void BurnSession::setState(int s)
{
    // Polls repeat the same reading, so stateChanged goes out only on a real change.
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

void BurnSession::prepare()
{
    setState(Preparing);
}

void BurnSession::end()
{
    setState(NoBurn);
}

bool BurnSession::write(qint64 image)
{
    m_image = image;
    // The flags are cleared before Burn(), so a done event of an earlier write cannot let settle()
    // judge this one.
    m_writeDone = false;
    m_verifyFinished = false;
    m_verified = false;
    setState(WriteAsked);
    if (m_control && m_control->Burn() != 0)
        return true;
    setState(NoBurn);
    return false;
}

int BurnSession::observe(int controlState)
{
    const int before = m_state;
    switch (controlState) {
    case MCDBControl::StateWriting:
        if (before == WriteAsked)
            setState(Writing);
        break;
    // From WriteAsked, one closing reading reaches only Writing and a second reaches Written, so
    // the steps 1, 2, 3 are kept even when no poll caught the writing.
    case MCDBControl::StateClosingSession:
        // The write goes on as far as the drive is concerned; it is judged
        // only once its done event has come in.
        if (before == Writing)
            setState(Written);
        else if (before == WriteAsked)
            setState(Writing);
        break;
    case MCDBControl::StateAborting:
    case MCDBControl::StateBurnError:
        setState(NoBurn);
        break;
    case MCDBControl::StateVerifying:
        if (before == VerifyAsked)
            setState(Verifying);
        break;
    default:
        break;
    }
    return before;
}

bool BurnSession::settle()
{
    if (m_state == Written && m_writeDone) {
        const WriteFault fault = checkWrite();
        // The state moves before the signal, so a slot of writeChecked already finds 4 or 0.
        setState(fault == WriteFault::None ? VerifyAsked : NoBurn);
        emit writeChecked(fault);
        return true;
    }
    // An idle drive before the verification's final event judges nothing.
    if ((m_state == VerifyAsked || m_state == Verifying) && m_verifyFinished) {
        setState(Verifying);
        // Neither state nor flag is reset here: the verdict comes again on a later call unless
        // end() or verify() came between.
        emit verdict(m_verified);
        return true;
    }
    return false;
}

BurnSession::WriteFault BurnSession::checkWrite()
{
    if (!m_control)
        return WriteFault::BlocksShort;
    // The control's own counters decide, not what a bar last showed.
    const qint64 written = m_control->BlocksWritten();
    const auto mb = [](qint64 blocks) { return QString::number(static_cast<double>(blocks) * 0.002, 'f', 3); };
    // A single block shows: 350000 blocks give "700.000" and 349999 give "699.998", which is
    // AmountsDiffer.
    if (mb(written) != mb(m_image))
        return WriteFault::AmountsDiffer;
    if (written != m_image)
        return WriteFault::BlocksShort;
    if (m_control->DeviceBufferPosition() != 0)
        return WriteFault::DriveBufferHeld;
    if (m_control->CachePosition() != 0)
        return WriteFault::CacheHeld;
    return WriteFault::None;
}

bool BurnSession::verify()
{
    // The old answer is dropped before the control starts. When this returns false the state is
    // unchanged, so the caller has to end the burn.
    m_verifyFinished = false;
    m_verified = false;
    return m_control && m_control->VerifyDisc(false, true);
}

QString BurnSession::faultText(WriteFault fault)
{
    switch (fault) {
    case WriteFault::None:
        return {};
    case WriteFault::CacheHeld:
        return QStringLiteral("Write Failed, ");
    default:
        return QStringLiteral("Write Failed ");
    }
}

int BurnSession::faultNumber(WriteFault fault)
{
    switch (fault) {
    case WriteFault::None: return 0;
    case WriteFault::AmountsDiffer: return 123;
    case WriteFault::BlocksShort: return 122;
    case WriteFault::DriveBufferHeld: return 121;
    case WriteFault::CacheHeld: return 120;
    }
    return 0;
}

void BurnSession::onWriteDone(int deviceId, bool failed)
{
    // Set on failure too, but the state is then NoBurn, so settle() does not judge a failed write.
    m_writeDone = true;
    setState(failed ? NoBurn : Written);
    emit writeEnded(deviceId, failed);
}

void BurnSession::onVerifyDone(int deviceId, int fileId, bool failed)
{
    if (fileId != -1) {
        // The control is asked about a changed source only for a file that failed.
        if (failed && m_control && m_control->FileChanged(fileId))
            emit fileChanged(deviceId, fileId);
        else
            emit fileVerified(deviceId, fileId, failed);
        return;
    }
    m_verified = !failed;
    emit verifyEnded(deviceId, failed);
    // Counted as ended only once the window has taken the event in: an idle
    // reading while it does so judges nothing yet.
    m_verifyFinished = true;
    if (m_state == VerifyAsked || m_state == Verifying)
        setState(Verifying);
}

} // namespace engine
