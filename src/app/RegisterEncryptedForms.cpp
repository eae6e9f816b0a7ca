#include "encrypted/FilelistingEncrypt.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"

// The windows of encrypted/, by the names their requests use.
void registerEncryptedForms()
{
    forms::registerForm(QStringLiteral("FilelistingMANEncrypt"), [] { return new FilelistingMANEncrypt; });
    forms::registerForm(QStringLiteral("FilelistingAutoEncrypt"), [] { return new FilelistingAutoEncrypt; });
}
