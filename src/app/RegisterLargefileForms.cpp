#include "largefile/LargeFile.h"
#include "app/FormCatalog.h"
#include "shell/Form.h"

// The windows of largefile/, by the names their requests use.
void registerLargefileForms()
{
    forms::registerForm(QStringLiteral("LargeFile"), [] { return new LargeFile; });
}
