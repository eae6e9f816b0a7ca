#pragma once

#include "burner/ControlCommon.h"
#include "support/RecordingBurnControl.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>

// A stand-in for the burning control in window tests, for the faults a
// virtual disc cannot show: a drive that is not ready, a burn error, a
// verify mismatch, a failed erase. It plays the states, counters and events
// its script gives and records the calls made on it. Events are queued as
// the real control's are, exactly one done event per erase, write and
// verify.
//
//   ScriptedBurner::install([](ScriptedBurner* b) {
//       b->medium.ready = false;                 // TestUnitReady answers 0
//       b->script.burn.failed = true;            // the write fails ...
//       b->script.burn.error = "Write error";    // ... with this ErrorString
//   });
//   // every MCDBControl::create() now gives a scripted control
//   ...
//   ScriptedBurner::uninstall();
class ScriptedBurner : public RecordingBurnControl {
    Q_OBJECT
public:
    // One reading of State() while an operation runs. It is shown until it
    // has been read `polls` times and `ms` (program clock) have passed, and
    // at most `maxMs`, so a window that does not poll still gets its event.
    struct Step {
        int state = StateWriting;
        int polls = 1;
        int ms = 0;
        int maxMs = 5000;
        qint64 blocksWritten = -1;  // -1: keep the counter as it is
        qint64 verifyProgress = -1; // -1: keep the counter as it is
    };

    // How an erase, a write or a verify goes and ends.
    struct Outcome {
        bool failed = false;
        QString error;      // ErrorString afterwards (empty on success)
        int errorNumber = 0;
        QVector<Step> steps; // empty: a plain run of the operation
        bool hasMediumAfter = false; // else the disc changes as it would
        Medium mediumAfter;
    };

    // The drives and the disc are the plain data of every recording control
    // (`devices`, `medium`); a scripted control starts with one writer
    // holding a blank disc.
    struct Script {
        // What LoadMedium puts into an empty tray.
        Medium blank;
        int burnStart = 1; // what Burn() answers; 0: it could not start (no event)
        QString burnStartError;
        Outcome burn;
        Outcome erase;
        bool eraseStarts = true; // false: EraseDisc answers false (the event still comes, failed)
        Outcome verify;
        QSet<int> verifyFailedFiles; // FileIds whose verification fails
        QStringList verifyFileNames; // empty: the files inserted, in order
        QStringList failInsert;      // InsertFile answers 0 when the source ends with one of these
        QStringList failCreateDir;   // CreateDir answers 0 when the new folder is one of these
        bool importOk = true;
    };

    // The image options as they stood at the last Burn().
    struct BurnOptions {
        bool testWrite = false;
        bool burnProof = false;
        bool performOpc = false;
        bool finalizeDisc = false;
        bool joliet = false;
        bool replaceFile = false;
        QString volumeId;
        bool skipLongFilename = false;
        bool udfBridge = false;
        int writeSpeed = 0;
    };

    explicit ScriptedBurner(QObject* parent = nullptr);
    ~ScriptedBurner() override;

    Script script;
    // (Its calls are recorded in `calls`, the files inserted in `inserted`,
    // as every recording control's.)
    BurnOptions burnOptions;

    // Makes MCDBControl::create() give scripted controls; setup runs on each
    // new one before it is handed out.
    static void install(std::function<void(ScriptedBurner*)> setup = {});
    static void uninstall();
    // The scripted controls created since install(), oldest first (gone
    // ones are null).
    static QList<QPointer<ScriptedBurner>> instances();
    // The newest one; null once the window that owned it has deleted it,
    // which the end of a run may do at any moment.
    static ScriptedBurner* last();
    // What a test inspects after the code under test may have deleted the
    // control: the calls each control created since install() received
    // (oldest control first), kept when the control is gone.
    static QList<QStringList> recordedCalls();
    // Those of the newest control (empty when none was created).
    static QStringList lastCalls();

    // What the script plays: the three operations, their states and
    // counters, and how they end.
    bool EraseDisc(bool quickErase) override;
    int Burn() override;
    bool VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles) override;
    void AbortOperation() override;
    int State() override;
    qint64 BlocksWritten() override { return m_blocksWritten; }
    qint64 VerifyDataSize() override { return m_verifySize; }
    qint64 VerifyProgress() override { return m_verifyProgress; }
    QString FileName(int fileId) override;
    int DeviceOperationSpeed() override { return m_op == Op::None ? 0 : WriteSpeed(); }
    qint64 CacheSize() override { return 4096; }

    // The faults the script gives the drive and the image, and what they
    // leave in `error`.
    int TestUnitReady() override;
    bool LoadMedium() override;
    bool ImportSession(int sessionNo, const QString& destinationDir) override;
    int CreateDir(const QString& destinationPath, const QString& dirName) override;
    int InsertFile(const QString& destinationPath, const QString& fileName) override;

private:
    enum class Op { None, Write, Erase, Verify };
    void start(Op op, const QVector<Step>& steps);
    void enterStep();
    void tick();
    void finish();
    QStringList verifyNames() const;

    Op m_op = Op::None;
    QVector<Step> m_steps;
    int m_step = 0;
    int m_polls = 0;
    QElapsedTimer m_stepTime;
    QTimer m_timer;
    bool m_finishing = false;
    burner::StickyState m_sticky;
    bool m_verifyStop = false;
    bool m_verifyAll = true;
    int m_opDevice = -1;
    qint64 m_blocksWritten = 0;
    qint64 m_verifyProgress = 0;
    qint64 m_verifySize = 0;
    qint64 m_lastImageSize = 0;
    bool m_quick = true;
};
