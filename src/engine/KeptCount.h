#pragma once

#include "engine/BackupSet.h"

#include <QString>
#include <QVector>

// A verified disc is counted. Before a disc of a set is burnt, the run keeps
// in the data folder's bin/ (beside the set's lists) what its count-down
// will store once the disc is verified, so it knows it can; a disc that is
// verified holds that count from then on. When the database stores the
// count-down, nothing is kept any more; when it still refuses after the
// burn, the kept count is stored at the next start, or before the next
// burn, so no disc of a set is burnt twice. A count is stored only onto the
// set it was taken from: the state row as it was then, and the set's list
// the same file.
namespace engine::keptcount {

// Before the burn: the count-down of the disc the row says is written next,
// kept; false (*why) when it cannot be kept, and nothing is burnt then.
bool keepBeforeBurn(const BackupSet& set, const QString& bin, const SetRow& row, QString* why);
// The disc is verified: what was kept holds now, whatever the database says.
bool holdVerified(const BackupSet& set, const QString& bin, QString* why);
// The count-down is stored, or the disc did not count: nothing is kept.
void drop(const BackupSet& set, const QString& bin);

struct Applied {
    bool stored = true; // false: the database refused (`error`); what was kept stays for the next time
    QString error;
    QVector<kinds::Family> completed; // the sets the stored counts completed (their lists tidied away)
};
// Stores what the verified discs of every kind kept (a count of a set the
// row no longer is, or of a disc that was not verified, is dropped); a set
// it completes has its work lists tidied away as after its last disc.
Applied storeKept(SetStore& store, const QString& bin);

// The work lists and the work folder of a complete set of that kind, in
// `bin`; yield runs between files (a window stays drawn).
void tidyCompleted(const kinds::FamilySpec& kind, const QString& bin, const std::function<void()>& yield = {});

} // namespace engine::keptcount
