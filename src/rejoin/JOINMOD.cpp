#include "rejoin/JOINMOD.h"

#include "platform/OwnPlace.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "disctools/DiscFile.h"
#include "disctools/DiscFinder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rejoin {

namespace {

// Each step copies at most this much before it looks at a stop and reports:
// about a second from a disc, a few milliseconds between local disks.
constexpr qint64 kStepBytes = 16 * kChunkBytes;

QString clean(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

JoinJob::JoinJob(JoinRequest request, QObject* parent)
    : Job(parent)
    , m_req(std::move(request))
    , m_discAtHand(m_req.startDisc)
{
}

JoinJob::~JoinJob()
{
    requestStop();
    wait();
}

QString JoinJob::insertDiscText(const QString& pieceName, const QString& otherSetRoot)
{
    QString text = QStringLiteral("Insert Disk For File - ") + pieceName;
    if (!otherSetRoot.isEmpty())
        text += QStringLiteral("\r\n\r\nThe disc at %1 holds a piece of that name from another backup set; "
                               "it is not used.")
                    .arg(QDir::toNativeSeparators(otherSetRoot));
    return text;
}

QString JoinJob::overwriteText(const QString& target)
{
    return QStringLiteral("Output file (") + target + QStringLiteral(") already exists.") + QStringLiteral("\r\n")
           + QStringLiteral("Are you sure you want to overwrite it?");
}

QString JoinJob::keptText(const QString& target)
{
    return QStringLiteral("Output file (") + target + QStringLiteral(") already exists.\n\n")
           + QStringLiteral("It was kept as it is, and nothing was joined over it.");
}

QString JoinJob::timesRefusedText(const QString& target, const QString& reason)
{
    return QDir::toNativeSeparators(target)
           + QStringLiteral(": joined, but its target refused it the dates of its pieces on the disc - ") + reason;
}

void JoinJob::addSearchFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    const QString f = clean(folder);
    m_userFolders.removeAll(f);
    m_userFolders.prepend(f);
}

JoinProgress JoinJob::progressNow() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

void JoinJob::publish(const JoinProgress& p)
{
    {
        QMutexLocker lock(&m_mutex);
        m_progress = p;
    }
    setProgress(p.JoinedBytes, m_req.catalogue.fileBytes());
}

bool JoinJob::run()
{
    const QString why = checkCatalogue(m_req.catalogue);
    if (!why.isEmpty())
        return fail(why);
    return JoinPieces();
}

QStringList JoinJob::searchRoots()
{
    // The disc at hand, then the folders the user named (the latest first),
    // then every disc there is now.
    QStringList roots{m_discAtHand};
    {
        QMutexLocker lock(&m_mutex);
        roots << m_userFolders;
    }
    roots << disctools::discs::discRoots();
    roots.removeAll(QString());
    roots.removeDuplicates();
    return roots;
}

std::optional<unsigned> JoinJob::piecesOwner() const
{
    const Catalogue& c = m_req.catalogue;
    for (int i = 1; i <= c.PieceCount && !stopRequested(); ++i) {
        const QString pieceName = c.SplitFileName + QLatin1Char('.') + QString::number(i);
        const disctools::DiscFile entry =
            disctools::openDiscFile(platform::findNoCase(m_discAtHand, pieceName), m_discAtHand);
        struct stat st {};
        if (entry.isOpen() && ::fstat(entry.fd(), &st) == 0)
            return unsigned(st.st_uid);
    }
    return std::nullopt;
}

QString JoinJob::locatePiece(int piece, const QString& pieceName)
{
    for (;;) {
        if (stopRequested())
            return QString();
        QString otherSet;
        QString damaged;
        for (const QString& root : searchRoots()) {
            const QString path = platform::findNoCase(root, pieceName);
            // Only a plain file of the disc is a piece: what stands in its
            // place (a pipe, a folder, a link off the disc) is named.
            const disctools::DiscFile entry = disctools::openDiscFile(path, root);
            if (entry.fault() == disctools::DiscFile::Fault::Missing)
                continue;
            if (!isOfSet(root, m_req.set)) {
                if (entry.isOpen() && otherSet.isEmpty())
                    otherSet = root;
                continue;
            }
            if (entry.isOpen()) {
                m_discAtHand = root;
                return path;
            }
            if (damaged.isEmpty())
                damaged = QStringLiteral("Piece ") + entry.why(QDir::toNativeSeparators(path)) + QLatin1Char('.');
        }
        // The disc of the set holds something else under the piece's name:
        // no other disc is asked for.
        if (!damaged.isEmpty()) {
            fail(damaged);
            return QString();
        }
        m_question = Question::InsertDisc;
        const int a = ask(insertDiscText(pieceName, otherSet),
                          {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Choose Folder...")}, GiveUp);
        m_question = Question::None;
        if (a == GiveUp) {
            if (!stopRequested())
                m_gaveUp = true;
            fail(QStringLiteral("Piece %1 (%2) was not found on any disc.").arg(piece).arg(pieceName));
            return QString();
        }
    }
}

bool JoinJob::askToReplace()
{
    m_question = Question::Overwrite;
    const int a = ask(overwriteText(m_req.target), {QStringLiteral("Yes"), QStringLiteral("No")}, KeepIt);
    m_question = Question::None;
    return a == Overwrite;
}

bool JoinJob::keep()
{
    m_keptExisting = !stopRequested();
    return fail(keptText(m_req.target));
}

QString JoinJob::openToOthersQuestion(const QString& why, const QString& folder)
{
    return why + QStringLiteral(": other users could remove or replace the joined file there.\r\n\r\nJoin the file into ")
           + folder + QStringLiteral(" all the same?");
}

QString JoinJob::declinedText(const QString& why)
{
    return QStringLiteral("Nothing was joined: ") + why + QLatin1Char('.');
}

bool JoinJob::JoinPieces()
{
    const Catalogue& c = m_req.catalogue;
    const QString& target = m_req.target;
    const QFileInfo targetInfo(target);
    const QString name = targetInfo.fileName();

    // The target folder is reached a folder at a time, never through a link
    // another could have put on the way; the file is made and named through
    // it. Root joins a user's file into that user's folders and root's
    // without a question.
    platform::TargetFolder reached = platform::openTargetFolder(targetInfo.absolutePath(), piecesOwner());
    switch (reached.refusal) {
    case platform::TargetFolder::Refusal::Link:
        return fail(QStringLiteral("%1 is a symbolic link: nothing is joined through it.").arg(reached.where));
    case platform::TargetFolder::Refusal::AnotherUsers:
        return fail(QStringLiteral("%1 is another user's folder: nothing is joined into it.").arg(reached.where));
    case platform::TargetFolder::Refusal::NotReached:
        return fail(QStringLiteral("%1 could not be opened: %2").arg(reached.where, platform::errnoText(reached.error)));
    case platform::TargetFolder::Refusal::None:
        break;
    }
    for (const QString& why : reached.doubts()) {
        m_question = Question::OpenToOthers;
        const int a = ask(openToOthersQuestion(why, targetInfo.absolutePath()), {QStringLiteral("Yes"), QStringLiteral("No")},
                          1);
        m_question = Question::None;
        if (a != 0) {
            m_declined = !stopRequested();
            return fail(declinedText(why));
        }
    }
    const std::shared_ptr<platform::OpenFolder> folder = std::move(reached.folder);

    // An existing file keeps its place until the new one is complete, and
    // is replaced only when the user says so.
    bool mayReplace = false;
    if (folder->holds(name)) {
        if (!askToReplace())
            return keep();
        mayReplace = true;
    }

    // What a join into this folder that was killed left of this file goes
    // (never what a join still running holds).
    platform::PartialFile::removeAbandoned(*folder, name);
    // Made once the first piece is open: it takes the pieces' mode.
    platform::PartialFile out(folder, name);

    JoinProgress p;
    for (int i = 1; i <= c.PieceCount; ++i) {
        const QString pieceName = c.SplitFileName + QLatin1Char('.') + QString::number(i);
        p.piece = i;
        p.pieceBytes = 0;
        p.PieceBytesLeft = 0;
        publish(p);
        setStep(i, pieceName);

        const QString path = locatePiece(i, pieceName);
        if (path.isEmpty())
            return stopRequested() ? fail(QStringLiteral("stopped")) : false;

        // Read as a plain file of the disc it was found on, and no other.
        const disctools::DiscFile in = disctools::openDiscFile(path, m_discAtHand);
        if (!in.isOpen())
            return fail(QStringLiteral("Piece ") + in.why(QDir::toNativeSeparators(path)) + QLatin1Char('.'));
        // A piece is exactly as long as the catalogue says: a shorter or
        // longer one is damaged or of another file, and is not joined.
        const qint64 expected = c.expectedBytes(i);
        if (in.size() != expected)
            return fail(QStringLiteral("Piece %1 holds %2 bytes; the catalogue gives it %3. It is not joined.")
                            .arg(path)
                            .arg(in.size())
                            .arg(expected));
        p.pieceBytes = expected;
        p.PieceBytesLeft = expected;
        publish(p);
        // The disc's times of the file, as its first piece carries them,
        // looked at before a byte is read: the joined file takes them. Its
        // mode is the pieces' (never wider than any of them; one not known
        // makes it its owner's alone).
        struct stat times {};
        const bool known = ::fstat(in.fd(), &times) == 0;
        if (i == 1 && known)
            out.keepTimes(times.st_atim, times.st_mtim);
        out.bringsBack(known ? unsigned(times.st_mode) : 0600u);
        if (i == 1 && !out.open())
            return fail(out.errorString());

        while (p.PieceBytesLeft > 0) {
            if (stopRequested())
                return fail(QStringLiteral("stopped"));
            bool readFailed = false;
            const qint64 n = out.copyFrom(in.fd(), qMin(kStepBytes, p.PieceBytesLeft), &readFailed);
            if (n < 0)
                return fail(readFailed ? QStringLiteral("Piece %1 could not be read: %2").arg(path, out.errorString())
                                       : QStringLiteral("%1 could not be written: %2").arg(target, out.errorString()));
            if (n == 0)
                return fail(QStringLiteral("Piece %1 ended %2 bytes early (the disc was taken out or is damaged).")
                                .arg(path)
                                .arg(p.PieceBytesLeft));
            p.PieceBytesLeft -= n;
            p.JoinedBytes += n;
            publish(p);
        }
        // Nothing may follow the piece's last byte either.
        char extra;
        if (::read(in.fd(), &extra, 1) != 0)
            return fail(QStringLiteral("Piece %1 changed while it was joined.").arg(path));
    }
    if (out.written() != c.fileBytes())
        return fail(QStringLiteral("The joined file holds %1 bytes, the original %2.").arg(out.written()).arg(c.fileBytes()));
    // A folder moved or replaced meanwhile gets nothing under the name.
    if (!folder->stillAtItsPath())
        return fail(QStringLiteral("%1 is no longer the folder the join began in (it was moved or replaced): the "
                                   "file is not joined there.")
                        .arg(targetInfo.absolutePath()));
    // A file of that name made meanwhile (another Cvrj that joined the same
    // file into the same folder) is the user's to keep or replace, as one
    // there at the start.
    if (!mayReplace && folder->holds(name)) {
        if (!askToReplace())
            return keep();
        mayReplace = true;
    }
    if (!out.commit(mayReplace))
        return !mayReplace && out.errorNumber() == EEXIST ? keep() : fail(out.errorString());
    m_timesRefused = out.timesRefusal();
    return true;
}

} // namespace rejoin
