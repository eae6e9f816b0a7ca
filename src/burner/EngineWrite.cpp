// The write: a slot's image prepared for the drive and burnt as a new
// session, polled until the drive and its write thread are done, then the
// session closed (never one whose write failed) and the files it took from
// the hard disc kept for its verify.

#include "burner/EngineInternal.h"

#include <QTimer>

#include <cstring>

namespace burner::engine {

namespace ops {

// ---------------------------------------------------------------- write ----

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
    std::shared_ptr<BurntFiles> written;
    // The stream of each of them, in the same order (the image's nodes hold
    // them while the write runs).
    std::vector<IsoStream*> streams;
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
        impl->opStarted(w, MCDBControl::StatePreparing);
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
            platform::FileIdentity identity;
            IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
            if (!inTree(slot->image, node) || !sourceOfStream(stream, &folder, &name, &bytes, &identity))
                continue;
            sourceWriteBegins(stream);
            op->streams.push_back(stream);
            IsoDir* parent = iso_node_get_parent(node);
            QByteArray isoDir;
            if (!written->known(parent)) {
                char* p = iso_tree_get_node_path(reinterpret_cast<IsoNode*>(parent));
                isoDir = p ? QByteArray(p) : QByteArray("/");
                std::free(p);
                if (!isoDir.endsWith('/'))
                    isoDir += '/';
            }
            written->add(parent, isoDir, folder, folder->path(), folder->rootLength(), name, bytes, identity);
        }
        written->finish();
        op->written = std::move(written);
    }

    const QByteArray vol = utf8(o.volumeId).left(32);
    iso_image_set_volume_id(slot->image, vol.constData());

    // A write-once virtual disc notes where this write begins before a block
    // of it is written: a write that does not end leaves the note, and the
    // disc is no longer blank or appendable.
    if (dr->info.isVirtual && !o.testWrite && !tray::read(dr->cfg.folder, dr->cfg.kind).rewritable) {
        QString err;
        if (!tray::beginWrite(dr->cfg.folder, dr->cfg.kind, m.total - m.room, &err)) {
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
            tray::endWrite(dr->cfg.folder, dr->cfg.kind, false);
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
    impl->opStarted(w, MCDBControl::StatePreparing);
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
            MCDBControl::StateValue phase = MCDBControl::StateWriting;
            switch (st) {
            case BURN_DRIVE_SPAWNING:
            case BURN_DRIVE_GRABBING:
                phase = MCDBControl::StatePreparing;
                break;
            case BURN_DRIVE_CLOSING_TRACK:
            case BURN_DRIVE_CLOSING_SESSION:
            case BURN_DRIVE_WRITING_LEADOUT:
                phase = MCDBControl::StateClosingSession;
                break;
            default:
                phase = MCDBControl::StateWriting;
            }
            if (p.cancel)
                phase = MCDBControl::StateAborting;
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
        p.phase = MCDBControl::StateClosingSession;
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
            tray::setClosed(drive->cfg.folder, drive->cfg.kind, true);
        if (noteLba >= 0)
            tray::endWrite(drive->cfg.folder, drive->cfg.kind, spent);
    }

    impl->mediumAfter(this);

    if (ok) {
        const std::vector<bool> changed = sourcesChangedInWrite(streams);
        for (size_t i = 0; i < changed.size(); ++i) {
            if (changed[i])
                written->markChangedInWrite(i);
        }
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

} // namespace ops

} // namespace burner::engine
