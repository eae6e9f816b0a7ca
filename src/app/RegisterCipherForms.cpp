#include "app/FormCatalog.h"
#include "shell/Form.h"
#include "cipher/Passkeyconfig.h"

// The windows of cipher/, by the names their requests use.
void registerCipherForms()
{
    forms::registerForm(QStringLiteral("Passkeyconfig"), [] { return new Passkeyconfig; });
}
