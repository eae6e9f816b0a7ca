#pragma once

#include <QString>
#include <vector>

// What can stand on a disc where a disc tool reads a file: an entry that
// only has the file's name. A damaged, badly copied or hostile disc holds
// them; the writer never makes one.
namespace discentries {

enum class Kind {
    NamedPipe,   // opened for reading, it waits for a writer that never comes
    Socket,
    Folder,
    LinkInside,  // a symbolic link to a copy of the file elsewhere on the disc
    LinkOutside, // a symbolic link to a copy of the file off the disc
};

struct KindCase {
    Kind kind;
    const char* name; // "named pipe", ...
};
// Every kind, in the order above.
const std::vector<KindCase>& kinds();

// Puts an entry of that kind in place of the file at `path` (its folder is
// made when missing). The links lead to a copy of the file's bytes (empty
// when there is no file): a link inside to "inside-<name>" in `discRoot`
// (a disc's root files lie in no backup folder, so no check counts the copy
// as a file of its own), a link outside to a copy in `outsideFolder`.
// False, with *why, when the entry could not be made.
bool replaceWith(Kind kind, const QString& path, const QString& discRoot, const QString& outsideFolder,
                 QString* why);

} // namespace discentries
