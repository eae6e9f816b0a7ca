#include "incremental/Incremental.h"
#include "shell/Form.h"
#include "app/FormCatalog.h"

// The windows of incremental/, by the names their requests use.
void registerIncrementalForms()
{
    forms::registerForm(QStringLiteral("Incremental"), [] { return new Incremental; });
    forms::registerForm(QStringLiteral("IncrementalAuto"), [] { return new IncrementalAuto; });
}
