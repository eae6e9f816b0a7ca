// The engine and its thread: the worker that owns the disc libraries (their
// start and end, and the draining of their messages), the table of real and
// virtual drives, acquiring, releasing and assessing a drive and its disc,
// the tray steps, the ticking and closing every operation shares, and the
// tests' hooks. The image, the tree check and the operations have units of
// their own; what they share is in EngineInternal.h.

#include "burner/EngineInternal.h"

#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstring>

namespace burner::engine {

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- Sink ----

void Sink::detach()
{
    QMutexLocker lock(&m_mutex);
    m_target = nullptr;
}

bool Sink::post(std::function<void()> f)
{
    QMutexLocker lock(&m_mutex);
    if (!m_target)
        return false;
    QMetaObject::invokeMethod(m_target, std::move(f), Qt::QueuedConnection);
    return true;
}

namespace {

// Message code of libburn's "Write thread on drive ... ended".
constexpr int kWriteThreadEnded = 0x20178;

int sevRank(const char* name)
{
    int n = 0;
    burn_text_to_sev(const_cast<char*>(name), &n, 0);
    return n;
}

Engine* g_engine = nullptr;
QMutex g_engineMutex;

// Whether the thread, told to quit, has ended within ms. Its end is looked
// for on our own clock, never through a timed wait on the thread: a process
// whose clock is put ahead or back by a preloaded library (libfaketime,
// with the monotonic clock left alone) has every timed wait on a condition
// end at once, and the worker would be taken for one still running.
bool endsWithin(QThread* thread, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!thread->isFinished()) {
        if (t.elapsed() >= ms)
            return false;
        QThread::msleep(5);
    }
    // In its finish: this wait, untimed, returns as soon as it has left.
    return thread->wait();
}

// The worker reaches its state through this, never through instance(),
// which may be waiting for the worker under its lock.
std::atomic<Engine::Impl*> g_impl{nullptr};

} // namespace

std::function<void()>& pollHook()
{
    static std::function<void()> h;
    return h;
}

std::function<void()>& preparedHook()
{
    static std::function<void()> h;
    return h;
}

bool debugOn()
{
    static const bool on = qEnvironmentVariableIsSet("CORVANE_BURN_DEBUG");
    return on;
}

// ------------------------------------------------------------- library ----

void Engine::Impl::init()
{
    char msg[1024] = {0};
    if (!isoburn_initialize(msg, 0)) {
        libOk = false;
        libError = QStringLiteral("The disc libraries could not start: %1").arg(QString::fromLocal8Bit(msg));
        return;
    }
    libOk = true;
    // Keep every message in the queues (we drain them and decide what
    // counts), print none of them.
    burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"), const_cast<char*>(""));
    // Except libisofs's notes of every file it reads (a session of 200,000
    // files queues as many), unless they are to be shown.
    iso_set_msgs_severities(const_cast<char*>(debugOn() ? "ALL" : "UPDATE"), const_cast<char*>("NEVER"),
                            const_cast<char*>(""));
    iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
    sorryRank = sevRank("SORRY");
    warningRank = sevRank("WARNING");

    if (platform::setting(QStringLiteral("Burner/ScanRealDrives"), true).toBool()) {
        burn_drive_info* infos = nullptr;
        unsigned int count = 0;
        // The scan runs in a libburn thread; it answers 0 until it is done.
        // Nothing can be written while it runs, so wait for it here.
        int r = 0;
        QElapsedTimer waited;
        waited.start();
        while ((r = burn_drive_scan(&infos, &count)) == 0 && waited.elapsed() < 60000)
            QThread::msleep(5);
        if (r > 0 && infos) {
            for (unsigned int i = 0; i < count; ++i) {
                char adr[BURN_DRIVE_ADR_LEN] = {0};
                if (burn_drive_get_adr(&infos[i], adr) <= 0)
                    continue;
                DeviceInfo di;
                di.address = QString::fromLocal8Bit(adr);
                di.name = (QString::fromLatin1(infos[i].vendor).trimmed() + QLatin1Char(' ')
                           + QString::fromLatin1(infos[i].product).trimmed())
                              .trimmed();
                if (di.name.isEmpty())
                    di.name = di.address;
                di.burner = infos[i].write_cdr || infos[i].write_cdrw || infos[i].write_dvdr
                            || infos[i].write_dvdram;
                realDrives.append(di);
            }
            burn_drive_info_free(infos);
        }
        drain();
    }
    for (const DeviceInfo& di : realDrives) {
        auto dr = std::make_unique<Drive>();
        dr->info = di;
        drives.push_back(std::move(dr));
    }
}

void Engine::Impl::finish()
{
    for (Operation* op : running)
        op->slot->progress->cancel = true;
    for (auto& dr : drives) {
        if (dr->d && !dr->op)
            release(*dr, false);
    }
    bool busy = false;
    for (auto& dr : drives)
        busy = busy || dr->op;
    // A write still running in libburn's threads would not survive the
    // libraries going away; leave them be then.
    if (busy)
        return;
    for (ControlSlot* s : slotList)
        delete s;
    slotList.clear();
    drives.clear();
    if (libOk)
        isoburn_finish();
    libOk = false;
}

void Engine::Impl::drain()
{
    if (!libOk)
        return;
    QVector<LibMsg> got;
    char text[4096];
    char sev[80];
    int code = 0;
    int osErrno = 0;
    // Only what is acted on or shown is kept: reading back a session of many
    // files queues notes by the hundred thousand.
    auto wanted = [this](const char* sev, int code) {
        return sevRank(sev) >= (checkingTree ? warningRank : sorryRank) || code == kWriteThreadEnded || debugOn();
    };
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, sev) > 0) {
        if (!wanted(sev, code))
            continue;
        LibMsg m;
        m.rank = sevRank(sev);
        m.code = code;
        m.severity = QString::fromLatin1(sev);
        m.text = QString::fromLocal8Bit(text).trimmed();
        if (osErrno)
            m.text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(osErrno)));
        got.append(m);
    }
    int imgid = 0;
    while (iso_obtain_msgs(const_cast<char*>("ALL"), &code, &imgid, text, sev) > 0) {
        if (!wanted(sev, code))
            continue;
        LibMsg m;
        m.rank = sevRank(sev);
        m.code = code;
        m.severity = QString::fromLatin1(sev);
        m.text = QString::fromLocal8Bit(text).trimmed();
        got.append(m);
    }
    for (const LibMsg& m : got) {
        if (debugOn())
            qDebug("[burner] %s %x %s", qPrintable(m.severity), m.code, qPrintable(m.text));
        if (m.code == kWriteThreadEnded)
            writeThreadEnds++;
        if (m.rank < sorryRank) {
            if (checkingTree && collectSync && m.rank >= warningRank)
                syncMsgs.append(m);
            continue;
        }
        if (collectSync)
            syncMsgs.append(m);
        if (checkingTree && (isTreeDamage(m) || isWriteCancelled(m)))
            continue; // the check's own findings, no other operation's
        // Any message of severity SORRY or worse during an operation fails
        // it: the libraries go on after many of them (a file that cannot be
        // read is written as zeros), which would pass a damaged disc.
        for (Operation* op : running)
            op->noteFailure(Failure{m.text, m.code});
    }
}

Failure Engine::Impl::lastSyncFailure(const QString& fallback, int code) const
{
    if (!syncMsgs.isEmpty())
        return Failure{fallback + QStringLiteral(": ") + syncMsgs.last().text, syncMsgs.last().code};
    return Failure{fallback, code};
}

Drive* Engine::Impl::find(const QString& address)
{
    if (address.isEmpty())
        return nullptr;
    for (auto& dr : drives) {
        // Finding a drive touches nothing: a drive's folder and its first
        // blank are made only when the user makes the drive (makeDrive).
        if (dr->gone || dr->info.address != address)
            continue;
        return dr.get();
    }
    return nullptr;
}

void Engine::Impl::refreshVirtual(const QVector<VirtualDriveConfig>& list)
{
    // Keep a drive that is configured the same (name, folder and kind), so an
    // acquired medium and its generation survive.
    for (auto& dr : drives) {
        if (!dr->info.isVirtual)
            continue;
        bool keep = false;
        for (const VirtualDriveConfig& c : list) {
            if (c.name == dr->cfg.name && QDir::cleanPath(c.folder) == QDir::cleanPath(dr->cfg.folder)
                && c.kind == dr->cfg.kind)
                keep = true;
        }
        if (!keep)
            dr->gone = true;
    }
    std::vector<std::unique_ptr<Drive>> next;
    for (auto& dr : drives) {
        if (!dr->info.isVirtual)
            next.push_back(std::move(dr));
    }
    for (const VirtualDriveConfig& c : list) {
        std::unique_ptr<Drive> found;
        for (auto& dr : drives) {
            if (dr && dr->info.isVirtual && !dr->gone && dr->cfg.name == c.name)
                found = std::move(dr);
        }
        if (!found) {
            found = std::make_unique<Drive>();
            found->info.isVirtual = true;
            found->info.burner = true;
            found->info.address = VirtualDrives::address(c.name);
            found->info.name = c.name;
            found->cfg = c;
            found->cfg.folder = QDir::cleanPath(c.folder);
            found->maxSpeed = maxWriteSpeedOf(c.kind);
        }
        next.push_back(std::move(found));
    }
    // Drives that went away but are still held by an operation stay until it
    // ends (they can no longer be found by address).
    for (auto& dr : drives) {
        if (dr && dr->gone)
            next.push_back(std::move(dr));
    }
    drives = std::move(next);
    freeGoneDrives();
}

void Engine::Impl::freeGoneDrives()
{
    for (auto it = drives.begin(); it != drives.end();) {
        Drive* dr = it->get();
        if (dr->gone && !dr->op) {
            if (dr->d)
                release(*dr, false);
            it = drives.erase(it);
        } else {
            ++it;
        }
    }
}

// -------------------------------------------------------------- drives ----

bool Engine::Impl::acquire(Drive& dr, bool load, Failure* f)
{
    if (dr.d)
        return true;
    if (!libOk) {
        if (f)
            *f = Failure{libError, ErrLibrary};
        return false;
    }
    QString adr = dr.info.address;
    TrayInfo ti;
    if (dr.info.isVirtual) {
        ti = tray::read(dr.cfg.folder, dr.cfg.kind);
        if (!ti.present) {
            if (f)
                *f = Failure{QStringLiteral("No disc in the drive"), ErrNoMedium};
            return false;
        }
        adr = QStringLiteral("stdio:") + ti.image;
    }
    // bit5/bit6: ACLs and extended attributes of the sources are not wanted.
    int flag = 32 | 64;
    if (load)
        flag |= 1;
    beginSync();
    const QByteArray a = adr.toLocal8Bit();
    const int r = isoburn_drive_aquire(&dr.dinfo, const_cast<char*>(a.constData()), flag);
    endSync();
    if (r <= 0 || !dr.dinfo) {
        dr.dinfo = nullptr;
        if (f)
            *f = lastSyncFailure(QStringLiteral("The drive could not be opened"), ErrNoDevice);
        return false;
    }
    dr.d = dr.dinfo[0].drive;
    dr.acquiredAs = a;
    afterAcquire(dr);
    if (!dr.info.isVirtual) {
        const int ws = burn_drive_get_write_speed(dr.d);
        if (ws > 0)
            dr.maxSpeed = ws;
    }
    return true;
}

void Engine::Impl::release(Drive& dr, bool eject)
{
    if (!dr.d)
        return;
    beginSync();
    isoburn_drive_release(dr.d, eject ? 1 : 0);
    burn_drive_info_free(dr.dinfo);
    endSync();
    dr.d = nullptr;
    dr.dinfo = nullptr;
    dr.snapValid = false;
}

bool Engine::Impl::reassess(Drive& dr, Failure* f)
{
    if (!dr.d)
        return acquire(dr, false, f);
    beginSync();
    const int r = isoburn_drive_aquire(&dr.dinfo, const_cast<char*>(dr.acquiredAs.constData()), 256 | 32 | 64);
    endSync();
    if (r <= 0) {
        release(dr, false);
        return acquire(dr, false, f);
    }
    afterAcquire(dr);
    return true;
}

Medium Engine::Impl::assess(Drive& dr)
{
    Medium m;
    m.driveFound = true;
    m.maxWriteSpeed = dr.maxSpeed;
    bool rewritable = false;
    if (dr.info.isVirtual) {
        const TrayInfo ti = tray::read(dr.cfg.folder, dr.cfg.kind);
        dr.sig = tray::signature(dr.cfg.folder);
        if (!ti.present) {
            release(dr, false);
            m.reason = QStringLiteral("No disc in the drive");
            m.reasonCode = ErrNoMedium;
            return m;
        }
        rewritable = ti.rewritable;
        m.maxWriteSpeed = maxWriteSpeedOf(ti.kind);
    }
    Failure f;
    if (!reassess(dr, &f)) {
        m.reason = f.text;
        m.reasonCode = f.code ? f.code : ErrNoMedium;
        return m;
    }
    beginSync();
    const int st = isoburn_disc_get_status(dr.d);
    bool blank = st == BURN_DISC_BLANK;
    bool appendable = st == BURN_DISC_APPENDABLE;
    bool full = st == BURN_DISC_FULL;
    if (!blank && !appendable && !full) {
        endSync();
        // A disc the drive cannot use is there (and not writable); a drive
        // still spinning up is not ready yet.
        m.present = st == BURN_DISC_UNSUITABLE;
        m.reason = st == BURN_DISC_UNSUITABLE ? QStringLiteral("The disc in the drive cannot be used")
                   : st == BURN_DISC_UNREADY  ? QStringLiteral("The drive is not ready")
                                              : QStringLiteral("No disc in the drive");
        m.reasonCode = ErrNoMedium;
        return m;
    }
    m.present = true;
    // What every erase is allowed by: the dialogs ask for it, and the erase
    // itself is refused without it.
    m.erasable = dr.info.isVirtual ? rewritable : isoburn_disc_erasable(dr.d) != 0;

    if (!blank) {
        isoburn_toc_disc* toc = isoburn_toc_drive_get_disc(dr.d);
        if (toc) {
            int n = 0;
            isoburn_toc_session** sessions = isoburn_toc_disc_get_sessions(toc, &n);
            m.sessions = n;
            for (int i = 0; i < n; ++i) {
                int nt = 0;
                isoburn_toc_track** tracks = isoburn_toc_session_get_tracks(sessions[i], &nt);
                QString label;
                if (nt > 0) {
                    int start = 0;
                    int blocks = 0;
                    char volid[33] = {0};
                    if (isoburn_toc_track_get_emul(tracks[0], &start, &blocks, volid, 0) == 1) {
                        label = QString::fromUtf8(volid).trimmed();
                    } else {
                        burn_toc_entry e;
                        std::memset(&e, 0, sizeof e);
                        isoburn_toc_track_get_entry(tracks[0], &e);
                        char head[65536];
                        int ib = 0;
                        if ((e.extensions_valid & 1)
                            && isoburn_read_iso_head(dr.d, e.start_lba, &ib, head, 1) > 0)
                            label = QString::fromUtf8(head).trimmed();
                    }
                }
                m.labels.append(label);
            }
            isoburn_toc_disc_free(toc);
        }
    }

    if (dr.info.isVirtual) {
        // The disc's capacity, not the size of its image: a blank made
        // smaller than its kind holds what a disc of the kind holds.
        m.total = tray::read(dr.cfg.folder, dr.cfg.kind).capacity;
        int lba = 0;
        int nwa = 0;
        if ((blank || appendable) && isoburn_disc_track_lba_nwa(dr.d, nullptr, 0, &lba, &nwa) == 1)
            m.room = qMax<qint64>(0, m.total - nwa);
        // A blank reads as free over its whole capacity, as a blank disc
        // does; the first session starts a little in (room says how far).
        if (blank)
            m.free = m.total;
        else if (appendable)
            m.free = m.room;
    } else {
        const qint64 avail = isoburn_disc_available_space(dr.d, nullptr) / kBlockSize;
        m.room = blank || appendable ? avail : 0;
        if (blank) {
            m.total = avail;
            m.free = avail;
        } else if (appendable) {
            int lba = 0;
            int nwa = 0;
            if (isoburn_disc_track_lba_nwa(dr.d, nullptr, 0, &lba, &nwa) == 1)
                m.total = nwa + avail;
            else
                m.total = avail;
            m.free = avail;
        } else {
            int cap = 0;
            isoburn_toc_disc* toc = isoburn_toc_drive_get_disc(dr.d);
            if (toc) {
                m.total = isoburn_toc_disc_get_sectors(toc);
                isoburn_toc_disc_free(toc);
            }
            if (m.total <= 0 && burn_get_read_capacity(dr.d, &cap, 0) > 0)
                m.total = cap;
        }
    }
    endSync();
    m.writable = (blank || appendable) && m.free > 0;
    if (!m.writable) {
        m.reason = dr.info.isVirtual && dr.unfinished
            ? QStringLiteral("The disc holds a write that did not finish and takes no more data")
            : full ? QStringLiteral("The disc is closed or full")
                   : QStringLiteral("The disc has no free space");
        m.reasonCode = ErrNotWritable;
    }
    return m;
}

// A write-once disc remembers every block written to it. A write that began
// at the noted block and is not on the disc as a session (the program was
// killed, or the write failed) has left blocks that cannot be written again,
// unless it never wrote one.
bool Engine::Impl::unfinishedWrite(Drive& dr, const TrayInfo& ti)
{
    if (!ti.present || ti.openWrite < 0 || ti.rewritable || !dr.d)
        return false;
    // The session it wrote is there: the write ended, only its note did not
    // go (the program ended right after it).
    bool finished = false;
    if (isoburn_toc_disc* toc = isoburn_toc_drive_get_disc(dr.d)) {
        int n = 0;
        isoburn_toc_session** sessions = isoburn_toc_disc_get_sessions(toc, &n);
        for (int i = 0; i < n && !finished; ++i) {
            int nt = 0;
            isoburn_toc_track** tracks = isoburn_toc_session_get_tracks(sessions[i], &nt);
            if (nt <= 0)
                continue;
            burn_toc_entry e;
            std::memset(&e, 0, sizeof e);
            isoburn_toc_track_get_entry(tracks[0], &e);
            int start = (e.extensions_valid & 1) ? e.start_lba : -1;
            int blocks = 0;
            char volid[33] = {0};
            if (start < 0 && isoburn_toc_track_get_emul(tracks[0], &start, &blocks, volid, 0) != 1)
                start = -1;
            finished = start >= ti.openWrite;
        }
        isoburn_toc_disc_free(toc);
    }
    return !finished && tray::holdsDataFrom(ti.image, ti.openWrite);
}

Medium Engine::Impl::medium(Drive& dr, bool refresh)
{
    if (dr.op) {
        Medium m = dr.snap;
        m.busy = true;
        return m;
    }
    bool stale = !dr.snapValid || refresh;
    if (dr.info.isVirtual) {
        if (!(tray::signature(dr.cfg.folder) == dr.sig)) {
            // Another disc, or the same one changed behind our back.
            release(dr, false);
            invalidate(dr);
            stale = true;
        }
    } else if (monotonicMs() - dr.snapAt > 2000) {
        stale = true;
    }
    if (stale) {
        dr.snap = assess(dr);
        dr.snapValid = true;
        dr.snapAt = monotonicMs();
    }
    return dr.snap;
}

void Engine::Impl::opStarted(Operation* op, MCDBControl::StateValue phase)
{
    op->drive->op = op;
    op->slot->op = op;
    running.push_back(op);
    Progress& p = *op->slot->progress;
    p.cancel = false;
    p.phase = phase;
    p.heartbeat = monotonicMs();
}

void Engine::Impl::opEnded(Operation* op)
{
    running.erase(std::remove(running.begin(), running.end(), op), running.end());
    if (op->drive) {
        op->drive->op = nullptr;
        op->drive->snapValid = false;
    }
    if (op->slot) {
        op->slot->op = nullptr;
        if (op->slot->dropped) {
            slotList.erase(std::remove(slotList.begin(), slotList.end(), op->slot), slotList.end());
            delete op->slot;
        }
    }
    freeGoneDrives();
}

Medium Engine::Impl::mediumAfter(Operation* op)
{
    Drive& dr = *op->drive;
    dr.op = nullptr; // so the drive can be looked at again
    invalidate(dr);
    Failure rf;
    reassess(dr, &rf);
    const Medium m = medium(dr, true);
    dr.op = op;
    return m;
}

// -------------------------------------------------------------- engine ----

class EngineWorker : public QObject {
public:
    using QObject::QObject;
};

Engine::Engine()
{
    m_impl = new Impl;
    g_impl = m_impl;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("burner"));
    m_worker = new EngineWorker;
    m_worker->moveToThread(m_thread);
    m_impl->worker = m_worker;
    m_thread->start();
    run([this] {
        m_impl->init();
        m_impl->refreshVirtual(VirtualDrives::configured());
    });
}

Engine::~Engine() = default;

Engine& Engine::instance()
{
    QMutexLocker lock(&g_engineMutex);
    if (!g_engine) {
        g_engine = new Engine;
        if (QCoreApplication::instance())
            qAddPostRoutine(&Engine::shutdown);
    }
    return *g_engine;
}

bool Engine::exists()
{
    QMutexLocker lock(&g_engineMutex);
    return g_engine != nullptr;
}

void Engine::shutdown()
{
    QMutexLocker lock(&g_engineMutex);
    if (!g_engine)
        return;
    Engine* e = g_engine;
    // Give a running write a moment to stop after the cancel.
    e->run([e] {
        for (Operation* op : e->m_impl->running)
            op->slot->progress->cancel = true;
    });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        bool busy = false;
        e->run([&] { busy = !e->m_impl->running.empty(); });
        if (!busy)
            break;
        QThread::msleep(20);
    }
    bool idle = false;
    e->run([e, &idle] {
        e->m_impl->finish();
        idle = e->m_impl->running.empty();
    });
    e->m_thread->quit();
    const bool ended = endsWithin(e->m_thread, 5000);
    g_engine = nullptr;
    g_impl = nullptr;
    if (ended && idle) {
        delete e->m_worker;
        delete e->m_thread;
        delete e->m_impl;
        delete e;
    }
}

void Engine::run(const std::function<void()>& f)
{
    if (QThread::currentThread() == m_thread) {
        f();
        return;
    }
    QMetaObject::invokeMethod(m_worker, [&f] { f(); }, Qt::BlockingQueuedConnection);
}

void Engine::post(std::function<void()> f)
{
    QMetaObject::invokeMethod(m_worker, std::move(f), Qt::QueuedConnection);
}

Engine::Impl* I()
{
    return g_impl.load();
}

void Operation::startTicking(int ms, std::function<void()> step)
{
    timer = new QTimer(I()->worker);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, I()->worker, std::move(step));
    timer->start();
}

void Operation::stopTicking()
{
    timer->stop();
    timer->deleteLater();
}

void Operation::close(const std::function<void()>& report)
{
    const bool dropped = slot->dropped;
    I()->opEnded(this);
    if (!dropped)
        report();
    delete this;
}

// ------------------------------------------------------------- slot ops ----

namespace ops {

QVector<DeviceInfo> devices()
{
    QVector<DeviceInfo> out;
    for (auto& dr : I()->drives) {
        if (!dr->gone)
            out.append(dr->info);
    }
    return out;
}

Medium medium(const QString& address, bool refresh)
{
    Drive* dr = I()->find(address);
    if (!dr) {
        Medium m;
        m.reason = QStringLiteral("No drive selected");
        m.reasonCode = ErrNoDevice;
        return m;
    }
    return I()->medium(*dr, refresh);
}

// A tray step on a virtual drive (step gives its error text): the drive
// lets go of the disc before and looks at the tray afresh after.
static bool virtualTrayStep(Drive* dr, const std::function<bool(QString*)>& step, Failure* f)
{
    I()->release(*dr, false);
    QString err;
    const bool ok = step(&err);
    I()->invalidate(*dr);
    if (!ok)
        *f = Failure{err, ErrFile};
    return ok;
}

Drive* idleDrive(const QString& address, Failure* f)
{
    Drive* dr = I()->find(address);
    if (!dr) {
        *f = Failure{QStringLiteral("No drive selected"), ErrNoDevice};
        return nullptr;
    }
    if (dr->op) {
        *f = Failure{QStringLiteral("The drive is busy"), ErrBusy};
        return nullptr;
    }
    return dr;
}

bool slotIdle(ControlSlot* slot, Failure* f)
{
    if (!slot->op)
        return true;
    *f = Failure{QStringLiteral("An operation is running"), ErrBusy};
    return false;
}

bool loadMedium(const QString& address, Failure* f)
{
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    if (dr->info.isVirtual) {
        return virtualTrayStep(
            dr,
            [dr](QString* err) {
                return tray::read(dr->cfg.folder, dr->cfg.kind).present
                       || tray::putBlank(dr->cfg.folder, dr->cfg.kind, err);
            },
            f);
    }
    I()->release(*dr, false);
    I()->invalidate(*dr);
    Failure af;
    I()->acquire(*dr, true, &af);
    return true;
}

bool ejectMedium(const QString& address, Failure* f)
{
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    if (dr->info.isVirtual)
        return virtualTrayStep(dr, [dr](QString* err) { return tray::eject(dr->cfg.folder, err); }, f);
    Failure af;
    if (!dr->d && !I()->acquire(*dr, false, &af)) {
        *f = af;
        return false;
    }
    I()->release(*dr, true);
    I()->invalidate(*dr);
    return true;
}

bool unlockMedium(const QString& address, Failure* f)
{
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    // libburn keeps the tray locked while it holds the drive; letting go of
    // the drive unlocks it (it is taken again at the next question).
    if (!dr->info.isVirtual)
        I()->release(*dr, false);
    return true;
}

void abort(ControlSlot* slot)
{
    slot->progress->cancel = true;
}

// ------------------------------------------------------------- virtual ----

void setPollHook(std::function<void()> hook)
{
    pollHook() = std::move(hook);
}

void setPreparedHook(std::function<void()> hook)
{
    preparedHook() = std::move(hook);
}

void setVirtualDrives(const QVector<VirtualDriveConfig>& drives)
{
    I()->refreshVirtual(drives);
}

// The virtual drive of that name; null when there is none.
static Drive* virtualDrive(const QString& name)
{
    Drive* dr = I()->find(VirtualDrives::address(name));
    return dr && dr->info.isVirtual ? dr : nullptr;
}

QString virtualTrayImage(const QString& name)
{
    const Drive* dr = virtualDrive(name);
    if (!dr)
        return QString();
    const TrayInfo ti = tray::read(dr->cfg.folder, dr->cfg.kind);
    return ti.present ? ti.image : QString();
}

bool virtualTray(const QString& name, TrayAction action, std::optional<MediumKind> blankKind, QString* error,
                 qint64 blankBlocks)
{
    Engine::Impl* impl = I();
    Drive* dr = virtualDrive(name);
    QString ignored;
    QString* err = error ? error : &ignored;
    if (!dr) {
        *err = QStringLiteral("No virtual drive is named %1").arg(name);
        return false;
    }
    if (dr->op) {
        *err = QStringLiteral("The drive is busy");
        return false;
    }
    impl->release(*dr, false);
    impl->invalidate(*dr);
    const MediumKind kind = blankKind.value_or(dr->cfg.kind);
    switch (action) {
    case TrayAction::LoadBlankWhenEmpty:
        return tray::read(dr->cfg.folder, dr->cfg.kind).present || tray::putBlank(dr->cfg.folder, kind, err);
    case TrayAction::ReplaceWithBlank:
        return (tray::folderThere(dr->cfg.folder) || tray::makeFolder(dr->cfg.folder, err))
               && tray::eject(dr->cfg.folder, err) && tray::putBlank(dr->cfg.folder, kind, err, blankBlocks);
    case TrayAction::MakeDrive:
        // A folder that is there is the drive as the user has it: neither
        // it nor its tray changes.
        return tray::folderThere(dr->cfg.folder)
               || (tray::makeFolder(dr->cfg.folder, err) && tray::putBlank(dr->cfg.folder, kind, err));
    case TrayAction::Eject:
        return tray::eject(dr->cfg.folder, err);
    }
    return false;
}

} // namespace ops

} // namespace burner::engine
