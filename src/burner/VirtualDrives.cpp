/*
 * Keeps the list of virtual drives in the settings and passes work on their trays to the burning
 * engine. A drive is known by its name: the lookups here compare names, and its address is that
 * name behind a prefix. The list is read from the settings afresh at each call, while the engine
 * works from a list handed to it, so a change has to end in reload() to reach it. Tray actions go
 * through the engine's call(); the checks of a drive's folder and the list of ejected images use
 * the configured folder directly.
 */
#include "burner/VirtualDrives.h"

#include "burner/BurnEngine.h"
#include "burner/VirtualTray.h"

#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace burner {

namespace {

struct KindRow {
    MediumKind kind;
    const char* name;
    qint64 blocks;
    bool rewritable;
    // The 1x given here is a CD's: 8470 / 176.46 is 48. The DVD rows count 1385 KB/s for 1x (22160
    // / 16) and the Blu-ray rows 4495 (53940 / 12).
    int maxSpeed; // KB/s, 176.46 KB/s being 1x
};

// CD 48x, DVD 16x, DVD DL 8x, Blu-ray 12x.
constexpr KindRow kKinds[] = {
    {MediumKind::CdR, "CD-R", 359844, false, 8470},
    {MediumKind::CdRw, "CD-RW", 359844, true, 8470},
    {MediumKind::DvdR, "DVD-R", 2295104, false, 22160},
    {MediumKind::DvdRw, "DVD-RW", 2295104, true, 22160},
    {MediumKind::DvdRDl, "DVD-R DL", 4173824, false, 11080},
    {MediumKind::DvdRwDl, "DVD-RW DL", 4173824, true, 11080},
    {MediumKind::BdR, "BD-R", 12219392, false, 53940},
    {MediumKind::BdRe, "BD-RE", 12219392, true, 53940},
};

const KindRow& row(MediumKind k)
{
    for (const KindRow& r : kKinds) {
        if (r.kind == k)
            return r;
    }
    // A kind without a row is treated as DVD-RW, the kind of defaultDrive(). The index depends on
    // the order of kKinds, so a row put in before it would change this fallback.
    return kKinds[3];
}

// Makes the comparison of kind names ignore case and spaces: "dvd-r dl" and "DVD-RDL" both become
// "DVD-RDL". Hyphens stay, so "DVDRW" does not match "DVD-RW".
QString squeeze(const QString& s)
{
    QString out;
    for (const QChar c : s) {
        if (!c.isSpace())
            out.append(c.toUpper());
    }
    return out;
}

} // namespace

qint64 capacityBlocks(MediumKind kind)
{
    return row(kind).blocks;
}

bool isRewritable(MediumKind kind)
{
    return row(kind).rewritable;
}

QString kindName(MediumKind kind)
{
    return QString::fromLatin1(row(kind).name);
}

// On false *kind is left as it was, so the caller has to supply its own fallback, as listed()
// does.
bool kindFromName(const QString& name, MediumKind* kind)
{
    const QString want = squeeze(name);
    for (const KindRow& r : kKinds) {
        if (squeeze(QString::fromLatin1(r.name)) == want) {
            *kind = r.kind;
            return true;
        }
    }
    return false;
}

int maxWriteSpeedOf(MediumKind kind)
{
    return row(kind).maxSpeed;
}

VirtualDriveConfig VirtualDrives::defaultDrive()
{
    VirtualDriveConfig c;
    c.name = QStringLiteral("Corvane Virtual DVD-RW");
    c.folder = platform::computeDataFolder() + QStringLiteral("/virtualdrive");
    c.kind = MediumKind::DvdRw;
    return c;
}

namespace {

// The drives the settings list, and why one the settings name is no drive
// (with its name), or why the settings cannot be read at all (no name).
struct Listed {
    QVector<VirtualDriveConfig> drives;
    QVector<QPair<QString, QString>> refused;
};

Listed listed()
{
    Listed out;
    // Asked before the size is read, so settings that cannot be read give an empty list with a
    // reason, not the default drive.
    if (const QString why = platform::settingsUnreadable(); !why.isEmpty()) {
        out.refused.append({QString(), why});
        return out;
    }
    // A missing size (-1) means no list was ever stored and gives the default drive; a stored 0 is
    // a list emptied on purpose and stays empty.
    const int n = platform::setting(QStringLiteral("VirtualDrives/size"), -1).toInt();
    const VirtualDriveConfig def = VirtualDrives::defaultDrive();
    if (n < 0) {
        out.drives.append(def);
        return out;
    }
    const QString file = QDir::toNativeSeparators(platform::settingsFile());
    for (int i = 1; i <= n; ++i) {
        const QString base = QStringLiteral("VirtualDrives/%1/").arg(i);
        VirtualDriveConfig c;
        c.name = platform::setting(base + QStringLiteral("name"), def.name).toString().trimmed();
        // An empty name is a drive taken out of the list.
        if (c.name.isEmpty())
            continue;
        c.folder = platform::setting(base + QStringLiteral("folder")).toString();
        if (!kindFromName(platform::setting(base + QStringLiteral("kind"), kindName(def.kind)).toString(), &c.kind))
            c.kind = def.kind;
        // Never a folder of someone else's choosing: the default drive's
        // folder stands in for none, and a relative one would be found from
        // whatever folder a run was started in.
        if (c.folder.isEmpty()) {
            out.refused.append({c.name, QStringLiteral("The virtual drive %1 in %2 has no folder").arg(c.name, file)});
            continue;
        }
        if (!QDir::isAbsolutePath(c.folder)) {
            out.refused.append({c.name, QStringLiteral("The folder %1 of the virtual drive %2 in %3 is not an "
                                                       "absolute path")
                                            .arg(c.folder, c.name, file)});
            continue;
        }
        // Done after the test for an absolute path; "/a/b/../c/" becomes "/a/c".
        c.folder = QDir::cleanPath(c.folder);
        // Of several entries with one name the first usable one wins, since a name has to lead to
        // one folder. The later ones are dropped without an entry in refused.
        bool dup = false;
        for (const VirtualDriveConfig& o : std::as_const(out.drives))
            dup = dup || o.name == c.name;
        if (!dup)
            out.drives.append(c);
    }
    return out;
}

} // namespace

QVector<VirtualDriveConfig> VirtualDrives::configured()
{
    return listed().drives;
}

// The drives come first because a name can be both listed and refused, when one of two entries
// under it is usable. An empty answer therefore means either that the drive is listed or that the
// settings do not mention it.
QString VirtualDrives::whyNotListed(const QString& name)
{
    const Listed l = listed();
    for (const VirtualDriveConfig& c : l.drives) {
        if (c.name == name)
            return QString();
    }
    for (const auto& [drive, why] : l.refused) {
        // A reason without a name is that of unreadable settings, which holds for whichever drive
        // is asked about.
        if (drive.isEmpty() || drive == name)
            return why;
    }
    return QString();
}

void VirtualDrives::setConfigured(const QVector<VirtualDriveConfig>& drives)
{
    // Read before the new size overwrites it; the last loop needs it to find the entries left
    // over.
    const int old = platform::setting(QStringLiteral("VirtualDrives/size"), 0).toInt();
    platform::setSetting(QStringLiteral("VirtualDrives/size"), static_cast<int>(drives.size()));
    for (int i = 0; i < drives.size(); ++i) {
        const QString base = QStringLiteral("VirtualDrives/%1/").arg(i + 1);
        platform::setSetting(base + QStringLiteral("name"), drives[i].name);
        platform::setSetting(base + QStringLiteral("folder"), drives[i].folder);
        platform::setSetting(base + QStringLiteral("kind"), kindName(drives[i].kind));
    }
    // Going from three drives to one, this empties the names of entries 2 and 3, which listed()
    // then skips should the size ever cover them again. Their folder and kind stay stored.
    for (int i = static_cast<int>(drives.size()); i < old; ++i) {
        const QString base = QStringLiteral("VirtualDrives/%1/").arg(i + 1);
        platform::setSetting(base + QStringLiteral("name"), QString());
    }
    reload();
}

void VirtualDrives::reload()
{
    const QVector<VirtualDriveConfig> list = configured();
    // The lambda refers to the local list, so it has to be finished before this function returns.
    engine::Engine::instance().run([&] { engine::ops::setVirtualDrives(list); });
}

namespace {
constexpr QLatin1String kAddressPrefix("virtual:");
} // namespace

QString VirtualDrives::address(const QString& name)
{
    return kAddressPrefix + name;
}

// The reverse of address(): "virtual:Foo" gives "Foo". The prefix alone is accepted with an empty
// name, and *name is untouched on false.
bool VirtualDrives::nameAt(const QString& address, QString* name)
{
    if (!address.startsWith(kAddressPrefix))
        return false;
    *name = address.mid(kAddressPrefix.size());
    return true;
}

QString VirtualDrives::trayImage(const QString& name)
{
    return engine::Engine::instance().call([&] { return engine::ops::virtualTrayImage(name); });
}

bool VirtualDrives::hasDisc(const QString& name)
{
    return !trayImage(name).isEmpty();
}

// Empty for a name that is not listed too; whyNotListed() has the reason for that case. A missing
// folder is reported before anything is asked about its contents.
QString VirtualDrives::unusable(const QString& name)
{
    for (const VirtualDriveConfig& c : configured()) {
        if (c.name != name)
            continue;
        if (!tray::folderThere(c.folder))
            return tray::notThereText(c.folder, name);
        // What stands there in place of a folder or of a disc, another
        // user's folder or disc, is named.
        return tray::refusal(c.folder, name);
    }
    return QString();
}

bool VirtualDrives::makeDrive(const QString& name, QString* error)
{
    using engine::ops::TrayAction;
    return engine::Engine::instance().call(
        [&] { return engine::ops::virtualTray(name, TrayAction::MakeDrive, std::nullopt, error); });
}

bool VirtualDrives::loadBlank(const QString& name, QString* error)
{
    using engine::ops::TrayAction;
    return engine::Engine::instance().call(
        [&] { return engine::ops::virtualTray(name, TrayAction::LoadBlankWhenEmpty, std::nullopt, error); });
}

bool VirtualDrives::insertBlank(const QString& name, MediumKind kind, QString* error)
{
    using engine::ops::TrayAction;
    return engine::Engine::instance().call(
        [&] { return engine::ops::virtualTray(name, TrayAction::ReplaceWithBlank, kind, error); });
}

// The same action as insertBlank() with a kind, but with the size of the blank passed along in
// blocks.
bool VirtualDrives::insertSmallBlank(const QString& name, MediumKind kind, qint64 blocks, QString* error)
{
    using engine::ops::TrayAction;
    return engine::Engine::instance().call(
        [&] { return engine::ops::virtualTray(name, TrayAction::ReplaceWithBlank, kind, error, blocks); });
}

bool VirtualDrives::insertBlank(const QString& name, QString* error)
{
    using engine::ops::TrayAction;
    return engine::Engine::instance().call(
        [&] { return engine::ops::virtualTray(name, TrayAction::ReplaceWithBlank, std::nullopt, error); });
}

bool VirtualDrives::eject(const QString& name, QString* error)
{
    using engine::ops::TrayAction;
    return engine::Engine::instance().call(
        [&] { return engine::ops::virtualTray(name, TrayAction::Eject, std::nullopt, error); });
}

QStringList VirtualDrives::ejectedImages(const QString& name)
{
    for (const VirtualDriveConfig& c : configured()) {
        if (c.name == name)
            return tray::ejected(c.folder);
    }
    return {};
}

} // namespace burner
