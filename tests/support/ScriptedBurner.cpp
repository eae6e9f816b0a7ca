/*
 * Plays burns, erases and verifications from a script, without a drive. Burn(), EraseDisc() or
 * VerifyDisc() picks the steps and calls start(); State() polls and a timer move through them, and
 * finish(), run from the event loop, updates the disc and emits the done event. One operation runs
 * at a time, held in m_op, and another asked for meanwhile is refused as busy. install() makes
 * MCDBControl's factory create these controls and enters them in a registry, which keeps their
 * calls after they are gone.
 */
#include "support/ScriptedBurner.h"

#include "platform/Clock.h"


namespace {

// A control created since install(), and its calls as they stood when it
// went.
struct Created {
    // Turns null by itself when the control is destroyed; from then on calls() answers from
    // callsLeft.
    QPointer<ScriptedBurner> control;
    QStringList callsLeft;
    QStringList calls() const { return control ? control->calls : callsLeft; }
};

QList<Created>& registry()
{
    static QList<Created> r;
    return r;
}

QString lastName(const QString& path)
{
    QString p = path;
    // Both kinds of separator are taken and empty parts dropped, so "\doc\b" and "/home/ann/b/"
    // both give "b".
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

ScriptedBurner::ScriptedBurner(QObject* parent) : RecordingBurnControl(parent)
{
    devices = {Device{QStringLiteral("Scripted DVD-RW"), QStringLiteral("scripted:0"), true, 22160}};
    connect(&m_timer, &QTimer::timeout, this, &ScriptedBurner::tick);
}

ScriptedBurner::~ScriptedBurner()
{
    // The QPointer still points here, as QObject's own destructor is what clears it; this is the
    // last moment to save the calls.
    for (Created& c : registry()) {
        if (c.control == this)
            c.callsLeft = calls;
    }
}

void ScriptedBurner::install(std::function<void(ScriptedBurner*)> setup)
{
    registry().clear();
    MCDBControl::setFactory([setup](QObject* parent) -> MCDBControl* {
        auto* b = new ScriptedBurner(parent);
        // Registered before setup runs, so last() already gives this control inside it.
        registry().append(Created{QPointer<ScriptedBurner>(b), {}});
        if (setup)
            setup(b);
        return b;
    });
}

void ScriptedBurner::uninstall()
{
    MCDBControl::setFactory({});
    registry().clear();
}

// In order of creation, with a null for a control that has been destroyed.
QList<QPointer<ScriptedBurner>> ScriptedBurner::instances()
{
    QList<QPointer<ScriptedBurner>> out;
    for (const Created& c : registry())
        out << c.control;
    return out;
}

ScriptedBurner* ScriptedBurner::last()
{
    return registry().isEmpty() ? nullptr : registry().last().control.data();
}

QList<QStringList> ScriptedBurner::recordedCalls()
{
    QList<QStringList> out;
    for (const Created& c : registry())
        out << c.calls();
    return out;
}

QStringList ScriptedBurner::lastCalls()
{
    return registry().isEmpty() ? QStringList() : registry().last().calls();
}

// ------------------------------------------------------------- medium ----

int ScriptedBurner::TestUnitReady()
{
    // The base is asked first so that the call is recorded even during an operation, when the
    // drive reads not ready.
    if (RecordingBurnControl::TestUnitReady() && m_op == Op::None)
        return 1;
    // An error already there is kept, so the cause of an earlier failure is not covered by a poll.
    if (error.isEmpty())
        error = hasDisc() ? QStringLiteral("Drive not ready") : QStringLiteral("No disc in the drive");
    return 0;
}

bool ScriptedBurner::EraseDisc(bool quickErase)
{
    record(QStringLiteral("EraseDisc(%1)").arg(quickErase ? 1 : 0));
    if (m_op != Op::None || !script.eraseStarts) {
        error = m_op != Op::None ? QStringLiteral("The drive is busy") : script.erase.error;
        // Taken now, so the event names the drive the call was for even if another is selected
        // before it arrives.
        const int device = SelectedDevice();
        QTimer::singleShot(0, this, [this, device] { emit OnEraseDone(device, true); });
        return false;
    }
    m_quick = quickErase;
    QVector<Step> steps = script.erase.steps;
    if (steps.isEmpty())
        steps = {Step{StateErasing, 0, 50, 5000, -1, -1}};
    start(Op::Erase, steps);
    return true;
}

bool ScriptedBurner::LoadMedium()
{
    record(QStringLiteral("LoadMedium()"));
    if (medium.total <= 0)
        medium = script.blank;
    return true;
}

// -------------------------------------------------------------- image ----

bool ScriptedBurner::ImportSession(int sessionNo, const QString& destinationDir)
{
    // Called for its record only; the script decides the answer.
    RecordingBurnControl::ImportSession(sessionNo, destinationDir);
    if (!script.importOk)
        error = QStringLiteral("The previous session could not be read");
    return script.importOk;
}

int ScriptedBurner::CreateDir(const QString& destinationPath, const QString& dirName)
{
    // Matches the folder's last name wherever it stands in the tree. The base is not called on
    // this branch, so the call is recorded here, once.
    if (script.failCreateDir.contains(lastName(dirName))) {
        record(QStringLiteral("CreateDir(%1,%2)").arg(destinationPath, dirName));
        error = QStringLiteral("The folder could not be created");
        return 0;
    }
    return RecordingBurnControl::CreateDir(destinationPath, dirName);
}

int ScriptedBurner::InsertFile(const QString& destinationPath, const QString& fileName)
{
    for (const QString& f : script.failInsert) {
        // A match on the end of the path: "b.txt" also refuses "/home/ann/ab.txt".
        if (fileName.endsWith(f)) {
            record(QStringLiteral("InsertFile(%1,%2)").arg(destinationPath, fileName));
            error = QStringLiteral("The file could not be added: %1").arg(fileName);
            return 0;
        }
    }
    return RecordingBurnControl::InsertFile(destinationPath, fileName);
}

int ScriptedBurner::Burn()
{
    record(QStringLiteral("Burn()"));
    // Noted before the refusals below, so a test can check the options of a burn that did not
    // start.
    burnOptions = BurnOptions{TestWrite,   BurnProof, PerformOPC,       FinalizeDisc, JolietFS,
                              ReplaceFile, VolumeId,  SkipLongFilename, UDFBridge,    askedWriteSpeed()};
    if (m_op != Op::None || script.burnStart == 0) {
        error = m_op != Op::None ? QStringLiteral("The drive is busy") : script.burnStartError;
        return 0;
    }
    // Held fixed for the whole burn: the steps, the final count and the free space left are all
    // reckoned from it.
    m_lastImageSize = ImageSize();
    QVector<Step> steps = script.burn.steps;
    // The default burn: an image of 400 blocks reads 0 blocks while preparing, then 200, then 400,
    // and stays at 400 while the session closes.
    if (steps.isEmpty()) {
        steps = {Step{StatePreparing, 0, 0, 5000, 0, -1},
                 Step{StateWriting, 1, 0, 5000, m_lastImageSize / 2, -1},
                 Step{StateWriting, 1, 0, 5000, m_lastImageSize, -1},
                 Step{StateClosingSession, 1, 0, 5000, m_lastImageSize, -1}};
    }
    m_blocksWritten = 0;
    start(Op::Write, steps);
    return script.burnStart;
}

void ScriptedBurner::AbortOperation()
{
    record(QStringLiteral("AbortOperation()"));
    if (m_op == Op::None)
        return;
    m_sticky.abort();
    // The steps may have run out already with finish() queued; the flag keeps a second one from
    // being queued.
    if (!m_finishing) {
        m_finishing = true;
        QTimer::singleShot(0, this, &ScriptedBurner::finish);
    }
}

// ----------------------------------------------------------- progress ----

void ScriptedBurner::start(Op op, const QVector<Step>& steps)
{
    m_op = op;
    m_opDevice = SelectedDevice();
    m_steps = steps;
    m_step = 0;
    m_finishing = false;
    m_sticky.begin();
    error.clear();
    errorNumber = 0;
    // Needs the new steps and m_step in place, and takes the first step's counters at once.
    enterStep();
    // At least 1 ms, because a QTimer of 0 fires on every pass of the event loop.
    m_timer.start(qMax(1, platform::clock().scaled(10)));
}

void ScriptedBurner::enterStep()
{
    m_polls = 0;
    m_stepTime.start();
    if (m_step < m_steps.size()) {
        const Step& s = m_steps[m_step];
        // A negative value leaves the counter where the step before put it.
        if (s.blocksWritten >= 0)
            m_blocksWritten = s.blocksWritten;
        if (s.verifyProgress >= 0)
            m_verifyProgress = s.verifyProgress;
    } else if (!m_finishing) {
        m_finishing = true;
        QTimer::singleShot(0, this, &ScriptedBurner::finish);
    }
}

void ScriptedBurner::tick()
{
    if (m_op == Op::None || m_step >= m_steps.size()) {
        m_timer.stop();
        return;
    }
    const Step& s = m_steps[m_step];
    const qint64 t = m_stepTime.elapsed();
    // A step ends when it was polled often enough and lasted its time, or at its longest time
    // without any polls, so an operation that nobody watches still ends. Only State() counts as a
    // poll, not the timer.
    if ((m_polls >= s.polls && t >= platform::clock().scaled(s.ms)) || t >= platform::clock().scaled(s.maxMs)) {
        m_step++;
        enterStep();
    }
}

int ScriptedBurner::State()
{
    if (m_op == Op::None)
        return m_sticky.readIdle();
    if (m_sticky.readAborting())
        return StateAborting;
    // The steps are over but finish() has not run yet: the last state goes on reading until the
    // done event.
    if (m_step >= m_steps.size())
        return m_steps.isEmpty() ? StatePreparing : m_steps.last().state;
    // Read before tick(), which may move on at this very poll; a step that wants one poll is thus
    // still seen once.
    const int s = m_steps[m_step].state;
    m_polls++;
    tick();
    return s;
}

void ScriptedBurner::finish()
{
    if (m_op == Op::None)
        return;
    m_timer.stop();
    const Op op = m_op;
    const int device = m_opDevice;
    const Outcome& o = op == Op::Write ? script.burn : op == Op::Erase ? script.erase : script.verify;
    const bool aborted = m_sticky.aborting();
    const bool failed = o.failed || aborted;
    if (failed) {
        // The script's own text wins over the abort's.
        error = o.error.isEmpty() && aborted ? QStringLiteral("Aborted by the user") : o.error;
        errorNumber = o.errorNumber;
    } else {
        error.clear();
        errorNumber = 0;
    }

    if (op == Op::Write) {
        // Cleared before the event, so that a slot can start the next operation, a verification
        // after the burn for instance, without meeting a busy drive. Nothing may touch the state
        // after the emit.
        m_op = Op::None;
        if (!failed) {
            m_blocksWritten = m_lastImageSize;
            if (o.hasMediumAfter) {
                medium = o.mediumAfter;
            } else {
                Medium& m = medium;
                m.sessions++;
                m.labels << VolumeId;
                // A burn of 400 blocks on a disc with 2295104 free leaves 2294704, never less than
                // 0. The disc stays writable only with room left and not finalized.
                m.free = qMax<qint64>(0, m.free - m_lastImageSize);
                m.writable = m.free > 0 && !FinalizeDisc;
            }
        } else if (o.hasMediumAfter) {
            medium = o.mediumAfter;
        }
        m_sticky.endWrite(failed);
        emit OnWriteDone(device, failed);
        return;
    }
    if (op == Op::Erase) {
        m_op = Op::None;
        // A scripted disc is put in after a failed erase too; without one a failure leaves the
        // disc as it was.
        if (o.hasMediumAfter) {
            medium = o.mediumAfter;
        } else if (!failed) {
            Medium& m = medium;
            m.sessions = 0;
            m.labels.clear();
            m.free = m.total;
            m.writable = true;
        }
        m_sticky.endOther();
        emit OnEraseDone(device, failed);
        return;
    }
    // Verify: the file events while the verification still reads busy, the
    // last one as it goes idle.
    const QStringList names = verifyNames();
    bool anyFailed = false;
    // The abort is looked at on every round because a slot of the event below may call
    // AbortOperation().
    for (int i = 0; i < names.size() && !m_sticky.aborting(); ++i) {
        const bool fileFailed = script.verifyFailedFiles.contains(i);
        anyFailed = anyFailed || fileFailed;
        if (fileFailed || m_verifyAll)
            emit OnVerifyDone(device, i, fileFailed);
        if (fileFailed && m_verifyStop)
            break;
    }
    m_verifyProgress = m_verifySize;
    m_op = Op::None;
    // One bad file fails the whole verification even when the script's outcome does not.
    const bool overall = failed || anyFailed;
    if (overall && error.isEmpty())
        error = QStringLiteral("Verify failed");
    m_sticky.endOther();
    emit OnVerifyDone(device, -1, overall);
}

QStringList ScriptedBurner::verifyNames() const
{
    return script.verifyFileNames.isEmpty() ? inserted : script.verifyFileNames;
}

QString ScriptedBurner::FileName(int fileId)
{
    return script.verifyFileNames.isEmpty() ? RecordingBurnControl::FileName(fileId)
                                            : script.verifyFileNames.value(fileId);
}

bool ScriptedBurner::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    record(QStringLiteral("VerifyDisc(%1,%2)").arg(stopOnMismatch ? 1 : 0).arg(fireEventOnAllFiles ? 1 : 0));
    if (m_op != Op::None) {
        error = QStringLiteral("The drive is busy");
        const int device = SelectedDevice();
        QTimer::singleShot(0, this, [this, device] { emit OnVerifyDone(device, -1, true); });
        return false;
    }
    m_verifyStop = stopOnMismatch;
    m_verifyAll = fireEventOnAllFiles;
    // Nothing inserted, as after ClearAll(), falls back to the size of the last burn. With 300
    // blocks the default steps read 150, then 300.
    m_verifySize = insertedBlocks();
    if (m_verifySize == 0)
        m_verifySize = m_lastImageSize;
    m_verifyProgress = 0;
    QVector<Step> steps = script.verify.steps;
    if (steps.isEmpty())
        steps = {Step{StateVerifying, 1, 0, 5000, -1, m_verifySize / 2},
                 Step{StateVerifying, 1, 0, 5000, -1, m_verifySize}};
    start(Op::Verify, steps);
    return true;
}
