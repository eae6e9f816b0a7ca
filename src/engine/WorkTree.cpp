#include "engine/WorkTree.h"

#include "base/ListFile.h"
#include "base/PlaceMap.h"
#include "platform/PrivateFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace placerule {

QString workCopyFolder(const QString& tree, const QString& suffix, const QString& folder)
{
    // "C:\Docs\Work\" -> "<tree>/<suffix>/C/Docs/Work/"; the drive's root
    // folder gives the drive's folder itself.
    QString rel = folder.mid(2);
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!rel.startsWith(QLatin1Char('/')))
        rel.prepend(QLatin1Char('/'));
    if (!rel.endsWith(QLatin1Char('/')))
        rel.append(QLatin1Char('/'));
    return tree + QLatin1Char('/') + suffix + QLatin1Char('/') + folder.left(1) + rel;
}

QString workCopyName(QStringView name)
{
    return name.toString() + QStringLiteral(".dec");
}

const QString kWorkTreeMarker = QStringLiteral("#drive-letter-layout");
const QString kOlderTreeSettingAside = QStringLiteral("#older-layout.part");
const QString kOlderTreeSetAside = QStringLiteral("#older-layout");

namespace {

// A place's folder: its extension's and its folder without the drive.
QString folderKey(const QString& suffix, const QString& folder)
{
    return suffix + QChar(u'\0') + folder.mid(2);
}

// Where an older version made a record's copy: the folder without its drive
// below the extension's folder.
QString olderCopyFolder(const QString& tree, const QString& suffix, const QString& folder)
{
    QString rel = folder.mid(2);
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!rel.endsWith(QLatin1Char('/')))
        rel.append(QLatin1Char('/'));
    return tree + QLatin1Char('/') + suffix + rel;
}

// A record whose copy may be moved: one whose paths, old and new, are made
// of its own names and stay inside the tree. The writer burns no other from
// the tree (it names it without looking there).
bool movable(const QString& name, const QString& folder, const QString& suffix)
{
    return isExtensionFolderName(suffix) && listfile::isListableFolder(folder) && listfile::isListableName(name);
}

// The disc of a set-list record: "Disk 3" gives 3.
int discOf(const QString& field)
{
    bool ok = false;
    const int n = field.section(QLatin1Char(' '), -1).toInt(&ok);
    return ok ? n : 0;
}

// Reads a set's list record by record, passing over those whose copies may
// not be moved. goOn is asked before each record; where it says to stop, the
// reading ends as stopped.
class MovableRecordReader {
public:
    MovableRecordReader(const QString& setList, const std::function<bool()>& goOn)
        : m_reader(setList), m_goOn(goOn)
    {
    }
    // On to the next record whose copy may be moved; false at the list's
    // end or where goOn said to stop.
    bool next()
    {
        while (m_reader.readLine(fields)) {
            if (m_goOn && !m_goOn()) {
                m_stopped = true;
                return false;
            }
            if (!m_reader.damage().isEmpty())
                continue; // no copy of a damaged record is moved
            name = fields.value(0);
            folder = fields.value(2);
            suffix = fields.value(3);
            if (movable(name, folder, suffix))
                return true;
        }
        return false;
    }
    bool stopped() const { return m_stopped; }

    // The record: all its fields, and its name, folder and extension.
    QStringList fields;
    QString name, folder, suffix;

private:
    listfile::Reader m_reader;
    std::function<bool()> m_goOn;
    bool m_stopped = false;
};

} // namespace

bool markWorkTree(const QString& tree, QString* why)
{
    // Its folders and files bear the names of the user's: its owner's alone.
    if (!platform::makePrivateFolders(tree)) {
        *why = QStringLiteral("the folder %1 could not be made").arg(tree);
        return false;
    }
    QFile marker(tree + QLatin1Char('/') + kWorkTreeMarker);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || marker.write("<extension>/<drive letter>/<folder without its drive>/<name>.dec\n") < 0
        || !marker.flush()) {
        *why = QStringLiteral("the work tree %1 could not be marked - %2").arg(tree, marker.errorString());
        marker.close();
        return false;
    }
    marker.close();
    return true;
}

bool isMarkedWorkTree(const QString& tree)
{
    return QFileInfo::exists(tree + QLatin1Char('/') + kWorkTreeMarker);
}

WorkTreeUpgrade bringWorkTreeUp(const QString& tree, const QString& setList, const std::function<bool()>& goOn)
{
    WorkTreeUpgrade up;
    const QString aside = tree + QLatin1Char('/') + kOlderTreeSetAside;
    if (!QFileInfo(tree).isDir())
        return up;
    if (isMarkedWorkTree(tree)) {
        // Stopped after it was marked: only what was left of the older tree.
        if (QFileInfo(aside).isDir())
            QDir(aside).removeRecursively();
        return up;
    }
    auto fail = [&up](const QString& why) {
        up.ok = false;
        up.error = why;
        return up;
    };
    auto stop = [&up] {
        up.ok = false;
        up.stopped = true;
        return up;
    };

    // 0. A tree of this layout made before the tree was marked (its pass
    // made every copy at its record's path but wrote no mark) is only
    // marked: moved as an older one's, C:\C\x\a.doc would take the copy of
    // C:\x\a.doc, which lies at its older path. An older tree shows itself
    // by a record whose copy lies at its older path and not at its path in
    // this layout; this layout's tree never does, as all its paths begin
    // with the drive, but where a record's copy is missing and a copy of
    // another drive-named folder lies at its older path.
    const QString part = tree + QLatin1Char('/') + kOlderTreeSettingAside;
    if (!QFileInfo(aside).isDir() && !QFileInfo(part).isDir()) {
        const bool anything =
            !QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
        if (anything) {
            if (!QFileInfo(setList).isFile())
                return fail(QStringLiteral("the list of the set %1 is missing").arg(setList));
            bool older = false;
            MovableRecordReader rec(setList, goOn);
            while (!older && rec.next()) {
                const QString copy = workCopyName(rec.name);
                older = QFileInfo(olderCopyFolder(tree, rec.suffix, rec.folder) + copy).isFile()
                        && !QFileInfo(workCopyFolder(tree, rec.suffix, rec.folder) + copy).isFile();
            }
            if (rec.stopped())
                return stop();
            if (!older) {
                QString why;
                if (!markWorkTree(tree, &why))
                    return fail(why);
                return up;
            }
        }
    }

    // 1. The older tree goes aside whole, child by child into a folder that
    // becomes the set-aside tree in one rename when all are in: until then
    // the tree holds no copy at a path of this layout. (A tree set aside
    // already holds copies moved to their paths beside it.)
    if (!QFileInfo(aside).isDir()) {
        if (!QDir().mkpath(part))
            return fail(QStringLiteral("the folder %1 could not be made").arg(part));
        const QStringList children =
            QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& child : children) {
            if (child == kOlderTreeSettingAside || child == kOlderTreeSetAside || child == kWorkTreeMarker)
                continue;
            const QString from = tree + QLatin1Char('/') + child;
            if (!platform::renameNoReplace(from, part + QLatin1Char('/') + child))
                return fail(QStringLiteral("%1 could not be moved into %2 - %3")
                                .arg(from, part, platform::errnoText(errno)));
        }
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(aside).constData()) != 0)
            return fail(QStringLiteral("%1 could not be renamed - %2").arg(part, platform::errnoText(errno)));
    }

    // 2. Which old copies two drives' records shared, from the whole set's
    // list (the two may be on two discs): per folder of a suffix (without
    // the drive), each name with the drive of its records, or none when
    // records of two drives name it.
    const bool anythingAside =
        !QDir(aside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    if (anythingAside) {
        if (!QFileInfo(setList).isFile())
            return fail(QStringLiteral("the list of the set %1 is missing").arg(setList));
        QHash<QString, QHash<QString, QChar>> drivesOf;
        {
            MovableRecordReader rec(setList, goOn);
            while (rec.next()) {
                QHash<QString, QChar>& names = drivesOf[folderKey(rec.suffix, rec.folder)];
                const auto it = names.find(rec.name);
                if (it == names.end())
                    names.insert(rec.name, rec.folder.at(0));
                else if (*it != rec.folder.at(0))
                    *it = QChar(); // shared
            }
            if (rec.stopped())
                return stop();
        }

        // 3. Each record's own old copy to its path. A record listed twice
        // finds its copy moved already; a record of a shared copy gets none.
        QSet<QString> madeFolders;
        MovableRecordReader rec(setList, goOn);
        while (rec.next()) {
            const auto names = drivesOf.constFind(folderKey(rec.suffix, rec.folder));
            if (names == drivesOf.cend() || names->value(rec.name).isNull()) {
                up.shared.push_back({rec.folder + rec.name, discOf(rec.fields.value(5))});
                continue;
            }
            const QString from = olderCopyFolder(aside, rec.suffix, rec.folder) + workCopyName(rec.name);
            const QString toFolder = workCopyFolder(tree, rec.suffix, rec.folder);
            if (!madeFolders.contains(toFolder)) {
                if (!QDir().mkpath(toFolder))
                    return fail(QStringLiteral("the folder %1 could not be made").arg(toFolder));
                madeFolders.insert(toFolder);
            }
            const QString to = toFolder + workCopyName(rec.name);
            if (platform::renameNoReplace(from, to)) {
                ++up.moved;
                continue;
            }
            // Not made (its file failed to encipher) or moved already (a move
            // stopped halfway may have left it at both paths): what is at the
            // record's path is its copy, and the old path goes with the rest.
            if (errno == ENOENT || errno == EEXIST)
                continue;
            return fail(
                QStringLiteral("%1 could not be moved to %2 - %3").arg(from, to, platform::errnoText(errno)));
        }
        if (rec.stopped())
            return stop();
    }

    // 4. The tree is of this layout; what is left of the older one (shared
    // copies, copies of no record) goes.
    QString why;
    if (!markWorkTree(tree, &why))
        return fail(why);
    QDir(aside).removeRecursively();
    return up;
}

} // namespace placerule
