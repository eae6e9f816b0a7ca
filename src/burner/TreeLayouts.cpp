// The tree check and the folders of long names: whether the image library
// lays out a tree soundly in a layout (an image streamed up to its file data
// and what the libraries reported meanwhile), which layouts lay out given
// folders soundly and how much of each one disc holds (fitFolders, declared
// in TreeLayouts.h), and leaving out of an image the files no layout can
// write together with the rest of their folders.

#include "burner/EngineInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace burner::engine {

// ----------------------------------------------------------- tree check ----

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

namespace {

// How far past the start of the file data a tree check reads, so the image
// writer has surely finished the trees when the check looks at what it
// reported, and how many blocks it takes at a time.
constexpr qint64 kTreeCheckMargin = 64;
constexpr qint64 kTreeCheckChunk = 32;

} // namespace

namespace ops {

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
bool treeLaysOut(Drive& dr, IsoImage* image, const ImageOptions& o, qint64 tail, int layout, bool* damaged,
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

void setTreeCheck(bool on)
{
    treeCheckOn() = on;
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
