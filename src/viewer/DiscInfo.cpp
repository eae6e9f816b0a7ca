#include "viewer/DiscInfo.h"

#include "base/ListFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace viewer {

DiscInformation readDiscInformation(const QString& folder)
{
    DiscInformation info;
    const QString path = platform::findNoCase(folder, QStringLiteral("DISK.NFO"));
    if (!QFileInfo(path).isFile())
        return info;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            info.damage = QStringLiteral("DISK.NFO cannot be read: ") + f.errorString();
            return info;
        }
        if (f.size() == 0) {
            info.damage = QStringLiteral("DISK.NFO is empty");
            return info;
        }
    }
    listfile::Reader r(path);
    QString item;
    if (r.readField(item))
        info.kind = item;
    if (r.readField(item))
        info.place = item;
    if (r.readField(item))
        info.dated = item;
    if (info.place.isEmpty()) {
        info.damage = QStringLiteral("DISK.NFO ends before the line that gives the Disk's number");
        return info;
    }
    const DiscPlace place = parseDiscPlace(info.place);
    if (!place.discNumber || !place.discsInSet || *place.discNumber < 1 || *place.discsInSet < 1)
        info.damage = QStringLiteral("Line 2 of DISK.NFO reads \"%1\" where the Disk's number in its set belongs, "
                                     "such as \"1 of 2\"")
                          .arg(listfile::shownName(info.place.left(80)));
    return info;
}

namespace {
// The value of the digits at the start of a text, after blanks.
std::optional<int> leadingNumber(QStringView s)
{
    s = s.trimmed();
    qsizetype n = 0;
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

QString captionOf(const DiscInformation& info)
{
    return QStringLiteral("  ") + info.kind + QStringLiteral("  [") + info.place + QStringLiteral("]  ") + info.dated;
}

QStringList subfolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                  QDir::Name | QDir::IgnoreCase);
}

QStringList files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                                  QDir::Name | QDir::IgnoreCase);
}

namespace {
constexpr int kDeepestSession = 1000; // a disc holds at most a few hundred sessions

QString firstSessionFolder(const QString& folder)
{
    for (const QString& sub : subfolders(folder)) {
        if (sub.toLower().contains(QLatin1String("session")))
            return sub;
    }
    return QString();
}
} // namespace

std::optional<int> sessionNumber(const QString& folderName)
{
    const qsizetype n = folderName.lastIndexOf(QLatin1Char('n'), folderName.size() - 2);
    if (n < 0 || n + 1 >= folderName.size())
        return std::nullopt;
    return leadingNumber(QStringView(folderName).sliced(n + 1));
}

QStringList olderSessions(const QString& discRoot)
{
    QStringList out;
    QString folder = discRoot;
    int number = 0;
    for (int depth = 0; depth < kDeepestSession; ++depth) {
        const QString sub = firstSessionFolder(folder);
        if (sub.isEmpty())
            break;
        if (const std::optional<int> n = sessionNumber(sub))
            number = *n;
        out << QStringLiteral("Session") + QString::number(number);
        folder = folder + QLatin1Char('/') + sub;
    }
    return out;
}

QString sessionFolder(const QString& discRoot, const QString& entry)
{
    QString folder = discRoot;
    for (int depth = 0; depth < kDeepestSession; ++depth) {
        QString enter;
        for (const QString& sub : subfolders(folder)) {
            const QString path = folder + QLatin1Char('/') + sub;
            if (path.endsWith(entry, Qt::CaseInsensitive))
                return path;
            if (sub.toLower().contains(QLatin1String("session"))) {
                enter = path;
                break;
            }
        }
        if (enter.isEmpty())
            return QString();
        folder = enter;
    }
    return QString();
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
    for (const auto& r : rules) {
        if (lower.startsWith(QLatin1String(r.prefix)))
            return r.kind;
    }
    return SessionFile::Other;
}

} // namespace viewer
