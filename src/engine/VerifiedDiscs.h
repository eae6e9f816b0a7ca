#pragma once

#include "base/BackupKind.h"
#include "engine/SetMoment.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

// What the verified discs of a full set hold of its list. A set's list names
// what its listing planned; a disc may copy less of it (a file not found or
// not readable when the burn reached it, in use, its place on the disc taken,
// a folder of too many long names, a file that changed while it was burnt or
// before its check), and a disc of the set may not be verified at all. For
// each disc of the set that was verified this keeps the places of the set's
// list (platform::listedfiles::keyOf of folder and name) it did not copy
// whole, so the set's record (FullSetRecord) holds a file only where a
// verified disc of the set holds it, whichever start of the set burnt that
// disc.
//
// It is kept in a file of its own beside the set's lists (the lists and the
// times file keep their format): made with no disc in it when the set's lists
// are written, tied to them by the set's stamp (SetMoment::stamp), and written
// again whole, after each verified disc, before the disc's count holds. A
// missing, damaged or another listing's file is named and holds nothing.
namespace engine::verifieddiscs {

// The file of the family's sets in bin/ ("Fulllist.discs"); empty for a
// family whose sets keep none.
QString fileName(kinds::Family family);

// A new listing of the family's set: its file with no disc verified yet,
// tied to its lists by `stamp`, in place of whatever an earlier set kept.
// False (*why: the system's reason) when it could not be written.
bool begin(kinds::Family family, const QString& bin, quint64 stamp, QString* why);

// The files a disc did not copy whole, by what the burn left: every file its
// error list names (`errorList`, errorlist<N>.csv; none when there is no such
// file) and every file its check named (`named`, drive form: "C:\Docs\a.txt").
// False when the error list could not be read whole: nothing of the disc can
// be told then.
bool notCopiedBy(const QString& errorList, const QStringList& named, std::vector<quint64>* keys);

// Disc `disc` of the set listed at `moment` is verified, without the files of
// `notCopied` (keys as notCopiedBy gives them). What is kept goes down on the
// device before this returns true. A family that keeps none, or a set that
// keeps no moment, keeps nothing (true). False (*why) when the set's file is
// missing, is not the set's or could not be written: the disc's files then
// stay held by no record.
bool keepVerified(kinds::Family family, const QString& bin, const SetMoment& moment, int disc,
                  const std::vector<quint64>& notCopied, QString* why);

// What the file of the family's set in bin, tied to its lists by `stamp`,
// keeps: which discs were verified and what they did not copy whole.
struct Kept {
    QString problem;            // empty: read ("is missing", "is damaged, ...", "was made with other lists")
    std::vector<bool> verified; // by the disc's number
    std::vector<quint64> notCopied;

    bool isVerified(qint64 disc) const { return disc > 0 && disc < qint64(verified.size()) && verified[size_t(disc)]; }
};
// Without a stamp nothing ties the file to the lists: it is not used.
Kept load(kinds::Family family, const QString& bin, std::optional<quint64> stamp);

// The number of a set list's disc field ("Disk 2"); 0 when it names none.
qint64 discOfField(QByteArrayView field);

} // namespace engine::verifieddiscs
