/*
 * Answers the world's view with no free camera and a zero field-of-view factor, noting each call
 * through Stub_LogOnce.
 */
#include "tools/photo_camera.h"

#include "game/flow/stub_log.h"

bool Tools_OverrideCamera(float* /*eye*/, float* /*direction*/, float* /*up*/) {
  Stub_LogOnce("Tools_OverrideCamera: the tools' free cameras are not built");
  return false;
}

float Photo_GetFovScale() {
  Stub_LogOnce("Photo_GetFovScale: photo mode is not built");
  return 0.0f;
}
