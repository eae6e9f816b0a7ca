#pragma once

#include "engine/EncryptPass.h"
#include "base/ListFile.h"
#include "listing/ListingWindow.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <vector>

class QProgressBar;

// What the two encrypted-backup listing windows share over the listing
// skeleton: the work tree `ENCODE` and the "HD Free Space" figure made when
// the window opens, and "Encrypt && Backup Files >>": the room check, the
// encryption pass with its "Encrypting Files" panel, `ErrorEncrypt.csv`,
// the check of the key file that goes onto the discs and the grouping of
// the enciphered files, largest first, into the encrypted-backup lists.
class EncryptedListing : public ListingWindow {
    Q_OBJECT
public:
    explicit EncryptedListing(ListingProfile profile);
    ~EncryptedListing() override;

    void onLoad() override;
    void onUnload() override;

    // "Encrypt && Backup Files >>"
    void Command7_Click() override;
    // The pass over `EXLIST`; it ends in the grouping.
    void EncryptSelectedFiles();
    // The grouping of the enciphered files into discs, with the lists, the
    // state row and the hand-over to the writer.
    void BuildEncryptedDiscLists();
    void Timer6_Timer();

    // Whether `EXLIST` row i still carries its mark (a file that failed in the
    // pass loses it and goes into no list).
    bool isMarked(qint64 row) const;
    bool passRunning() const { return m_job != nullptr; }

    // How many files the pass enciphers at once; 0 (the default) is one per
    // processor.
    static void setPassWorkers(int workers);

protected:
    void afterFilter() override;

private:
    QWidget* buildEncryptingPanel();
    // The free bytes of the file system that holds the work tree, now.
    qint64 freeBytesForWorkTree() const;
    // Whether the key file that goes onto the discs is sound and the stored
    // private key's, whose file key the pass enciphers with (else *why).
    bool keyFileMatches(QString* why) const;
    // Ends a run whose pass failed: the pass stops, then the run fails.
    void failPass(const QString& message);
    // Every failure of an encrypted run, the grouping's included: the run
    // ends without a set, so nothing it made stays (the enciphered copies
    // and ErrorEncrypt.csv go, before the row that needs the room is
    // logged), then the skeleton's failure.
    void failRun(const QString& message) override;
    // The copies and the list of files that failed to encrypt go.
    void removeRunWorkFiles();

    void onPassStep(qint64 index, const QString& name);
    void onPassProgress(qint64 done, qint64 total);
    void onFilesDone(qint64 first, const QVector<encryptpass::FileOutcome>& outcomes);
    void onPassFinished(bool ok);
    void finishPass();
    // One event-log row for each cause the pass's failures had, with how
    // many files it took and the first of them.
    void logPassFailures();

    QGroupBox* m_frame2 = nullptr;
    QLabel *m_label32 = nullptr, *m_label15 = nullptr, *m_label33 = nullptr, *m_label45 = nullptr,
           *m_label47 = nullptr, *m_label56 = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_timer6 = nullptr;

    QPointer<encryptpass::EncryptPassJob> m_job;
    QByteArray m_fileKey; // in memory only, while a pass runs
    std::vector<bool> m_failed;
    qint64 m_encrypted = 0;
    qint64 m_failedCount = 0;
    QString m_firstFailure;
    // The pass's failures by cause, in the order the causes came up.
    struct FailureCause {
        QString reason;
        QString firstFile; // drive form
        qint64 files = 0;
    };
    std::vector<FailureCause> m_failureCauses;
    QHash<QString, size_t> m_causeIndex;
    std::unique_ptr<listfile::Writer> m_errorList;
    // The run's progress over the cipher buffers of all its files: the files
    // before the current one (in list order) are done, the current one as
    // far as its offset.
    qint64 m_runBytes = 0;      // the buffers of every file of the run
    qint64 m_doneBefore = 0;    // the buffers of the files before the current one
    qint64 m_current = 0;       // the current file
    qint64 m_currentLength = 0; // its buffer
    qint64 m_bytesDone = 0;     // its offset
    int m_barShift = 0;         // byte counts are shifted right by this to fit the bar
    qint64 runBytesDone() const;
    void showRunProgress();
};

// The manual encrypted-backup window (operation code 20).
class FilelistingMANEncrypt : public EncryptedListing {
    Q_OBJECT
public:
    FilelistingMANEncrypt();
    static ListingProfile makeProfile();
};

// The unattended encrypted-backup window (codes 21 and 22, and the scheduled
// "/encrypt" and "/encryptshut"): it detects the disc, lists, enciphers and
// groups by itself and hands the set to the writer.
class FilelistingAutoEncrypt : public EncryptedListing {
    Q_OBJECT
public:
    FilelistingAutoEncrypt();
    static ListingProfile makeProfile();
};
