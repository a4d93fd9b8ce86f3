#pragma once
// Object and sword models, read on first use and kept for the life of the
// process (object models by file name, sword models as parts of sword model
// packs, with their textures), drawn lit like the characters; and the small
// shared functions of the character code: distance, the clear-line test and
// the character cull's helpers.
#include <cstdint>

#include "guest/memory.h"
#include "hal/gs/texture_set.h"
#include "native/native_model.h"

// The tint the next object draw takes.
struct DrawTint {
  std::uint8_t pending = 0, unlit = 0;
  float colour[3] = {1.0f, 1.0f, 1.0f};
};
const DrawTint& NextDrawTint();

// Names are guest texts (read at most 256 bytes, inside guest memory); the
// matrix a guest 4x4 placement. A name of 0 or a matrix outside guest
// memory draws nothing.
void Objects_DrawModel(GuestAddr name, GuestAddr matrix, GuestAddr texture_name, std::int32_t keep_bones);
void Objects_DrawModelBoned(GuestAddr name, GuestAddr matrix);
void Objects_DrawModelPlaced(GuestAddr name, GuestAddr matrix);
void Objects_DrawModelWith(GuestAddr name, GuestAddr matrix, GuestAddr texture_name);
void Objects_SetDrawTint(float r, float g, float b, std::int32_t unlit);

// The part of a sword model pack, null when absent; the pack is read once.
NativeModel* Sword_LoadModelPack(GuestAddr item_db, std::int32_t pack, std::int32_t part_id);
// The sword texture set, empty when it could not be read; read once.
hal::gs::TextureSet& Sword_LoadTexture(GuestAddr item_db, std::int32_t index);
// Part 0..5 of the held list, 0..3 of the placed list; 1 when drawn.
std::int32_t Sword_DrawHeld(GuestAddr sword_model, std::int32_t part, GuestAddr matrix);
std::int32_t Sword_DrawAt(GuestAddr sword_model, std::int32_t part, GuestAddr matrix, std::int32_t with_bone);
// The placed part's world matrix into `out` (guest); 1 when the part exists.
std::int32_t Sword_GetPartMatrix(GuestAddr sword_model, std::int32_t part, GuestAddr matrix, GuestAddr out);

float Vec3_Distance(const float a[3], const float b[3]);
// Whether characters `a` and `b` see each other over the map grid.
bool Chara_HasClearLine(std::int32_t a, std::int32_t b);
// The character cull hides no character for being outside the view volume.
std::int32_t Planes_IsOutside(GuestAddr view, GuestAddr point, GuestAddr planes);
void Planes_Clear(GuestAddr unused_a, GuestAddr unused_b, GuestAddr planes, std::int32_t count);
void Matrix_Identity(float, float, float, float, float, float, GuestAddr out);
void Game_Warning(GuestAddr message);

// Empties the caches and the tint (tests).
void ObjectModels_ResetForTest();
