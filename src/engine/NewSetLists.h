#pragma once

#include "base/BackupKind.h"
#include "engine/SetRow.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace platform {
class OpenFolder;
}

namespace engine {

class SetStore;

// A new set's lists replace the last set's only at the moment the new set
// becomes the set, when its state row is stored. The sets built on the last
// one (the incrementals on a full set) hold every file against what it kept
// (its list of the whole set, its times file, what its verified discs hold),
// so until that moment nothing of it goes: a listing that fails, is stopped
// or is killed leaves the last set's lists, record and row as they were.
//
// The new lists are written beside, into a folder of their own in bin/ (the
// user's alone, made and reached through bin/ held open; no work-list
// pattern of any kind matches its name), each complete and on the device
// before the next. Then a small list of what is there and of the row about
// to be stored goes down beside them (written whole or not at all), then
// the row, then each list is renamed over the last set's of its name, the
// last set's kept files the new set has none of go, and so does the folder.
// A new set's row always has discs still to write, and the last set's none
// (a new set starts only where the last one is complete or there is none):
// after a kill, the next start (settle) finishes the renames where the row
// is the one the lists were sealed with, and removes the new lists
// otherwise. So at every moment a kill leaves either the last set's whole
// record with its row, or the new set's with its own.
//
// Every kind's listing writes its lists so: the full, incremental and
// encrypted sets' (BackupSet::writeSet) and the large-file set's catalogues
// (the split's).
class NewSetLists {
public:
    // The new lists of a set of that kind, to replace what the kind keeps in
    // `bin`. What an earlier listing of the kind left beside goes first (a
    // new set begins only where no set waits to be continued, so it is no
    // set's). isOpen() false (errorString()) when the folder could not be
    // made.
    NewSetLists(kinds::Family family, const QString& bin);
    // Gives the lists up (discard()) unless the set became the set.
    ~NewSetLists();
    NewSetLists(const NewSetLists&) = delete;
    NewSetLists& operator=(const NewSetLists&) = delete;

    bool isOpen() const { return m_folder != nullptr; }
    // Why the folder of the new lists (its place: place()) could not be
    // made: the system's reason, or what stands there.
    QString errorString() const { return m_error; }
    QString place() const { return placeOf(folderName(m_family)); }
    // The folder the lists are written into, as a path that reaches it
    // through the folder held (for the writers that take a path): a list
    // written at folder() + "/" + name lands there whatever is put at the
    // folder's name meanwhile.
    QString folder() const { return m_through; }
    QString path(const QString& name) const { return m_through + QLatin1Char('/') + name; }
    // Where a list of that name stands once the set is the set (for texts).
    QString placeOf(const QString& name) const { return m_bin + QLatin1Char('/') + name; }
    // The list `name` is written whole: it replaces the last set's of that
    // name when the set becomes the set.
    void add(const QString& name);
    const QStringList& names() const { return m_names; }

    struct Became {
        enum class Outcome {
            Set,        // the row is stored and the lists are in place
            NotSealed,  // the lists could not be sealed, or the place of `name` takes no file (`error`): nothing changed
            RowRefused, // the row could not be stored (`error`): nothing changed
            Later,      // the row is stored, `name` could not be put in place (`error`): the next settle puts it there
        };
        Outcome outcome = Outcome::Set;
        QString name;  // the list, or the seal's own file
        QString error; // why
    };
    // The new set becomes the set: the lists are sealed with `row` (the row
    // storeRow stores, which says false with *why when the database refused
    // it), the row is stored, and the lists are put in place. Anything short
    // of the row stored gives the lists up and leaves everything as it was.
    Became becomeTheSet(const SetRow& row, const std::function<bool(QString* why)>& storeRow);
    // Gives the lists up: nothing of them stays.
    void discard();

    // What a start does with the new lists of each kind that a killed run
    // left beside: put in place where the kind's row is the one they were
    // sealed with, removed otherwise. `ok` false (`error`, naming the kind's
    // state table) when the row could not be read or a list could not be put
    // in place or removed: what is there stays for the next start, and
    // nothing may read the kind's lists meanwhile.
    struct Settled {
        bool ok = true;
        QString error;
        QVector<kinds::Family> putInPlace; // the kinds whose new set became the set
    };
    static Settled settle(SetStore& store, const QString& bin);

    // The name of the folder of a kind's new lists in bin/.
    static QString folderName(kinds::Family family);

private:
    kinds::Family m_family;
    QString m_bin;
    QString m_through;
    std::shared_ptr<platform::OpenFolder> m_binFolder;
    std::shared_ptr<platform::OpenFolder> m_folder;
    QStringList m_names;
    QSet<QString> m_added; // m_names, to look up
    QString m_error;
    bool m_became = false;
};

} // namespace engine
