#pragma once
// Matrix, culling and vertex helpers shared by the frame drawing, the
// lighting set-up and the particle passes. CPU only; no GL.
#include <cstdint>
#include <vector>

#include "hal/gs/draw_record.h"
#include "hal/gs/lighting_state.h"

namespace hal::gs {

// True when all eight corners of the box, taken into clip space by the
// column-major matrix (clip x times x_scale), lie beyond one and the same of
// the six clip planes.
bool Renderer_BoxOutsideView(const float min[3], const float max[3], const float matrix[16],
                             float x_scale);

// The bounding box of a kind 8 record, grown by that of its paired record in
// `previous` when it interpolates.
void Renderer_DrawBounds(const DrawRecord* record, const FrameRecording* previous, float min[3],
                         float max[3]);

// The vertices to upload for a kind 5 or 8 record: blended with the paired
// record's by t for an in-between picture, and for kind 5 turned from game
// pixels into normalised device coordinates. The result stays valid until the
// next call.
const GlVertex3D* Renderer_PrepareVertices(const FrameRecording* recording,
                                           const DrawRecord* record,
                                           const FrameRecording* previous, float t);

// Eye position of a view matrix (or of a projection-times-view matrix).
void Renderer_MatrixEye(const float m[16], float out[3]);

// Appends a quad (two triangles) centred on `centre` spanning +-right, +-up.
void Renderer_PushBillboard(std::vector<GlVertex3D>& out, const float centre[3],
                            const float right[3], const float up[3], float r, float g, float b,
                            float a);

// Light order of the lighting set-up: by distance from the eye, then index;
// lights that reach the eye (radius at least 4 and (radius * reach / 5 + 2)^2
// above the squared distance) first, both groups keeping that order.
void Renderer_OrderLights(const RenderLight* lights, std::int32_t count, const float eye[3],
                          float lantern_reach, std::vector<std::int32_t>& out);

}  // namespace hal::gs
