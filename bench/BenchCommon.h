#pragma once

// What the benchmarks share: the command line, with the usage each program
// gives; the rounds of ours and a peer run in pairs, with the spread of the
// pairs' ratios; the checks of what each side wrote or found, which decide
// the exit status; the folders a benchmark writes into, removed however it
// ends, and the room it needs, looked at before it writes; the process's
// memory figures; and for the burning benchmarks the tree of pseudo-random
// files they burn, the wait for an event with the window events going on,
// and the burn and verification of a composed image through the burning
// control.

#include "burner/MCDBControl.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The process's peak resident memory so far, in KB.
inline long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ------------------------------------------------------------ command line

// What an argument holds: nothing (a switch), a whole number of 0 or more, a
// number, or any text.
enum class Value { None, Count, Number, Text };

// One argument a benchmark takes, all of them optional: an option
// ("--mb N": the name, then what its value stands for) or, without the
// leading dash, a positional argument ("FOLDER"), in the order given.
struct Arg {
    const char* spelling;
    Value value;
    const char* help; // what it is, with its default
};

// A benchmark's command line, read before the program does anything else.
// --help or -h prints the usage (what the program runs, the figures it
// prints and what it compares them with, its arguments) on standard output
// and ends the program with status 0. An unknown option, an option without
// its value, a value that is not of its kind or an argument more than the
// program takes is refused: the fault and the usage on standard error, exit
// status 2. Either way the program ends before it has written anything.
class CommandLine {
public:
    CommandLine(int argc, char** argv, const char* about, std::initializer_list<Arg> args)
        : m_about(about)
    {
        m_program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("bench");
        for (const Arg& a : args) {
            const QString spelling = QString::fromLatin1(a.spelling);
            Known k{spelling.section(QLatin1Char(' '), 0, 0), spelling, a.value, QString::fromLatin1(a.help)};
            (k.name.startsWith(QLatin1Char('-')) ? m_options : m_positionals).push_back(k);
        }
        QStringList given;
        for (int i = 1; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        for (const QString& g : std::as_const(given)) {
            if (g == QLatin1String("--help") || g == QLatin1String("-h")) {
                std::fputs(qPrintable(usage()), stdout);
                std::exit(0);
            }
        }
        std::size_t positional = 0;
        for (int i = 0; i < given.size(); ++i) {
            const QString& g = given.at(i);
            const Known* k = nullptr;
            if (isOption(g)) {
                k = find(m_options, g);
                if (!k)
                    refuse(QStringLiteral("unknown option %1").arg(g));
                if (k->value == Value::None) {
                    m_values.insert(k->name, QStringLiteral("1"));
                    continue;
                }
                if (i + 1 >= given.size() || isOption(given.at(i + 1)))
                    refuse(QStringLiteral("%1 needs a value").arg(k->spelling));
                ++i;
            } else {
                if (positional >= m_positionals.size())
                    refuse(QStringLiteral("one argument too many: %1").arg(g));
                k = &m_positionals.at(positional++);
            }
            const QString& v = given.at(i);
            if (!ofItsKind(k->value, v))
                refuse(QStringLiteral("%1 is %2, not %3").arg(k->spelling, kindText(k->value), v));
            m_values.insert(k->name, v);
        }
    }

    // Whether the argument was given (a switch: whether it is on).
    bool has(const char* name) const { return m_values.contains(checked(name)); }
    QString text(const char* name, const QString& fallback) const
    {
        return m_values.value(checked(name), fallback);
    }
    qint64 count(const char* name, qint64 fallback) const
    {
        const QString n = checked(name);
        return m_values.contains(n) ? m_values.value(n).toLongLong() : fallback;
    }
    double number(const char* name, double fallback) const
    {
        const QString n = checked(name);
        return m_values.contains(n) ? m_values.value(n).toDouble() : fallback;
    }

    // A value the program cannot use (one not of a given set, say) is
    // refused as the command line's own faults are.
    [[noreturn]] void refuse(const QString& fault) const
    {
        std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(m_program), qPrintable(fault), qPrintable(usage()));
        std::exit(2);
    }

    QString usage() const
    {
        QString synopsis = QStringLiteral("usage: ") + m_program;
        for (const Known& k : m_options)
            synopsis += QStringLiteral(" [") + k.spelling + QLatin1Char(']');
        for (const Known& k : m_positionals)
            synopsis += QStringLiteral(" [") + k.spelling + QLatin1Char(']');
        QString out = synopsis + QStringLiteral("\n\n") + m_about;
        if (!out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        out += QLatin1Char('\n');
        int width = 10;
        for (const auto* list : {&m_options, &m_positionals})
            for (const Known& k : *list)
                width = std::max(width, int(k.spelling.size()));
        auto line = [&](const QString& what, const QString& help) {
            out += QStringLiteral("  ") + what.leftJustified(width + 2) + help + QLatin1Char('\n');
        };
        for (const auto* list : {&m_options, &m_positionals})
            for (const Known& k : *list)
                line(k.spelling, k.help);
        line(QStringLiteral("-h, --help"), QStringLiteral("this text"));
        return out;
    }

private:
    struct Known {
        QString name;     // "--mb", "FOLDER"
        QString spelling; // "--mb N"
        Value value = Value::Text;
        QString help;
    };
    static bool isOption(const QString& s) { return s.size() > 1 && s.startsWith(QLatin1Char('-')); }
    static const Known* find(const std::vector<Known>& list, const QString& name)
    {
        for (const Known& k : list)
            if (k.name == name)
                return &k;
        return nullptr;
    }
    static bool ofItsKind(Value kind, const QString& v)
    {
        bool ok = false;
        switch (kind) {
        case Value::Count:
            return v.toLongLong(&ok) >= 0 && ok;
        case Value::Number:
            v.toDouble(&ok);
            return ok;
        default:
            return !v.isEmpty();
        }
    }
    static QString kindText(Value kind)
    {
        switch (kind) {
        case Value::Count:
            return QStringLiteral("a whole number (0 or more)");
        case Value::Number:
            return QStringLiteral("a number");
        default:
            return QStringLiteral("a text");
        }
    }
    // The name of an argument the program declared (a name it did not
    // declare is the program's own mistake).
    QString checked(const char* name) const
    {
        const QString n = QString::fromLatin1(name);
        if (!find(m_options, n) && !find(m_positionals, n))
            qFatal("the benchmark asks for an argument it does not declare: %s", name);
        return n;
    }

    QString m_program;
    QString m_about;
    std::vector<Known> m_options;
    std::vector<Known> m_positionals;
    QHash<QString, QString> m_values;
};

// The arguments of the file-throughput benchmarks:
//   [FOLDER] [MB] [LAYOUT] [ROUNDS]
// (defaults /dev/shm, 6000, dense, 4).
struct FileBenchArgs {
    QString folder;
    qint64 mb = 0;
    qint64 bytes = 0; // mb in bytes (10^6)
    bool dense = false;
    int rounds = 0;
};
inline FileBenchArgs fileBenchArgs(int argc, char** argv, const char* about, const char* sparseHelp)
{
    const QString layoutHelp = QStringLiteral("dense (pseudo-random data throughout) or sparse (one hole, as a disc "
                                              "image mostly is: %1) (default dense)")
                                   .arg(QLatin1String(sparseHelp));
    const QByteArray layoutHelpBytes = layoutHelp.toLatin1();
    const CommandLine line(argc, argv, about,
                           {{"FOLDER", Value::Text, "where the test files go (default /dev/shm, a tmpfs)"},
                            {"MB", Value::Count, "size of the file in MB of 10^6 bytes (default 6000)"},
                            {"LAYOUT", Value::Text, layoutHelpBytes.constData()},
                            {"ROUNDS", Value::Count, "pairs of runs (default 4)"}});
    FileBenchArgs a;
    a.folder = line.text("FOLDER", QStringLiteral("/dev/shm"));
    a.mb = qMax<qint64>(1, line.count("MB", 6000));
    a.bytes = a.mb * 1000 * 1000;
    const QString layout = line.text("LAYOUT", QStringLiteral("dense"));
    if (layout != QLatin1String("sparse") && layout != QLatin1String("dense"))
        line.refuse(QStringLiteral("LAYOUT is sparse or dense, not %1").arg(layout));
    a.dense = layout == QLatin1String("dense");
    a.rounds = int(qMax<qint64>(1, line.count("ROUNDS", 4)));
    return a;
}

// Runs a job to its end with the window events going on; its seconds.
inline double timeJob(platform::Job& job)
{
    QElapsedTimer t;
    t.start();
    job.start();
    // Waits for the job's signals as a window does: processEvents with a
    // time limit never waits, and a thread spinning beside the job would
    // take the processor from it.
    while (!job.hasFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return t.nsecsElapsed() / 1e9;
}

// ------------------------------------------------------------ checks

// What a benchmark checks of its own output and of its peer's (the bytes
// restored, the rows counted, the results found, the files joined). A check
// that fails is told on standard error at once, and finish() then gives the
// exit status 1: the figures of a run whose output was wrong measure
// nothing.
namespace detail {
struct CheckCount {
    int done = 0;
    int failed = 0;
};
inline CheckCount& checkCount()
{
    static CheckCount c;
    return c;
}
} // namespace detail

// Counts the check; tells `what` when it failed. Returns ok.
inline bool check(bool ok, const QString& what)
{
    detail::CheckCount& c = detail::checkCount();
    ++c.done;
    if (!ok) {
        ++c.failed;
        std::fflush(stdout);
        std::fprintf(stderr, "CHECK FAILED: %s\n", qPrintable(what));
        std::fflush(stderr);
    }
    return ok;
}

// Whether a check has failed: a benchmark stops its rounds then.
inline bool failing()
{
    return detail::checkCount().failed > 0;
}

// The program's exit status after its checks: 0 when all passed (and it
// says how many there were), else 1.
inline int finish()
{
    const detail::CheckCount& c = detail::checkCount();
    std::fflush(stdout);
    if (c.failed > 0) {
        std::fprintf(stderr, "%d of %d checks FAILED\n", c.failed, c.done);
        return 1;
    }
    std::printf("checks: all %d passed\n", c.done);
    std::fflush(stdout);
    return 0;
}

// ------------------------------------------------------------ rounds

// The smallest, the middle (the mean of the two middle ones of an even
// count) and the largest of a series.
struct Spread {
    double min = 0, median = 0, max = 0;
    int count = 0;
};
inline Spread spread(QVector<double> v)
{
    Spread s;
    s.count = int(v.size());
    if (v.isEmpty())
        return s;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    s.min = v.first();
    s.max = v.last();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return s;
}
inline QString spreadText(const Spread& s, int decimals = 2)
{
    return QStringLiteral("%1 / %2 / %3")
        .arg(s.min, 0, 'f', decimals)
        .arg(s.median, 0, 'f', decimals)
        .arg(s.max, 0, 'f', decimals);
}

// Prints a series of ours alone: "what: min / median / max ... over N
// rounds".
inline void printSeries(const char* what, const QVector<double>& seconds, const char* unit = "s", int decimals = 3)
{
    const Spread s = spread(seconds);
    std::printf("%s: min / median / max %s %s over %d round(s)\n", what, qPrintable(spreadText(s, decimals)), unit,
                s.count);
    std::fflush(stdout);
}

// Ours and a peer doing the same work, run in pairs. Each round runs both,
// taking turns to go first (ours in the first round, the peer in the
// second, ...), so a machine that gets busier or quieter weighs on both
// alike. A pair's ratio is the peer's seconds over ours, that is our speed
// over the peer's (above 1: ours is faster); what is printed is the spread
// of those ratios, pair by pair, never a ratio of two medians.
class Paired {
public:
    // `what` names the work, `peer` what the peer runs; `megabytes` is the
    // work's size (10^6 bytes) for a throughput beside the seconds, 0 for
    // none.
    Paired(QString what, QString peer, double megabytes = 0)
        : m_what(std::move(what))
        , m_peer(std::move(peer))
        , m_mb(megabytes)
    {
    }

    // Runs round `round` (from 0). A side gives its seconds, or a negative
    // number when it failed (it tells why through check()); a pair with a
    // failed side is not counted. True when both sides ran.
    bool run(int round, const std::function<double()>& ours, const std::function<double()>& peer)
    {
        double o = -1, p = -1;
        const bool oursFirst = round % 2 == 0;
        if (oursFirst) {
            o = ours();
            p = peer();
        } else {
            p = peer();
            o = ours();
        }
        return add(round, o, p, oursFirst);
    }

    // A pair timed by the caller (who took turns as run() does).
    bool add(int round, double ours, double peer, bool oursFirst)
    {
        const bool ran = ours > 0 && peer > 0;
        std::printf("  %s, round %d (%s first): ours %s, %s %s", qPrintable(m_what), round + 1,
                    oursFirst ? "ours" : "the peer", qPrintable(timeText(ours)), qPrintable(m_peer),
                    qPrintable(timeText(peer)));
        if (ran) {
            m_ours << ours;
            m_peers << peer;
            m_ratios << peer / ours;
            std::printf(", speed ours/peer %.3f\n", peer / ours);
        } else {
            std::printf(", FAILED\n");
        }
        std::fflush(stdout);
        return ran;
    }

    Spread ratio() const { return spread(m_ratios); }
    Spread ours() const { return spread(m_ours); }
    Spread peer() const { return spread(m_peers); }

    void print() const
    {
        const Spread r = ratio(), o = ours(), p = peer();
        std::printf("%s: speed ours/peer (peer: %s), min / median / max of %d pair(s): %s\n", qPrintable(m_what),
                    qPrintable(m_peer), r.count, qPrintable(spreadText(r, 3)));
        std::printf("    seconds, min / median / max: ours %s%s; peer %s%s\n", qPrintable(spreadText(o, 3)),
                    qPrintable(rateText(o.median)), qPrintable(spreadText(p, 3)), qPrintable(rateText(p.median)));
        std::fflush(stdout);
    }

private:
    QString timeText(double seconds) const
    {
        if (seconds <= 0)
            return QStringLiteral("failed");
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3) + rateText(seconds);
    }
    QString rateText(double seconds) const
    {
        if (m_mb <= 0 || seconds <= 0)
            return QString();
        return QStringLiteral(" (%1 MB/s)").arg(m_mb / seconds, 0, 'f', 1);
    }

    QString m_what;
    QString m_peer;
    double m_mb = 0;
    QVector<double> m_ours, m_peers, m_ratios;
};

// ------------------------------------------------------------ cleaning up

// The folders a benchmark writes into go when it ends, however it ends. The
// program removes them on its way out; what is left when it ended without
// (a qFatal, a crash, Ctrl-C, a kill, a disc that filled) a small janitor
// process removes. The janitor reads the folders' names from a pipe whose
// writing end only this process holds (close-on-exec, so no program started
// from here keeps it open): the pipe's end is the program's end, and then
// it removes what it was given. It sits in a process group of its own and
// ignores the terminal's signals, so the Ctrl-C that ends the benchmark
// does not end it too.
namespace detail {
constexpr const char* kJanitorScript = "trap '' INT TERM HUP QUIT; set --; "
                                       "while IFS= read -r p; do set -- \"$@\" \"$p\"; done; "
                                       "for p in \"$@\"; do rm -rf -- \"$p\"; done";

inline int janitorPipe()
{
    static const int fd = [] {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(p[0], 0);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execl("/bin/sh", "sh", "-c", kJanitorScript, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(p[0]);
        if (pid < 0) {
            ::close(p[1]);
            return -1;
        }
        // A janitor that is gone must not end the program when it writes.
        std::signal(SIGPIPE, SIG_IGN);
        return p[1];
    }();
    return fd;
}
} // namespace detail

// Has `path` (a folder this program made) removed when the program ends,
// however it ends.
inline void removeAtTheEnd(const QString& path)
{
    const QByteArray line = QFile::encodeName(path) + '\n';
    if (path.contains(QLatin1Char('\n')) || detail::janitorPipe() < 0
        || ::write(detail::janitorPipe(), line.constData(), size_t(line.size())) != line.size())
        std::fprintf(stderr, "note: %s is not removed should the program end early\n", qPrintable(path));
}

// A new folder "prefix-XXXXXX" below `base` (made when missing), for what
// one run writes: removed when the object goes and, whatever ends the
// program, by the janitor; left in place with `keep`. One that cannot be
// made ends the program with a message saying so.
class TempFolder {
public:
    TempFolder(const QString& base, const QString& prefix, bool keep = false)
        : m_keep(keep)
    {
        const QString dir = QFileInfo(base.isEmpty() ? QDir::tempPath() : base).absoluteFilePath();
        QByteArray pattern = QFile::encodeName(dir + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
        // The janitor first, so the folder is in its care a moment after
        // it is made.
        if (!m_keep)
            detail::janitorPipe();
        if (!QDir().mkpath(dir) || !::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a work folder in %s: %s\n", qPrintable(dir), std::strerror(errno));
            std::exit(1);
        }
        m_path = QFile::decodeName(pattern);
        if (!m_keep)
            removeAtTheEnd(m_path);
    }
    ~TempFolder()
    {
        if (!m_keep && !m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // Renames the folder to `target` (on the same file system), which then
    // stays: what is kept for later runs takes its name only when it is
    // whole. False when the rename failed.
    bool moveTo(const QString& target)
    {
        if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    QString m_path;
    bool m_keep = false;
};

// The bytes free to this user on the file system that holds `path` (or
// would hold it: the nearest folder above it that exists); -1 when unknown.
inline qint64 freeBytes(const QString& path)
{
    QFileInfo at(QFileInfo(path).absoluteFilePath());
    while (!at.exists() && !at.isRoot())
        at = QFileInfo(at.absolutePath());
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(at.absoluteFilePath()).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// Ends the program (status 1) before it writes when the file system of
// `folder` has not `bytes` free and a margin beside them (5 %, at least
// 256 MB), which the benchmark would fill.
inline void needRoom(const QString& folder, qint64 bytes, const QString& what)
{
    const qint64 margin = qMax<qint64>(bytes / 20, 256LL << 20);
    const qint64 free = freeBytes(folder);
    if (free >= 0 && free < bytes + margin) {
        std::fprintf(stderr, "%s needs %.2f GB and a margin of %.2f GB in %s, which has %.2f GB free\n",
                     qPrintable(what), bytes / 1e9, margin / 1e9, qPrintable(folder), free / 1e9);
        std::exit(1);
    }
}

// Flushes what is written to the file system that holds path (syncfs), as
// `sync -f` does. False when that fails.
inline bool syncFileSystem(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// ------------------------------------------------------------ comparing

// Files read one after the other as one stream of bytes.
class Concatenation {
public:
    explicit Concatenation(QStringList files)
        : m_files(std::move(files))
    {
    }
    ~Concatenation()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Concatenation(const Concatenation&) = delete;
    Concatenation& operator=(const Concatenation&) = delete;

    // Fills buf with up to `max` bytes (fewer only at the end); -1 when a
    // file cannot be read (error() says which).
    qint64 read(char* buf, qint64 max)
    {
        qint64 got = 0;
        while (got < max) {
            if (m_fd < 0) {
                if (m_next >= m_files.size())
                    break;
                const QString& f = m_files.at(m_next++);
                m_fd = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_CLOEXEC);
                if (m_fd < 0)
                    return fail(f);
                ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            }
            const ssize_t n = ::read(m_fd, buf + got, size_t(max - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(m_files.at(m_next - 1));
            if (n == 0) {
                ::close(m_fd);
                m_fd = -1;
                continue;
            }
            got += n;
        }
        m_offset += got;
        return got;
    }
    qint64 offset() const { return m_offset; }
    const QString& error() const { return m_error; }

private:
    qint64 fail(const QString& file)
    {
        m_error = QStringLiteral("cannot read %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    QStringList m_files;
    qsizetype m_next = 0;
    int m_fd = -1;
    qint64 m_offset = 0;
    QString m_error;
};

// Where the bytes of the files `a`, one after the other, and those of `b`
// first differ; empty when they are the same bytes.
inline QString difference(const QStringList& a, const QStringList& b)
{
    Concatenation x(a), y(b);
    // One pair of buffers for every comparison: thousands of small files
    // would otherwise each map and clear two megabytes afresh.
    static thread_local std::vector<char> bx(1 << 20), by(1 << 20);
    for (;;) {
        const qint64 nx = x.read(bx.data(), qint64(bx.size()));
        if (nx < 0)
            return x.error();
        const qint64 ny = y.read(by.data(), nx > 0 ? nx : 1);
        if (ny < 0)
            return y.error();
        const qint64 n = std::min(nx, ny);
        const auto at = std::mismatch(bx.begin(), bx.begin() + n, by.begin());
        if (at.first != bx.begin() + n)
            return QStringLiteral("the bytes differ at offset %1").arg(x.offset() - nx + (at.first - bx.begin()));
        if (nx != ny)
            return QStringLiteral("one ends at %1 bytes, the other does not").arg(x.offset() - nx + n);
        if (nx == 0)
            return QString();
    }
}
inline QString fileDifference(const QString& a, const QString& b)
{
    return difference({a}, {b});
}

// The plain files below root, as paths relative to it, sorted.
inline QStringList filesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

// Where two trees differ: a file one has and the other not, or the first
// file whose bytes differ; empty when they hold the same files with the
// same bytes.
inline QString treeDifference(const QString& a, const QString& b)
{
    const QStringList fa = filesBelow(a), fb = filesBelow(b);
    // Both sorted: the first name where they part is one the other lacks.
    for (qsizetype i = 0; i < std::max(fa.size(), fb.size()); ++i) {
        if (i >= fb.size() || (i < fa.size() && fa[i] < fb[i]))
            return QStringLiteral("%1 has %2, %3 has not").arg(a, fa[i], b);
        if (i >= fa.size() || fb[i] < fa[i])
            return QStringLiteral("%1 has %2, %3 has not").arg(b, fb[i], a);
    }
    for (const QString& f : fa) {
        const QString d = fileDifference(a + QLatin1Char('/') + f, b + QLatin1Char('/') + f);
        if (!d.isEmpty())
            return f + QStringLiteral(": ") + d;
    }
    return QString();
}

// The bytes a file takes on its file system (its blocks), -1 when unknown:
// a file of holes takes less than its length.
inline qint64 allocatedBytes(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_blocks) * 512;
}

// ------------------------------------------------------------ other programs

// A text as one word of sh, whatever it holds.
inline QString quoted(QString s)
{
    return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// A command line of sh, run to its end and timed from start to end.
struct ShellRun {
    int status = -1; // its exit status; -1 when it did not end normally
    double seconds = 0;
    QByteArray out, err;
    bool ok() const { return status == 0; }
};
inline ShellRun shell(const QString& command)
{
    ShellRun r;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (p.waitForStarted(-1) && p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.seconds = t.nsecsElapsed() / 1e9;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The peer of the cipher: openssl enc with Blowfish-CBC under a fixed key
// and chaining value, enciphering or deciphering, reading and writing a
// megabyte at a time (as ours does; its default of 8 KB costs it a third
// more); input and output follow as -in FILE / -out FILE or the standard
// streams.
inline QString opensslBlowfish(bool decipher)
{
    return QStringLiteral("openssl enc %1 -provider legacy -provider default -bf-cbc -bufsize 1048576 "
                          "-K 00112233445566778899aabbccddeeff -iv 0011223344556677")
        .arg(decipher ? QStringLiteral("-d") : QStringLiteral("-e"));
}

// Seconds of a peer's command line that must succeed (a failure is a failed
// check, and -1).
inline double timedShell(const QString& command)
{
    const ShellRun r = shell(command);
    if (!check(r.ok(), QStringLiteral("`%1` ended with status %2: %3")
                           .arg(command)
                           .arg(r.status)
                           .arg(QString::fromLocal8Bit(r.err).trimmed())))
        return -1;
    return r.seconds;
}

// The process's peak (VmHWM) or present (VmRSS) resident memory in KB.
inline qint64 residentKb(const char* field = "VmHWM:")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Another program's time, peak memory and exit code.
struct ChildRun {
    double seconds = 0;
    long maxRssKb = 0;
    int exitCode = -1;
};

namespace detail {
constexpr const char* kSpawnSwitch = "--bench-run-child";

inline double nowSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs argv, its standard output to `output` ("-": /dev/null), its errors
// to /dev/null, and waits for it.
inline ChildRun forkAndWait(const char* output, char** argv)
{
    ChildRun r;
    const double t0 = nowSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        const int out = std::strcmp(output, "-") == 0 ? devnull : ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out < 0 ? devnull : out, 1);
        dup2(devnull, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.seconds = nowSeconds() - t0;
    r.maxRssKb = ru.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
} // namespace detail

// Call first in main(): when the benchmark was started by runChild() to run
// another program, this runs it, writes what it measured to standard output
// and ends the process.
inline void runChildIfAsked(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], detail::kSpawnSwitch) != 0)
        return;
    const ChildRun r = detail::forkAndWait(argv[2], argv + 3);
    std::printf("%.6f %ld %d\n", r.seconds, r.maxRssKb, r.exitCode);
    std::fflush(stdout);
    std::_Exit(0);
}

// The files named in a list file (one a line), their bytes one after the
// other on standard output, read through one buffer: how a peer that takes
// one input (openssl enc) reads many files. Called first in main(): when
// the benchmark was started as `PROGRAM --bench-feed LIST`, it feeds and
// ends the process (status 1 when a file cannot be read or written).
inline void feedIfAsked(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--bench-feed") != 0)
        return;
    FILE* list = std::fopen(argv[2], "re");
    if (!list)
        std::_Exit(1);
    std::vector<char> buf(1 << 20);
    char* line = nullptr;
    size_t cap = 0;
    ssize_t len = 0;
    int status = 0;
    while (status == 0 && (len = ::getline(&line, &cap, list)) > 0) {
        if (line[len - 1] == '\n')
            line[--len] = '\0';
        if (len == 0)
            continue;
        const int fd = ::open(line, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            status = 1;
            break;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                status = n < 0 ? 1 : 0;
                break;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(1, buf.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    status = 1;
                    break;
                }
                done += w;
            }
            if (status != 0)
                break;
        }
        ::close(fd);
    }
    std::_Exit(status);
}

// How the running benchmark is started again (as a feeder, say).
inline QString selfPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// Runs another program and measures it; its standard output goes to the
// file `output` (none: /dev/null). The peak memory a child reports
// includes the peak of the process it was forked from (the kernel carries
// it over at exec), so the program is started from a fresh, small copy of
// this benchmark (see runChildIfAsked), which measures it.
inline ChildRun runChild(const QStringList& args, const QString& output = QString())
{
    std::vector<std::string> store = {"/proc/self/exe", detail::kSpawnSwitch,
                                      output.isEmpty() ? std::string("-") : QFile::encodeName(output).toStdString()};
    for (const QString& s : args)
        store.push_back(s.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (std::string& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        qFatal("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun r;
    if (std::sscanf(text.c_str(), "%lf %ld %d", &r.seconds, &r.maxRssKb, &r.exitCode) != 3)
        qFatal("could not run %s", qPrintable(args.value(0)));
    return r;
}

// Hands the folders and files of a composition to the control in batches,
// as the disc composer does; a step that fails ends the program.
class ImageBatch {
public:
    explicit ImageBatch(MCDBControl& c, int size = 1024) : m_c(c), m_size(size) { m_steps.reserve(size); }
    ~ImageBatch() { flush(); }
    void folder(const QString& path, const QString& name) { add({true, path, name}); }
    void file(const QString& path, const QString& source) { add({false, path, source}); }
    void flush()
    {
        if (m_steps.isEmpty())
            return;
        const int done = m_c.InsertEntries(m_steps);
        if (done != m_steps.size())
            qFatal("%s failed: %s", m_steps[done].folder ? "CreateDir" : "InsertFile", qPrintable(m_c.ErrorString()));
        m_steps.clear();
    }

private:
    void add(const MCDBControl::ImageEntry& e)
    {
        m_steps.push_back(e);
        if (m_steps.size() >= m_size)
            flush();
    }
    MCDBControl& m_c;
    int m_size;
    QVector<MCDBControl::ImageEntry> m_steps;
};

// Resets the kernel's peak resident size (VmHWM) to the size now.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Pseudo-random bytes (xorshift) for n rounded down to whole 8-byte words.
inline void fill(char* buf, qint64 n, quint64& x)
{
    auto* w = reinterpret_cast<quint64*>(buf);
    for (qint64 i = 0; i < n / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w[i] = x;
    }
}

// A file of `bytes` bytes: one hole when not dense, else pseudo-random data
// throughout, the generator going on from x.
inline bool makeDataFile(const QString& path, qint64 bytes, bool dense, quint64& x)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!dense)
        return f.resize(bytes);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes;) {
        fill(chunk.data(), chunk.size(), x);
        const qint64 n = qMin<qint64>(chunk.size(), bytes - done);
        if (f.write(chunk.constData(), n) != n)
            return false;
        done += n;
    }
    return f.flush();
}

// Writes a tree of mb MB of pseudo-random bytes (no holes, nothing
// compressible): `large` files sharing 60 % of it first, then `small` files
// of sizes from a few hundred bytes to about twice the mean of the rest.
// largePath(i) and smallPath(i) name each file (its folders are made).
// False (with a message) when a file cannot be written.
inline bool makeTree(qint64 mb, int large, int small, const std::function<QString(int)>& largePath,
                     const std::function<QString(int)>& smallPath)
{
    const qint64 total = mb * 1000 * 1000;
    const qint64 largeSize = large > 0 ? total * 6 / 10 / large : 0;
    const qint64 smallSize = small > 0 ? (total - largeSize * large) / small : 0;
    quint64 x = 88172645463325252ULL;
    QByteArray buf(1 << 20, '\0');
    auto writeFile = [&](const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).path());
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        for (qint64 left = size; ok && left > 0;) {
            const qint64 n = qMin<qint64>(left, buf.size());
            fill(buf.data(), (n + 7) & ~7LL, x);
            ok = ::write(fd, buf.constData(), static_cast<size_t>(n)) == n;
            left -= n;
        }
        if (fd >= 0 && ::close(fd) != 0)
            ok = false;
        if (!ok)
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), std::strerror(errno));
        return ok;
    };
    for (int i = 0; i < large; ++i)
        if (!writeFile(largePath(i), largeSize))
            return false;
    for (int i = 0; i < small; ++i) {
        const qint64 size = qMax<qint64>(300, smallSize / 2 + static_cast<qint64>(x % (smallSize + 1)));
        if (!writeFile(smallPath(i), size))
            return false;
    }
    return true;
}

// Lets events run until cond holds (true) or ms have passed (false). The
// thread sleeps while no event comes (a timer wakes it every sliceMs to look
// at cond), as a window's event loop does; it does not spin.
inline bool waitFor(const std::function<bool()>& cond, int ms, int sliceMs)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(sliceMs);
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Burns the composed image and waits up to an hour for its done event,
// polling the state every 20 ms as a window does (it sees the session
// close). A refused or failed burn is a failed check, and false.
inline bool burnAndWait(MCDBControl& c, int sliceMs)
{
    bool done = false;
    bool failed = true;
    const QMetaObject::Connection conn = QObject::connect(&c, &MCDBControl::OnWriteDone, [&](int, bool f) {
        done = true;
        failed = f;
    });
    if (c.Burn() == 0) {
        QObject::disconnect(conn);
        return check(false, QStringLiteral("the burn was refused: %1").arg(c.ErrorString()));
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { c.State(); });
    poll.start(20);
    const bool ended = waitFor([&] { return done; }, 3600 * 1000, sliceMs);
    QObject::disconnect(conn);
    return check(ended && !failed, QStringLiteral("the burn failed: %1").arg(c.ErrorString()));
}

// Verifies the disc and waits up to an hour for the final event. A
// verification that fails (a file on the disc that is not its source's
// bytes) is a failed check, and false.
inline bool verifyAndWait(MCDBControl& c, int sliceMs)
{
    bool done = false;
    bool failed = true;
    const QMetaObject::Connection conn = QObject::connect(&c, &MCDBControl::OnVerifyDone, [&](int, int fileId, bool f) {
        if (fileId == -1) {
            done = true;
            failed = f;
        }
    });
    c.VerifyDisc(false, true);
    const bool ended = waitFor([&] { return done; }, 3600 * 1000, sliceMs);
    QObject::disconnect(conn);
    return check(ended && !failed, QStringLiteral("the verify failed: %1").arg(c.ErrorString()));
}

} // namespace bench
