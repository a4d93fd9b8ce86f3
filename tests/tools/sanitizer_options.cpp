// Sanitizer defaults of the tools tests, which open a GL window (ASAN_OPTIONS
// still overrides): the GL driver's threads hold dynamic TLS that the leak
// checker, when it tracks it, can find half made at exit and crash on.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
