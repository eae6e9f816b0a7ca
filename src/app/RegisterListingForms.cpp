#include "listing/Filelisting.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"

// The windows of listing/, by the names their requests use.
void registerListingForms()
{
    forms::registerForm(QStringLiteral("Filelisting"), [] { return new Filelisting; });
    forms::registerForm(QStringLiteral("FilelistingAuto"), [] { return new FilelistingAuto; });
}
