#include "base/PlaceRule.h"

#include "base/ListFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace placerule {

const QString kPlaceTakenText = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");
const QString kNoFreePlaceText = QStringLiteral("Could Not Copy, ITS PLACE AND ITS ERRORS FOLDER NAME ARE TAKEN");

namespace {
// A place's folder: its extension's and its folder without the drive.
QString folderKey(const QString& suffix, const QString& folder)
{
    return suffix + QChar(u'\0') + folder.mid(2);
}
} // namespace

QString copiedToErrorsText(const QString& suffix)
{
    return QStringLiteral("File Copied to Error Dir") + suffix + QLatin1Char('\\') + kErrorsFolder;
}

QString copiedErrorsText(const QString& suffix)
{
    return QStringLiteral("File Copied ") + suffix + QLatin1Char('\\') + kErrorsFolder;
}

// ---------------------------------------------------------------- the error list

QString ErrorListNames::fileKey(QStringView folder, QStringView name)
{
    // A folder in drive form ends with its separator, so no two pairs give
    // one key; the NUL keeps even unsound ones apart.
    QString key;
    key.reserve(folder.size() + name.size() + 1);
    key += folder;
    key += QChar(u'\0');
    key += name;
    return key;
}

void ErrorListNames::add(const QString& message, const QString& name, const QString& folder)
{
    // A name set aside at the listing is shown as people see it and lies in
    // no list; an empty name is a folder's or a session's record.
    // A record read: the list is there.
    if (m_state == State::Missing)
        m_state = State::Whole;
    if (name.isEmpty() || message == listfile::nameSetAsideText())
        return;
    const QString key = fileKey(folder, name);
    Count& c = m_files[key];
    if (message == kPlaceTakenText)
        ++c.placeTaken;
    else
        ++c.notCopied;
    m_nameHashes.insert(qHash(QStringView(name)));
    // "File Copied to Error Dir" or "File Copied ", the extension, "\Errors":
    // the file is in that extension's Errors folder. Either of the two, and
    // "Could Not Copy to CD", is what an older version wrote where it could
    // not make the file's folder.
    const QString tail = QLatin1Char('\\') + kErrorsFolder;
    bool copied = false;
    if (message.endsWith(tail)) {
        for (const QLatin1String head : {QLatin1String("File Copied to Error Dir"), QLatin1String("File Copied ")}) {
            if (message.startsWith(head)) {
                const QString suffix = message.mid(head.size(), message.size() - head.size() - tail.size());
                if (isExtensionFolderName(suffix)) {
                    m_errorsCopies[name].push_back({folder, suffix});
                    copied = true;
                }
                break;
            }
        }
    }
    if (copied || message == QLatin1String("Could Not Copy to CD")) {
        m_folderFailed.insert(key);
        m_folderFailedNames.insert(name.toUtf8());
    }
}

const QVector<ErrorListNames::ErrorsCopy>& ErrorListNames::errorsCopiesOf(QStringView name) const
{
    static const QVector<ErrorsCopy> none;
    if (m_errorsCopies.isEmpty() || !mayName(name))
        return none;
    const auto it = m_errorsCopies.constFind(name.toString());
    return it == m_errorsCopies.cend() ? none : it.value();
}

bool ErrorListNames::mayHaveSecondCopy(QStringView folder, QStringView name) const
{
    if (m_folderFailed.isEmpty() || !mayName(name))
        return false;
    const QString key = fileKey(folder, name);
    return m_folderFailed.contains(key) && (m_copyListUnreadable || m_alsoCopied.contains(key));
}

void ErrorListNames::addCopied(QStringView folder, QStringView name)
{
    if (!mayName(name))
        return;
    const QString key = fileKey(folder, name);
    if (m_folderFailed.contains(key))
        m_alsoCopied.insert(key);
}

PlaceReading readPlace(const QVarLengthArray<Fate, 4>& said, bool listedTwice, qsizetype others,
                       ErrorListNames::State errorList)
{
    PlaceReading r;
    if (listedTwice) {
        r.doubt = Doubt::ListedTwice;
        return r;
    }
    if (said.size() + others <= 1) {
        // One record and nothing more: its own, unless it is named.
        if (said.size() == 1 && said.front() == Fate::Owner)
            r.owner = 0;
        return r;
    }
    if (errorList == ErrorListNames::State::Missing) {
        r.doubt = Doubt::NoErrorList;
        return r;
    }
    if (errorList == ErrorListNames::State::Damaged) {
        r.doubt = Doubt::ErrorListDamaged;
        return r;
    }
    if (others > 0) {
        // A file the error list puts there besides a record's own: the
        // writer of this version never does, so which is there cannot be
        // told.
        if (!said.isEmpty())
            r.doubt = Doubt::AnotherCopy;
        return r;
    }
    qsizetype unnamed = 0;
    for (qsizetype i = 0; i < said.size(); ++i) {
        if (said[i] == Fate::Owner) {
            ++unnamed;
            r.owner = i;
        }
    }
    if (unnamed > 1) {
        r.doubt = Doubt::ErrorListSilent;
        r.owner = -1;
    }
    return r;
}

bool ErrorListNames::mayName(QStringView name) const
{
    return !m_nameHashes.isEmpty() && m_nameHashes.contains(qHash(name));
}

bool ErrorListNames::names(QStringView folder, QStringView name) const
{
    return mayName(name) && m_files.contains(fileKey(folder, name));
}

Fate ErrorListNames::said(QStringView folder, QStringView name, qsizetype k, qsizetype of) const
{
    if (!mayName(name))
        return Fate::Owner;
    const auto it = m_files.constFind(fileKey(folder, name));
    if (it == m_files.cend())
        return Fate::Owner;
    if (k < it->notCopied)
        return Fate::NotCopied;
    if (k >= of - it->placeTaken)
        return Fate::PlaceTaken;
    return Fate::Owner;
}

// ---------------------------------------------------------------- the work tree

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
    if (!QDir().mkpath(tree)) {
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
