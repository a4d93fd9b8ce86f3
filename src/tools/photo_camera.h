#pragma once
// What the world's view asks of the tools' free cameras (level editor, photo
// mode). Stand-ins until the tools are built: no free camera, no photo mode.

// True, with eye, direction and up filled, while a tool's free camera drives
// the view.
bool Tools_OverrideCamera(float eye[3], float direction[3], float up[3]);
// 0.4652457 / tan(fov / 2) while photo mode is on, else 0.
float Photo_GetFovScale();
