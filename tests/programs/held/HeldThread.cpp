// Preloaded (LD_PRELOAD) into a program a test is going to kill: one more
// thread, named "cv-held", that lives as long as the process does. The test
// holds it at its exit (a tracer that does not let it go on), so the
// program's main thread has ended while the process, and whatever it holds,
// is still there: the moment a program ending in the field goes through
// while its other threads finish.
#include <pthread.h>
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
