// What every program of a sanitized build (CORVANE_SANITIZE) tells the
// sanitizers, whoever starts it and whatever its environment holds: a
// program started from a disc or by a test gets the same as one the suite
// runs. UBSAN_OPTIONS, ASAN_OPTIONS and LSAN_OPTIONS still add to these.
//
// Every report ends the program that makes it. What is not ours to mend is
// named here and in ubsan.supp, each with why, and nothing else:
// - Qt 6.4's QList comparison hands memcmp the null data of two empty lists
//   (qarraydataops.h); the comparison is right, the call is not.
// - libdbus, which Qt's desktop integration loads on a real display, keeps
//   buffers of its own until the program ends.

extern "C" {

const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" CORVANE_UBSAN_SUPPRESSIONS;
}

const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

} // extern "C"
