#include "base/PlaceRule.h"

#include "base/ListFile.h"

namespace placerule {

const QString kPlaceTakenText = QStringLiteral("Could Not Copy, ITS PLACE ON THE DISC IS TAKEN");

// ---------------------------------------------------------------- the writer's places

QString Places::folderKey(const QString& suffix, const QString& folder)
{
    return suffix + QChar(u'\0') + folder.mid(2);
}

bool Places::taken(const QString& suffix, const QString& folder, const QString& name) const
{
    const auto it = m_names.constFind(folderKey(suffix, folder));
    return it != m_names.cend() && it->contains(name);
}

void Places::take(const QString& suffix, const QString& folder, const QString& name)
{
    m_names[folderKey(suffix, folder)].insert(name);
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
    if (name.isEmpty() || message == listfile::nameSetAsideText())
        return;
    Count& c = m_files[fileKey(folder, name)];
    if (message == kPlaceTakenText)
        ++c.placeTaken;
    else
        ++c.notCopied;
    m_nameHashes.insert(qHash(QStringView(name)));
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

} // namespace placerule
