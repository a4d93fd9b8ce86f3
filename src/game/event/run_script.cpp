#include "game/event/run_script.h"

#include "game/flow/stub_log.h"

// Until the event scripts are built no script runs; the run says so and
// fails rather than reporting a run that did not happen.
int hle_run_script(const char*) {
  Stub_LogOnce("hle_run_script: the script-run harness is not built");
  return 1;
}
