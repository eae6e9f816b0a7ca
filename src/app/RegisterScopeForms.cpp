#include "scope/CONFIGDRIVE.h"
#include "scope/ConfigList.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"

// The windows of scope/, by the names their requests use.
void registerScopeForms()
{
    forms::registerForm(QStringLiteral("CONFIGDRIVE"), [] { return new CONFIGDRIVE; });
    forms::registerForm(QStringLiteral("ConfigList"), [] { return new ConfigList; });
}
