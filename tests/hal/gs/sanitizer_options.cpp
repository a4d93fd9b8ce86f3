// Sanitizer defaults of the graphics tests (ASAN_OPTIONS still overrides).
//
// intercept_tls_get_addr=0: the GL driver's threads hold dynamic TLS that the
// leak checker, when it tracks it, sometimes finds half made at exit and
// crashes on ("Tracer caught signal 11") after the test itself has passed.
// Without the tracking the leak check still runs; only those TLS blocks are
// not scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
