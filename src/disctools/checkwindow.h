#pragma once

#include <QString>

// The running-writer check of the disc tools: while Corvane writes a disc,
// its writer window is captioned "  Backup Disk <n> of <m> - Dated <date>".
// The captions come from every Corvane instance of this user through its
// local socket (platform/InstanceLink.h); an instance that does not answer
// counts as no window, so a crashed Corvane never locks the tools out.
namespace disctools::checkwindow {

// Sets WriterWindowFound to 1 when some window's caption contains
// captionText, both compared lower-cased; otherwise leaves it as it was (the
// caller clears it first).
void CloseWindow(const QString& captionText, int& WriterWindowFound);

} // namespace disctools::checkwindow
