#include "shell/FormCatalog.h"
#include "shell/Form.h"
#include "shell/Welcome.h"

// The windows of this folder, by the names their requests use.
void registerShellForms()
{
    forms::registerForm(QStringLiteral("Welcome"), [] { return new Welcome; });
}
