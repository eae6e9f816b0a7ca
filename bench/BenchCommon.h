#pragma once

// What the benchmarks share: the command line, with the usage each program
// gives; the process's memory figures; and for the burning benchmarks the
// tree of pseudo-random files they burn, the wait for an event with the
// window events going on, and the burn and verification of a composed image
// through the burning control.

#include "burner/MCDBControl.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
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
#include <sys/resource.h>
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

// OpenSSL's Blowfish-CBC figure in MB/s (10^6 bytes), the reference of the
// cipher benchmarks, or 0 when it cannot be run:
//   openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384
inline double opensslMBps()
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-provider"), QStringLiteral("legacy"),
                                        QStringLiteral("-provider"), QStringLiteral("default"), QStringLiteral("-evp"),
                                        QStringLiteral("bf-cbc"), QStringLiteral("-bytes"), QStringLiteral("16384")});
    if (!p.waitForFinished(120000))
        return 0;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // "BF-CBC   168416.60k": thousands of bytes per second.
    const auto m = QRegularExpression(QStringLiteral("(?im)^bf-cbc\\s+([0-9.]+)k")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() / 1000.0 : 0;
}

inline double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v[v.size() / 2];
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
        int positional = 0;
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
//   [FOLDER] [MB] [sparse|dense] [ROUNDS]
// (defaults /dev/shm, 10000, sparse, 3).
struct FileBenchArgs {
    QString folder;
    qint64 mb = 0;
    qint64 bytes = 0; // mb in bytes (10^6)
    bool dense = false;
    int rounds = 0;
};
inline FileBenchArgs fileBenchArgs(int argc, char** argv, const char* about)
{
    const CommandLine line(argc, argv, about,
                           {{"FOLDER", Value::Text, "where the test files go (default /dev/shm, a tmpfs)"},
                            {"MB", Value::Count, "size of the file in MB of 10^6 bytes (default 10000)"},
                            {"LAYOUT", Value::Text,
                             "sparse (holes, as a disc image mostly is) or dense (pseudo-random data) "
                             "(default sparse)"},
                            {"ROUNDS", Value::Count, "rounds, medians printed (default 3)"}});
    FileBenchArgs a;
    a.folder = line.text("FOLDER", QStringLiteral("/dev/shm"));
    a.mb = line.count("MB", 10000);
    a.bytes = a.mb * 1000 * 1000;
    const QString layout = line.text("LAYOUT", QStringLiteral("sparse"));
    if (layout != QLatin1String("sparse") && layout != QLatin1String("dense"))
        line.refuse(QStringLiteral("LAYOUT is sparse or dense, not %1").arg(layout));
    a.dense = layout == QLatin1String("dense");
    a.rounds = int(qMax<qint64>(1, line.count("ROUNDS", 3)));
    return a;
}

// Runs a job to its end with the window events going on; its seconds.
inline double timeJob(platform::Job& job)
{
    QElapsedTimer t;
    t.start();
    job.start();
    while (!job.hasFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return t.nsecsElapsed() / 1e9;
}

// A fresh folder for one run below dir (the system's temporary folder when
// dir is empty). A dir that does not exist yet is made; one that cannot be
// made or written ends the program with a message saying so.
inline std::unique_ptr<QTemporaryDir> workFolder(const QString& dir, const QString& prefix)
{
    const QString base = dir.isEmpty() ? QDir::tempPath() : QFileInfo(dir).absoluteFilePath();
    if (!QDir().mkpath(base)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(base));
        std::exit(1);
    }
    auto tmp = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!tmp->isValid()) {
        std::fprintf(stderr, "cannot make a work folder in %s: %s\n", qPrintable(base),
                     qPrintable(tmp->errorString()));
        std::exit(1);
    }
    return tmp;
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

// Runs argv, its output to /dev/null, and waits for it.
inline ChildRun forkAndWait(char** argv)
{
    ChildRun r;
    const double t0 = nowSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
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
    if (argc < 3 || std::strcmp(argv[1], detail::kSpawnSwitch) != 0)
        return;
    const ChildRun r = detail::forkAndWait(argv + 2);
    std::printf("%.6f %ld %d\n", r.seconds, r.maxRssKb, r.exitCode);
    std::fflush(stdout);
    std::_Exit(0);
}

// Runs another program and measures it. The peak memory a child reports
// includes the peak of the process it was forked from (the kernel carries
// it over at exec), so the program is started from a fresh, small copy of
// this benchmark (see runChildIfAsked), which measures it.
inline ChildRun runChild(const QStringList& args)
{
    std::vector<std::string> store = {"/proc/self/exe", detail::kSpawnSwitch};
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
inline void makeTree(qint64 mb, int large, int small, const std::function<QString(int)>& largePath,
                     const std::function<QString(int)>& smallPath)
{
    const qint64 total = mb * 1000 * 1000;
    const qint64 largeSize = large > 0 ? total * 6 / 10 / large : 0;
    const qint64 smallSize = small > 0 ? (total - largeSize * large) / small : 0;
    quint64 x = 88172645463325252ULL;
    QByteArray buf(1 << 20, '\0');
    auto writeFile = [&](const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).path());
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        qint64 left = size;
        while (left > 0) {
            const qint64 n = qMin<qint64>(left, buf.size());
            fill(buf.data(), (n + 7) & ~7LL, x);
            if (::write(fd, buf.constData(), static_cast<size_t>(n)) != n)
                qFatal("write failed");
            left -= n;
        }
        ::close(fd);
    };
    for (int i = 0; i < large; ++i)
        writeFile(largePath(i), largeSize);
    for (int i = 0; i < small; ++i) {
        const qint64 size = qMax<qint64>(300, smallSize / 2 + static_cast<qint64>(x % (smallSize + 1)));
        writeFile(smallPath(i), size);
    }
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
// close); a refused or failed burn ends the program.
inline void burnAndWait(MCDBControl& c, int sliceMs)
{
    bool done = false;
    bool failed = true;
    const QMetaObject::Connection conn = QObject::connect(&c, &MCDBControl::OnWriteDone, [&](int, bool f) {
        done = true;
        failed = f;
    });
    if (c.Burn() == 0)
        qFatal("Burn refused: %s", qPrintable(c.ErrorString()));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { c.State(); });
    poll.start(20);
    if (!waitFor([&] { return done; }, 3600 * 1000, sliceMs) || failed)
        qFatal("burn failed: %s", qPrintable(c.ErrorString()));
    QObject::disconnect(conn);
}

// Verifies the disc and waits up to an hour for the final event; a failed
// verification ends the program.
inline void verifyAndWait(MCDBControl& c, int sliceMs)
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
    if (!waitFor([&] { return done; }, 3600 * 1000, sliceMs) || failed)
        qFatal("verify failed: %s", qPrintable(c.ErrorString()));
    QObject::disconnect(conn);
}

} // namespace bench
