#pragma once

#include <QString>
#include <QStringView>
#include <QVector>
#include <functional>

// The work tree of an encrypted backup: where each record's enciphered copy
// is made before it is burnt (base/PlaceRule.h says why every record has a
// copy of its own), how the tree's layout is marked, and how a tree made by
// an older version is brought to it. Only the encryption pass and the disc
// composition use it; the disc tools never see a work tree.
namespace placerule {

// Where a record's enciphered copy is made in the work tree `tree`:
// <tree>/<suffix>/<drive letter>/<folder without its drive>/ ('/' at the
// end; "C:\Work\Reports\" under doc gives <tree>/doc/C/Work/Reports/), so
// the copies of C:\Docs\a.doc and D:\Docs\a.doc are two files.
QString workCopyFolder(const QString& tree, const QString& suffix, const QString& folder);
// The name of a file's enciphered copy: its name and ".dec", the name it has
// on the disc.
QString workCopyName(QStringView name);

// The work tree's layout is marked. The children of a tree are extension
// folders, so the tree's own files have names no extension folder can have
// (they begin with '#'). A tree made by an older version is not marked: its
// copies lie at <tree>/<suffix>/<folder without its drive>/<name>.dec, the
// drive nowhere, and one copy stood for C:\Docs\a.doc and D:\Docs\a.doc
// alike. Read at the new paths, such a tree would give a record another
// record's copy (C:\x\a.doc would find the copy of C:\C\x\a.doc), so the
// writer never reads a tree that is not marked: it brings it to this layout
// first.
extern const QString kWorkTreeMarker;
// An older tree while it is set aside inside the tree, and once it is.
extern const QString kOlderTreeSettingAside;
extern const QString kOlderTreeSetAside;
// Makes the tree (with the folders above it) when it is not there, and marks
// it as one of this layout. False, with why, when it cannot.
bool markWorkTree(const QString& tree, QString* why);
bool isMarkedWorkTree(const QString& tree);

// A record of a set whose copy in an older tree was also another drive's
// file's copy: nobody can tell whose bytes it holds.
struct SharedOlderCopy {
    QString file; // folder (drive form) and name: "C:\Docs\a.doc"
    int disc = 0; // the disc of the set it is on (0: the list does not say)
};

struct WorkTreeUpgrade {
    bool ok = true;       // the tree is of this layout (or there is none)
    bool stopped = false; // goOn() said to stop: the tree is left as far as it got
    QString error;        // why it is not
    qint64 moved = 0;     // copies moved to their records' paths
    QVector<SharedOlderCopy> shared;
};

// Brings a work tree made by an older version to this layout, once, from the
// list of its set (`setList`, a record a line: name, size, folder, suffix,
// date, "Disk <n>"). Each record's old copy is moved (renamed: no byte is
// copied) to its record's path; a copy that two records of other drives
// shared is moved for neither, and both are named in `shared`. The old tree
// is first set aside whole inside the tree, so no copy is ever moved onto a
// path another record's old copy still has (C:\C\x\a.doc's old path is
// C:\x\a.doc's new one); what is left of it when every record is done goes,
// and the tree is marked. A marked tree (or none) is left as it is, and so
// is a tree of this layout made before trees were marked (no record's copy
// lies at its older path only): it is only marked. Stopped
// or killed at any point, the next call finishes the job: every record's copy
// is then at its own path or nowhere, never at another record's. goOn is
// asked before each record (it may run window events now and then); false
// stops the work.
WorkTreeUpgrade bringWorkTreeUp(const QString& tree, const QString& setList,
                                const std::function<bool()>& goOn = {});

} // namespace placerule
