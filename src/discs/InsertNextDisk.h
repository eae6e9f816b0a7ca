#pragma once

#include "discs/DiscDialog.h"

// Asks for each further disc of a disc set: shows which disc of the set to
// insert and the room its list needs, detects and if needed erases the
// inserted disc, checks its free space and hands it to the writer window.
// Cancel leaves the set in continue mode.
class InsertNextDisk : public DiscDialog {
    Q_OBJECT
public:
    InsertNextDisk();
    void onLoad() override;

    void Command1_Click() override;
    void Command2_Click() override;
    void Timer7_Timer(); // detecting animation and readiness test
    void StartDetection() override;
    void DetectDisc() override;
    void mcdb_OnEraseDone(int deviceId, bool failed) override;

    // The room the next disc needs, in thousandths of an MB (1000 bytes);
    // RequiredMB = requiredMilliMB() / 1000.
    qint64 requiredMilliMB() const { return m_requiredMilli; }
    // RequiredMB as the dialog shows it: plain decimal, at most three
    // decimals, no trailing zeros ("4123.457", "0.5", "0").
    QString requiredMBText() const;

    // The byte total of the list of disc `disc` for the code, as the load
    // reckons it (the per-disc list, or the large-file pieces of that disc).
    static qint64 listBytes(int backupMode, int disc, const QString& dataFolder);
    // Bytes to thousandths of an MB, rounded to the nearest (halves to even,
    // as a currency value rounds).
    static qint64 bytesToMilliMB(qint64 bytes);
    static QString plainMilli(qint64 milli);
    // The "####.###" pattern: no leading zero, always the point, at most
    // three decimals ("4480.", ".5", "4590.208").
    static QString hashPattern(qint64 milli);

protected:
    // The free-space check, then the hand-on.
    void acceptDisc() override;
    void ReturnToInsertState(const QString& message) override;
    void handOn() override;

private:
    void setDiscLabelsVisible(bool on);
    // Label15: the room the disc needs, "<RequiredMB> MB".
    void showRequiredRoom();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label15 = nullptr;
    qint64 m_requiredMilli = 0;
};
