#pragma once

#include "platform/Job.h"
#include "rejoin/JoinCatalogue.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// Joining the pieces of a split file again, as a job off the window thread.
//
// The target folder is reached a folder at a time from the root, never
// through a link another could have put on the way
// (platform::openTargetFolder); another user's folder on the way is refused
// (but to root, who is asked about one of any other user's than the owner of
// the pieces), and one others may write in without the sticky bit is asked
// about. The joined file takes its name from what was written and the mode
// of its pieces on the disc (the file's own, which the splitter gave each
// piece), less the creation mask.
//
// The pieces <name>.1 .. <name>.N are appended in numeric order to a new
// file beside the target, which takes the target's name, and the access
// and modification times of its first piece on the disc (the file's own,
// which the splitter gave every piece), only when every byte is there (platform::PartialFile): a missing disc the user gives up
// on, a read error, a full target, a refused piece or a stop leave nothing
// under the target's name, and an existing file there (also one another
// program made while the pieces were joined) is replaced only when the user
// said so.
//
// A piece is looked for at the root of the disc at hand first, then on every
// disc the machine has mounted and in the folders of CORVANE_MEDIA, then in
// the folders the user pointed at. It is taken only from a disc of this set
// (the same catalogues, the same set date as the disc Cvrj started from),
// and only when its size is the one the catalogue gives it; a piece of that
// name on a disc of another set is never joined. When no disc holds it the
// job asks for its disc.
namespace rejoin {

struct JoinRequest {
    Catalogue catalogue; // checked (checkCatalogue)
    SetIdentity set;     // of the disc the program started from
    QString startDisc;   // that disc's root
    QString target;      // the file to make: the chosen folder and the name
};

// The join's figures, for the window's once-a-second display.
struct JoinProgress {
    int piece = 0;              // piece being joined, from 1
    qint64 pieceBytes = 0;      // its size
    qint64 PieceBytesLeft = 0;  // its bytes not yet joined
    qint64 JoinedBytes = 0;     // bytes joined so far, all pieces
};

class JoinJob : public platform::Job {
    Q_OBJECT
public:
    enum class Question { None, Overwrite, InsertDisc, OpenToOthers };
    // The answers to the insert-disc question (its choices, in this order).
    enum InsertAnswer { LookAgain = 0, GiveUp = 1, LookInFolder = 2 };
    // The answers to the overwrite question.
    enum OverwriteAnswer { Overwrite = 0, KeepIt = 1 };

    explicit JoinJob(JoinRequest request, QObject* parent = nullptr);
    ~JoinJob() override;

    // What the question now being asked is (the window thread shows it in
    // its own box).
    Question pendingQuestion() const { return m_question.load(); }
    // The folder the user chose at the insert-disc question; the window
    // calls this before it answers LookInFolder.
    void addSearchFolder(const QString& folder);

    JoinProgress progressNow() const;
    // After finished(): the user gave up at a disc prompt, or kept an
    // existing target (one there at the start, or made meanwhile by
    // another program, such as a second Cvrj joining the same file).
    bool gaveUp() const { return m_gaveUp; }
    bool keptExisting() const { return m_keptExisting; }
    // After finished(): the user would not join the file into a folder
    // others may write in.
    bool declined() const { return m_declined; }
    // After a join: why the target refused the joined file the disc's
    // times (empty when it took them); the file is joined all the same.
    const QString& timesRefused() const { return m_timesRefused; }

    // "Insert Disk For File - <piece>", and why a disc at hand was not taken.
    static QString insertDiscText(const QString& pieceName, const QString& otherSetRoot);
    static QString overwriteText(const QString& target);
    // What is said when the existing target was kept (no error).
    static QString keptText(const QString& target);
    // What is said of a joined file whose target refused it the disc's
    // times (`reason` the system's words).
    static QString timesRefusedText(const QString& target, const QString& reason);
    // The question asked of a target on whose way another user may change
    // what is put there (`why`, one of platform::TargetFolder::doubts, says
    // which folder: one others may write in without the sticky bit, or
    // another user's), and what is said when the user would not join the
    // file there.
    static QString openToOthersQuestion(const QString& why, const QString& folder);
    static QString declinedText(const QString& why);

protected:
    bool run() override;

private:
    bool JoinPieces();
    // "Overwrite Warning": true when the user answers Yes.
    bool askToReplace();
    // Ends the join with the target kept as it is.
    bool keep();
    // The path of piece n on a disc of this set, asking for its disc until
    // it is found; empty when the user gives up or the job is stopped.
    QString locatePiece(int piece, const QString& pieceName);
    // Whose the file's pieces are, as the disc records them: the owner of
    // the first piece on the disc at hand (no other disc is asked for); not
    // known when it holds none.
    std::optional<unsigned> piecesOwner() const;
    QStringList searchRoots();
    void publish(const JoinProgress& p);

    JoinRequest m_req;
    QString m_discAtHand;
    std::atomic<Question> m_question{Question::None};
    mutable QMutex m_mutex;
    QStringList m_userFolders; // guarded
    JoinProgress m_progress;   // guarded
    bool m_gaveUp = false;
    bool m_keptExisting = false;
    bool m_declined = false;
    QString m_timesRefused;
};

} // namespace rejoin
