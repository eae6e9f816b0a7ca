// The image: the options a control's image is made with, the tree layouts
// in use and the flags of each, the session trees read from a disc, the
// control's slot and what it adds to its image (folders, files from the hard
// disc, an imported session), and its sizing, where a layout is chosen.

#include "burner/EngineInternal.h"

#include "platform/Drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burner::engine {

// ---------------------------------------------------------------- image ----

namespace {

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

int optionKey(const ImageOptions& o)
{
    return o.joliet ? 1 : 0;
}

// Benchmarks: the layouts the burning layer may use (all of them unless a
// benchmark times fewer).
quint32& layoutsInUse()
{
    static quint32 m = kAllLayouts;
    return m;
}

} // namespace

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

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

isoburn_imgen_opts* makeIgOpts(const ImageOptions& o, qint64 tail, bool willCancel, int layout)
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

namespace {

// How files are added to an image, a new one or one read from a disc.
void configureImage(IsoImage* img)
{
    iso_tree_set_follow_symlinks(img, 1);
    iso_image_set_ignore_aclea(img, 1 | 2);
    // A name too long for Rock Ridge is refused rather than cut.
    iso_image_set_truncate_mode(img, 0, kRockRidgeNameLimit);
}

} // namespace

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

namespace {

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
// likely goes there too. No step of a batch removes a folder. And the
// folder the listed sources are reached below, open while the batch's
// files come from it.
struct StepMemo {
    QString path;
    IsoDir* dir = nullptr;
    QString beneath;
    int beneathFd = -1;
    StepMemo() = default;
    StepMemo(const StepMemo&) = delete;
    StepMemo& operator=(const StepMemo&) = delete;
    ~StepMemo()
    {
        if (beneathFd >= 0)
            ::close(beneathFd);
    }
};

// One look at a listed source: reached below its folder without a link,
// a plain file, the file the writer checked. False with why otherwise.
static bool lookAtListed(StepMemo& memo, const MCDBControl::ImageEntry& e, const QByteArray& relative,
                         struct stat* st, Failure* f)
{
    if (memo.beneathFd < 0 || memo.beneath != e.beneath) {
        if (memo.beneathFd >= 0)
            ::close(memo.beneathFd);
        const QByteArray folder = QFile::encodeName(e.beneath);
        memo.beneath = e.beneath;
        memo.beneathFd = ::open(folder.isEmpty() ? "/" : folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    platform::ListedOpen o;
    if (memo.beneathFd >= 0)
        o = platform::openListedFile(memo.beneathFd, relative, e.identity);
    switch (o.outcome) {
    case platform::ListedOpen::Opened:
        *st = o.status;
        ::close(o.fd);
        return true;
    case platform::ListedOpen::Link:
        *f = Failure{QStringLiteral("Reached through a link: %1").arg(e.name), ErrFile};
        return false;
    case platform::ListedOpen::NotPlain:
        *f = Failure{QStringLiteral("Not a file: %1").arg(e.name), ErrFile};
        return false;
    case platform::ListedOpen::Replaced:
        *f = Failure{QStringLiteral("Not the file the writer checked: %1").arg(e.name), ErrFile};
        return false;
    case platform::ListedOpen::Failed:
        break;
    }
    *f = Failure{QStringLiteral("File not found: %1").arg(e.name), ErrFile};
    return false;
}

static bool addFile(ControlSlot* slot, StepMemo& memo, const MCDBControl::ImageEntry& e, const ImageOptions& o,
                    Failure* f)
{
    const QString& path = e.path;
    const QString& given = e.name;
    const int permissions = e.permissions;
    const QString native = e.beneath.isEmpty() ? nativeSource(given) : QDir::cleanPath(given);
    const QByteArray src = native.toLocal8Bit();
    // One look at the source; the stream keeps what it saw, and where it
    // came from below.
    struct stat st;
    QByteArray below;
    if (!e.beneath.isEmpty()) {
        below = platform::pathBelow(e.beneath, native);
        if (!lookAtListed(memo, e, below, &st, f))
            return false;
    } else if (::stat(src.constData(), &st) != 0) {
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
    // The part of the folder's path the file is reached from without a
    // link: all of it for the program's own files.
    const qsizetype rootLength = below.isEmpty() ? -1 : src.size() - below.size();
    SourceFolder*& folder = slot->folders[folderPath + '\0' + QByteArray::number(rootLength)];
    if (!folder)
        folder = SourceFolder::create(folderPath, rootLength);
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
        const bool ok = e.folder ? createDir(slot, e.path, e.name, o, f, e.permissions) : addFile(slot, memo, e, o, f);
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

// --------------------------------------------------------------- sizing ----

qint64 padding(Drive& dr, const ImageOptions& o, Failure* f)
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
    return qMax<qint64>(0, MCDBControl::kEmptySessionBlocks - it->second);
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

void setLayoutCount(int count)
{
    layoutsInUse() = count >= kTreeLayoutCount ? kAllLayouts : (1u << qMax(1, count)) - 1;
}

} // namespace ops

} // namespace burner::engine
