#pragma once
// The host side of every character: the guest sub-objects a character needs,
// the table tying each guest character to its native model, the models
// shared per character file id, the skeleton handed to the motion code, the
// per-frame drawing with its light and the blob shadow under the player's
// characters; and the view-projection every native character, sword and
// object draw uses.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/chara/chara.h"
#include "game/world/bones.h"
#include "game/world/chara_status.h"
#include "guest/memory.h"
#include "hal/gs/texture_set.h"
#include "native/native_model.h"

struct NativeCharaModel {
  NativeCharaModel() { body.type = head.type = -1; }
  NativeModel body, head;
  hal::gs::TextureSet textures;
  std::uint8_t body_loaded = 0, head_loaded = 0, textures_loaded = 0;
  std::int32_t use_count = 1;
  std::int32_t kind = 0;                   // the body file's type byte
  std::vector<std::uint8_t> bone_records;  // whole 160-byte records
};

struct NativeCharaEntry {
  NativeCharaModel* model = nullptr;
  std::int32_t file_id = -1;
};

std::map<GuestAddr, NativeCharaEntry>& NativeCharaTable();
std::map<std::int32_t, std::unique_ptr<NativeCharaModel>>& CharaModelCache();
// The ground light last used for each character drawn.
std::map<GuestAddr, float>& CharaGroundLight();
// The character drawn last (0 at start): the sword draws take its light and key.
GuestAddr LastDrawnChara();

// The key of a native model draw's view, pairing it with the same draw of
// the previous frame.
std::uint32_t ViewKey(std::uint32_t a, std::uint32_t extra);

void Chara_CreateBody(GuestAddr chara);
void Chara_DestroyBody(GuestAddr chara);
// Model steps 0 to 2 of a character's loading; 1 when the step was done.
std::int32_t Chara_LoadModel(GuestAddr chara, std::int32_t step);
void Chara_ReleaseModel(GuestAddr chara);
// `detail` is not used.
void Chara_DrawModel(GuestAddr chara, std::int32_t detail);
void Chara_DrawShadow(GuestAddr chara, float strength);

// The current view's view-projection when a map is current and the view was
// computed this frame, else a fixed view.
void View_GetViewProjection(float out[16]);

// Empties every table, the cache and the scratch arrays, and forgets the
// switches read once (tests).
void CharaModels_ResetForTest();
