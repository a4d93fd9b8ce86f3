#pragma once
// The baked brightness of the ground under a position, taken from the map
// model's vertex colours, for characters and objects lit by the renderer.

// A factor around 1.0; 1.0 without a current map, with modern lighting off
// or without ground data near the position. Builds the current map's grid on
// the first call after its model was drawn.
float World_GroundLightAt(float x, float y, float z);

// Builds the grid of a map from its model's cached pass-0 groups (the
// builder the query uses; tests and benchmarks call it directly).
struct NativeMap;
void GroundLight_Build(NativeMap& map);
