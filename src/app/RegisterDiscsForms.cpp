/*
 * Hands the form registry one captureless factory for each disc window, so a window is constructed
 * only when its factory is called.
 */
#include "app/FormCatalog.h"
#include "shell/Form.h"

#include "discs/CONFIG.h"

#include "discs/InsertDisk.h"
#include "discs/InsertDiskAUTO.h"
#include "discs/InsertErase.h"
#include "discs/InsertNextDisk.h"

// The windows of discs/, by the names their requests use.
void registerDiscsForms()
{
    // The string, not the class name, is what forms::load looks up, so a changed spelling must be
    // changed at its callers too.
    forms::registerForm(QStringLiteral("CONFIG"), [] { return new CONFIG; });
    forms::registerForm(QStringLiteral("InsertDisk"), [] { return new InsertDisk; });
    forms::registerForm(QStringLiteral("InsertDiskAUTO"), [] { return new InsertDiskAUTO; });
    forms::registerForm(QStringLiteral("InsertNextDisk"), [] { return new InsertNextDisk; });
    forms::registerForm(QStringLiteral("InsertErase"), [] { return new InsertErase; });
}
