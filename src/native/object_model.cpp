/*
 * Caches files read from the archive for the whole process: object models and texture sets by file
 * name, sword model packs by pack and then part id, and sword textures by index. A file that
 * cannot be read keeps its cache entry and is not read again. Each draw fills the shared matrix
 * list with one matrix per bone, opens a model view keyed by the placement, scales the global
 * light by ground light, draws, and closes the view. Objects_SetDrawTint arms a tint that the next
 * Objects_DrawModel takes in. The rest are small character helpers over guest memory.
 */
#include "native/object_model.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "files/archive.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/world/map_grid.h"
#include "game/world/stage.h"
#include "guest/c_text.h"
#include "hal/gs/recording.h"
#include "native/chara_model.h"
#include "native/ground_light.h"
#include "native/light.h"
#include "native/matrix.h"
#include "native/model_draw.h"
#include "native/world_hooks.h"

namespace {

using Mat = std::array<float, 16>;

// std::map keeps each value at a stable address, so the references and pointers handed out stay
// valid until ObjectModels_ResetForTest.
struct State {
  std::map<std::string, NativeModel> models;
  std::map<std::string, hal::gs::TextureSet> textures;
  DrawTint tint;
  // Sword model parts, keyed by pack index and then part id.
  std::map<std::int32_t, std::map<std::int32_t, NativeModel>> packs;
  std::map<std::int32_t, hal::gs::TextureSet> sword_textures;
  // Each draw overwrites it before use, so its contents belong only to the draw that filled them.
  std::vector<Mat> matrices;  // kept between draws
};

State& S() {
  static auto* s = new State();  // lives until the program exits
  return *s;
}

const float* MatAt(GuestAddr a) { return static_cast<const float*>(Guest_Ptr(a)); }

// Hands the matrices to Model_Draw as an array of 16-float rows, one per bone.
const float (*Rows(const std::vector<Mat>& m))[16] { return reinterpret_cast<const float(*)[16]>(m.data()); }

// A polynomial hash over the bytes that wraps mod 2^32. For "ab", 'a' gives 97, then 97*31+98 =
// 3105.
std::uint32_t NameHash(const std::string& name) {
  std::uint32_t h = 0;
  for (const char c : name) h = h * 31u + static_cast<std::uint8_t>(c);
  return h;
}

// The view carries the current view-projection and a key that ViewKey builds from a and extra.
void BeginModelView(std::uint32_t a, std::uint32_t extra) {
  float vp[16];
  View_GetViewProjection(vp);
  hal::gs::Renderer_BeginView(vp, hal::gs::kLightModel, static_cast<std::int32_t>(ViewKey(a, extra)));
}

NativeModel& ObjectModel(const std::string& name) {
  auto& models = S().models;
  if (const auto it = models.find(name); it != models.end()) return it->second;
  NativeModel m;
  std::vector<std::uint8_t> bytes;
  // A failed read or load is reset to an empty model and still cached. Its draws then return early
  // on the empty bone list, and the file is not read again.
  if (!Archive_Read(name, bytes) || !Model_Load(m, bytes)) {
    std::printf("[objects] cannot read %s\n", name.c_str());
    m = NativeModel{};
  }
  return models.emplace(name, std::move(m)).first->second;
}

hal::gs::TextureSet* ObjectTextures(GuestAddr texture_name) {
  if (texture_name == 0) return nullptr;
  const std::string name = GuestText_Read(texture_name);
  auto& sets = S().textures;
  if (const auto it = sets.find(name); it != sets.end()) return &it->second;
  // The entry is made before loading, so a name that cannot be read is logged once and then served
  // from the cache.
  hal::gs::TextureSet& set = sets[name];
  std::vector<std::uint8_t> bytes;
  if (!Archive_Read(name, bytes) || !hal::gs::TextureSet_Load(set, bytes))
    std::printf("[objects] cannot read %s\n", name.c_str());
  return &set;
}

// The name at entry `index` of an ItemDb name table, "" when there is none.
std::string TableName(GuestAddr db, GuestPtrField<GuestPtrField<GuestField<char>>> (ItemDb::*table)() const,
                      GuestField<std::int32_t> (ItemDb::*count)() const, std::int32_t index) {
  // Entry words sit 4 bytes apart, so index 3 reads the word at the table's base + 12. That word
  // must lie in guest memory before its text is read.
  if (db == 0 || index < 0 || index >= (ItemDb{db}.*count)()) return {};
  const GuestPtrField<GuestField<char>> name((ItemDb{db}.*table)().get().addr() + 4 * static_cast<std::uint32_t>(index));
  return Guest_InRange(name.addr(), 4) ? GuestText_Read(name.get().addr()) : std::string();
}

// The entries of a sword model pack: {part id, size n, n bytes of a model
// file}, at most the pack's count; a header or model that does not fit ends
// the walk.
void ReadPack(const std::vector<std::uint8_t>& file, std::map<std::int32_t, NativeModel>& parts) {
  std::int32_t count = 0;
  // The count is the word at bytes 4 to 7, and the caller guarantees at least 8 bytes. Entries
  // start at byte 8.
  std::memcpy(&count, &file[4], 4);
  std::uint64_t pos = 8;
  for (std::int32_t k = 0; k < count; ++k) {
    if (pos + 8 > file.size()) return;
    std::int32_t id = 0, size = 0;
    std::memcpy(&id, &file[pos], 4);
    std::memcpy(&size, &file[pos + 4], 4);
    // A negative size, or one that runs past the file, ends the walk. The 64-bit positions keep
    // pos + 8 + size from wrapping.
    if (size < 0 || pos + 8 + static_cast<std::uint64_t>(size) > file.size()) return;
    NativeModel m;
    // A model that fails to load is skipped, but the walk goes on, and a repeated id keeps the
    // later model. An entry at 8 with size 100 puts the next header at 116.
    if (Model_Load(m, std::span(file).subspan(pos + 8, static_cast<std::size_t>(size)))) parts[id] = std::move(m);
    pos += 8 + static_cast<std::uint64_t>(size);
  }
}

// The sword model entry of a SwordModel, null when outside guest memory.
SwordModelEntry SwordEntry(GuestAddr db, GuestAddr sword_model) {
  // Null when the SwordModel's id is negative or when its entry does not lie wholly in guest
  // memory.
  if (!Guest_InRange(sword_model, 2)) return SwordModelEntry{0};
  const std::int32_t id = SwordModel{sword_model}.id();
  if (id < 0) return SwordModelEntry{0};
  const SwordModelEntry entry = ItemDb{db}.model_entry(static_cast<std::uint32_t>(id));
  return Guest_InRange(entry.addr(), SwordModelEntry::kSize) ? entry : SwordModelEntry{0};
}

// The model of a part of a sword's held (6) or placed (4) list, with its
// entry; null when absent.
NativeModel* PartModel(GuestAddr sword_model, std::int32_t part, bool held, GuestAddr* entry_out, GuestAddr* db_out) {
  // The held list has 6 parts and the placed list 4, so part 5 is valid only when held.
  if (part < 0 || part >= (held ? 6 : 4) || sword_model == 0) return nullptr;
  const GuestAddr db = ItemDb_Get();
  if (db == 0) return nullptr;
  const SwordModelEntry entry = SwordEntry(db, sword_model);
  if (!entry) return nullptr;
  const auto slot = static_cast<std::uint32_t>(part);
  const std::int32_t id = held ? entry.held_parts()[slot] : entry.placed_parts()[slot];
  // A -1 in the list marks an empty slot.
  if (id == -1) return nullptr;
  NativeModel* m = Sword_LoadModelPack(db, entry.pack(), id);
  // A model with no bones counts as absent, because the callers read bones[0].
  if (m == nullptr || m->bones.empty()) return nullptr;
  *entry_out = entry.addr();
  *db_out = db;
  return m;
}

std::int32_t DrawSwordPart(GuestAddr sword_model, std::int32_t part, GuestAddr matrix, bool held, bool with_bone) {
  GuestAddr entry = 0, db = 0;
  NativeModel* m = PartModel(sword_model, part, held, &entry, &db);
  if (m == nullptr || !Guest_InRange(matrix, 64)) return 0;
  // Every bone of the part takes the one matrix.
  Mat placed;
  // Held parts, and placed parts drawn with their bone, take bone 0's matrix combined with the
  // placement. Otherwise the placement is used as it stands.
  if (held || with_bone) Mat4_MulInto(m->bones[0].first, MatAt(matrix), placed.data());
  else std::memcpy(placed.data(), MatAt(matrix), sizeof placed);
  std::vector<Mat>& ms = S().matrices;
  ms.assign(m->bones.size(), placed);

  const GuestAddr chara = LastDrawnChara();
  // The key's extra is the part plus 0x0c00 when held or plus 0x2400 when placed, so held part 2
  // gives 0x0c02.
  BeginModelView(chara, static_cast<std::uint32_t>(part) + (held ? 0x0c00u : 0x2400u));
  LightRecord light = *Light_Get();
  const auto& ground = CharaGroundLight();
  const auto it = ground.find(chara);
  // The character's recorded ground light scales the light, or 1.0 when none was recorded for it.
  const float g = it != ground.end() ? it->second : 1.0f;
  for (float& s : light.scale) s *= g;
  // Uses the sword texture the entry names, which is read once and then cached.
  Model_Draw(*m, Rows(ms), &Sword_LoadTexture(db, SwordModelEntry{entry}.texture()), &light);
  hal::gs::Renderer_EndView();
  return 1;
}

}  // namespace

const DrawTint& NextDrawTint() { return S().tint; }

void Objects_DrawModel(GuestAddr name, GuestAddr matrix, GuestAddr texture_name, std::int32_t keep_bones) {
  if (name == 0) return;
  const std::string key = GuestText_Read(name);
  NativeModel& model = ObjectModel(key);
  // Models that failed to load have no bones, so they draw nothing.
  if (model.bones.empty() || !Guest_InRange(matrix, 64)) return;

  State& s = S();
  s.matrices.resize(model.bones.size());
  // Each bone's matrix is its drawing matrix combined with the placement.
  for (std::size_t i = 0; i < model.bones.size(); ++i) Mat4_MulInto(model.bones[i].first, MatAt(matrix), s.matrices[i].data());
  // A single-bone model drawn without keep_bones == 1 uses the placement itself. Boned and With
  // pass 1, Placed passes 0.
  if (keep_bones != 1 && model.bones.size() == 1) std::memcpy(s.matrices[0].data(), MatAt(matrix), sizeof(Mat));

  BeginModelView(matrix, NameHash(key));
  hal::gs::TextureSet* set = ObjectTextures(texture_name);
  LightRecord light = *Light_Get();
  DrawTint& tint = s.tint;
  // Lit draws scale the light by the ground light at the placement's translation (elements 12 to
  // 14), and a pending tint then multiplies the ambient. Unlit draws with a pending tint drop the
  // light colour and take the tint as the whole ambient. Unlit draws without one keep the light
  // unchanged and skip ground light.
  if (tint.unlit == 0) {
    const float* m = MatAt(matrix);
    const float g = World_GroundLightAt(m[12], m[13], m[14]);
    for (float& v : light.scale) v *= g;
    if (tint.pending != 0) {
      for (int k = 0; k < 3; ++k) light.ambient[k] *= tint.colour[k];
    }
  } else if (tint.pending != 0) {
    std::memset(light.colour, 0, sizeof light.colour);
    std::memcpy(light.ambient, tint.colour, sizeof light.ambient);
  }
  // A tint lasts one draw: pending is cleared here, while unlit stays until the next
  // Objects_SetDrawTint. An early return above leaves the tint pending for the next draw that gets
  // this far.
  tint.pending = 0;
  Model_Draw(model, Rows(s.matrices), set, &light);
  hal::gs::Renderer_EndView();
}

void Objects_DrawModelBoned(GuestAddr name, GuestAddr matrix) { Objects_DrawModel(name, matrix, 0, 1); }
void Objects_DrawModelPlaced(GuestAddr name, GuestAddr matrix) { Objects_DrawModel(name, matrix, 0, 0); }
void Objects_DrawModelWith(GuestAddr name, GuestAddr matrix, GuestAddr texture_name) {
  Objects_DrawModel(name, matrix, texture_name, 1);
}

void Objects_SetDrawTint(float r, float g, float b, std::int32_t unlit) {
  DrawTint& t = S().tint;
  t.pending = 1;
  t.colour[0] = r;
  t.colour[1] = g;
  t.colour[2] = b;
  // Any non-zero unlit value is stored as 1.
  t.unlit = unlit != 0 ? 1 : 0;
}

NativeModel* Sword_LoadModelPack(GuestAddr item_db, std::int32_t pack, std::int32_t part_id) {
  auto& packs = S().packs;
  auto it = packs.find(pack);
  if (it == packs.end()) {
    // The pack's entry is made before reading, so a pack that cannot be read stays empty and is
    // logged once, and every later lookup in it gives null.
    it = packs.try_emplace(pack).first;
    const std::string name = TableName(item_db, &ItemDb::packs, &ItemDb::pack_count, pack);
    std::vector<std::uint8_t> bytes;
    // More than 7 bytes are needed for ReadPack's count word.
    if (!name.empty() && Archive_Read(name, bytes) && bytes.size() > 7) ReadPack(bytes, it->second);
    else std::fprintf(stderr, "[sword] model pack %d could not be read\n", pack);
  }
  const auto part = it->second.find(part_id);
  return part != it->second.end() ? &part->second : nullptr;
}

hal::gs::TextureSet& Sword_LoadTexture(GuestAddr item_db, std::int32_t index) {
  auto& sets = S().sword_textures;
  if (const auto it = sets.find(index); it != sets.end()) return it->second;
  // Made before loading, so a texture that cannot be read is logged once and then returned from
  // the cache.
  hal::gs::TextureSet& set = sets[index];
  const std::string name = TableName(item_db, &ItemDb::textures, &ItemDb::texture_count, index);
  std::vector<std::uint8_t> bytes;
  if (name.empty() || !Archive_Read(name, bytes) || !hal::gs::TextureSet_Load(set, bytes))
    std::fprintf(stderr, "[sword] texture %d could not be read\n", index);
  return set;
}

std::int32_t Sword_DrawHeld(GuestAddr sword_model, std::int32_t part, GuestAddr matrix) {
  return DrawSwordPart(sword_model, part, matrix, true, true);
}

std::int32_t Sword_DrawAt(GuestAddr sword_model, std::int32_t part, GuestAddr matrix, std::int32_t with_bone) {
  return DrawSwordPart(sword_model, part, matrix, false, with_bone != 0);
}

std::int32_t Sword_GetPartMatrix(GuestAddr sword_model, std::int32_t part, GuestAddr matrix, GuestAddr out) {
  GuestAddr entry = 0, db = 0;
  // Always a placed part, always combined with its bone 0 matrix, as Sword_DrawAt does with
  // with_bone set.
  const NativeModel* m = PartModel(sword_model, part, false, &entry, &db);
  if (m == nullptr || !Guest_InRange(matrix, 64) || !Guest_InRange(out, 64)) return 0;
  Mat result;
  Mat4_MulInto(m->bones[0].first, MatAt(matrix), result.data());
  // The 64-byte result is copied into guest memory at out.
  std::memcpy(Guest_Ptr(out), result.data(), sizeof result);
  return 1;
}

float Vec3_Distance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Chara_HasClearLine(std::int32_t a, std::int32_t b) {
  // The character list and the stage come from fixed guest words, and either one being 0 means no
  // clear line.
  const GuestAddr list = Guest_ReadU32(kGuestLineTestCharaList);
  const GuestAddr stage = Guest_ReadU32(kGuestLineTestStage);
  if (list == 0 || stage == 0) return false;
  if (CharaList_IsActive(list, a) == 0 || CharaList_IsActive(list, b) == 0) return false;
  const GuestAddr cell = Stage_CurrentGrid(stage);
  // With no current grid, nothing can block the line.
  if (cell == 0) return true;
  // A trace result of 0 means the line between the two positions is clear.
  return MapGrid_Trace(cell, CharaList_GetPosition(list, a), CharaList_GetPosition(list, b), 0) == 0;
}

std::int32_t Planes_IsOutside(GuestAddr, GuestAddr, GuestAddr) { return 0; }

void Planes_Clear(GuestAddr, GuestAddr, GuestAddr planes, std::int32_t count) {
  // Each plane is 16 bytes. The cap of 0x100000 planes keeps the byte count at 16 MiB or less, so
  // it fits the 32-bit range check. A count of 4 clears 64 bytes.
  if (count <= 0 || count > 0x100000 || !Guest_InRange(planes, 16 * static_cast<std::uint32_t>(count))) return;
  std::memset(Guest_Ptr(planes), 0, 16 * static_cast<std::size_t>(count));
}

// The six floats are ignored, and out receives the identity.
void Matrix_Identity(float, float, float, float, float, float, GuestAddr out) {
  if (!Guest_InRange(out, 64)) return;
  Mat m;
  Mat4_Identity(m.data());
  std::memcpy(Guest_Ptr(out), m.data(), sizeof m);
}

// Warnings are dropped.
void Game_Warning(GuestAddr) {}

void ObjectModels_ResetForTest() {
  State& s = S();
  // Each model and texture set is released before the State is replaced, because the assignment
  // alone would not call Model_Clear or TextureSet_Release.
  for (auto& [name, m] : s.models) Model_Clear(m);
  for (auto& [name, set] : s.textures) hal::gs::TextureSet_Release(set);
  for (auto& [pack, parts] : s.packs)
    for (auto& [id, m] : parts) Model_Clear(m);
  for (auto& [index, set] : s.sword_textures) hal::gs::TextureSet_Release(set);
  s = State{};
}
