#include "engine/KeptCount.h"

#include "base/ListFile.h"
#include "engine/DiscComposer.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace engine::keptcount {

namespace {

// The kept count of a disc being burnt, and of one verified.
QString burningFile(const BackupSet& set, const QString& bin)
{
    return bin + QLatin1Char('/') + set.stateTable() + QStringLiteral(".burning");
}
QString verifiedFile(const BackupSet& set, const QString& bin)
{
    return bin + QLatin1Char('/') + set.stateTable() + QStringLiteral(".verified");
}

// Which file the set's list is: a new listing writes another.
QString listIdentity(const BackupSet& set, const QString& bin)
{
    struct stat st {};
    const QString list = platform::findNoCase(bin, set.kind().setList);
    if (::stat(QFile::encodeName(list).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3.%4")
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

// The kept count's name in its folder is on the device: what was made,
// renamed or removed there outlasts a crash. False (*why: the system's
// reason, naming the folder) when the folder could not be flushed.
bool flushed(const QString& bin, QString* why)
{
    const int err = platform::flushFolder(bin);
    if (err == 0)
        return true;
    if (why)
        *why = platform::errnoText(err) + QStringLiteral(" (") + QDir::toNativeSeparators(bin) + QLatin1Char(')');
    return false;
}

QVector<listfile::Field> recordOf(const SetRow& row, const QString& list)
{
    return {listfile::text(QString::number(row.discs)), listfile::text(QString::number(row.current)),
            listfile::text(row.date), listfile::text(list)};
}

} // namespace

bool keepBeforeBurn(const BackupSet& set, const QString& bin, const SetRow& row, QString* why)
{
    if (!set.hasKind())
        return true;
    // The writer syncs the file before it takes its name; the name is
    // flushed with its folder.
    listfile::Writer out(burningFile(set, bin));
    out.write(recordOf(row, listIdentity(set, bin)));
    if (out.commit())
        return flushed(bin, why);
    if (why)
        *why = out.errorString() + QStringLiteral(" (") + QDir::toNativeSeparators(burningFile(set, bin))
            + QLatin1Char(')');
    return false;
}

bool holdVerified(const BackupSet& set, const QString& bin, QString* why)
{
    if (!set.hasKind())
        return true;
    // A rename in the folder: it needs no room on a full disk. The file went
    // down on the device when it was written (keepBeforeBurn); its new name
    // goes down with its folder.
    const QString from = burningFile(set, bin);
    const QString to = verifiedFile(set, bin);
    QFile::remove(to);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (why)
            *why = platform::errnoText(errno) + QStringLiteral(" (") + QDir::toNativeSeparators(from)
                + QLatin1Char(')');
        return false;
    }
    return flushed(bin, why);
}

void drop(const BackupSet& set, const QString& bin)
{
    if (!set.hasKind())
        return;
    QFile::remove(burningFile(set, bin));
    QFile::remove(verifiedFile(set, bin));
    // The count is stored: a kept count a crash brought back no longer
    // matches the row, and the next start drops it.
    flushed(bin, nullptr);
}

Applied storeKept(SetStore& store, const QString& bin)
{
    Applied out;
    for (kinds::Family family :
         {kinds::Family::Full, kinds::Family::Incremental, kinds::Family::LargeFile, kinds::Family::Encrypted}) {
        const BackupSet set(family);
        // A burn that never verified its disc: nothing to count.
        QFile::remove(burningFile(set, bin));
        const QString kept = verifiedFile(set, bin);
        if (!QFileInfo::exists(kept))
            continue;
        bool ok = false;
        const QVector<QStringList> lines = listfile::readAllLines(kept, &ok);
        const QStringList r = ok && lines.size() == 1 ? lines.first() : QStringList();
        QString error;
        const SetRow row = set.readRow(store, &error);
        if (!row.read) {
            out.stored = false;
            out.error = error;
            continue;
        }
        const bool sameSet = r.size() == 4 && r.at(0) == QString::number(row.discs)
            && r.at(1) == QString::number(row.current) && r.at(2) == row.date && !r.at(3).isEmpty()
            && r.at(3) == listIdentity(set, bin);
        if (sameSet) {
            const BackupSet::CountDown counted = set.countDown(store, row.current, row.discs);
            if (!counted.stored) {
                out.stored = false;
                out.error = counted.error;
                continue;
            }
            if (counted.completed) {
                tidyCompleted(set.kind(), bin);
                out.completed << family;
            }
        }
        QFile::remove(kept);
    }
    return out;
}

void tidyCompleted(const kinds::FamilySpec& kind, const QString& bin, const std::function<void()>& yield)
{
    for (const QString& p : kind.tidyPatterns)
        compose::deleteMatching(bin, p, yield, kind.keptForNext);
    if (kind.workFolder.isEmpty())
        return;
    const QString path = platform::findNoCase(bin, kind.workFolder);
    if (yield)
        yield();
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        QDir(path).removeRecursively();
    if (yield)
        yield();
}

} // namespace engine::keptcount
