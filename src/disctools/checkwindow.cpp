#include "disctools/checkwindow.h"

#include "platform/InstanceLink.h"

namespace disctools::checkwindow {

void CloseWindow(const QString& captionText, int& WriterWindowFound)
{
    const QString wanted = captionText.toLower();
    for (const QString& caption : platform::instances::allCaptions()) {
        if (caption.toLower().contains(wanted)) {
            WriterWindowFound = 1;
            return;
        }
    }
}

} // namespace disctools::checkwindow
