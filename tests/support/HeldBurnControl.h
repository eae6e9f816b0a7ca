#pragma once

#include "burner/MCDBControl.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// The burning control the programs use (the real one, on the virtual drives)
// with a hand on the end of a write or a verification: the end of the phase
// the test holds is kept back from the window, and meanwhile the control
// reads as still writing (or verifying), until the test lets it go. The disc
// is written and read back for real; only the moment the window learns of
// the end is the test's. So a test keeps a window in the middle of its write
// or its verification for as long as something else takes, without a real
// wait and without a faked burn.
//
//   HeldBurnControl::install();                       // every create() from now on
//   HeldBurnControl::holdNext(HeldBurnControl::Phase::Write);
//   ... start the burn; wait until HeldBurnControl::holding() ...
//   HeldBurnControl::letGo();                         // the window goes on
//   HeldBurnControl::uninstall();
class HeldBurnControl : public MCDBControl {
    Q_OBJECT
public:
    enum class Phase { None, Write, Verify };

    // Every MCDBControl::create() gives a held control over a real one from
    // now on; uninstall restores the plain factory and forgets a held end.
    static void install();
    static void uninstall();
    // The next write (or verification) of any control is held: its done
    // event(s) wait for letGo().
    static void holdNext(Phase phase);
    // Whether a held phase has ended on the disc and waits for letGo().
    static bool holding();
    // The phase that is held or will be (None once it was let go).
    static Phase heldPhase();
    // Hands the kept events on to the window, in the order they came.
    static void letGo();

    explicit HeldBurnControl(QObject* parent = nullptr);
    ~HeldBurnControl() override;

    int DeviceCount() override;
    QString DeviceName(int deviceId) override;
    QString DeviceAddress(int deviceId) override;
    int FindDevice(const QString& address) override;
    bool SelectDevice(int deviceId) override;
    int SelectedDevice() override;
    int DeviceIsBurner() override;
    int MaxWriteSpeed() override;
    void SetDeviceSpeed(int readSpeed, int writeSpeed) override;
    int WriteSpeed() override;
    int DeviceOperationSpeed() override;
    qint64 DeviceBufferSize() override;
    qint64 DeviceBufferPosition() override;
    qint64 CacheSize() override;
    qint64 CachePosition() override;

    int TestUnitReady() override;
    int Writable() override;
    int Erasable() override;
    int SessionsOnDisc() override;
    qint64 TotalBlocksOnDisc() override;
    qint64 FreeBlocksOnDisc() override;
    QString ReadVolumeLabelOfDisc(int sessionNo) override;
    bool EraseDisc(bool quickErase) override;
    bool LoadMedium() override;
    bool EjectMedium() override;
    bool UnlockMedium() override;

    void ClearAll() override;
    bool ImportSession(int sessionNo, const QString& destinationDir) override;
    int CreateDir(const QString& destinationPath, const QString& dirName) override;
    int InsertFile(const QString& destinationPath, const QString& fileName) override;
    int InsertEntries(const QVector<ImageEntry>& entries) override;
    int InsertListedFile(const ImageEntry& file) override;
    void BeginInsertEntries(const QVector<ImageEntry>& entries) override;
    int EndInsertEntries() override;
    void EnableSorting(int on) override;
    bool Prepare() override;
    qint64 ImageSize() override;
    int Burn() override;
    void AbortOperation() override;

    int State() override;
    qint64 BlocksWritten() override;
    qint64 SmartReferencesProgress() override;
    qint64 SmartReferencesSize() override;
    qint64 VerifyDataSize() override;
    qint64 VerifyProgress() override;
    int ErrorNumber() override;
    QString ErrorString() override;
    QString FileName(int fileId) override;

    bool VerifyDisc(bool stopOnMismatch, bool fireEventOnAllFiles) override;

private:
    // The image settings the window set on this control go to the real one.
    void passSettings();
    // A done event of the real control: kept while its phase is held here.
    void pass(Phase phase, bool final, std::function<void()> emitIt);

    std::unique_ptr<MCDBControl> m_real;
    // The phase of this control that is held (its events are kept).
    Phase m_held = Phase::None;
};
