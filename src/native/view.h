#pragma once
// What the native world drawing shares with the sound and the renderer: the
// current view matrix.

// Copies the current view matrix (16 f32) and returns true; false, with the
// matrix untouched, while no native map is current or no view has been set.
bool View_GetViewMatrix(float matrix[16]);
