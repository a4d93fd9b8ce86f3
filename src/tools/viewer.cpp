#include "tools/viewer.h"

#include "game/flow/stub_log.h"

// Until the viewers are built nothing is shown, and the run says so and
// fails rather than pretending a viewer ran.
int Viewer_RunModelView(const char*) {
  Stub_LogOnce("Viewer_RunModelView: the model viewer is not built");
  return 1;
}

int Viewer_RunMapView(const char*) {
  Stub_LogOnce("Viewer_RunMapView: the map viewer is not built");
  return 1;
}
