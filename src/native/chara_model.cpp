/*
 * Ties each guest character to a native model built from its body, head and texture files, and
 * shares one model per file id through a use count. It also rebuilds the character's guest bone
 * set from the body file's bone records and draws body and head each frame from the guest bones,
 * with a per-character light and a shadow texture laid on the ground. Chara_CreateBody makes the
 * table entry. Chara_LoadModel finds or loads the model on its first call and builds the bone set
 * at step 1. The draws read the bones the motion code has updated, and Chara_ReleaseModel drops
 * the entry and frees the model when its last user goes. All of this state sits in the one State
 * that S() returns, including two scratch matrix arrays that the model draw and the shadow draw
 * both overwrite.
 */
#include "native/chara_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/archive.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/face.h"
#include "game/chara/look.h"
#include "game/chara/motion_player.h"
#include "game/chara/routines.h"
#include "game/world/actor_table.h"
#include "game/world/point_lights.h"
#include "guest/c_text.h"
#include "guest/heap.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "native/ground_light.h"
#include "native/light.h"
#include "native/matrix.h"
#include "native/model_draw.h"
#include "native/view.h"
#include "native/world_hooks.h"

namespace {

using motion::kBoneSwing;
// Head bones below this index follow the skeleton.
inline constexpr std::size_t kSharedHeadBones = 28;
// Largest count BoneSetOf accepts from a guest bone set; a larger count is treated as no set.
inline constexpr std::int32_t kMaxBones = 0x10000;

using Mat = std::array<float, 16>;

// The table maps a guest character address to its entry, and the cache owns each model by file id.
// The entries point into the cache, so a model must stay cached while any entry uses it.
struct State {
  std::map<GuestAddr, NativeCharaEntry> table;
  std::map<std::int32_t, std::unique_ptr<NativeCharaModel>> cache;
  // Eased ground light per character address, written by CharaLight.
  std::map<GuestAddr, float> ground;
  GuestAddr last_drawn = 0;
  // Kept between draws so that a frame's draws allocate nothing once grown.
  std::vector<Mat> body_matrices, head_matrices;
  // TraceGround reads its environment switch once and caches it here.
  bool trace_read = false;
  std::int32_t trace_ground = 0;
};

State& S() {
  // A function-local static is built on first call, so callers from other files' static
  // initialisers still find the state ready.
  static auto* s = new State();  // lives until the program exits
  return *s;
}

// Views a guest matrix field as 16 floats; callers pass the address of a bone or status matrix.
const float* MatAt(GuestAddr a) { return static_cast<const float*>(Guest_Ptr(a)); }

// `read` is false when the name is 0 or the archive read fails; the bytes are only meaningful when
// it is true.
std::vector<std::uint8_t> ReadFile(GuestAddr name, bool& read) {
  std::vector<std::uint8_t> bytes;
  read = name != 0 && Archive_Read(GuestText_Read(name), bytes);
  return bytes;
}

// The bone table of a body file: the whole records when they lie inside it.
void CopyBoneRecords(NativeCharaModel& m, const std::vector<std::uint8_t>& file) {
  // The size check keeps the header reads at 0x12 and up to 0x1f inside the file. The kind byte is
  // stored even when the records turn out to be unusable.
  if (file.size() <= 0x20) return;
  m.kind = file[4];
  std::int16_t count = 0;
  std::uint32_t offset = 0;
  std::memcpy(&count, &file[0x12], 2);
  // Kind 1 files keep the record offset at 0x18, all others at 0x1c.
  std::memcpy(&offset, &file[m.kind == 1 ? 0x18 : 0x1c], 4);
  // A zero or negative count leaves bone_records empty, which makes Chara_LoadModel refuse every
  // step.
  if (count <= 0) return;
  const std::uint64_t bytes = std::uint64_t{BoneRecord::kSize} * static_cast<std::uint64_t>(count);
  // The offset is counted from 0x10 into the file, and the sum is taken in 64 bits so it cannot
  // wrap. Example: offset 0x40 with 3 records needs 0x50 + 3 × kSize bytes.
  if (std::uint64_t{offset} + bytes + 0x10 > file.size()) return;
  const auto* at = file.data() + 0x10 + offset;
  m.bone_records.assign(at, at + bytes);
}

// Each of the three files loads on its own, and a file that fails leaves its flag at 0. A missing
// actor table or table entry loads nothing.
void LoadFiles(NativeCharaModel& m, std::int32_t id) {
  const GuestAddr t = ActorTable_Get();
  if (t == 0) return;
  ActorTable_LoadTables(t, 0);
  const GuestAddr entry = ActorTable_FindCharaFiles(t, id);
  if (entry == 0) return;
  bool read = false;
  std::vector<std::uint8_t> bytes = ReadFile(ActorTable_GetCharaPathA(t, id, 1), read);
  if (read) {
    m.body_loaded = Model_Load(m.body, bytes) ? 1 : 0;
    CopyBoneRecords(m, bytes);
  }
  bytes = ReadFile(ActorTable_GetCharaPathB(t, id, 1), read);
  if (read) m.head_loaded = Model_Load(m.head, bytes) ? 1 : 0;
  bytes = ReadFile(ActorTable_GetCharaPath(t, id), read);
  if (read) m.textures_loaded = hal::gs::TextureSet_Load(m.textures, bytes) ? 1 : 0;
  const CharaFileEntry files{entry};
  std::printf("[chara] %d %s\n", files.id().get(), GuestText_Read(files.label().get().addr()).c_str());
}

// A hit adds a user. A new model starts with use_count 1 and stays cached even when its files
// fail, so later requests for that id get the same unloaded model without retrying.
NativeCharaModel* FindOrLoad(std::int32_t id) {
  auto& cache = S().cache;
  if (auto it = cache.find(id); it != cache.end()) {
    ++it->second->use_count;
    return it->second.get();
  }
  NativeCharaModel* m = cache.emplace(id, std::make_unique<NativeCharaModel>()).first->second.get();
  LoadFiles(*m, id);
  // Only a warning; callers see the failure through body_loaded and the empty bone records.
  if (m->body_loaded == 0 || m->bone_records.empty())
    std::fprintf(stderr, "[chara] character %d could not be loaded\n", id);
  return m;
}

// The character's guest bone set from the model's records. Parent indices
// become the addresses of their records; one outside the table is no parent.
void BuildBoneSet(GuestAddr chara, const NativeCharaModel& m) {
  const GuestPtr<CharaStatus> status = Chara{chara}.status();
  // A set already present is kept, so repeating step 1 does not rebuild it.
  if (!status || status->bone_set()) return;
  const auto count = static_cast<std::int32_t>(m.bone_records.size() / BoneRecord::kSize);
  // One guest block holds the copied records and an 8-byte block holds the set. If either
  // allocation fails, both are released and the character gets no set.
  void* copy = Guest_Alloc(static_cast<std::uint32_t>(m.bone_records.size()));
  const GuestAddr set = Guest_Addr(Guest_Alloc(8));
  if (copy == nullptr || set == 0) {
    Guest_Free(copy);
    Guest_Free(Guest_Ptr(set));
    return;
  }
  std::memcpy(copy, m.bone_records.data(), m.bone_records.size());
  const GuestAddr block = Guest_Addr(copy);
  const auto record = [block](std::int32_t i) { return block + BoneRecord::kSize * static_cast<std::uint32_t>(i); };
  for (std::int32_t i = 0; i < count; ++i) {
    // The file holds the parent's index where the record holds its address.
    const BoneRecord bone{record(i)};
    const std::int32_t parent = Guest_ReadI32(bone.parent().addr());
    // Example: a parent index of 2 becomes block + 2 × kSize; -1, or any index at or past count,
    // becomes 0.
    bone.parent() = GuestPtr<BoneRecord>(parent < 0 || parent >= count ? 0 : record(parent));
  }
  // The record copy is freed as soon as Bones_Load returns; only `set` is kept on the status and
  // handed to the body.
  Bones_Load(set, count, block);
  Guest_Free(copy);
  status->bone_set() = GuestPtr<BoneSet>(set);
  CharaBody_SetModel(Chara{chara}.body().get().addr(), set);
}

// The bone set's count and array when the set exists and its array lies in
// guest memory; count 0 otherwise.
struct Bones {
  std::int32_t count = 0;
  GuestAddr array = 0;
  BoneRecord Bone(std::size_t j) const { return BoneRecord{array + BoneRecord::kSize * static_cast<std::uint32_t>(j)}; }
};
// Whole-array range check, so Bone(j) for any j below count lies in guest memory.
Bones BoneSetOf(GuestAddr chara) {
  const GuestPtr<CharaStatus> status = Chara{chara}.status();
  if (!status) return {};
  const GuestPtr<BoneSet> set = status->bone_set();
  if (!set.Reachable()) return {};
  const std::int32_t n = set->count();
  const GuestAddr array = set->bones().get().addr();
  if (n <= 0 || n > kMaxBones || !Guest_InRange(array, BoneRecord::kSize * static_cast<std::uint32_t>(n))) return {};
  return {n, array};
}

// Body drawing matrices: a swing bone follows its parent's drawing matrix
// when that parent lies in the array before it (computed this frame); every
// other bone takes its world matrix.
void BodyMatrices(const Bones& b, std::vector<Mat>& out) {
  // Each bone starts from its world matrix. Example: swing bone 5 whose parent sits at array + 2 ×
  // kSize gets Mat4_MulInto of its local matrix and out[2]. A parent at index 7 is not yet
  // computed, so bone 5 keeps its world matrix.
  out.resize(static_cast<std::size_t>(b.count));
  for (std::size_t j = 0; j < out.size(); ++j) {
    const BoneRecord bone = b.Bone(j);
    const GuestAddr parent = bone.parent().get().addr();
    std::memcpy(out[j].data(), MatAt(bone.world().addr()), sizeof(Mat));
    // Flags at or above kBoneSwing count as swing. Checking parent < array first keeps the
    // unsigned subtraction from wrapping.
    if (bone.flags() < kBoneSwing || parent == 0 || parent < b.array) continue;
    const std::uint64_t index = (std::uint64_t{parent} - b.array) / BoneRecord::kSize;
    if (index < j) Mat4_MulInto(MatAt(bone.local().addr()), out[index].data(), out[j].data());
  }
}

// Head drawing matrices: the first bones follow the skeleton's, the others
// their local matrices on their parent's (on the status matrix when the
// parent is not an earlier bone).
void HeadMatrices(const NativeModel& head, const std::vector<Mat>& body, const float* status_matrix,
                  std::vector<Mat>& out) {
  out.resize(head.bones.size());
  for (std::size_t j = 0; j < out.size(); ++j) {
    // Example: head bone 10 copies body matrix 10 when the body has at least 11 bones. Head bone
    // 30 with parent 29 builds on out[29], and with parent -1 it builds on the status matrix.
    if (j < kSharedHeadBones && j < body.size()) {
      out[j] = body[j];
      continue;
    }
    const std::int32_t p = head.bones[j].parent;
    const float* on = p >= 0 && static_cast<std::size_t>(p) < j ? out[static_cast<std::size_t>(p)].data() : status_matrix;
    Mat4_MulInto(head.bones[j].second, on, out[j].data());
  }
}

// Presents the vector's contiguous matrices as 16-float rows for Model_Draw.
const float (*Rows(const std::vector<Mat>& m))[16] { return reinterpret_cast<const float(*)[16]>(m.data()); }

std::int32_t TraceGround() {
  State& s = S();
  if (!s.trace_read) {
    s.trace_read = true;
    const char* v = std::getenv("QMR_TRACE_GROUND");
    // An unset or non-numeric variable gives 0, which turns the trace off.
    s.trace_ground = v != nullptr ? std::atoi(v) : 0;
  }
  return s.trace_ground;
}

// Missing status or body leaves position, hp and action at 0 and foe at -1 in the printed line.
void DumpActor(GuestAddr chara, std::int32_t frame) {
  const Chara c{chara};
  const GuestPtr<CharaStatus> st = c.status();
  const GuestPtr<CharaBody> body = c.body();
  float p[3] = {};
  std::int32_t hp = 0, foe = -1;
  if (st) {
    for (std::uint32_t k = 0; k < 3; ++k) p[k] = st->position()[k];
    hp = st->hp();
    if (st->foe().Reachable()) foe = st->foe()->id();
  }
  const std::uint32_t action = body ? static_cast<std::uint32_t>(body->action()) : 0,
                      flags = body ? body->posture().get() : 0, target = body ? body->target_flags().get() : 0;
  std::printf("[chara] frame %d: id %d active %d visible %d at %.1f %.1f %.1f action %#x flags %#x hp %d target %#x foe %d routine %d\n",
              frame, c.id().get(), c.active().get(), c.visible().get(), static_cast<double>(p[0]),
              static_cast<double>(p[1]), static_cast<double>(p[2]), action, flags, hp, target, foe,
              RoutineHolder_GetKind(c.holder().get().addr()));
}

// The character's light: the current record with the ground light (eased
// a quarter of the way while the renderer asks for it), the ground colour
// and the two nearest point lights.
LightRecord CharaLight(GuestAddr chara, const float* p, std::int32_t frame) {
  // Starts from a copy of the current light record. Slot 0 and everything else not overwritten
  // below are kept.
  LightRecord light = *Light_Get();
  float g = World_GroundLightAt(p[0], p[1], p[2]);
  auto& ground = S().ground;
  // Easing only applies when the renderer's ground-light strength is nonzero and a value is
  // stored; otherwise the raw value replaces it. Example: stored 0.8 and new 1.0 give 0.85.
  if (auto it = ground.find(chara); it != ground.end() && hal::gs::Renderer_CharaGroundLight() != 0.0f) {
    it->second += (g - it->second) * 0.25f;
    g = it->second;
  } else {
    ground[chara] = g;
  }
  if (const std::int32_t every = TraceGround(); every > 0 && Chara{chara}.id() == 0 && frame % every == 0) {
    std::printf("[ground] frame %d: at %.2f %.2f %.2f ground light %.2f\n", frame, static_cast<double>(p[0]),
                static_cast<double>(p[1]), static_cast<double>(p[2]), static_cast<double>(g));
  }
  // A ground_now component of 127 makes that scale exactly g.
  for (std::uint32_t k = 0; k < 3; ++k) light.scale[k] = Chara{chara}.ground_now()[k] / 127.0f * g;
  float directions[12] = {}, colours[12] = {};
  const std::int32_t found = Lights_Nearest(p, directions, colours);
  // Lights_Nearest returns a bit mask: bit value 2 marks slot 1 and bit value 4 marks slot 2. Only
  // the x, y and z of each 4-float slot are copied.
  for (int slot = 1; slot <= 2; ++slot) {
    if ((found & (slot == 1 ? 2 : 4)) == 0) continue;
    std::memcpy(light.direction[slot], &directions[4 * slot], 12);
    std::memcpy(light.colour[slot], &colours[4 * slot], 12);
  }
  return light;
}

NativeCharaEntry* EntryOf(GuestAddr chara) {
  auto& table = S().table;
  const auto it = table.find(chara);
  return it != table.end() ? &it->second : nullptr;
}

// Null unless the character has an entry, a model, and a loaded body.
NativeCharaModel* DrawableModel(GuestAddr chara) {
  const NativeCharaEntry* e = EntryOf(chara);
  return e != nullptr && e->model != nullptr && e->model->body_loaded != 0 ? e->model : nullptr;
}

// Null when the texture file did not load, so the draw gets no texture set.
hal::gs::TextureSet* TexturesOf(NativeCharaModel& m) { return m.textures_loaded != 0 ? &m.textures : nullptr; }

// No zero check; every caller first makes sure the vector has a nonzero length.
void Normalise(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) v[k] /= len;
}

}  // namespace

std::map<GuestAddr, NativeCharaEntry>& NativeCharaTable() { return S().table; }
std::map<std::int32_t, std::unique_ptr<NativeCharaModel>>& CharaModelCache() { return S().cache; }
std::map<GuestAddr, float>& CharaGroundLight() { return S().ground; }
GuestAddr LastDrawnChara() { return S().last_drawn; }

std::uint32_t ViewKey(std::uint32_t a, std::uint32_t extra) {
  // The final `| 1` makes every key odd, so a model view's key never equals the 0 that the
  // shadow's views pass.
  return ((a * 64u + a / 4u + 0x7f4a7c15u + extra) ^ (a * 0x9e3779b1u)) | 1u;
}

// Each sub-object is a separate guest block, and its field holds 0 when the allocation fails. Look
// and face are initialised only when allocated.
void Chara_CreateBody(GuestAddr chara) {
  auto block = [](std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); };
  const Chara c{chara};
  c.sound_counter() = GuestPtr<GuestField<std::int32_t>>(block(4));
  const GuestAddr look = block(look::kSize);
  if (look != 0) CharaLook_Init(look);
  c.look() = GuestPtr<CharaLook>(look);
  const GuestAddr face = block(face::kSize);
  if (face != 0) Face_Ctor(face, chara);
  c.face() = GuestPtr<Face>(face);
  c.effect_word() = GuestPtr<GuestField<std::uint32_t>>(block(4));
  c.held_slot() = GuestPtr<GuestPtrField<Object>>(block(4));
  c.swords() = GuestPtr<CharaSwords>(CharaSwords_Ctor(block(CharaSwords::kSize)));
  c.cue_word() = GuestPtr<GuestField<std::uint32_t>>(block(4));
  // Creates or resets the entry with no model and the character's file id, so the first
  // Chara_LoadModel loads the model.
  NativeCharaEntry& e = S().table[chara];
  e.model = nullptr;
  e.file_id = c.file_id();
}

void Chara_DestroyBody(GuestAddr chara) {
  // Frees the guest block a field points to and clears the field.
  auto release = [](auto field) {
    Guest_Free(Guest_Ptr(field.get().addr()));
    field = nullptr;
  };
  const Chara c{chara};
  // The holder frees the record it owns with itself.
  CharaSwords_Dtor(c.swords().get().addr(), 1);
  c.swords() = nullptr;
  Face_Dtor(c.face().get().addr());
  release(c.sound_counter());
  release(c.look());
  release(c.effect_word());
  release(c.held_slot());
  release(c.cue_word());
  release(c.face());
}

std::int32_t Chara_LoadModel(GuestAddr chara, std::int32_t step) {
  // Steps 3 and up do nothing. A step returns 0 without counting when the file id is negative or
  // the model has no bone records.
  if (step >= 3) return 0;
  // operator[] makes an entry with file id -1 for a character that had no Chara_CreateBody, and
  // that entry then refuses every step.
  NativeCharaEntry& e = S().table[chara];
  if (e.model == nullptr) {
    if (e.file_id < 0) return 0;
    e.model = FindOrLoad(e.file_id);
  }
  const NativeCharaModel& m = *e.model;
  if (m.bone_records.empty()) return 0;
  // The model kind goes in the word that otherwise selects drawing detail 0
  // (the native drawing takes no detail), and each step counts in the load
  // stage.
  const Chara c{chara};
  c.detail_zero() = m.kind;
  if (step == 1) BuildBoneSet(chara, m);
  ++c.load_stage();
  return 1;
}

void Chara_ReleaseModel(GuestAddr chara) {
  State& s = S();
  const auto it = s.table.find(chara);
  if (it == s.table.end()) return;
  // Only the last user clears the model; erasing its cache entry destroys it through the
  // unique_ptr. The table entry goes in every case.
  if (NativeCharaModel* m = it->second.model; m != nullptr && --m->use_count == 0) {
    Model_Clear(m->body);
    Model_Clear(m->head);
    hal::gs::TextureSet_Release(m->textures);
    std::erase_if(s.cache, [m](const auto& kv) { return kv.second.get() == m; });
  }
  s.table.erase(it);
}

void Chara_DrawModel(GuestAddr chara, std::int32_t) {
  const std::int32_t frame = hal::gs::Renderer_FrameNumber();
  // With QMR_DUMP_ACTORS set, one state line is printed every 200th frame.
  if (std::getenv("QMR_DUMP_ACTORS") != nullptr && frame % 200 == 0) DumpActor(chara, frame);
  NativeCharaModel* m = DrawableModel(chara);
  const GuestPtr<CharaStatus> status = Chara{chara}.status();
  if (m == nullptr || !status) return;
  float p[3];
  for (std::uint32_t k = 0; k < 3; ++k) p[k] = status->position()[k];
  const Bones bones = BoneSetOf(chara);
  // Characters below -40 in y, or without a valid bone set, are not drawn.
  if (p[1] < -40.0f || bones.count == 0) return;

  State& s = S();
  BodyMatrices(bones, s.body_matrices);
  // The body is drawn only when the guest set has at least as many bones as the body model. The
  // head is still drawn from whatever matrices there are.
  const bool draw_body = static_cast<std::size_t>(bones.count) >= m->body.bones.size();
  if (m->head_loaded != 0) HeadMatrices(m->head, s.body_matrices, MatAt(status->matrix().addr()), s.head_matrices);

  // Set before drawing so the sword draws that follow take this character's light and key.
  s.last_drawn = chara;
  float vp[16];
  View_GetViewProjection(vp);
  hal::gs::Renderer_BeginView(vp, hal::gs::kLightModel, static_cast<std::int32_t>(ViewKey(chara, 0)));
  const LightRecord light = CharaLight(chara, p, frame);
  if (draw_body) Model_Draw(m->body, Rows(s.body_matrices), TexturesOf(*m), &light);
  if (m->head_loaded != 0) Model_Draw(m->head, Rows(s.head_matrices), TexturesOf(*m), &light);
  hal::gs::Renderer_EndView();
}

// Skipped when QMR_NO_SHADOW is set, when the renderer reports its own shadows active, or when
// View_IsStale is false.
void Chara_DrawShadow(GuestAddr chara, float strength) {
  NativeCharaModel* m = DrawableModel(chara);
  const GuestPtr<CharaStatus> status = Chara{chara}.status();
  if (m == nullptr || !status || std::getenv("QMR_NO_SHADOW") != nullptr || hal::gs::Renderer_ShadowsActive() ||
      !View_IsStale())
    return;
  const Bones bones = BoneSetOf(chara);
  if (bones.count == 0) return;
  // The kept matrices of the model draws: a frame's shadows allocate nothing.
  State& s = S();
  std::vector<Mat>& body = s.body_matrices;
  std::vector<Mat>& head = s.head_matrices;
  // Plain world matrices without the swing adjustment, written over the arrays the model draw
  // filled.
  body.resize(static_cast<std::size_t>(bones.count));
  for (std::size_t j = 0; j < body.size(); ++j) std::memcpy(body[j].data(), MatAt(bones.Bone(j).world().addr()), sizeof(Mat));
  // Unlike the model draw, a short bone set skips the whole shadow, head included.
  if (body.size() < m->body.bones.size()) return;
  if (m->head_loaded != 0) HeadMatrices(m->head, body, MatAt(status->matrix().addr()), head);

  // An orthographic view along the light, 1.2 across and 10 deep about P.
  float l[3];
  std::memcpy(l, Light_Get()->direction[0], sizeof l);
  if (std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]) < 0.001f) {
    l[0] = 0.28221625f;
    l[1] = 0.94072086f;
    l[2] = 0.18814416f;
  } else {
    Normalise(l);
    // Keeps the light at least half upward so that corner's division by l[1] stays bounded.
    // Example: (1, 0, 0) becomes (1, 0.5, 0) and then (0.894, 0.447, 0).
    if (l[1] < 0.5f) {
      l[1] = 0.5f;
      Normalise(l);
    }
  }
  // Horizontal vector with r · l = -l2·l0 + l0·l2 = 0. It falls back to the x axis when the light
  // is vertical.
  float r[3] = {-l[2], 0.0f, l[0]};
  if (std::sqrt(r[0] * r[0] + r[2] * r[2]) < 0.001f) {
    r[0] = 1.0f;
    r[2] = 0.0f;
  } else {
    Normalise(r);
  }
  const float b[3] = {-l[0], -l[1], -l[2]};
  // b points away from the light, and u = b × r completes the basis.
  const float u[3] = {b[1] * r[2] - b[2] * r[1], b[2] * r[0] - b[0] * r[2], b[0] * r[1] - b[1] * r[0]};
  const auto position = status->position();
  const float pos_y = position[1];
  // The centre takes x and z from the position and y from bone 0's world translation, element 13.
  const float c[3] = {position[0], body[0][13], position[2]};
  auto dot = [&c](const float* v) { return c[0] * v[0] + c[1] * v[1] + c[2] * v[2]; };
  // Maps c + 1.2·r to x = 1 and c - 1.2·u to y = -1, so the square 1.2 each side of c fills the
  // texture.
  const float shadow[16] = {r[0] / 1.2f, u[0] / 1.2f, b[0] / 10.0f, 0.0f,  //
                            r[1] / 1.2f, u[1] / 1.2f, b[1] / 10.0f, 0.0f,  //
                            r[2] / 1.2f, u[2] / 1.2f, b[2] / 10.0f, 0.0f,  //
                            -dot(r) / 1.2f, -dot(u) / 1.2f, -dot(b) / 10.0f, 1.0f};

  // Draws the model unlit into a 256 texture target and gets back the texture to lay on the
  // ground.
  hal::gs::Renderer_BeginTextureTarget(256);
  hal::gs::Renderer_BeginView(shadow, hal::gs::kLightNone, 0);
  const LightRecord dark{};
  Model_Draw(m->body, Rows(body), TexturesOf(*m), &dark);
  if (m->head_loaded != 0) Model_Draw(m->head, Rows(head), TexturesOf(*m), &dark);
  hal::gs::Renderer_EndView();
  const std::uint32_t texture = hal::gs::Renderer_EndTextureTarget();

  // The texture laid on the ground plane, each corner moved along the light.
  const float plane = pos_y - Chara{chara}.height() + 0.03f;
  const float scaled = strength * 64.0f;
  // Example: strength 1.5 gives alpha 96, and 3 clamps to 127; a negative strength gives 0.
  const auto alpha = static_cast<std::uint32_t>(scaled > 127.0f ? 127 : std::max(0, static_cast<std::int32_t>(scaled)));
  auto corner = [&](float s1, float s2) {
    float q[3];
    for (int k = 0; k < 3; ++k) q[k] = c[k] + 1.2f * s1 * r[k] + 1.2f * s2 * u[k];
    // Slides the square's corner along the light until its y equals the plane. The texture's v
    // runs opposite to s2.
    const float along = (plane - q[1]) / l[1];
    return hal::gs::GsVertex3D{q[0] + l[0] * along, q[1] + l[1] * along, q[2] + l[2] * along, (s1 + 1.0f) / 2.0f,
                               (1.0f - s2) / 2.0f, alpha << 24};
  };
  // Two triangles cover the square.
  const hal::gs::GsVertex3D v[6] = {corner(-1, -1), corner(1, -1), corner(-1, 1),
                                    corner(-1, 1),  corner(1, -1), corner(1, 1)};
  float vp[16];
  View_GetViewProjection(vp);
  // Translucency and polygon offset are reset after the draw so later draws are unaffected.
  hal::gs::Renderer_SetBlend(0);
  hal::gs::Renderer_BeginView(vp, hal::gs::kLightNone, 0);
  hal::gs::Renderer_SetTranslucent(true);
  hal::gs::Renderer_SetPolygonOffset(-2);
  hal::gs::Renderer_Draw3D(texture, v, 6, hal::gs::kPrimTriangles);
  hal::gs::Renderer_SetPolygonOffset(0);
  hal::gs::Renderer_SetTranslucent(false);
  hal::gs::Renderer_EndView();
}

void View_GetViewProjection(float out[16]) {
  // Without a map, or when no current view-projection is available, the fixed pair below is
  // multiplied instead.
  if (World_HasMap() && View_GetCurrentViewProjection(out)) return;
  static constexpr float kView[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  static constexpr float kProjection[16] = {1.6f, 0, 0, 0, 0, 16.0f / 7.0f, 0, 0, 0, 0, -1.0100503f, -1,
                                            0, 0, -0.40201005f, 0};
  Mat4_MulInto(kView, kProjection, out);
}

void CharaModels_ResetForTest() {
  State& s = S();
  // Releases each cached model's resources before the assignment drops every map and the trace
  // switch, so the environment is read again.
  for (auto& [id, m] : s.cache) {
    Model_Clear(m->body);
    Model_Clear(m->head);
    hal::gs::TextureSet_Release(m->textures);
  }
  s = State{};
}
