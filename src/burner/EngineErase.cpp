// The erase: a rewritable disc blanked quickly or in full (a virtual disc's
// full erase is ours to write), polled until the drive is done, and checked
// to hold no session after.

#include "burner/EngineInternal.h"

#include <QTimer>

#include <cstring>

namespace burner::engine {

namespace ops {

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
    impl->opStarted(op, MCDBControl::StateErasing);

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
            tray::setClosed(dr->cfg.folder, dr->cfg.kind, false);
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

} // namespace ops

} // namespace burner::engine
