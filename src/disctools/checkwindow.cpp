/*
 * Passes on the answer of anyWriting() through a flag it never clears.
 */
#include "disctools/checkwindow.h"

#include "platform/InstanceLink.h"

namespace disctools::checkwindow {

void CloseWindow(int& WriterWindowFound)
{
    if (platform::instances::anyWriting())
        WriterWindowFound = 1;
}

} // namespace disctools::checkwindow
