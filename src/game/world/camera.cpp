#include "game/world/camera.h"

#include "game/flow/stub_log.h"

void Camera_SetPendingEase(GuestAddr, GuestAddr) { Stub_LogOnce("Camera_SetPendingEase: the camera is not built"); }
void Camera_ApplyEase(GuestAddr) { Stub_LogOnce("Camera_ApplyEase: the camera is not built"); }
