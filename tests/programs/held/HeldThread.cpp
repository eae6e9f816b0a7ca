// Preloaded (LD_PRELOAD) into a program a test is going to kill: one more
// thread, named "cv-held", that lives as long as the process does. The test
// holds it at its exit (a tracer that does not let it go on), so the
// program's main thread has ended while the process, and whatever it holds,
// is still there: the moment a program ending in the field goes through
// while its other threads finish.
//
// A tracer without CAP_SYS_PTRACE may trace only a dumpable program, and
// the program asks not to be one (it holds the file key): that request is
// let go here, so the test holds the thread as whichever user it runs as.
#include <cstdarg>
#include <dlfcn.h>
#include <pthread.h>
#include <linux/prctl.h>
#include <unistd.h>

namespace {

void* idle(void*)
{
    for (;;)
        ::pause();
    return nullptr;
}

__attribute__((constructor)) void startHeldThread()
{
    pthread_t t;
    if (::pthread_create(&t, nullptr, idle, nullptr) == 0) {
        ::pthread_setname_np(t, "cv-held");
        ::pthread_detach(t);
    }
}

} // namespace

extern "C" int prctl(int option, ...)
{
    va_list ap;
    va_start(ap, option);
    unsigned long a[4];
    for (unsigned long& v : a)
        v = va_arg(ap, unsigned long);
    va_end(ap);
    if (option == PR_SET_DUMPABLE)
        return 0;
    using PrctlFn = int (*)(int, ...);
    static const PrctlFn real = reinterpret_cast<PrctlFn>(::dlsym(RTLD_NEXT, "prctl"));
    return real(option, a[0], a[1], a[2], a[3]);
}
