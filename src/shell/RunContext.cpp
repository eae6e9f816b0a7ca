/*
 * Keeps the one run context of the process and answers questions about operation codes from the
 * table of backup kinds.
 */
#include "shell/RunContext.h"

#include "base/BackupKind.h"

RunContext& ctx()
{
    static RunContext c;
    return c;
}

void resetContext()
{
    // Assigns into the existing object, so references taken from ctx() earlier stay valid and see
    // the fresh values.
    ctx() = RunContext();
}

namespace runcodes {

QString kindText(int m)
{
    const kinds::RunCode* r = kinds::code(m);
    return r ? r->kindText : QString();
}

QString scheduledKindText(int m)
{
    const kinds::RunCode* r = kinds::code(m);
    return r ? r->scheduledKindText : QString();
}

bool isShutdownCode(int m)
{
    return kinds::isShutdownCode(m);
}

int familyOf(int m)
{
    kinds::Family f;
    return kinds::familyOf(m, &f) ? int(f) : -1;
}

QString stateTableOf(int m)
{
    const kinds::FamilySpec* f = kinds::familySpecOf(m);
    return f ? f->stateTable : QString();
}

} // namespace runcodes
