#include "support/ScriptedBurner.h"

#include "platform/Clock.h"

#include <QFileInfo>

namespace {

// A control created since install(), and its calls as they stood when it
// went.
struct Created {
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
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

ScriptedBurner::ScriptedBurner(QObject* parent) : RecordingBurnControl(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ScriptedBurner::tick);
}

ScriptedBurner::~ScriptedBurner()
{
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

// ------------------------------------------------------------- device ----

int ScriptedBurner::DeviceCount()
{
    calls << QStringLiteral("DeviceCount()");
    return static_cast<int>(script.devices.size());
}

QString ScriptedBurner::DeviceName(int deviceId)
{
    calls << QStringLiteral("DeviceName(%1)").arg(deviceId);
    return deviceId >= 0 && deviceId < script.devices.size() ? script.devices[deviceId].name : QString();
}

QString ScriptedBurner::DeviceAddress(int deviceId)
{
    return deviceId >= 0 && deviceId < script.devices.size() ? script.devices[deviceId].address : QString();
}

int ScriptedBurner::FindDevice(const QString& address)
{
    for (int i = 0; i < script.devices.size(); ++i) {
        if (script.devices[i].address == address)
            return i;
    }
    return -1;
}

bool ScriptedBurner::SelectDevice(int deviceId)
{
    calls << QStringLiteral("SelectDevice(%1)").arg(deviceId);
    m_selected = deviceId >= 0 && deviceId < script.devices.size() ? deviceId : -1;
    return m_selected >= 0;
}

int ScriptedBurner::SelectedDevice()
{
    return m_selected;
}

int ScriptedBurner::DeviceIsBurner()
{
    return m_selected >= 0 && script.devices[m_selected].burner ? 1 : 0;
}

int ScriptedBurner::MaxWriteSpeed()
{
    return m_selected >= 0 ? script.devices[m_selected].maxWriteSpeed : 0;
}

void ScriptedBurner::SetDeviceSpeed(int readSpeed, int writeSpeed)
{
    calls << QStringLiteral("SetDeviceSpeed(%1,%2)").arg(readSpeed).arg(writeSpeed);
    m_writeSpeed = writeSpeed;
}

int ScriptedBurner::WriteSpeed()
{
    return burner::effectiveWriteSpeed(m_writeSpeed, MaxWriteSpeed());
}

int ScriptedBurner::DeviceOperationSpeed()
{
    return m_op == Op::None ? 0 : WriteSpeed();
}

qint64 ScriptedBurner::CacheSize()
{
    return 4096;
}

// ------------------------------------------------------------- medium ----

bool ScriptedBurner::hasDisc() const
{
    return m_selected >= 0 && script.medium.total > 0;
}

int ScriptedBurner::TestUnitReady()
{
    calls << QStringLiteral("TestUnitReady()");
    if (hasDisc() && script.medium.ready && m_op == Op::None)
        return 1;
    if (m_errorString.isEmpty())
        m_errorString = hasDisc() ? QStringLiteral("Drive not ready") : QStringLiteral("No disc in the drive");
    return 0;
}

int ScriptedBurner::Writable()
{
    return hasDisc() && script.medium.writable ? 1 : 0;
}

int ScriptedBurner::Erasable()
{
    return hasDisc() && script.medium.erasable ? 1 : 0;
}

int ScriptedBurner::SessionsOnDisc()
{
    return hasDisc() ? script.medium.sessions : 0;
}

qint64 ScriptedBurner::TotalBlocksOnDisc()
{
    return hasDisc() ? script.medium.total : 0;
}

qint64 ScriptedBurner::FreeBlocksOnDisc()
{
    return hasDisc() ? script.medium.free : 0;
}

QString ScriptedBurner::ReadVolumeLabelOfDisc(int sessionNo)
{
    return hasDisc() ? burner::sessionLabel(script.medium.labels, sessionNo) : QString();
}

bool ScriptedBurner::EraseDisc(bool quickErase)
{
    calls << QStringLiteral("EraseDisc(%1)").arg(quickErase ? 1 : 0);
    if (m_op != Op::None || !script.eraseStarts) {
        m_errorString = m_op != Op::None ? QStringLiteral("The drive is busy") : script.erase.error;
        const int device = m_selected;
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
    calls << QStringLiteral("LoadMedium()");
    if (script.medium.total <= 0)
        script.medium = script.blank;
    return true;
}

bool ScriptedBurner::EjectMedium()
{
    calls << QStringLiteral("EjectMedium()");
    Medium none;
    none.ready = false;
    none.total = 0;
    none.free = 0;
    none.writable = false;
    none.erasable = false;
    script.medium = none;
    return true;
}

bool ScriptedBurner::UnlockMedium()
{
    calls << QStringLiteral("UnlockMedium()");
    return true;
}

// -------------------------------------------------------------- image ----

void ScriptedBurner::ClearAll()
{
    calls << QStringLiteral("ClearAll()");
    inserted.clear();
    m_insertedBlocks.clear();
    m_dirs = 0;
    m_errorString.clear();
    m_errorNumber = 0;
}

bool ScriptedBurner::ImportSession(int sessionNo, const QString& destinationDir)
{
    calls << QStringLiteral("ImportSession(%1,%2)").arg(sessionNo).arg(destinationDir);
    if (!script.importOk)
        m_errorString = QStringLiteral("The previous session could not be read");
    return script.importOk;
}

int ScriptedBurner::CreateDir(const QString& destinationPath, const QString& dirName)
{
    calls << QStringLiteral("CreateDir(%1,%2)").arg(destinationPath, dirName);
    if (script.failCreateDir.contains(lastName(dirName))) {
        m_errorString = QStringLiteral("The folder could not be created");
        return 0;
    }
    m_dirs++;
    return 1;
}

int ScriptedBurner::InsertFile(const QString& destinationPath, const QString& fileName)
{
    calls << QStringLiteral("InsertFile(%1,%2)").arg(destinationPath, fileName);
    for (const QString& f : script.failInsert) {
        if (fileName.endsWith(f)) {
            m_errorString = QStringLiteral("The file could not be added: %1").arg(fileName);
            return 0;
        }
    }
    inserted << fileName;
    m_insertedBlocks << (QFileInfo(fileName).size() + 2047) / 2048;
    return 1;
}

void ScriptedBurner::EnableSorting(int on)
{
    calls << QStringLiteral("EnableSorting(%1)").arg(on);
}

bool ScriptedBurner::Prepare()
{
    calls << QStringLiteral("Prepare()");
    return true;
}

qint64 ScriptedBurner::ImageSize()
{
    if (script.imageSize >= 0)
        return script.imageSize;
    qint64 size = 160 + m_dirs;
    for (qint64 b : m_insertedBlocks)
        size += b;
    return m_insertedBlocks.isEmpty() ? 160 : size;
}

int ScriptedBurner::Burn()
{
    calls << QStringLiteral("Burn()");
    burnOptions = BurnOptions{TestWrite,       BurnProof, PerformOPC,       FinalizeDisc, JolietFS,
                              ReplaceFile,     VolumeId,  SkipLongFilename, UDFBridge,    m_writeSpeed};
    if (m_op != Op::None || script.burnStart == 0) {
        m_errorString = m_op != Op::None ? QStringLiteral("The drive is busy") : script.burnStartError;
        return 0;
    }
    m_lastImageSize = ImageSize();
    QVector<Step> steps = script.burn.steps;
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
    calls << QStringLiteral("AbortOperation()");
    if (m_op == Op::None)
        return;
    m_sticky.abort();
    if (!m_finishing) {
        m_finishing = true;
        QTimer::singleShot(0, this, &ScriptedBurner::finish);
    }
}

// ----------------------------------------------------------- progress ----

void ScriptedBurner::start(Op op, const QVector<Step>& steps)
{
    m_op = op;
    m_opDevice = m_selected;
    m_steps = steps;
    m_step = 0;
    m_finishing = false;
    m_sticky.begin();
    m_errorString.clear();
    m_errorNumber = 0;
    enterStep();
    m_timer.start(qMax(1, platform::clock().scaled(10)));
}

void ScriptedBurner::enterStep()
{
    m_polls = 0;
    m_stepTime.start();
    if (m_step < m_steps.size()) {
        const Step& s = m_steps[m_step];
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
    if (m_step >= m_steps.size())
        return m_steps.isEmpty() ? StatePreparing : m_steps.last().state;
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
        m_errorString = o.error.isEmpty() && aborted ? QStringLiteral("Aborted by the user") : o.error;
        m_errorNumber = o.errorNumber;
    } else {
        m_errorString.clear();
        m_errorNumber = 0;
    }

    if (op == Op::Write) {
        m_op = Op::None;
        if (!failed) {
            m_blocksWritten = m_lastImageSize;
            if (o.hasMediumAfter) {
                script.medium = o.mediumAfter;
            } else {
                Medium& m = script.medium;
                m.sessions++;
                m.labels << VolumeId;
                m.free = qMax<qint64>(0, m.free - m_lastImageSize);
                m.writable = m.free > 0 && !FinalizeDisc;
            }
        } else if (o.hasMediumAfter) {
            script.medium = o.mediumAfter;
        }
        m_sticky.endWrite(failed);
        emit OnWriteDone(device, failed);
        return;
    }
    if (op == Op::Erase) {
        m_op = Op::None;
        if (o.hasMediumAfter) {
            script.medium = o.mediumAfter;
        } else if (!failed) {
            Medium& m = script.medium;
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
    const bool overall = failed || anyFailed;
    if (overall && m_errorString.isEmpty())
        m_errorString = QStringLiteral("Verify failed");
    m_sticky.endOther();
    emit OnVerifyDone(device, -1, overall);
}

qint64 ScriptedBurner::BlocksWritten()
{
    return m_blocksWritten;
}

qint64 ScriptedBurner::VerifyDataSize()
{
    return m_verifySize;
}

qint64 ScriptedBurner::VerifyProgress()
{
    return m_verifyProgress;
}

int ScriptedBurner::ErrorNumber()
{
    return m_errorNumber;
}

QString ScriptedBurner::ErrorString()
{
    return m_errorString;
}

QStringList ScriptedBurner::verifyNames() const
{
    return script.verifyFileNames.isEmpty() ? inserted : script.verifyFileNames;
}

QString ScriptedBurner::FileName(int fileId)
{
    const QStringList names = verifyNames();
    return fileId >= 0 && fileId < names.size() ? names.at(fileId) : QString();
}

bool ScriptedBurner::VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles)
{
    calls << QStringLiteral("VerifyDisc(%1,%2)").arg(stopOnMismatch ? 1 : 0).arg(fireEventOnAllFiles ? 1 : 0);
    if (m_op != Op::None) {
        m_errorString = QStringLiteral("The drive is busy");
        const int device = m_selected;
        QTimer::singleShot(0, this, [this, device] { emit OnVerifyDone(device, -1, true); });
        return false;
    }
    m_verifyStop = stopOnMismatch;
    m_verifyAll = fireEventOnAllFiles;
    m_verifySize = 0;
    for (qint64 b : m_insertedBlocks)
        m_verifySize += b;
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
