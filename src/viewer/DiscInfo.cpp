/*
 * Reads what a disc says of itself before its lists are opened: its place in the set, its older
 * sessions and the list files of a session. The checks of DISK.NFO build on the shared reader and
 * add damage texts of their own. The session walk goes down one nested folder at a time, with
 * holdsBackup and classify telling a real session from an empty one. sessionLists weighs a
 * session's file names against the kind table to settle which kind of backup it holds.
 */
#include "viewer/DiscInfo.h"

#include "base/BackupKind.h"
#include "base/ListFile.h"
#include "base/PlaceMap.h"
#include "disctools/DiscFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace viewer {

DiscInformation readDiscInformation(const QString& folder)
{
    DiscInformation info = disctools::readDiscInformation(folder);
    // Damage the shared reader found stays as it is; the checks below speak only for a file it
    // accepted.
    if (!info.present || !info.damage.isEmpty())
        return info;
    if (info.place.isEmpty()) {
        info.damage = QStringLiteral("DISK.NFO ends before the line that gives the Disk's number");
        return info;
    }
    const DiscPlace place = parseDiscPlace(info.place);
    const QString shown = listfile::shownName(info.place.left(80));
    // Both numbers must be there before they are compared: "0 of 2" or "1 of" ends here, "3 of 2"
    // in the next branch.
    if (!place.discNumber || !place.discsInSet || *place.discNumber < 1 || *place.discsInSet < 1)
        info.damage = QStringLiteral("Line 2 of DISK.NFO reads \"%1\" where the Disk's number in its set belongs, "
                                     "such as \"1 of 2\"")
                          .arg(shown);
    else if (*place.discNumber > *place.discsInSet)
        info.damage = QStringLiteral("Line 2 of DISK.NFO reads \"%1\", a Disk number larger than the number of Disks "
                                     "in its set")
                          .arg(shown);
    return info;
}

namespace {
// The value of the digits at the start of a text, after blanks.
std::optional<int> leadingNumber(QStringView s)
{
    s = s.trimmed();
    qsizetype n = 0;
    // Nine digits at most keep the value within an int, and the test against 128 leaves out digits
    // of other scripts, which isDigit accepts.
    while (n < s.size() && n < 9 && s.at(n).isDigit() && s.at(n).unicode() < 128)
        ++n;
    if (n == 0)
        return std::nullopt;
    return s.first(n).toInt();
}
} // namespace

DiscPlace parseDiscPlace(const QString& place)
{
    DiscPlace p;
    const qsizetype of = place.indexOf(QLatin1String("of"));
    if (of < 0)
        return p;
    p.discNumber = leadingNumber(QStringView(place).first(of));
    // What follows "of" and the character after it.
    if (of + 3 <= place.size())
        p.discsInSet = leadingNumber(QStringView(place).sliced(of + 3));
    return p;
}

QString shownItem(const QString& item)
{
    return listfile::cutText(item, kShownItemLength);
}

QString captionOf(const DiscInformation& info)
{
    return QStringLiteral("  ") + shownItem(info.kind) + QStringLiteral("  [") + shownItem(info.place)
           + QStringLiteral("]  ") + shownItem(info.dated);
}

QStringList subfolders(const QString& folder)
{
    // Linked folders are left out, so the session walk can't be led off the disc or round in a
    // circle by one.
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                  QDir::Name | QDir::IgnoreCase);
}

QStringList files(const QString& folder)
{
    // Links too: what a link is, and where it leads, is looked at when the
    // file is read.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
}

namespace {
constexpr int kDeepestSession = 1000; // a disc holds at most a few hundred sessions
} // namespace

bool holdsBackup(const QString& folder)
{
    const QFileInfo nfo(platform::findNoCase(folder, QStringLiteral("DISK.NFO")));
    // exists() is false for a link whose target is gone; isSymLink() lets such a DISK.NFO count
    // too.
    if (nfo.exists() || nfo.isSymLink())
        return true;
    const QStringList names = files(folder);
    return std::any_of(names.begin(), names.end(), [](const QString& n) { return classify(n) != SessionFile::Other; });
}

std::vector<SessionEntry> sessionEntries(const QString& discRoot)
{
    std::vector<SessionEntry> out;
    QString folder = discRoot;
    QString below; // the session's place below the disc's root, "Session2\Session1"
    int number = 0;
    // Each round goes one folder deeper and adds one entry; the walk ends at the first folder
    // without a session folder in it, or at the depth limit.
    for (int depth = 0; depth < kDeepestSession; ++depth) {
        // The next older session is the folder the writer made for it, by
        // the one rule of its name: a folder of backed-up files is never
        // taken for one, whatever its name holds ("session" of *.session
        // files, "mysession") and whatever it holds. Of two, the one that
        // holds a backup.
        QString sub;
        bool backup = false;
        for (const QString& name : subfolders(folder)) {
            const std::optional<int> n = placerule::sessionFolderNumber(name);
            if (!n)
                continue;
            // The first fitting name is kept as a fallback, so a level whose sessions all lack a
            // backup is still listed and searched further down.
            if (sub.isEmpty()) {
                sub = name;
                number = *n;
            }
            if (holdsBackup(folder + QLatin1Char('/') + name)) {
                sub = name;
                number = *n;
                backup = true;
                break;
            }
        }
        if (sub.isEmpty())
            break;
        folder += QLatin1Char('/') + sub;
        below += (below.isEmpty() ? QString() : QStringLiteral("\\")) + sub;
        SessionEntry e;
        e.folder = folder;
        e.text = QStringLiteral("Session") + QString::number(number);
        // Only the part before the first blank is compared, so "Session1 (no backup)" also counts
        // as an earlier Session1.
        const bool again = std::any_of(out.begin(), out.end(), [&e](const SessionEntry& o) {
            return o.text.section(QLatin1Char(' '), 0, 0) == e.text;
        });
        if (!backup)
            e.text += QStringLiteral(" (no backup)");
        else if (again)
            e.text += QStringLiteral(" (held again: ") + below + QLatin1Char(')');
        out.push_back(std::move(e));
    }
    return out;
}

SessionFile classify(const QString& fileName)
{
    static const struct {
        const char* prefix;
        SessionFile kind;
    } rules[] = {
        {"fulllargelist", SessionFile::FullOversized},
        {"fullbackuplist", SessionFile::FullDiscList},
        {"errorlist", SessionFile::ErrorList},
        {"errorencrypt", SessionFile::EncryptFailures},
        {"fulllist", SessionFile::FullSetList},
        {"incfulllist", SessionFile::IncrementalSetList},
        {"incbackuplist", SessionFile::IncrementalDiscList},
        {"inclargelist", SessionFile::IncrementalOversized},
        {"key", SessionFile::Key},
        {"efulllist", SessionFile::EncryptedSetList},
        {"ebackuplist", SessionFile::EncryptedDiscList},
        {"elargelist", SessionFile::EncryptedOversized},
    };
    const QString lower = fileName.toLower();
    // Only the start counts, so "Fullbackuplist2.csv" is a FullDiscList. None of these starts
    // begins another; a new one that does must stand after the longer one.
    for (const auto& r : rules) {
        if (lower.startsWith(QLatin1String(r.prefix)))
            return r.kind;
    }
    return SessionFile::Other;
}

namespace {

// The start of the names of a kind's list ("IncFulllist.csv" gives
// "incfulllist", "Incbackuplist%1.csv" "incbackuplist"), lower-cased.
QString listStem(QString name)
{
    name = name.toLower();
    if (name.endsWith(QLatin1String(".csv")))
        name.chop(4);
    return name.remove(QLatin1String("%1"));
}

// The start must come in lower case, since only the file's name is lowered here. The name is
// returned in its own spelling, as needed to open it.
QString firstStartingWith(const QStringList& files, const QString& lowerStart)
{
    for (const QString& f : files) {
        if (f.toLower().startsWith(lowerStart))
            return f;
    }
    return QString();
}

} // namespace

QString sessionFile(const QStringList& files, const QString& kindsName)
{
    return firstStartingWith(files, listStem(kindsName));
}

SessionLists sessionLists(const QStringList& files, int disc)
{
    struct Held {
        const kinds::FamilySpec* family;
        QString own, other, set;
        bool kindsFile = false;
    };
    std::vector<Held> held;
    for (const kinds::FamilySpec& f : kinds::families()) {
        if (f.perDiscList.isEmpty())
            continue; // a large-file session is Cvrj's
        Held h{&f, {}, {}, {}};
        const QString discList = listStem(f.perDiscList);
        // The ".csv" put back after the number keeps disc 1 from taking "incbackuplist10.csv" for
        // its list.
        h.own = firstStartingWith(files, listStem(kinds::perDiscListName(f.family, disc)) + QStringLiteral(".csv"));
        h.other = firstStartingWith(files, discList);
        h.set = firstStartingWith(files, listStem(f.setList));
        for (const kinds::RootFile& r : f.rootFiles) {
            // Files the table marks as coming from the program are no sign of a kind and are
            // passed over.
            if (!r.fromProgram && !firstStartingWith(files, listStem(r.name)).isEmpty())
                h.kindsFile = true;
        }
        held.push_back(h);
    }
    const Held* chosen = nullptr;
    // The tests run from the strongest sign to the weakest, each over all kinds before the next: a
    // kind with this disc's list wins over an earlier one in the table that has only a set list.
    // Within one test the table's order decides. The plus signs turn the lambdas into plain
    // function pointers, giving the braced list a single type.
    for (auto holds : {+[](const Held& h) { return !h.own.isEmpty(); }, +[](const Held& h) { return !h.other.isEmpty(); },
                       +[](const Held& h) { return !h.set.isEmpty(); }, +[](const Held& h) { return h.kindsFile; }}) {
        for (const Held& h : held) {
            if (!chosen && holds(h))
                chosen = &h;
        }
    }
    SessionLists lists;
    if (!chosen)
        return lists;
    lists.family = chosen->family;
    lists.discListName = kinds::perDiscListName(chosen->family->family, disc);
    lists.discList = chosen->own;
    // Filled only when this disc's own list is missing: for disc 1 of a session that has just
    // Incbackuplist2.csv, discList stays empty and that name goes here.
    if (lists.discList.isEmpty())
        lists.otherDiscList = chosen->other;
    lists.setListName = chosen->family->setList;
    lists.setList = chosen->set;
    return lists;
}

} // namespace viewer
