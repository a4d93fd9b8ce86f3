#include "native/view.h"

// No native map is current until the native map drawer is built.
bool View_GetViewMatrix(float* /*matrix*/) { return false; }
