#include "base/PlaceRule.h"

#include "base/ListFile.h"

namespace placerule {

const QString kPlaceTakenText = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");
const QString kNoFreePlaceText = QStringLiteral("Could Not Copy, ITS PLACE AND ITS ERRORS FOLDER NAME ARE TAKEN");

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

} // namespace placerule
