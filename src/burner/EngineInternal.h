#pragma once

// What the units of the burning engine share: the drive, the control's slot,
// the operation a write, erase or verify is, the worker's state
// (Engine::Impl), the tree layouts, and the helpers more than one unit calls.
// The units: BurnEngine.cpp (the engine and its thread), EngineImage.cpp (the
// image), TreeLayouts.cpp (the tree check and the folders of long names),
// EngineWrite.cpp, EngineErase.cpp and EngineVerify.cpp (the operations).
//
// Private to them: include it only in their .cpp files, before any other
// header of the disc libraries (it brings them in the order IsoLibs.h keeps).
// Everything outside the engine goes through BurnEngine.h.

#include "burner/BurnEngine.h"

#include "burner/IsoLibs.h"
#include "burner/SourceStream.h"
#include "burner/TreeLayouts.h"
#include "burner/VirtualTray.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace burner::engine {

// Largest name Rock Ridge and the local file systems take, in bytes.
constexpr int kRockRidgeNameLimit = 255;
// Milliseconds between the polls of a running write (an erase polls five
// times as seldom).
constexpr int kPollMs = 20;

struct LibMsg {
    int rank = 0;
    int code = 0;
    QString severity;
    QString text;
};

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
// the folders are kept once each. Of a file a backup listed it keeps how its
// source is reached (below the folder it was listed below, without a link)
// and which file the burn read (device and inode), so the verification
// reads the source as the burn did, and tells a file changed since the burn
// from a disc that holds what it should not.
class BurntFiles {
public:
    // When the write began: a source whose bytes or status changed later
    // (its times stamped after this moment) is no longer what the burn
    // read.
    BurntFiles() { ::clock_gettime(CLOCK_REALTIME, &m_writeBegan); }
    // A file named name in the image folder isoDir ("/a/b/") from the
    // hard-disc folder sourceDir ("/home/x/"), of which the first rootLength
    // bytes are the folder it is reached from without a link (-1: the
    // program's own file, opened by its path); each folder is known by a
    // key (its object) and its path is needed only the first time.
    void add(const void* isoDirKey, const QByteArray& isoDir, const void* sourceDirKey, const QByteArray& sourceDir,
             qsizetype rootLength, const char* name, qint64 size, const platform::FileIdentity& identity)
    {
        File f;
        f.size = size;
        f.identity = identity;
        f.isoDir = intern(m_isoDirIndex, m_isoDirs, isoDirKey, isoDir);
        const size_t before = m_sourceDirs.size();
        f.sourceDir = intern(m_sourceDirIndex, m_sourceDirs, sourceDirKey, sourceDir);
        if (m_sourceDirs.size() != before)
            m_rootLengths.push_back(rootLength);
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
    // Whether the file is one a backup listed (else the program's own).
    bool listed(size_t i) const { return m_rootLengths[m_files[i].sourceDir] >= 0; }
    // A listed file's folder it is reached from, and its path below it.
    QByteArray sourceRoot(size_t i) const
    {
        return m_sourceDirs[m_files[i].sourceDir].left(m_rootLengths[m_files[i].sourceDir]);
    }
    QByteArray sourceBelowRoot(size_t i) const
    {
        return m_sourceDirs[m_files[i].sourceDir].mid(m_rootLengths[m_files[i].sourceDir]) + name(i);
    }
    const platform::FileIdentity& identity(size_t i) const { return m_files[i].identity; }
    const struct timespec& writeBegan() const { return m_writeBegan; }
    // A listed file that changed while the disc was written (its stream
    // said so once the write had ended): the disc holds what it still had
    // of its size, so it is named, not compared.
    void markChangedInWrite(size_t i) { m_files[i].changedInWrite = true; }
    bool changedInWrite(size_t i) const { return m_files[i].changedInWrite; }

private:
    struct File {
        qint64 size;
        platform::FileIdentity identity;
        quint32 isoDir;
        quint32 sourceDir;
        size_t nameAt;
        bool changedInWrite = false;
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
    std::vector<qsizetype> m_rootLengths; // of each source folder
    QHash<const void*, quint32> m_isoDirIndex;
    QHash<const void*, quint32> m_sourceDirIndex;
    std::string m_names;
    std::vector<File> m_files;
    struct timespec m_writeBegan {};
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
    void opStarted(Operation* op, MCDBControl::StateValue phase);
    void opEnded(Operation* op);
    // The disc as an operation has left it, looked at while the operation
    // still holds the drive.
    Medium mediumAfter(Operation* op);
    void freeGoneDrives();
};

// -------------------------------------------------------------- layouts ----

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
static_assert(kTreeLayoutCount == burner::kLayoutCount, "the layouts the burning layer offers");

// The generation options of an image in one place, for libisoburn's
// preparation of a write and for a tree check, which hands them to libisofs
// itself (libisoburn's getters do not give back every setting as set).
struct ImageFlags {
    int level = 3;
    int extensions = 0; // isoburn_igopt_rockridge, _joliet
    int relaxed = 0;    // isoburn_igopt_* relaxations
    qint64 tail = 0;
};

// The functions more than one unit calls, by the unit that defines (and
// explains) them.

// ---- BurnEngine.cpp ----

// The worker's state; only on the worker.
Engine::Impl* I();
// Whether CORVANE_BURN_DEBUG asks for the libraries' messages and the
// layer's own notes.
bool debugOn();
// The tests' hooks (ops::setPollHook, ops::setPreparedHook).
std::function<void()>& pollHook();
std::function<void()>& preparedHook();

// ---- EngineImage.cpp ----

QByteArray utf8(const QString& s);
quint32 layoutsForFileSize(qint64 bytes);
ImageFlags imageFlags(const ImageOptions& o, qint64 tail, int layout);
isoburn_imgen_opts* makeIgOpts(const ImageOptions& o, qint64 tail, bool willCancel, int layout = 0);
IsoWriteOpts* writeOptsLike(const ImageFlags& f, uint32_t msBlock);
IsoImage* newImage();
int readSessionTree(Drive& dr, int msc1Mode, const QByteArray& where, int extensions, bool cached, IsoImage** img);
qint64 firstTrackBlocks(burn_disc* disc);
std::vector<IsoNode*> childrenOf(IsoDir* dir);

// ---- TreeLayouts.cpp ----

bool isTreeDamage(const LibMsg& m);
bool isWriteCancelled(const LibMsg& m);

namespace ops {

// ---- BurnEngine.cpp ----

// The drive at address when no operation holds it; null with f set.
Drive* idleDrive(const QString& address, Failure* f);
// Whether the slot runs no operation; false with f set.
bool slotIdle(ControlSlot* slot, Failure* f);

// ---- EngineImage.cpp ----

// The tail blocks that make a session without files
// MCDBControl::kEmptySessionBlocks long; -1 with f set when they cannot be computed.
qint64 padding(Drive& dr, const ImageOptions& o, Failure* f);
extern const QString kWrittenKey;

// ---- TreeLayouts.cpp ----

bool treeLaysOut(Drive& dr, IsoImage* image, const ImageOptions& o, qint64 tail, int layout, bool* damaged,
                 qint64* blocks, Failure* f);

} // namespace ops

} // namespace burner::engine
