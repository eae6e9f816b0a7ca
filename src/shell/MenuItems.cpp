#include "shell/MenuItems.h"

#include <QDebug>

// Placeholders until the settings, help and reset items are built; each says
// that it did nothing.
namespace MenuItems {
#define CORVANE_NOT_YET(name) \
    void name() { qWarning() << "menu item not built yet:" << #name; }
CORVANE_NOT_YET(RALL_Click)
CORVANE_NOT_YET(RFB_Click)
CORVANE_NOT_YET(RIB_Click)
CORVANE_NOT_YET(EBR_Click)
CORVANE_NOT_YET(RLFB_Click)
CORVANE_NOT_YET(RESETLOG_Click)
CORVANE_NOT_YET(CONDEV_Click)
CORVANE_NOT_YET(CDTS_Click)
CORVANE_NOT_YET(CFE_Click)
CORVANE_NOT_YET(CEk_Click)
CORVANE_NOT_YET(logs_Click)
CORVANE_NOT_YET(FED_Click)
CORVANE_NOT_YET(VMAN_Click)
CORVANE_NOT_YET(upws_Click)
CORVANE_NOT_YET(vlm_Click)
CORVANE_NOT_YET(EX_Click)
#undef CORVANE_NOT_YET
} // namespace MenuItems
