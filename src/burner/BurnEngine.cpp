#include "burner/BurnEngine.h"

#include "burner/IsoLibs.h"
#include "burner/SourceStream.h"
#include "burner/TreeLayouts.h"
#include "burner/VirtualTray.h"

#include "platform/Drives.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Every session ends with zero padding (drives that read ahead past the last
// file must not fail); its length makes a session without files exactly this
// many blocks, which is how the windows recognise an empty image.
constexpr qint64 kEmptySessionBlocks = 160;
// Largest name Rock Ridge and the local file systems take, in bytes.
constexpr int kRockRidgeNameLimit = 255;
// Message code of libburn's "Write thread on drive ... ended".
constexpr int kWriteThreadEnded = 0x20178;

constexpr int kPollMs = 20;
// How far past the start of the file data a tree check reads, so the image
// writer has surely finished the trees when the check looks at what it
// reported, and how many blocks it takes at a time.
constexpr qint64 kTreeCheckMargin = 64;
constexpr qint64 kTreeCheckChunk = 32;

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
constexpr qint64 kVerifyChunk = 256 << 10;
constexpr qint64 kVerifyStepBytes = 32LL << 20;
constexpr qint64 kVerifyStepMs = 40;

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

bool debugOn()
{
    static const bool on = qEnvironmentVariableIsSet("CORVANE_BURN_DEBUG");
    return on;
}

int sevRank(const char* name)
{
    int n = 0;
    burn_text_to_sev(const_cast<char*>(name), &n, 0);
    return n;
}

// Splits an image path written with "\" or "/" into its names.
QStringList splitImagePath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The native path of a source as the windows may pass it: native, in the
// drive form ("C:\Docs\a.txt"), or a native folder joined with "\".
QString nativeSource(const QString& given)
{
    if (given.size() >= 3 && given.at(1) == QLatin1Char(':') && given.at(0).isLetter()
        && (given.at(2) == QLatin1Char('\\') || given.at(2) == QLatin1Char('/'))) {
        const QString n = platform::DriveMap::current().toNative(given);
        if (!n.isEmpty())
            return n;
    }
    if (!given.contains(QLatin1Char('\\')) || QFileInfo::exists(given))
        return given;
    QString alt = given;
    alt.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo::exists(alt) ? alt : given;
}

QString displaySource(const QString& native)
{
    const QString d = platform::DriveMap::current().toDriveForm(native, false);
    return d.isEmpty() ? native : d;
}

struct LibMsg {
    int rank = 0;
    int code = 0;
    QString severity;
    QString text;
};

// libisofs compares the end of the directory tree it writes with the end it
// calculated and warns when they differ ("Calculated and written ECMA-119
// tree end differ"); at the end of the image it says the image "is most
// likely damaged". Both mean that every block after the tree is written
// where the directories do not expect it.
bool isTreeDamage(const LibMsg& m)
{
    return m.text.contains(QLatin1String("tree end differ")) || m.text.contains(QLatin1String("most likely damaged"));
}

// libisofs's note that an image stream was cancelled before its end, which a
// tree check always does.
bool isWriteCancelled(const LibMsg& m)
{
    return (static_cast<quint32>(m.code) & 0xFFFFu) == (ISO_IMAGE_WRITE_CANCELED & 0xFFFFu);
}

} // namespace

class ControlSlot;
struct Drive;

// ----------------------------------------------------------- operations ----

class Operation {
public:
    virtual ~Operation() = default;
    virtual void noteFailure(const Failure& f)
    {
        if (!failed) {
            failed = true;
            failure = f;
        }
    }
    // Runs step on the worker every ms milliseconds until stopTicking().
    void startTicking(int ms, std::function<void()> step);
    void stopTicking();
    // The operation is over: the drive and the slot are free again, report
    // runs unless the control has gone, and the operation deletes itself.
    void close(const std::function<void()>& report);

    bool failed = false;
    Failure failure;
    Drive* drive = nullptr;
    ControlSlot* slot = nullptr;
    quint64 opId = 0;
    QTimer* timer = nullptr;
};

struct Drive {
    DeviceInfo info;
    VirtualDriveConfig cfg; // virtual drives only
    burn_drive_info* dinfo = nullptr;
    burn_drive* d = nullptr;
    QByteArray acquiredAs; // the address the drive was acquired with
    Operation* op = nullptr; // the operation that holds the drive
    quint64 generation = 1;
    Medium snap;
    bool snapValid = false;
    qint64 snapAt = 0;
    TraySignature sig;
    int maxSpeed = 0;
    bool gone = false; // no longer configured; freed when idle
    // A write-once virtual disc that a write began on and never finished:
    // it takes no more data, as such a disc in a real drive does.
    bool unfinished = false;
};

// The files a session took from the hard disc, for its verification: the
// path of each on the disc and its source. A file has the same name in both;
// the folders are kept once each.
class BurntFiles {
public:
    // A file named name in the image folder isoDir ("/a/b/") from the
    // hard-disc folder sourceDir ("/home/x/"); each folder is known by a key
    // (its object) and its path is needed only the first time.
    void add(const void* isoDirKey, const QByteArray& isoDir, const void* sourceDirKey, const QByteArray& sourceDir,
             const char* name, qint64 size)
    {
        File f;
        f.size = size;
        f.isoDir = intern(m_isoDirIndex, m_isoDirs, isoDirKey, isoDir);
        f.sourceDir = intern(m_sourceDirIndex, m_sourceDirs, sourceDirKey, sourceDir);
        f.nameAt = m_names.size();
        m_names.append(name);
        m_names.push_back('\0');
        m_files.push_back(f);
    }
    // The lookups are only needed while the list is made.
    void finish()
    {
        m_isoDirIndex.clear();
        m_sourceDirIndex.clear();
        m_names.shrink_to_fit();
        m_files.shrink_to_fit();
    }
    size_t size() const { return m_files.size(); }
    bool known(const void* isoDirKey) const { return m_isoDirIndex.contains(isoDirKey); }
    QByteArray isoPath(size_t i) const { return m_isoDirs[m_files[i].isoDir] + name(i); }
    QByteArray source(size_t i) const { return m_sourceDirs[m_files[i].sourceDir] + name(i); }
    qint64 fileSize(size_t i) const { return m_files[i].size; }

private:
    struct File {
        qint64 size;
        quint32 isoDir;
        quint32 sourceDir;
        size_t nameAt;
    };
    const char* name(size_t i) const { return m_names.data() + m_files[i].nameAt; }
    static quint32 intern(QHash<const void*, quint32>& index, std::vector<QByteArray>& dirs, const void* key,
                          const QByteArray& dir)
    {
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, static_cast<quint32>(dirs.size()));
            dirs.push_back(dir);
        }
        return it.value();
    }
    std::vector<QByteArray> m_isoDirs;
    std::vector<QByteArray> m_sourceDirs;
    QHash<const void*, quint32> m_isoDirIndex;
    QHash<const void*, quint32> m_sourceDirIndex;
    std::string m_names;
    std::vector<File> m_files;
};

class ControlSlot {
public:
    std::shared_ptr<Sink> sink;
    std::shared_ptr<Progress> progress;
    IsoImage* image = nullptr;
    bool hasImport = false;
    QString importAddress;
    quint64 importGeneration = 0;

    // The files added from the hard disc, each with our own reference, in
    // the order they were added.
    std::vector<IsoNode*> entries;
    // The hard-disc folders of those files, each shared by its files.
    QHash<QByteArray, SourceFolder*> folders;

    std::shared_ptr<const BurntFiles> burnt = std::make_shared<BurntFiles>();
    QString burntAddress;
    quint64 burntGeneration = 0;
    int burntLba = -1;

    bool sizeValid = false;
    qint64 cachedSize = 0;
    QString sizeKey;
    // The tree layout the image is sized and written with (an index into
    // kTreeLayouts), or -1 when the image library can lay it out in none;
    // why then says what it reported. Valid with the size.
    int layout = 0;
    Failure layoutFailure;
    // The layouts the image's folders of long names were last found sound
    // in (0: none known), tried first.
    quint32 layoutHint = 0;

    Operation* op = nullptr;
    bool dropped = false;

    ~ControlSlot()
    {
        clearEntries();
        if (image)
            iso_image_unref(image);
    }
    void clearEntries()
    {
        for (IsoNode* n : entries)
            iso_node_unref(n);
        entries.clear();
        entries.shrink_to_fit();
        for (SourceFolder* folder : std::as_const(folders))
            folder->unref();
        folders.clear();
    }
};

class Engine::Impl {
public:
    QObject* worker = nullptr;
    bool libOk = false;
    QString libError;
    int sorryRank = 0;
    int warningRank = 0;
    quint64 writeThreadEnds = 0;
    // A tree check is streaming an image head: its warnings are kept too,
    // and what the check itself causes fails no running operation.
    bool checkingTree = false;
    QVector<DeviceInfo> realDrives;
    std::vector<std::unique_ptr<Drive>> drives; // real first, then virtual
    std::vector<ControlSlot*> slotList;
    std::vector<Operation*> running;
    QVector<LibMsg> syncMsgs;
    bool collectSync = false;
    std::map<int, qint64> baseSize; // empty-session size by option key

    void init();
    void finish();
    void drain();
    Drive* find(const QString& address);
    void refreshVirtual(const QVector<VirtualDriveConfig>& list);
    bool acquire(Drive& dr, bool load, Failure* f);
    void release(Drive& dr, bool eject);
    bool reassess(Drive& dr, Failure* f);
    Medium assess(Drive& dr);
    Medium medium(Drive& dr, bool refresh);
    // A closed virtual disc takes no more sessions, whatever its file says;
    // nor does a write-once one that holds an unfinished write.
    void afterAcquire(Drive& dr)
    {
        if (!dr.info.isVirtual)
            return;
        const TrayInfo ti = tray::read(dr.cfg.folder, dr.cfg.kind);
        dr.unfinished = unfinishedWrite(dr, ti);
        if (ti.closed || dr.unfinished)
            isoburn_disc_pretend_full_uncond(dr.d);
    }
    bool unfinishedWrite(Drive& dr, const TrayInfo& ti);
    void invalidate(Drive& dr)
    {
        dr.snapValid = false;
        dr.generation++;
    }
    Failure lastSyncFailure(const QString& fallback, int code) const;
    void beginSync()
    {
        drain();
        syncMsgs.clear();
        collectSync = true;
    }
    void endSync()
    {
        drain();
        collectSync = false;
    }
    // An operation starts on its drive for its slot; progress starts afresh
    // in the phase given.
    void opStarted(Operation* op, int phase);
    void opEnded(Operation* op);
    // The disc as an operation has left it, looked at while the operation
    // still holds the drive.
    Medium mediumAfter(Operation* op);
    void freeGoneDrives();
};

namespace {
Engine* g_engine = nullptr;
QMutex g_engineMutex;
// The worker reaches its state through this, never through instance(),
// which may be waiting for the worker under its lock.
std::atomic<Engine::Impl*> g_impl{nullptr};
} // namespace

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
        if (!dr->gone && dr->info.address == address)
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
            // A drive used for the first time starts with a blank in its
            // tray, so a first run needs nothing but the defaults.
            if (!QFileInfo::exists(found->cfg.folder))
                tray::putBlank(found->cfg.folder, c.kind, nullptr);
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
    MediumKind kind = dr.cfg.kind;
    if (dr.info.isVirtual) {
        const TrayInfo ti = tray::read(dr.cfg.folder, dr.cfg.kind);
        dr.sig = tray::signature(dr.cfg.folder);
        if (!ti.present) {
            release(dr, false);
            m.reason = QStringLiteral("No disc in the drive");
            m.reasonCode = ErrNoMedium;
            return m;
        }
        kind = ti.kind;
        m.maxWriteSpeed = maxWriteSpeedOf(kind);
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
    m.erasable = dr.info.isVirtual ? isRewritable(kind) : isoburn_disc_erasable(dr.d) != 0;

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
        m.total = QFileInfo(tray::read(dr.cfg.folder, dr.cfg.kind).image).size() / kBlockSize;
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
    if (!ti.present || ti.openWrite < 0 || isRewritable(ti.kind) || !dr.d)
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

void Engine::Impl::opStarted(Operation* op, int phase)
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
    const bool ended = e->m_thread->wait(5000);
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

namespace {
Engine::Impl* I()
{
    return g_impl.load();
}
} // namespace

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

// ---------------------------------------------------------------- image ----

namespace {

int optionKey(const ImageOptions& o)
{
    return o.joliet ? 1 : 0;
}

// How a directory tree is laid out on the disc. The first is the format of
// every disc; the others only serve a tree that the image library (libisofs
// before 1.5.6) would damage in it: in a folder of many names long enough to
// need a Rock Ridge continuation area it reckons a name's part of that area
// twice where the part starts in a new block, and when the folder's area
// then ends a block further than written, every later block of the disc is
// off its address. How much of a name goes to the area depends on what else
// its directory record holds: the plain ISO 9660 name (8.3 characters at
// level 1, 31 at level 3, 37 at most, with or without ";1") and the Rock
// Ridge PX entry (shorter in Rock Ridge 1.10). Each other layout moves the
// parts, so a folder damaged in one is often sound in another. Rock Ridge and
// Joliet names and every byte of every file are the same in all; only a
// reader that knows plain ISO 9660 alone sees other names.
struct TreeLayout {
    int level;           // ISO 9660 level: 3, or 1 (8.3 names; no file of 4 GiB or more)
    bool rrip110;        // Rock Ridge 1.10 (PX without the inode number)
    bool omitIsoVersion; // plain ISO 9660 names without ";1"
    bool max37;          // plain ISO 9660 names of up to 37 characters (never with ";1")
};
constexpr TreeLayout kTreeLayouts[] = {
    {3, false, false, false}, {3, true, false, false}, {3, false, true, false}, {3, true, true, false},
    {3, false, true, true},   {3, true, true, true},   {1, false, false, false}, {1, true, false, false},
    {1, false, true, false},  {1, true, true, false},
};
constexpr int kTreeLayoutCount = int(sizeof kTreeLayouts / sizeof kTreeLayouts[0]);
constexpr quint32 kAllLayouts = (1u << kTreeLayoutCount) - 1;

// Benchmarks: the layouts the burning layer may use (all of them unless a
// benchmark times fewer).
quint32& layoutsInUse()
{
    static quint32 m = kAllLayouts;
    return m;
}
static_assert(kTreeLayoutCount == burner::kLayoutCount, "the layouts the burning layer offers");

// The layouts that can hold a file of that many bytes (level 1 keeps every
// file in one extent, below 4 GiB).
quint32 layoutsForFileSize(qint64 bytes)
{
    if (bytes < (qint64(1) << 32))
        return layoutsInUse();
    quint32 m = 0;
    for (int i = 0; i < kTreeLayoutCount; ++i) {
        if (kTreeLayouts[i].level == 3)
            m |= 1u << i;
    }
    return m & layoutsInUse();
}

// The generation options of an image in one place, for libisoburn's
// preparation of a write and for a tree check, which hands them to libisofs
// itself (libisoburn's getters do not give back every setting as set).
struct ImageFlags {
    int level = 3;
    int extensions = 0; // isoburn_igopt_rockridge, _joliet
    int relaxed = 0;    // isoburn_igopt_* relaxations
    qint64 tail = 0;
};

ImageFlags imageFlags(const ImageOptions& o, qint64 tail, int layout)
{
    const TreeLayout& l = kTreeLayouts[layout];
    ImageFlags f;
    // Level 3 (files of 4 GiB and more are stored in several extents)
    // unless the layout asks for 8.3 names (level 1).
    f.level = l.level;
    f.extensions = isoburn_igopt_rockridge;
    if (o.joliet)
        f.extensions |= isoburn_igopt_joliet;
    // Backup paths are deep and long: keep them as they are rather than
    // relocating folders, and keep Joliet names up to 103 characters.
    f.relaxed = isoburn_igopt_allow_deep_paths | isoburn_igopt_allow_longer_paths | isoburn_igopt_joliet_longer_paths
                | isoburn_igopt_joliet_long_names | isoburn_igopt_joliet_utf16 | isoburn_igopt_no_j_force_dots
                | isoburn_igopt_only_iso_versions;
    if (l.rrip110)
        f.relaxed |= isoburn_igopt_rrip_version_1_10;
    if (l.omitIsoVersion)
        f.relaxed |= isoburn_igopt_omit_version_numbers;
    if (l.max37)
        f.relaxed |= isoburn_igopt_max_37_char_filenames;
    f.tail = tail;
    return f;
}

const char kOutCharset[] = "UTF-8";

isoburn_imgen_opts* makeIgOpts(const ImageOptions& o, qint64 tail, bool willCancel, int layout = 0)
{
    const ImageFlags f = imageFlags(o, tail, layout);
    isoburn_imgen_opts* g = nullptr;
    if (isoburn_igopt_new(&g, 0) <= 0)
        return nullptr;
    isoburn_igopt_set_level(g, f.level);
    isoburn_igopt_set_extensions(g, f.extensions | (willCancel ? isoburn_igopt_will_cancel : 0));
    isoburn_igopt_set_relaxed(g, f.relaxed);
    isoburn_igopt_set_sort_files(g, 0);
    isoburn_igopt_set_out_charset(g, const_cast<char*>(kOutCharset));
    isoburn_igopt_set_tail_blocks(g, static_cast<uint32_t>(f.tail));
    return g;
}

// libisofs's own write options for the same image, set as libisoburn sets
// them from makeIgOpts's options when it prepares a write, for a session
// that starts at block msBlock.
IsoWriteOpts* writeOptsLike(const ImageFlags& f, uint32_t msBlock)
{
    IsoWriteOpts* w = nullptr;
    if (iso_write_opts_new(&w, 0) < 0)
        return nullptr;
    const int relax = f.relaxed;
    auto on = [relax](int bit) { return (relax & bit) ? 1 : 0; };
    iso_write_opts_set_iso_level(w, f.level);
    iso_write_opts_set_rockridge(w, (f.extensions & isoburn_igopt_rockridge) ? 1 : 0);
    iso_write_opts_set_joliet(w, (f.extensions & isoburn_igopt_joliet) ? 1 : 0);
    iso_write_opts_set_omit_version_numbers(w, on(isoburn_igopt_omit_version_numbers)
                                                   | 2 * on(isoburn_igopt_only_iso_versions));
    iso_write_opts_set_allow_deep_paths(w, on(isoburn_igopt_allow_deep_paths));
    iso_write_opts_set_allow_longer_paths(w, on(isoburn_igopt_allow_longer_paths));
    iso_write_opts_set_max_37_char_filenames(w, on(isoburn_igopt_max_37_char_filenames));
    iso_write_opts_set_no_force_dots(w, on(isoburn_igopt_no_force_dots) | 2 * on(isoburn_igopt_no_j_force_dots));
    iso_write_opts_set_allow_lowercase(w, on(isoburn_igopt_allow_lowercase));
    iso_write_opts_set_allow_full_ascii(w, on(isoburn_igopt_allow_full_ascii));
    iso_write_opts_set_allow_7bit_ascii(w, on(isoburn_igopt_allow_7bit_ascii));
    iso_write_opts_set_relaxed_vol_atts(w, 1);
    iso_write_opts_set_joliet_longer_paths(w, on(isoburn_igopt_joliet_longer_paths));
    iso_write_opts_set_joliet_long_names(w, on(isoburn_igopt_joliet_long_names));
    iso_write_opts_set_joliet_utf16(w, on(isoburn_igopt_joliet_utf16));
    iso_write_opts_set_always_gmt(w, on(isoburn_igopt_always_gmt));
    iso_write_opts_set_rrip_version_1_10(w, on(isoburn_igopt_rrip_version_1_10));
    iso_write_opts_set_aaip_susp_1_10(w, on(isoburn_igopt_aaip_susp_1_10));
    iso_write_opts_set_allow_dir_id_ext(w, on(isoburn_igopt_allow_dir_id_ext));
    iso_write_opts_set_dir_rec_mtime(w, on(isoburn_igopt_dir_rec_mtime) ? 1 : (1 << 14));
    iso_write_opts_set_sort_files(w, 0);
    iso_write_opts_set_output_charset(w, kOutCharset);
    iso_write_opts_set_tail_blocks(w, static_cast<uint32_t>(f.tail));
    iso_write_opts_set_ms_block(w, msBlock);
    iso_write_opts_set_appendable(w, 1);
    return w;
}

// How files are added to an image, a new one or one read from a disc.
void configureImage(IsoImage* img)
{
    iso_tree_set_follow_symlinks(img, 1);
    iso_image_set_ignore_aclea(img, 1 | 2);
    // A name too long for Rock Ridge is refused rather than cut.
    iso_image_set_truncate_mode(img, 0, kRockRidgeNameLimit);
}

IsoImage* newImage()
{
    IsoImage* img = nullptr;
    if (iso_image_new("", &img) < 0)
        return nullptr;
    configureImage(img);
    return img;
}

// The tree of a session on the disc in the drive: msc1Mode and where say
// which session, as isoburn_set_msc1 takes them. The result of
// isoburn_read_image; *img holds the tree when it is positive.
int readSessionTree(Drive& dr, int msc1Mode, const QByteArray& where, int extensions, bool cached, IsoImage** img)
{
    Engine::Impl* impl = I();
    impl->beginSync();
    isoburn_set_msc1(dr.d, msc1Mode, const_cast<char*>(where.constData()), 0);
    isoburn_read_opts* ro = nullptr;
    isoburn_ropt_new(&ro, 0);
    isoburn_ropt_set_extensions(ro, extensions);
    isoburn_ropt_set_input_charset(ro, const_cast<char*>("UTF-8"));
    if (cached)
        isoburn_ropt_set_data_cache(ro, 32, 32, 0);
    const int r = isoburn_read_image(dr.d, ro, img);
    isoburn_ropt_destroy(&ro, 0);
    impl->endSync();
    return r;
}

// The blocks of the first track of a prepared disc, or -1.
qint64 firstTrackBlocks(burn_disc* disc)
{
    int ns = 0;
    burn_session** ss = burn_disc_get_sessions(disc, &ns);
    int nt = 0;
    burn_track** tt = ns > 0 ? burn_session_get_tracks(ss[0], &nt) : nullptr;
    return nt > 0 ? burn_track_get_sectors(tt[0]) : -1;
}

std::vector<IsoNode*> childrenOf(IsoDir* dir)
{
    std::vector<IsoNode*> children;
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(dir, &it) == 1) {
        IsoNode* n = nullptr;
        while (iso_dir_iter_next(it, &n) == 1)
            children.push_back(n);
        iso_dir_iter_free(it);
    }
    return children;
}

IsoDir* findDir(IsoImage* img, const QStringList& names)
{
    IsoDir* dir = iso_image_get_root(img);
    for (const QString& n : names) {
        IsoNode* node = nullptr;
        if (iso_dir_get_node(dir, utf8(n).constData(), &node) != 1 || !node || !ISO_NODE_IS_DIR(node))
            return nullptr;
        dir = reinterpret_cast<IsoDir*>(node);
    }
    return dir;
}

bool nameFits(const QString& name, const ImageOptions&, Failure* f)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        *f = Failure{QStringLiteral("Not a valid name: \"%1\"").arg(name), ErrImage};
        return false;
    }
    if (utf8(name).size() > kRockRidgeNameLimit) {
        *f = Failure{QStringLiteral("Name too long for the disc: \"%1\"").arg(name), ErrImage};
        return false;
    }
    // A name too long for Joliet (103 characters) goes on the disc all the
    // same: Rock Ridge, which every Linux reader and the disc tools read,
    // holds it whole, and the library shortens the Joliet name (unique
    // within its folder).
    return true;
}

// Creates every missing level; null with f set when a level cannot be made.
IsoDir* makeDirs(IsoImage* img, const QStringList& names, const ImageOptions& o, Failure* f)
{
    IsoDir* dir = iso_image_get_root(img);
    for (const QString& n : names) {
        IsoNode* node = nullptr;
        const QByteArray nb = utf8(n);
        const int r = iso_dir_get_node(dir, nb.constData(), &node);
        if (r == 1 && node) {
            if (!ISO_NODE_IS_DIR(node)) {
                *f = Failure{QStringLiteral("A file of that name is in the way: \"%1\"").arg(n), ErrImage};
                return nullptr;
            }
            dir = reinterpret_cast<IsoDir*>(node);
            continue;
        }
        if (!nameFits(n, o, f))
            return nullptr;
        IsoDir* made = nullptr;
        if (iso_tree_add_new_dir(dir, nb.constData(), &made) < 0 || !made) {
            *f = Failure{QStringLiteral("The folder \"%1\" could not be created").arg(n), ErrImage};
            return nullptr;
        }
        dir = made;
    }
    return dir;
}

// Moves every child of from into to; folders of the same name are merged,
// other clashes follow replace.
void mergeInto(IsoDir* from, IsoDir* to, bool replace)
{
    for (IsoNode* c : childrenOf(from)) {
        iso_node_ref(c);
        iso_node_take(c);
        IsoNode* existing = nullptr;
        if (iso_dir_get_node(to, iso_node_get_name(c), &existing) == 1 && existing) {
            // Dropping c: both our reference and the one iso_node_take left.
            if (ISO_NODE_IS_DIR(c) && ISO_NODE_IS_DIR(existing)) {
                mergeInto(reinterpret_cast<IsoDir*>(c), reinterpret_cast<IsoDir*>(existing), replace);
                iso_node_unref(c);
                iso_node_unref(c);
                continue;
            }
            if (!replace) {
                iso_node_unref(c);
                iso_node_unref(c);
                continue;
            }
            iso_node_remove(existing);
        }
        iso_dir_add_node(to, c, ISO_REPLACE_NEVER);
        // iso_node_take left us its reference, which the folder now owns;
        // drop the extra one taken above.
        iso_node_unref(c);
    }
}

} // namespace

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

static Drive* idleDrive(const QString& address, Failure* f)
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

static bool slotIdle(ControlSlot* slot, Failure* f)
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

ControlSlot* newSlot(std::shared_ptr<Sink> sink, std::shared_ptr<Progress> progress)
{
    auto* s = new ControlSlot;
    s->sink = std::move(sink);
    s->progress = std::move(progress);
    s->image = newImage();
    I()->slotList.push_back(s);
    return s;
}

void dropSlot(ControlSlot* slot)
{
    slot->dropped = true;
    if (slot->op) {
        slot->progress->cancel = true;
        return; // freed when the operation ends
    }
    auto& v = I()->slotList;
    v.erase(std::remove(v.begin(), v.end(), slot), v.end());
    delete slot;
}

void clearAll(ControlSlot* slot)
{
    slot->clearEntries();
    if (slot->image)
        iso_image_unref(slot->image);
    slot->image = newImage();
    slot->hasImport = false;
    slot->sizeValid = false;
    slot->layoutHint = 0;
}

bool importSession(ControlSlot* slot, const QString& address, int sessionNo, const QString& destination,
                   const ImageOptions& o, Failure* f)
{
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    Engine::Impl* impl = I();
    const Medium m = impl->medium(*dr, true);
    if (!m.present) {
        *f = Failure{m.reason, ErrNoMedium};
        return false;
    }
    if (m.sessions <= 0) {
        *f = Failure{QStringLiteral("The disc holds no session to import"), ErrImage};
        return false;
    }
    if (sessionNo < 0 || sessionNo > m.sessions) {
        *f = Failure{QStringLiteral("The disc has no session %1").arg(sessionNo), ErrImage};
        return false;
    }
    // The session to read must be named right after acquiring the drive.
    Failure af;
    if (!impl->reassess(*dr, &af)) {
        *f = af;
        return false;
    }
    IsoImage* old = nullptr;
    const int r = readSessionTree(*dr, sessionNo == 0 ? 0 : 1, QByteArray::number(sessionNo),
                                  isoburn_ropt_noacl | isoburn_ropt_noea | isoburn_ropt_noaaip, false, &old);
    if (r <= 0 || !old) {
        *f = impl->lastSyncFailure(QStringLiteral("The previous session could not be read"), ErrImage);
        return false;
    }
    configureImage(old);

    // The old tree goes below the destination folder; what the image held
    // already is merged over it.
    IsoDir* oldRoot = iso_image_get_root(old);
    const std::vector<IsoNode*> children = childrenOf(oldRoot);
    const QStringList dest = splitImagePath(destination);
    if (!dest.isEmpty()) {
        for (IsoNode* c : children)
            iso_node_take(c); // we now own these references
        Failure df;
        IsoDir* target = makeDirs(old, dest, o, &df);
        if (!target) {
            for (IsoNode* c : children)
                iso_dir_add_node(oldRoot, c, ISO_REPLACE_NEVER);
            iso_image_unref(old);
            *f = df;
            return false;
        }
        for (IsoNode* c : children) {
            if (iso_dir_add_node(target, c, ISO_REPLACE_NEVER) < 0)
                iso_node_unref(c);
        }
    }
    mergeInto(iso_image_get_root(slot->image), iso_image_get_root(old), o.replaceFile);
    iso_image_unref(slot->image);
    slot->image = old; // the reference isoburn_read_image gave us
    slot->hasImport = true;
    slot->importAddress = address;
    slot->importGeneration = dr->generation;
    slot->sizeValid = false;
    return true;
}

bool createDir(ControlSlot* slot, const QString& path, const QString& name, const ImageOptions& o, Failure* f,
               int permissions)
{
    QStringList names = splitImagePath(path);
    names += splitImagePath(name);
    if (names.isEmpty())
        return true; // the root is always there
    IsoDir* dir = makeDirs(slot->image, names, o, f);
    if (!dir)
        return false;
    if (permissions >= 0)
        iso_node_set_permissions(reinterpret_cast<IsoNode*>(dir), mode_t(permissions) & 07777);
    slot->sizeValid = false;
    return true;
}

// The image folder the last file of a batch went to: the next one most
// likely goes there too. No step of a batch removes a folder.
struct StepMemo {
    QString path;
    IsoDir* dir = nullptr;
};

static bool addFile(ControlSlot* slot, StepMemo& memo, const QString& path, const QString& given,
                    const ImageOptions& o, Failure* f, int permissions)
{
    const QString native = nativeSource(given);
    const QByteArray src = native.toLocal8Bit();
    // One look at the source; the stream keeps what it saw.
    struct stat st;
    if (::stat(src.constData(), &st) != 0) {
        *f = Failure{QStringLiteral("File not found: %1").arg(given), ErrFile};
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *f = Failure{QStringLiteral("Not a file: %1").arg(given), ErrFile};
        return false;
    }
    if (!memo.dir || memo.path != path) {
        IsoDir* dir = findDir(slot->image, splitImagePath(path));
        if (!dir) {
            *f = Failure{QStringLiteral("No such folder on the disc: %1").arg(path), ErrImage};
            return false;
        }
        memo.path = path;
        memo.dir = dir;
    }
    IsoDir* dir = memo.dir;
    const QString name = native.mid(native.lastIndexOf(QLatin1Char('/')) + 1);
    if (!nameFits(name, o, f))
        return false;
    const qsizetype slash = src.lastIndexOf('/');
    const QByteArray nb = src.mid(slash + 1);
    const QByteArray folderPath = src.left(slash + 1);
    SourceFolder*& folder = slot->folders[folderPath];
    if (!folder)
        folder = SourceFolder::create(folderPath);
    IsoStream* stream = newSourceStream(folder, nb, st);
    if (!stream) {
        *f = Failure{QStringLiteral("Out of memory"), ErrLibrary};
        return false;
    }
    // A folder's entries are a list libisofs searches from the start: look
    // for a node of the same name only when adding finds one.
    IsoFile* file = nullptr;
    int r = iso_image_add_new_file(slot->image, dir, nb.constData(), stream, &file);
    if (r == static_cast<int>(ISO_NODE_NAME_NOT_UNIQUE)) {
        IsoNode* existing = nullptr;
        iso_dir_get_node(dir, nb.constData(), &existing);
        if (!existing || !o.replaceFile || ISO_NODE_IS_DIR(existing)) {
            iso_stream_unref(stream);
            *f = Failure{QStringLiteral("The disc already holds \"%1\" there").arg(name), ErrImage};
            return false;
        }
        iso_node_remove(existing);
        file = nullptr;
        r = iso_image_add_new_file(slot->image, dir, nb.constData(), stream, &file);
    }
    if (r < 0 || !file) {
        // The node, if it was made, owns the stream; else it is ours.
        if (file)
            iso_node_unref(reinterpret_cast<IsoNode*>(file));
        else
            iso_stream_unref(stream);
        Engine::Impl* impl = I();
        impl->drain();
        *f = impl->lastSyncFailure(QStringLiteral("The file could not be added: %1").arg(given), r);
        return false;
    }
    // What the file is on the hard disc: its permissions (the executable
    // bit) unless the caller gives them, owner and times.
    IsoNode* node = reinterpret_cast<IsoNode*>(file);
    iso_node_set_permissions(node, permissions >= 0 ? mode_t(permissions) & 07777 : st.st_mode);
    iso_node_set_uid(node, st.st_uid);
    iso_node_set_gid(node, st.st_gid);
    iso_node_set_atime(node, st.st_atime);
    iso_node_set_mtime(node, st.st_mtime);
    iso_node_set_ctime(node, st.st_ctime);
    iso_node_ref(node);
    slot->entries.push_back(node);
    slot->sizeValid = false;
    return true;
}

int insertEntries(ControlSlot* slot, const QVector<MCDBControl::ImageEntry>& steps, const ImageOptions& o,
                  Failure* f)
{
    Engine::Impl* impl = I();
    // What the libraries say is collected once for the whole batch.
    impl->beginSync();
    StepMemo memo;
    int done = 0;
    for (const MCDBControl::ImageEntry& e : steps) {
        const bool ok = e.folder ? createDir(slot, e.path, e.name, o, f, e.permissions)
                                 : addFile(slot, memo, e.path, e.name, o, f, e.permissions);
        if (!ok)
            break;
        ++done;
    }
    impl->endSync();
    return done;
}

// Size of the session the image would write, with the padding given.
static qint64 sessionSize(Drive& dr, IsoImage* image, const ImageOptions& o, qint64 tail, Failure* f,
                          int layout = 0)
{
    Engine::Impl* impl = I();
    isoburn_imgen_opts* g = makeIgOpts(o, tail, true, layout);
    if (!g) {
        *f = Failure{QStringLiteral("Out of memory"), ErrLibrary};
        return -1;
    }
    impl->beginSync();
    iso_image_ref(image);
    isoburn_attach_image(dr.d, image);
    burn_disc* disc = nullptr;
    const int r = isoburn_prepare_disc(dr.d, &disc, g);
    qint64 size = -1;
    if (r > 0 && disc) {
        size = firstTrackBlocks(disc);
        isoburn_cancel_prepared_write(dr.d, nullptr, 0);
        burn_disc_free(disc);
    }
    impl->endSync();
    isoburn_igopt_destroy(&g, 0);
    if (size < 0)
        *f = impl->lastSyncFailure(QStringLiteral("The image could not be prepared"), ErrImage);
    return size;
}

static bool& treeCheckOn()
{
    static bool on = true;
    return on;
}

// What streaming an image showed.
struct HeadCheck {
    bool ok = false;      // the tree is laid out soundly
    bool damaged = false; // the tree itself was at fault (another layout may do)
    qint64 blocks = -1;   // the size of the session, as a write of it has it
    Failure failure;
};

// Streams an image written with the given options for a session that
// starts at block nwa, up to a little past the start of the file data (the
// volume descriptors, path tables and directory trees: small next to the
// files) or, with whole, to its end, and looks at what the libraries
// reported meanwhile; then cancels the stream. Nothing reaches a disc.
static HeadCheck streamImage(IsoImage* image, const ImageFlags& flags, qint64 nwa, bool whole)
{
    Engine::Impl* impl = I();
    HeadCheck out;
    IsoWriteOpts* w = writeOptsLike(flags, static_cast<uint32_t>(nwa));
    if (!w) {
        out.failure = Failure{QStringLiteral("Out of memory"), ErrLibrary};
        return out;
    }
    impl->beginSync();
    impl->checkingTree = true;
    ::burn_source* raw = nullptr;
    const int r = iso_image_create_burn_source(image, w, &raw);
    qint64 head = 0;
    qint64 got = 0;
    if (r >= 0 && raw) {
        // libisofs hands out libburn's kind of source (declared apart in
        // each header).
        auto* bs = reinterpret_cast<burn::burn_source*>(raw);
        uint32_t dataStart = 0;
        if (iso_write_opts_get_data_start(w, &dataStart, 0) >= 0)
            head = qMax<qint64>(0, static_cast<qint64>(dataStart) - nwa);
        const qint64 bytes = bs->get_size(bs);
        if (bytes > 0 && bytes % kBlockSize == 0)
            out.blocks = bytes / kBlockSize;
        // Never past the end the stream should have: a stream that ends
        // sooner is short.
        qint64 target = head + kTreeCheckMargin;
        if (out.blocks > 0)
            target = whole ? out.blocks : qMin(target, out.blocks);
        std::vector<unsigned char> chunk(static_cast<size_t>(kTreeCheckChunk * kBlockSize));
        while (got < target) {
            const qint64 want = qMin(kTreeCheckChunk, target - got);
            if (bs->read_xt(bs, chunk.data(), static_cast<int>(want * kBlockSize)) <= 0)
                break;
            got += want;
        }
        // Ends the image writer and waits for it, so all it reported is in
        // the queues.
        bs->cancel(bs);
        burn_source_free(bs);
    }
    if (debugOn())
        qDebug("[burner] tree check: %lld of %lld blocks read, nwa %lld", got, head, nwa);
    impl->endSync();
    impl->checkingTree = false;
    iso_write_opts_free(w);

    const LibMsg* fault = nullptr;
    const LibMsg* other = nullptr;
    for (const LibMsg& m : std::as_const(impl->syncMsgs)) {
        if (isWriteCancelled(m))
            continue;
        if (isTreeDamage(m)) {
            if (!fault)
                fault = &m;
        } else if (m.rank >= impl->sorryRank && !other) {
            other = &m;
        }
    }
    if (r < 0 || !raw) {
        out.failure = impl->lastSyncFailure(QStringLiteral("The image could not be prepared"), ErrImage);
        return out;
    }
    if (other) {
        out.failure = Failure{other->text, other->code};
        return out;
    }
    if (fault || got < head) {
        out.damaged = true;
        out.failure = Failure{fault ? fault->text : QStringLiteral("The image ended before its files"), ErrImage};
        return out;
    }
    out.ok = true;
    return out;
}

// Whether the image library lays out the tree of image soundly in the given
// layout, for the session the drive would write next (see streamImage).
// When it does, *blocks is the size of the session. False with f set when
// not; *damaged then says whether the tree was at fault (another layout may
// do) or something else was (a file that cannot be read: no layout helps).
static bool treeLaysOut(Drive& dr, IsoImage* image, const ImageOptions& o, qint64 tail, int layout, bool* damaged,
                        qint64* blocks, Failure* f)
{
    *damaged = false;
    *blocks = -1;
    if (!treeCheckOn())
        return true;
    int lba = 0;
    int nwa = 0;
    if (isoburn_disc_track_lba_nwa(dr.d, nullptr, 0, &lba, &nwa) != 1 || nwa < 0)
        nwa = 0;
    const HeadCheck c = streamImage(image, imageFlags(o, tail, layout), nwa, false);
    if (debugOn())
        qDebug("[burner] tree check, layout %d: %s", layout, c.ok ? "sound" : qPrintable(c.failure.text));
    *damaged = c.damaged;
    *blocks = c.blocks;
    if (!c.ok)
        *f = c.failure;
    return c.ok;
}

// ------------------------------------------------------ folders of long names

// The UTF-8 bytes of a name as the image holds it.
static qint64 nameBytes(IsoNode* n)
{
    const char* name = iso_node_get_name(n);
    return name ? qint64(std::strlen(name)) : 0;
}

// The layouts of `candidates` in which the library lays out a folder that
// holds f's fixed entries and the first `count` of its other entries
// soundly (bit i for layout i). With anyOne it stops at the first it finds.
// The folder is laid out on its own: what the library counts for a folder
// depends on its own entries alone.
static quint32 folderLayouts(const burner::FolderNames& f, int count, quint32 candidates, bool anyOne)
{
    IsoImage* img = newImage();
    if (!img)
        return 0;
    IsoDir* dir = nullptr;
    quint32 sound = 0;
    // The files are empty: a record is the same whatever its file holds.
    IsoStream* empty = nullptr;
    auto* byte = static_cast<unsigned char*>(std::malloc(1));
    if (byte && iso_memory_stream_new(byte, 0, &empty) < 0) {
        std::free(byte);
        empty = nullptr;
    }
    if (empty && iso_tree_add_new_dir(iso_image_get_root(img), "d", &dir) >= 0 && dir) {
        auto add = [&](const burner::FolderNames::Entry& e) {
            if (e.name.isEmpty() || e.name.size() > kRockRidgeNameLimit)
                return;
            if (e.folder) {
                IsoDir* sub = nullptr;
                iso_tree_add_new_dir(dir, e.name.constData(), &sub);
                return;
            }
            iso_stream_ref(empty);
            IsoFile* file = nullptr;
            if (iso_tree_add_new_file(dir, e.name.constData(), empty, &file) < 0)
                iso_stream_unref(empty);
        };
        for (const auto& e : f.fixed)
            add(e);
        for (int i = 0; i < count && i < f.entries.size(); ++i)
            add(f.entries.at(i));
        ImageOptions o;
        for (int i = 0; i < kTreeLayoutCount; ++i) {
            if (!(candidates & (1u << i)))
                continue;
            if (streamImage(img, imageFlags(o, 0, i), 0, true).ok) {
                sound |= 1u << i;
                if (anyOne)
                    break;
            }
        }
    }
    if (empty)
        iso_stream_unref(empty);
    iso_image_unref(img);
    return sound;
}

burner::FolderFit fitFolders(const QVector<burner::FolderNames>& folders, quint32 allowed)
{
    burner::FolderFit fit;
    fit.kept.resize(folders.size());
    quint32 accepted = allowed;
    bool possible = true;
    // Folders that cannot do without an entry narrow the layouts first.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (!folders.at(i).entries.isEmpty())
            continue;
        const quint32 m = folderLayouts(folders.at(i), 0, accepted, false);
        if (m)
            accepted = m;
        else
            possible = false;
    }
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const burner::FolderNames& f = folders.at(i);
        const int n = int(f.entries.size());
        if (n == 0)
            continue;
        quint32 m = folderLayouts(f, n, accepted, false);
        if (m) {
            accepted = m;
            fit.kept[i] = n;
            continue;
        }
        // The most entries, by halving, that some layout still left holds
        // (a folder of one long name always fits).
        int good = 0;
        int bad = n;
        while (bad - good > 1) {
            const int mid = good + (bad - good) / 2;
            if (folderLayouts(f, mid, accepted, true))
                good = mid;
            else
                bad = mid;
        }
        m = folderLayouts(f, good, accepted, false);
        if (m)
            accepted = m;
        else
            possible = false;
        fit.kept[i] = good;
    }
    fit.layouts = possible ? accepted : 0;
    return fit;
}

QVector<MCDBControl::LeftOutFile> leaveOutUnwritable(ControlSlot* slot)
{
    // The folders whose names could put more than a block into their
    // continuation area (the root holds the disc's own short names), and
    // the largest file of the image.
    std::vector<IsoDir*> crowded;
    qint64 largest = 0;
    IsoDir* root = iso_image_get_root(slot->image);
    std::vector<IsoDir*> todo{root};
    while (!todo.empty()) {
        IsoDir* dir = todo.back();
        todo.pop_back();
        qint64 bound = 0;
        for (IsoNode* c : childrenOf(dir)) {
            bound += burner::continuationBound(nameBytes(c));
            if (ISO_NODE_IS_DIR(c))
                todo.push_back(reinterpret_cast<IsoDir*>(c));
            else if (ISO_NODE_IS_FILE(c))
                largest = qMax<qint64>(largest, qint64(iso_file_get_size(reinterpret_cast<IsoFile*>(c))));
        }
        if (dir != root && bound > burner::kSoundContinuation)
            crowded.push_back(dir);
    }
    QVector<MCDBControl::LeftOutFile> out;
    if (crowded.empty())
        return out;

    // The files this image took from the hard disc, in the order they came:
    // those the disc can do without, the last ones first.
    QHash<IsoNode*, qsizetype> added;
    added.reserve(qsizetype(slot->entries.size()));
    for (size_t i = 0; i < slot->entries.size(); ++i)
        added.insert(slot->entries[i], qsizetype(i));
    struct Candidate {
        std::vector<IsoNode*> files; // removable, in the order they were added
    };
    QVector<burner::FolderNames> names;
    std::vector<Candidate> candidates;
    for (IsoDir* dir : crowded) {
        burner::FolderNames f;
        Candidate cand;
        std::vector<std::pair<qsizetype, IsoNode*>> removable;
        for (IsoNode* c : childrenOf(dir)) {
            const auto at = added.constFind(c);
            if (at != added.cend() && ISO_NODE_IS_FILE(c))
                removable.emplace_back(at.value(), c);
            else
                f.fixed << burner::FolderNames::Entry{QByteArray(iso_node_get_name(c)), ISO_NODE_IS_DIR(c)};
        }
        std::sort(removable.begin(), removable.end());
        for (const auto& [order, node] : removable) {
            f.entries << burner::FolderNames::Entry{QByteArray(iso_node_get_name(node)), false};
            cand.files.push_back(node);
        }
        names << f;
        candidates.push_back(std::move(cand));
    }
    const burner::FolderFit fit = fitFolders(names, layoutsForFileSize(largest));
    slot->layoutHint = fit.layouts;
    if (!fit.layouts)
        return out; // no file of this session makes the tree sound
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::vector<IsoNode*>& files = candidates[i].files;
        for (size_t k = size_t(fit.kept.at(qsizetype(i))); k < files.size(); ++k) {
            IsoNode* node = files[k];
            MCDBControl::LeftOutFile lo;
            const SourceFolder* folder = nullptr;
            const char* name = nullptr;
            qint64 bytes = 0;
            if (sourceOfStream(iso_file_get_stream(reinterpret_cast<IsoFile*>(node)), &folder, &name, &bytes))
                lo.source = QString::fromLocal8Bit(folder->path() + QByteArray(name));
            char* p = iso_tree_get_node_path(reinterpret_cast<IsoNode*>(iso_node_get_parent(node)));
            lo.discFolder = QString::fromUtf8(p ? p : "/");
            std::free(p);
            // The image lets go of it; our own reference keeps it until the
            // image is cleared.
            iso_node_remove(node);
            out << lo;
        }
    }
    if (!out.isEmpty())
        slot->sizeValid = false;
    return out;
}

static qint64 padding(Drive& dr, const ImageOptions& o, Failure* f)
{
    Engine::Impl* impl = I();
    const int key = optionKey(o);
    auto it = impl->baseSize.find(key);
    if (it == impl->baseSize.end()) {
        IsoImage* empty = newImage();
        const qint64 base = sessionSize(dr, empty, o, 0, f);
        iso_image_unref(empty);
        if (base < 0)
            return -1;
        it = impl->baseSize.emplace(key, base).first;
    }
    return qMax<qint64>(0, kEmptySessionBlocks - it->second);
}

// Checks that the drive can take this slot's image now.
static Drive* writableDrive(ControlSlot* slot, const QString& address, Failure* f)
{
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return nullptr;
    const Medium m = I()->medium(*dr, false);
    if (!m.present) {
        *f = Failure{m.reason, m.reasonCode ? m.reasonCode : ErrNoMedium};
        return nullptr;
    }
    if (!m.writable) {
        *f = Failure{m.reason, ErrNotWritable};
        return nullptr;
    }
    if (slot->hasImport && (slot->importAddress != address || slot->importGeneration != dr->generation)) {
        *f = Failure{QStringLiteral("The disc has changed since its last session was imported; build the image again"),
                     ErrStaleImport};
        return nullptr;
    }
    Failure af;
    if (!dr->d && !I()->acquire(*dr, false, &af)) {
        *f = af;
        return nullptr;
    }
    return dr;
}

static QString sizeKeyOf(const QString& address, quint64 generation, const ImageOptions& o)
{
    return address + QLatin1Char('|') + QString::number(generation) + QLatin1Char('|') + QString::number(optionKey(o));
}

const QString kTreeDamagedText =
    QStringLiteral("The disc library cannot write the folders of this image without damaging the disc "
                   "(a folder holds too many long names); nothing was written");

// The key under which the size of the image just written is kept: asked
// after the burn (the writer compares it with the blocks written), it answers
// that size until the image changes, whatever the disc holds now.
const QString kWrittenKey = QStringLiteral("written");

qint64 imageSize(ControlSlot* slot, const QString& address, const ImageOptions& o, Failure* f)
{
    if (slot->sizeValid && slot->sizeKey == kWrittenKey)
        return slot->cachedSize;
    Drive* dr = writableDrive(slot, address, f);
    if (!dr)
        return -1;
    const QString key = sizeKeyOf(address, dr->generation, o);
    if (slot->sizeValid && slot->sizeKey == key)
        return slot->cachedSize;
    const qint64 pad = padding(*dr, o, f);
    if (pad < 0)
        return -1;
    // The layout is chosen before the image is sized, so the size the windows
    // are told is the size written. A tree the library would damage in the
    // usual layout gets the first other layout it lays out soundly (those
    // the folders of long names were last found sound in first); when it
    // does so in none, the image keeps its size and its write fails before
    // a byte reaches the disc.
    int layout = -1;
    qint64 size = -1;
    Failure why;
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kTreeLayoutCount; ++i) {
            if ((layoutsInUse() & (1u << i)) && bool(slot->layoutHint & (1u << i)) == (pass == 0))
                order.push_back(i);
        }
    }
    for (int i : order) {
        bool damaged = false;
        Failure lf;
        if (treeLaysOut(*dr, slot->image, o, pad, i, &damaged, &size, &lf)) {
            layout = i;
            break;
        }
        // A level that cannot hold one of the files (4 GiB or more in one
        // extent): the others may still do.
        if (!damaged && kTreeLayouts[i].level != 3 && i != order.front())
            continue;
        if (i == order.front() || !damaged)
            why = damaged ? Failure{kTreeDamagedText, ErrImage} : lf;
        if (!damaged)
            break;
    }
    // The check has sized the layout it chose; without one, ask libisoburn.
    if (layout < 0 || size < 0)
        size = sessionSize(*dr, slot->image, o, pad, f, qMax(0, layout));
    if (size < 0)
        return -1;
    slot->cachedSize = size;
    slot->sizeKey = key;
    slot->sizeValid = true;
    slot->layout = layout;
    slot->layoutFailure = why;
    return size;
}

// Whether node is in the tree of image: a node replaced or dropped since it
// was added has no parent any more.
static bool inTree(IsoImage* image, IsoNode* node)
{
    IsoNode* n = node;
    for (;;) {
        IsoDir* parent = iso_node_get_parent(n);
        if (!parent)
            return false;
        // The root is its own parent.
        if (reinterpret_cast<IsoNode*>(parent) == n)
            return parent == iso_image_get_root(image);
        n = reinterpret_cast<IsoNode*>(parent);
    }
}

// ---------------------------------------------------------------- write ----

class WriteOp : public Operation {
public:
    burn_disc* disc = nullptr;
    burn_write_opts* wo = nullptr;
    isoburn_imgen_opts* igo = nullptr;
    qint64 imageBlocks = 0;
    int sessionLba = -1;
    bool simulate = false;
    bool finalize = false;
    bool cancelSent = false;
    bool idle = false;
    qint64 idleAt = 0;
    quint64 endsAtStart = 0;
    qint64 lastSector = 0;
    qint64 speedAt = 0;
    qint64 speedSector = 0;
    // Where a write-once virtual disc noted this write's start (-1: no note).
    qint64 noteLba = -1;
    std::shared_ptr<const BurntFiles> written;
    std::function<void(ControlSlot*, quint64, bool, Failure, qint64)> done;

    void poll();
    void end();
    // Ends a write that never started (its failure noted): nothing was
    // written.
    void refuse();
};

bool startBurn(ControlSlot* slot, const QString& address, const ImageOptions& o, quint64 opId,
               std::function<void(ControlSlot*, quint64, bool, Failure, qint64)> done, qint64* imageBlocks,
               Failure* f)
{
    Engine::Impl* impl = I();
    if (!slotIdle(slot, f))
        return false;
    if (slot->sizeKey == kWrittenKey)
        slot->sizeValid = false; // burning the same image again: measure it on the disc as it is now
    const qint64 size = imageSize(slot, address, o, f);
    if (size < 0)
        return false;
    Drive* dr = impl->find(address);
    const Medium m = impl->medium(*dr, false);
    // The libraries would start writing an image larger than the room left
    // and fail near its end; refuse it here.
    if (size > m.room) {
        *f = Failure{QStringLiteral("Not enough space on the disc: the image needs %1 blocks, %2 are free")
                         .arg(size)
                         .arg(m.room),
                     ErrNoSpace};
        return false;
    }
    const qint64 pad = padding(*dr, o, f);
    if (pad < 0)
        return false;

    auto op = std::make_unique<WriteOp>();
    op->drive = dr;
    op->slot = slot;
    op->opId = opId;
    op->done = std::move(done);
    op->simulate = o.testWrite;
    op->finalize = o.finalizeDisc;

    if (slot->layout < 0) {
        // The image library would damage this tree in every layout (or could
        // not stream it): the write fails before it starts, with its one done
        // event from the worker's queue.
        slot->progress->blocksWritten = 0;
        *imageBlocks = size;
        WriteOp* w = op.release();
        impl->opStarted(w, 5);
        w->noteFailure(slot->layoutFailure);
        QTimer::singleShot(0, impl->worker, [w] { w->refuse(); });
        return true;
    }
    op->igo = makeIgOpts(o, pad, false, slot->layout);

    // What this session holds that came from the hard disc, for the verify:
    // every file added that is still in the tree (a path replaced later
    // keeps only the file that replaced it).
    {
        auto written = std::make_shared<BurntFiles>();
        for (IsoNode* node : slot->entries) {
            const SourceFolder* folder = nullptr;
            const char* name = nullptr;
            qint64 bytes = 0;
            if (!inTree(slot->image, node)
                || !sourceOfStream(iso_file_get_stream(reinterpret_cast<IsoFile*>(node)), &folder, &name, &bytes))
                continue;
            IsoDir* parent = iso_node_get_parent(node);
            QByteArray isoDir;
            if (!written->known(parent)) {
                char* p = iso_tree_get_node_path(reinterpret_cast<IsoNode*>(parent));
                isoDir = p ? QByteArray(p) : QByteArray("/");
                std::free(p);
                if (!isoDir.endsWith('/'))
                    isoDir += '/';
            }
            written->add(parent, isoDir, folder, folder->path(), name, bytes);
        }
        written->finish();
        op->written = std::move(written);
    }

    const QByteArray vol = utf8(o.volumeId).left(32);
    iso_image_set_volume_id(slot->image, vol.constData());

    // A write-once virtual disc notes where this write begins before a block
    // of it is written: a write that does not end leaves the note, and the
    // disc is no longer blank or appendable.
    if (dr->info.isVirtual && !o.testWrite && !isRewritable(tray::read(dr->cfg.folder, dr->cfg.kind).kind)) {
        QString err;
        if (!tray::beginWrite(dr->cfg.folder, m.total - m.room, &err)) {
            *f = Failure{QStringLiteral("The disc could not be prepared for writing: %1").arg(err), ErrFile};
            isoburn_igopt_destroy(&op->igo, 0);
            return false;
        }
        // The note is ours: the disc in the tray has not changed.
        dr->sig = tray::signature(dr->cfg.folder);
        op->noteLba = m.total - m.room;
    }

    impl->beginSync();
    iso_image_ref(slot->image);
    isoburn_attach_image(dr->d, slot->image);
    const int r = isoburn_prepare_disc(dr->d, &op->disc, op->igo);
    if (preparedHook())
        preparedHook()();
    impl->endSync();
    if (r <= 0 || !op->disc) {
        *f = impl->lastSyncFailure(QStringLiteral("The image could not be prepared"), ErrImage);
        isoburn_igopt_destroy(&op->igo, 0);
        if (op->noteLba >= 0) {
            tray::endWrite(dr->cfg.folder, false);
            dr->sig = tray::signature(dr->cfg.folder);
        }
        return false;
    }
    // Preparing starts the image writer, which reads the first files at
    // once: a file it could not read is reported before the operation is
    // registered, and must fail it all the same.
    const QVector<LibMsg> early = impl->syncMsgs;
    const qint64 blocks = firstTrackBlocks(op->disc);
    op->imageBlocks = blocks >= 0 ? blocks : size;
    isoburn_igopt_get_effective_lba(op->igo, &op->sessionLba);
    if (debugOn()) {
        int ds = 0;
        isoburn_igopt_get_data_start(op->igo, &ds);
        qDebug("[burner] write prepared: session at %d, data at %d", op->sessionLba, ds);
    }

    op->wo = burn_write_opts_new(dr->d);
    burn_write_opts_set_perform_opc(op->wo, o.performOpc ? 1 : 0);
    burn_write_opts_set_underrun_proof(op->wo, o.burnProof ? 1 : 0);
    burn_write_opts_set_simulate(op->wo, o.testWrite ? 1 : 0);
    burn_write_opts_set_multi(op->wo, o.finalizeDisc ? 0 : 1);
    if (!dr->info.isVirtual)
        burn_drive_set_speed(dr->d, o.writeSpeed, o.writeSpeed);
    else
        // A virtual disc is a file on a local disk: one sync at the end makes
        // it safe, syncing every 16 MB on the way only slows it down.
        burn_write_opts_set_stdio_fsync(op->wo, 1);

    slot->progress->blocksWritten = 0;
    *imageBlocks = op->imageBlocks;

    WriteOp* w = op.release();
    impl->opStarted(w, 5);
    for (const LibMsg& m : early)
        w->noteFailure(Failure{m.text, m.code});
    w->endsAtStart = impl->writeThreadEnds;
    impl->beginSync();
    isoburn_disc_write(w->wo, w->disc);
    impl->endSync();
    w->speedAt = monotonicMs();
    w->startTicking(kPollMs, [w] { w->poll(); });
    return true;
}

void WriteOp::poll()
{
    if (pollHook())
        pollHook()();
    Engine::Impl* impl = I();
    impl->drain();
    Progress& p = *slot->progress;
    if ((p.cancel || failed) && !cancelSent && !idle) {
        cancelSent = true;
        burn_drive_cancel(drive->d);
    }
    if (!idle) {
        burn_progress bp;
        std::memset(&bp, 0, sizeof bp);
        const burn_drive_status st = burn_drive_get_status(drive->d, &bp);
        if (st != BURN_DRIVE_IDLE) {
            int phase = 1;
            switch (st) {
            case BURN_DRIVE_SPAWNING:
            case BURN_DRIVE_GRABBING:
                phase = 5;
                break;
            case BURN_DRIVE_CLOSING_TRACK:
            case BURN_DRIVE_CLOSING_SESSION:
            case BURN_DRIVE_WRITING_LEADOUT:
                phase = 4;
                break;
            default:
                phase = 1;
            }
            if (p.cancel)
                phase = 6;
            p.phase = phase;
            const qint64 sector = qBound<qint64>(0, static_cast<qint64>(bp.sector), imageBlocks);
            if (sector != lastSector) {
                lastSector = sector;
                p.heartbeat = monotonicMs();
            }
            p.blocksWritten = sector;
            p.bufferSize = bp.buffer_capacity / 1024;
            p.bufferPos = bp.buffer_capacity > bp.buffer_available
                              ? (bp.buffer_capacity - bp.buffer_available) / 1024
                              : 0;
            int fifoSize = 0;
            int fifoFree = 0;
            char* txt = nullptr;
            if (isoburn_get_fifo_status(drive->d, &fifoSize, &fifoFree, &txt) >= 0) {
                p.cacheSize = fifoSize / 1024;
                p.cachePos = (fifoSize - fifoFree) / 1024;
            }
            const qint64 now = monotonicMs();
            if (now - speedAt >= 1000) {
                p.speed = static_cast<int>((sector - speedSector) * kBlockSize / (now - speedAt));
                speedAt = now;
                speedSector = sector;
            }
            return;
        }
        idle = true;
        idleAt = monotonicMs();
        p.heartbeat = idleAt;

    }
    // The write thread ends a moment after the drive reads idle; nothing
    // else may touch the drive before it has (bounded, in case the message
    // never comes).
    if (impl->writeThreadEnds == endsAtStart && monotonicMs() - idleAt < 5000)
        return;
    stopTicking();
    end();
}

void WriteOp::end()
{
    Engine::Impl* impl = I();
    Progress& p = *slot->progress;
    impl->drain();
    const bool wroteWell = isoburn_drive_wrote_well(drive->d) == 1;
    bool ok = wroteWell && !failed && !p.cancel;
    if (p.cancel && !failed)
        noteFailure(Failure{QStringLiteral("Aborted by the user"), ErrAborted});
    if (!wroteWell && !failed)
        noteFailure(Failure{QStringLiteral("The write failed"), ErrLibrary});
    if (ok) {
        p.phase = 4;
        p.heartbeat = monotonicMs();
        // Never activate a session whose write failed: the disc keeps showing
        // its previous sessions.
        if (!simulate) {
            impl->beginSync();
            const int r = isoburn_activate_session(drive->d);
            impl->endSync();
            impl->drain();
            if (r <= 0)
                noteFailure(impl->lastSyncFailure(QStringLiteral("The session could not be closed"), ErrLibrary));
        }
        isoburn_sync_after_write(drive->d, nullptr, 0);
        impl->drain();
        ok = !failed;
    } else {
        isoburn_cancel_prepared_write(drive->d, nullptr, 0);
        isoburn_sync_after_write(drive->d, nullptr, 0);
        impl->drain();
    }
    burn_disc_free(disc);
    burn_write_opts_free(wo);
    isoburn_igopt_destroy(&igo, 0);

    if (drive->info.isVirtual) {
        const QString image = tray::read(drive->cfg.folder, drive->cfg.kind).image;
        // A write-once disc keeps the note of a write that failed once the
        // write has reached it: those blocks are spent.
        const bool spent = !ok && noteLba >= 0 && tray::holdsDataFrom(image, noteLba);
        if (!ok && sessionLba > 0) {
            // Blank the start of the session that did not finish, so the
            // table of contents does not find half a session there.
            tray::zeroBlocks(image, sessionLba, 32);
        }
        if (ok && finalize && !simulate)
            tray::setClosed(drive->cfg.folder, true);
        if (noteLba >= 0)
            tray::endWrite(drive->cfg.folder, spent);
    }

    impl->mediumAfter(this);

    if (ok) {
        slot->burnt = written;
        slot->burntAddress = drive->info.address;
        slot->burntGeneration = drive->generation;
        slot->burntLba = sessionLba;
        // The image in memory is bound to the disc as it was; an imported
        // tree must be imported again before another burn.
        if (slot->hasImport)
            slot->importGeneration = 0;
    }
    slot->cachedSize = imageBlocks;
    slot->sizeKey = kWrittenKey;
    slot->sizeValid = true;
    p.blocksWritten = ok ? imageBlocks : lastSector;
    p.bufferPos = 0;
    p.cachePos = 0;
    p.speed = 0;
    p.heartbeat = monotonicMs();

    close([&] {
        if (done)
            done(slot, opId, !ok, failure, p.blocksWritten);
    });
}

void WriteOp::refuse()
{
    Progress& p = *slot->progress;
    p.blocksWritten = 0;
    p.heartbeat = monotonicMs();
    close([&] {
        if (done)
            done(slot, opId, true, failure, 0);
    });
}

// ---------------------------------------------------------------- erase ----

class EraseOp : public Operation {
public:
    bool quick = true;
    int lastSector = -1;
    std::function<void(quint64, bool, Failure)> done;
    void poll();
    void finish(bool ok);
};

bool startErase(ControlSlot* slot, const QString& address, bool quick, quint64 opId,
                std::function<void(quint64, bool, Failure)> done, Failure* f)
{
    Engine::Impl* impl = I();
    if (!slotIdle(slot, f))
        return false;
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    const Medium m = impl->medium(*dr, true);
    if (!m.present) {
        *f = Failure{m.reason, ErrNoMedium};
        return false;
    }
    if (!m.erasable) {
        *f = Failure{QStringLiteral("The disc is not rewritable"), ErrNotErasable};
        return false;
    }
    auto* op = new EraseOp;
    op->drive = dr;
    op->slot = slot;
    op->opId = opId;
    op->quick = quick;
    op->done = std::move(done);
    impl->opStarted(op, 2);

    if (dr->info.isVirtual) {
        // Quick: the library blanks the start of the image so it reads as a
        // blank disc. Full: the whole image is cleared, which the library
        // does not do for a file.
        bool ok = true;
        if (quick) {
            Failure af;
            if (!impl->acquire(*dr, false, &af)) {
                op->noteFailure(af);
                ok = false;
            } else {
                isoburn_disc_erase(dr->d, 1);
                impl->drain();
            }
        } else {
            impl->release(*dr, false);
            QString err;
            if (!tray::zeroImage(tray::read(dr->cfg.folder, dr->cfg.kind).image, &err)) {
                op->noteFailure(Failure{err, ErrFile});
                ok = false;
            }
        }
        if (ok)
            tray::setClosed(dr->cfg.folder, false);
        // Finish from the worker's queue, not inside this call.
        QTimer::singleShot(0, impl->worker, [op, ok] { op->finish(ok && !op->failed); });
        return true;
    }

    Failure af;
    if (!impl->acquire(*dr, false, &af)) {
        impl->opEnded(op);
        delete op;
        *f = af;
        return false;
    }
    impl->beginSync();
    isoburn_disc_erase(dr->d, quick ? 1 : 0);
    impl->endSync();
    op->startTicking(kPollMs * 5, [op] { op->poll(); });
    return true;
}

void EraseOp::poll()
{
    I()->drain();
    burn_progress bp;
    std::memset(&bp, 0, sizeof bp);
    if (burn_drive_get_status(drive->d, &bp) != BURN_DRIVE_IDLE) {
        if (bp.sector != lastSector) {
            lastSector = bp.sector;
            slot->progress->heartbeat = monotonicMs();
        }
        return;
    }
    stopTicking();
    finish(!failed);
}

void EraseOp::finish(bool ok)
{
    Engine::Impl* impl = I();
    impl->drain();
    ok = ok && !failed;
    const Medium m = impl->mediumAfter(this);
    if (ok && m.sessions > 0) {
        ok = false;
        noteFailure(Failure{QStringLiteral("The disc still holds data after the erase"), ErrLibrary});
    }
    close([&] {
        if (done)
            done(opId, !ok, failure);
    });
}

// --------------------------------------------------------------- verify ----

class VerifyOp : public Operation {
public:
    IsoImage* image = nullptr;
    std::shared_ptr<const BurntFiles> files;
    bool stopOnMismatch = false;
    bool allFiles = true;
    size_t index = 0;
    bool anyFailed = false;
    // the file being compared
    IsoStream* stream = nullptr;
    int fd = -1;
    qint64 fileDone = 0;
    qint64 blocksBefore = 0;
    std::vector<char> a;
    std::vector<char> b;
    std::function<void(quint64, int, bool)> fileEvent;
    std::function<void(quint64, bool, Failure)> done;

    bool openCurrent();
    void closeCurrent();
    void fileResult(bool ok);
    void step();
    void finish();
};

bool startVerify(ControlSlot* slot, const QString& address, bool stopOnMismatch, bool allFiles, quint64 opId,
                 std::function<void(quint64, int, bool)> fileEvent, std::function<void(quint64, bool, Failure)> done,
                 Failure* f)
{
    Engine::Impl* impl = I();
    if (!slotIdle(slot, f))
        return false;
    if (slot->burntLba < 0) {
        *f = Failure{QStringLiteral("No session was written that could be verified"), ErrNothingToVerify};
        return false;
    }
    Drive* dr = idleDrive(address, f);
    if (!dr)
        return false;
    impl->medium(*dr, false);
    if (slot->burntAddress != address || slot->burntGeneration != dr->generation) {
        *f = Failure{QStringLiteral("The disc written last is no longer in the drive"), ErrNothingToVerify};
        return false;
    }
    Failure af;
    if (!impl->reassess(*dr, &af)) {
        *f = af;
        return false;
    }
    IsoImage* img = nullptr;
    const int r = readSessionTree(*dr, 3, QByteArray::number(slot->burntLba),
                                  isoburn_ropt_noacl | isoburn_ropt_noea | isoburn_ropt_noaaip | isoburn_ropt_nomd5,
                                  true, &img);
    if (r <= 0 || !img) {
        *f = impl->lastSyncFailure(QStringLiteral("The written session could not be read"), ErrLibrary);
        return false;
    }
    auto* op = new VerifyOp;
    op->drive = dr;
    op->slot = slot;
    op->opId = opId;
    op->image = img;
    op->files = slot->burnt;
    op->stopOnMismatch = stopOnMismatch;
    op->allFiles = allFiles;
    op->fileEvent = std::move(fileEvent);
    op->done = std::move(done);
    op->a.resize(static_cast<size_t>(kVerifyChunk));
    op->b.resize(static_cast<size_t>(kVerifyChunk));
    qint64 total = 0;
    for (size_t i = 0; i < op->files->size(); ++i)
        total += (op->files->fileSize(i) + kBlockSize - 1) / kBlockSize;
    Progress& p = *slot->progress;
    p.verifySize = total;
    p.verifyDone = 0;
    impl->opStarted(op, 9);
    op->startTicking(0, [op] { op->step(); });
    return true;
}

bool VerifyOp::openCurrent()
{
    fileDone = 0;
    blocksBefore = slot->progress->verifyDone;
    IsoNode* node = nullptr;
    if (iso_tree_path_to_node(image, files->isoPath(index).constData(), &node) != 1 || !node
        || !ISO_NODE_IS_FILE(node))
        return false;
    stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
    if (!stream || iso_stream_open(stream) < 0) {
        stream = nullptr;
        return false;
    }
    // Non-blocking: a source replaced by a pipe must not hang the worker.
    fd = ::open(files->source(index).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != iso_stream_get_size(stream))
        return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

void VerifyOp::closeCurrent()
{
    if (stream) {
        iso_stream_close(stream);
        stream = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void VerifyOp::fileResult(bool ok)
{
    closeCurrent();
    Progress& p = *slot->progress;
    p.verifyDone = blocksBefore + (files->fileSize(index) + kBlockSize - 1) / kBlockSize;
    p.heartbeat = monotonicMs();
    if (!ok) {
        anyFailed = true;
        if (!failed)
            noteFailure(Failure{QStringLiteral("Verify failed at %1").arg(displaySource(QString::fromLocal8Bit(files->source(index)))),
                                ErrMismatch});
    }
    if ((allFiles || !ok) && fileEvent)
        fileEvent(opId, static_cast<int>(index), !ok);
    index++;
    if (!ok && stopOnMismatch)
        index = files->size();
}

static qint64 readFull(int fd, char* buf, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, static_cast<size_t>(n - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r < 0 ? -1 : got;
        got += r;
    }
    return got;
}

static qint64 readStream(IsoStream* s, char* buf, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const int r = iso_stream_read(s, buf + got, static_cast<size_t>(n - got));
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

void VerifyOp::step()
{
    if (pollHook())
        pollHook()();
    Engine::Impl* impl = I();
    Progress& p = *slot->progress;
    const qint64 started = monotonicMs();
    qint64 bytes = 0;
    while (bytes < kVerifyStepBytes && monotonicMs() - started < kVerifyStepMs) {
        if (p.cancel) {
            closeCurrent();
            noteFailure(Failure{QStringLiteral("Aborted by the user"), ErrAborted});
            anyFailed = true;
            index = files->size();
        }
        if (index >= files->size()) {
            finish();
            return;
        }
        if (!stream && fd < 0) {
            if (!openCurrent()) {
                fileResult(false);
                continue;
            }
        }
        const qint64 size = files->fileSize(index);
        const qint64 want = qMin<qint64>(kVerifyChunk, size - fileDone);
        if (want <= 0) {
            // Both must end here.
            char extra = 0;
            const bool sourceEnds = ::read(fd, &extra, 1) == 0;
            fileResult(sourceEnds);
            continue;
        }
        const qint64 ra = readStream(stream, a.data(), want);
        const qint64 rb = readFull(fd, b.data(), want);
        impl->drain();
        if (ra != want || rb != want || std::memcmp(a.data(), b.data(), static_cast<size_t>(want)) != 0) {
            fileResult(false);
            continue;
        }
        fileDone += want;
        bytes += want;
        p.verifyDone = blocksBefore + fileDone / kBlockSize;
        p.heartbeat = monotonicMs();
    }
    const qint64 ms = qMax<qint64>(1, monotonicMs() - started);
    p.speed = static_cast<int>(bytes / ms); // bytes per ms = KB/s
}

void VerifyOp::finish()
{
    Engine::Impl* impl = I();
    stopTicking();
    closeCurrent();
    impl->drain();
    iso_image_unref(image);
    image = nullptr;
    slot->progress->speed = 0;
    if (failed)
        anyFailed = true;
    close([&] {
        if (done)
            done(opId, anyFailed, failure);
    });
}

void abort(ControlSlot* slot)
{
    slot->progress->cancel = true;
}

QString fileName(ControlSlot* slot, int fileId)
{
    if (fileId < 0 || static_cast<size_t>(fileId) >= slot->burnt->size())
        return QString();
    return displaySource(QString::fromLocal8Bit(slot->burnt->source(static_cast<size_t>(fileId))));
}

int fileCount(ControlSlot* slot)
{
    return static_cast<int>(slot->burnt->size());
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

void setTreeCheck(bool on)
{
    treeCheckOn() = on;
}

void setLayoutCount(int count)
{
    layoutsInUse() = count >= kTreeLayoutCount ? kAllLayouts : (1u << qMax(1, count)) - 1;
}

void setVirtualDrives(const QVector<VirtualDriveConfig>& drives)
{
    I()->refreshVirtual(drives);
}

bool virtualTray(const QString& name, int action, MediumKind kind, bool useKind, QString* image)
{
    Engine::Impl* impl = I();
    Drive* dr = impl->find(VirtualDrives::address(name));
    if (!dr || !dr->info.isVirtual)
        return false;
    if (action == 0) { // look
        const TrayInfo ti = tray::read(dr->cfg.folder, dr->cfg.kind);
        if (image)
            *image = ti.present ? ti.image : QString();
        return ti.present;
    }
    if (dr->op)
        return false;
    impl->release(*dr, false);
    impl->invalidate(*dr);
    QString err;
    switch (action) {
    case 1: // load a blank when empty
        return tray::read(dr->cfg.folder, dr->cfg.kind).present
               || tray::putBlank(dr->cfg.folder, useKind ? kind : dr->cfg.kind, &err);
    case 2: // replace with a blank
        if (!tray::eject(dr->cfg.folder, &err))
            return false;
        return tray::putBlank(dr->cfg.folder, useKind ? kind : dr->cfg.kind, &err);
    case 3: // eject
        return tray::eject(dr->cfg.folder, &err);
    default:
        return false;
    }
}

} // namespace ops

} // namespace burner::engine

namespace burner {

FolderFit fitFolders(const QVector<FolderNames>& folders, qint64 largestFile)
{
    if (folders.isEmpty())
        return FolderFit{engine::layoutsForFileSize(largestFile), {}};
    const quint32 allowed = engine::layoutsForFileSize(largestFile);
    return engine::Engine::instance().call([&] { return engine::ops::fitFolders(folders, allowed); });
}

} // namespace burner
