#include "app/FormCatalog.h"
#include "shell/Form.h"
#include "writer/WriteFiles.h"

// The windows of writer/, by the names their requests use.
void registerWriterForms()
{
    forms::registerForm(QStringLiteral("WriteFiles"), [] { return new WriteFiles; });
}
