#pragma once

// The running-writer check of the disc tools: while Corvane writes a disc (at
// every stage of the burn, also while its writer window is hidden), the
// tools do not start. Every Corvane instance of this user is asked through
// its local socket (platform/InstanceLink.h) whether a burn of its own is in
// progress; an instance that does not answer counts as none writing, so a
// crashed Corvane never locks the tools out.
namespace disctools::checkwindow {

// Sets WriterWindowFound to 1 when some Corvane instance writes a disc;
// otherwise leaves it as it was (the caller clears it first).
void CloseWindow(int& WriterWindowFound);

} // namespace disctools::checkwindow
