#include "platform/OwnEnvironment.h"

#include "platform/OwnPlace.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The PATH every program root runs on an environment of its own gets: the
// system's folders alone.
constexpr char kOwnPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The links followed on the way to one place before it counts as another
// user's (the system's own limit).
constexpr int kMaxLinks = 40;

// What the program was given, when it replaced its environment.
struct Given {
    bool replaced = false;
    QList<QByteArray> all;
    std::optional<QByteArray> home;
    std::optional<QByteArray> dataHome;
};

Given& given()
{
    static Given g;
    return g;
}

QByteArray nameOf(const QByteArray& entry)
{
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? entry : entry.left(eq);
}

QByteArray valueOf(const QByteArray& entry)
{
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? QByteArray() : entry.mid(eq + 1);
}

std::optional<QByteArray> lookUp(const QList<QByteArray>& environment, const QByteArray& name)
{
    for (const QByteArray& e : environment) {
        if (nameOf(e) == name)
            return valueOf(e);
    }
    return std::nullopt;
}

bool rootsOrOwn(uid_t owner)
{
    return owner == 0 || ownedByThisUser(owner);
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype cut = path.lastIndexOf('/');
    return cut <= 0 ? QByteArray("/") : path.left(cut);
}

// Whether the place at the absolute `path` is another user's: it, or where
// it is not there yet the nearest folder above it that is, or a folder or
// link on its way from the root, followed a part at a time as the system
// follows it, is neither root's nor this user's. A way that loops, or
// leads through more links than the system follows, counts as his too.
bool anotherUsersPlace(const QByteArray& path)
{
    struct stat st {};
    if (::lstat("/", &st) != 0 || !rootsOrOwn(st.st_uid))
        return true;
    QList<QByteArray> rest = path.split('/');
    QByteArray at = "/";
    int links = 0;
    while (!rest.isEmpty()) {
        const QByteArray part = rest.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            at = parentOf(at);
            continue;
        }
        const QByteArray next = (at == "/" ? at : at + '/') + part;
        if (::lstat(next.constData(), &st) != 0)
            return false; // not there yet: what is above it was judged
        if (!rootsOrOwn(st.st_uid))
            return true;
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return true;
            QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
            const ssize_t n = ::readlink(next.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n >= target.size())
                return true; // changed while it was read
            target.truncate(n);
            if (target.startsWith('/'))
                at = "/";
            rest = target.split('/') + rest;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return false; // a file: nothing is below it
        at = next;
    }
    return false;
}

// What stands between the parts of a value that may each be a place: a
// list's separator, a name's '=', a blank.
bool betweenParts(char c)
{
    return c == ':' || c == ';' || c == ',' || c == '=' || c == ' ' || c == '\t' || c == '\n';
}

// Whether a value names a place of another user's (see the header); each
// place is judged once.
bool namesAnotherUsersPlace(const QByteArray& value, QSet<QByteArray>& judged)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && !betweenParts(value.at(i)))
            continue;
        const QByteArray part = value.mid(from, i - from);
        from = i + 1;
        if (!part.startsWith('/') || judged.contains(part))
            continue;
        judged.insert(part);
        if (anotherUsersPlace(part))
            return true;
    }
    return false;
}

bool namesAnotherUsersPlace(const QByteArray& value)
{
    QSet<QByteArray> judged;
    return namesAnotherUsersPlace(value, judged);
}

// The variables an environment of root's own keeps as given, whatever they
// name: the display, the program's own settings and platform.
bool keptAsGiven(const QByteArray& name)
{
    return name == "DISPLAY" || name == "XAUTHORITY" || name == "QT_QPA_PLATFORM" || name.startsWith("CORVANE_");
}

// The language and the zone: kept where they name no place of another
// user's (a locale or a zone may be named by its file).
bool languageOrZone(const QByteArray& name)
{
    return name == "LANG" || name == "LANGUAGE" || name == "TZ" || name.startsWith("LC_");
}

// A folder of the XDG base directories, and the lists of them.
bool xdgPlace(const QByteArray& name)
{
    return name == "XDG_CONFIG_HOME" || name == "XDG_CACHE_HOME" || name == "XDG_DATA_HOME"
           || name == "XDG_STATE_HOME" || name == "XDG_RUNTIME_DIR";
}
bool xdgPlaces(const QByteArray& name)
{
    return name == "XDG_DATA_DIRS" || name == "XDG_CONFIG_DIRS";
}

// Whether the value names places of root's own alone: one absolute path
// each (`list`: ':' between them), none another user's.
bool ownPlaces(const QByteArray& value, bool list)
{
    const QList<QByteArray> places = list ? value.split(':') : QList<QByteArray>{value};
    for (const QByteArray& p : places) {
        if (!p.startsWith('/') || anotherUsersPlace(p))
            return false;
    }
    return !places.isEmpty();
}

} // namespace

QByteArray anotherUsersVariable(const QList<QByteArray>& environment)
{
    if (::geteuid() != 0)
        return QByteArray();
    QSet<QByteArray> judged;
    for (const QByteArray& e : environment) {
        const QByteArray name = nameOf(e);
        if (keptAsGiven(name) || name == "WAYLAND_DISPLAY" || name == "PWD" || name == "OLDPWD" || name == "_")
            continue;
        if (namesAnotherUsersPlace(valueOf(e), judged))
            return name;
    }
    return QByteArray();
}

QList<QByteArray> ownEnvironment(const QList<QByteArray>& givenEnvironment)
{
    QList<QByteArray> out;
    if (const QString home = databaseHomeFolder(); home.startsWith(QLatin1Char('/')))
        out << "HOME=" + QFile::encodeName(home);
    out << QByteArray("PATH=") + kOwnPath;
    std::optional<QByteArray> runtimeKept;
    for (const QByteArray& e : givenEnvironment) {
        const QByteArray name = nameOf(e);
        const QByteArray value = valueOf(e);
        bool keep = false;
        if (keptAsGiven(name))
            keep = true;
        else if (languageOrZone(name))
            keep = !namesAnotherUsersPlace(value);
        else if (xdgPlace(name) || xdgPlaces(name))
            keep = ownPlaces(value, xdgPlaces(name));
        if (!keep)
            continue;
        if (name == "XDG_RUNTIME_DIR")
            runtimeKept = value;
        out << e;
    }
    // Without a runtime folder of root's own named, root's session folder
    // when there is one.
    if (!runtimeKept) {
        const QByteArray session = "/run/user/" + QByteArray::number(::getuid());
        struct stat st {};
        if (::stat(session.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ownedByThisUser(st.st_uid))
            out << "XDG_RUNTIME_DIR=" + session;
    }
    // A Wayland display named in the runtime folder given is that folder's
    // socket: kept only with that folder.
    if (const std::optional<QByteArray> wayland = lookUp(givenEnvironment, "WAYLAND_DISPLAY")) {
        if (wayland->startsWith('/') || runtimeKept)
            out << "WAYLAND_DISPLAY=" + *wayland;
    }
    return out;
}

QList<QByteArray> currentEnvironment()
{
    QList<QByteArray> out;
    for (char** e = environ; e && *e; ++e)
        out << QByteArray(*e);
    return out;
}

bool keepEnvironmentOwn()
{
    Given& g = given();
    if (g.replaced)
        return true;
    const QList<QByteArray> all = currentEnvironment();
    if (anotherUsersVariable(all).isEmpty())
        return false;
    const QList<QByteArray> own = ownEnvironment(all);
    g.replaced = true;
    g.all = all;
    g.home = lookUp(all, "HOME");
    g.dataHome = lookUp(all, "XDG_DATA_HOME");
    ::clearenv();
    for (const QByteArray& e : own)
        ::setenv(nameOf(e).constData(), valueOf(e).constData(), 1);
    return true;
}

QString givenVariable(const char* name)
{
    const Given& g = given();
    if (!g.replaced)
        return qEnvironmentVariable(name);
    const std::optional<QByteArray> value = lookUp(g.all, name);
    return value ? QString::fromLocal8Bit(*value) : QString();
}

QList<QByteArray> givenEnvironment()
{
    const Given& g = given();
    return g.replaced ? g.all : currentEnvironment();
}

QList<QByteArray> ownProgramsEnvironment()
{
    const Given& g = given();
    QList<QByteArray> env = currentEnvironment();
    if (g.replaced) {
        env = withVariable(env, "HOME", g.home);
        env = withVariable(env, "XDG_DATA_HOME", g.dataHome);
    }
    return env;
}

QList<QByteArray> withVariable(QList<QByteArray> environment, const QByteArray& name,
                               const std::optional<QByteArray>& value)
{
    environment.removeIf([&name](const QByteArray& e) { return nameOf(e) == name; });
    if (value)
        environment << name + '=' + *value;
    return environment;
}

} // namespace platform
