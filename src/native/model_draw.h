#pragma once
// Drawing a NativeModel through the renderer's 3D draws: vertices placed by
// their bones, lit on the processor when a light record is given, grouped by
// texture, layer, cell and pass. The caller opens the view beforehand.
#include "hal/gs/texture_set.h"
#include "native/light.h"
#include "native/native_model.h"

// `bones`: one matrix per bone number, or null for each bone's own first
// matrix. `fallback`: the texture set used when the model's own textures did
// not load, or null. `light`: processor lighting, or null for the vertex
// colours as they are. A draw without bones, light or strip range uses and
// keeps the model's cache (rebuilt when the texture-pack generation changes).
// QMR_VIEW_STRIPS ("first-last") and QMR_NO_OVERLAY are read once.
void Model_Draw(NativeModel& model, const float (*bones)[16], hal::gs::TextureSet* fallback,
                const LightRecord* light);

// Empties the draw cache and gives back the model's host textures; bones and
// strips stay.
void Model_Clear(NativeModel& model);

// Forgets the switches read so far (tests: ScopedEnv::OnChange).
void ModelDraw_ResetSwitches();
