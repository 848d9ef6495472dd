// Font lookups of the X libraries keep their caches until the process ends;
// the leak checker is told so that it reports only leaks of our own.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libXft.so\n";
}
