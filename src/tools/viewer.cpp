/*
 * Provides two standalone viewers that read game archives and draw through the renderer until quit
 * or Escape. One shows a character's body and optional head, textured and posed from a motion
 * pack, on a turning camera. The other lists map models and lets the pad fly a camera over one.
 * Both run RunLoop, which polls events, turns the pad's active-low bits into held and
 * newly-pressed masks, and calls the per-frame lambda. The parsers take byte spans and check
 * lengths before reading. Models are emptied before each reload and on exit.
 */
#include "tools/viewer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/archive.h"
#include "game/chara/motion_player.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "native/matrix.h"
#include "native/model_check.h"
#include "native/model_draw.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads in native byte order through memcpy, so unaligned offsets need no care; the caller must
// check that the four bytes fit.
std::uint32_t U32(Bytes b, std::uint64_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Sign-extends the 16-bit value to 32 bits.
std::int32_t I16(Bytes b, std::uint64_t at) {
  std::int16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// A length-prefixed string at `at`; false when it does not fit the file.
bool ReadString(Bytes file, std::uint64_t& at, std::string* out) {
  // Checks the length word first, then the text. A null out skips the copy but still advances at,
  // which lets callers step over fields. Example: at 10 with length 3 ends at 17.
  if (at + 4 > file.size()) return false;
  const std::uint64_t n = U32(file, at);
  if (at + 4 + n > file.size()) return false;
  if (out != nullptr) out->assign(reinterpret_cast<const char*>(file.data() + at + 4), static_cast<std::size_t>(n));
  at += 4 + n;
  return true;
}

// The number `value` names, as atoi reads it, wrapped into 0..count-1.
std::size_t WrapNumber(const char* value, std::size_t count) {
  // atoi reads non-numeric text as 0. Example with 5 entries: -1 gives 4 and 7 gives 2.
  const std::int64_t n = std::atoi(value);
  const std::int64_t c = static_cast<std::int64_t>(count);
  return static_cast<std::size_t>(((n % c) + c) % c);
}

bool Read(const std::string& name, std::vector<std::uint8_t>& out) { return Archive_Read(name, out); }

std::size_t VertexCount(const NativeModel& m) {
  std::size_t n = 0;
  for (const NativeStrip& s : m.strips) n += s.vertices.size();
  return n;
}

// The game's own model code run over a file the reader accepted; what it
// finds wrong is reported, the model is shown anyway.
void CheckModelCode(const std::string& name, Bytes file) {
  std::string text;
  // Model_Relocate fills text with what it finds wrong; empty text means nothing to report.
  Model_Relocate(text, file);
  if (!text.empty()) std::fprintf(stderr, "[viewer] decompiled model code: %s: %s\n", name.c_str(), text.c_str());
}

void Empty(NativeModel& m) {
  Model_Clear(m);
  // Reset after Model_Clear so that no sizes or vectors from the old model carry into the next
  // load.
  m = NativeModel{};
}

// Process-wide: the model viewer's camera, read from QMR_VIEW_AT once.
struct ViewSettings {
  // Set after a model view's first frame. A later view in the same process keeps these values
  // until Viewer_ResetSettings clears them.
  bool read = false;
  float height = 0.9f;
  float distance = 3.0f;
};
ViewSettings g_view;

constexpr float kModelProjection[16] = {2.1781583f, 0, 0, 0, 0, 2.904211f, 0, 0,
                                        0, 0, -1.004008f, -1, 0, 0, -0.2004008f, 0};
constexpr float kMapProjection[16] = {1.4407365f, 0, 0, 0, 0, 1.9209821f, 0, 0,
                                      0, 0, -1.0010005f, -1, 0, 0, -0.4002001f, 0};

// The window loop both viewers run: events first (quit or Escape end it),
// then one frame with the pad's held and newly pressed buttons (host bits,
// active high; everything counts as released before the first frame).
template <typename Frame>
void RunLoop(Frame frame) {
  // Starting at 0 means buttons already held at launch count as pressed on the first frame.
  std::uint16_t before = 0;
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) return;
    }
    Pad_Poll();
    // The pad's bits are low while held; inverting them makes a set bit mean held.
    const auto held = static_cast<std::uint16_t>(~static_cast<std::uint16_t>(Pad_GetButtons(0)));
    // Only bits that went from up to down since the last frame.
    const auto pressed = static_cast<std::uint16_t>(held & ~before);
    before = held;
    frame(held, pressed);
  }
}

// A motion track at `offset` of `body` whose `key_size`-byte keys all lie in
// the body; null when there is none.
const std::uint8_t* Track(const MotionPackEntry& m, std::uint32_t offset, std::uint64_t key_size) {
  const std::uint64_t size = m.body.size();
  // Offset 0 means no track. The signed 16-bit word at +2 is the key count, and every key after
  // the 8 header bytes must fit in the body.
  if (offset == 0 || std::uint64_t{offset} + 8 > size) return nullptr;
  const std::int32_t keys = I16(m.body, offset + 2);
  if (keys < 1 || offset + 8 + static_cast<std::uint64_t>(keys) * key_size > size) return nullptr;
  return m.body.data() + offset;
}

}  // namespace

// Makes the next model view read height and distance from QMR_VIEW_AT again.
void Viewer_ResetSettings() { g_view = ViewSettings{}; }

// ---- Model viewer ------------------------------------------------------------------

bool Viewer_ParseCharaList(Bytes file, std::vector<ViewerCharaEntry>& out) {
  out.clear();
  if (file.size() < 4) return false;
  // The first word packs the entry count in its low 16 bits and the version in its high 16.
  const std::uint32_t count = static_cast<std::uint16_t>(U32(file, 0));
  const std::uint32_t version = U32(file, 0) >> 16;
  std::uint64_t at = 4;
  while (out.size() < count && at + 8 <= file.size()) {
    ViewerCharaEntry e;
    e.id = U32(file, at);
    std::uint64_t p = at + 4;
    bool whole = ReadString(file, p, &e.name);
    // Six strings follow the name. Only the second (body) and fifth (head) are kept; the null
    // slots are read past.
    std::string* keep[6] = {nullptr, &e.body, nullptr, nullptr, &e.head, nullptr};
    for (int k = 0; whole && k < 6; ++k) whole = ReadString(file, p, keep[k]);
    // From version 2 a texture name follows.
    if (whole && version >= 2) whole = ReadString(file, p, &e.texture);
    // A cut-off entry ends the list; entries already read are kept.
    if (!whole) break;
    // Each entry ends with 4 more bytes, or 12 from version 3.
    at = p + (version > 2 ? 12 : 4);
    out.push_back(std::move(e));
  }
  return !out.empty();
}

bool Viewer_ReadCharaList(std::vector<ViewerCharaEntry>& out) {
  std::vector<std::uint8_t> file;
  out.clear();
  if (!Read("Common/chara/list", file)) return false;
  return Viewer_ParseCharaList(file, out);
}

std::size_t Viewer_ChooseChara(const std::vector<ViewerCharaEntry>& list, const char* value) {
  // Searched from the end, so with duplicate names the last one wins. A value that names nothing
  // is read as a number.
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].name == value) return i;
  }
  return WrapNumber(value, list.size());
}

bool Viewer_ParseMotionPack(std::vector<MotionPackEntry>& out, Bytes file) {
  out.clear();
  // Needs 12 bytes, and a first word of at least 5; the second word is the entry count.
  if (file.size() < 12 || U32(file, 0) < 5) return false;
  const std::uint32_t count = U32(file, 4);
  std::uint64_t at = 8;
  for (std::uint32_t counted = 0; counted < count; ++counted) {
    if (at + 8 > file.size()) break;
    const std::uint32_t id = U32(file, at);
    const std::uint64_t size = U32(file, at + 4);
    if (at + 8 + size > file.size()) break;
    // Entries with id 0xffffffff or a size under 24 are stepped over but still counted.
    if (id != 0xffffffffu && size > 23) {
      MotionPackEntry& m = out.emplace_back();
      m.id = id;
      // The body starts 8 bytes into the entry's data. With size over 23 it holds at least 16
      // bytes, so the reads at 2 and 6 fit.
      m.body.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 16),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
      m.tracks = I16(m.body, 2);
      m.frames = I16(m.body, 6);
    }
    at += 8 + size;
  }
  return !out.empty();
}

void Viewer_LoadMotionPack(std::vector<MotionPackEntry>& out) {
  const char* name = std::getenv("QMR_MOTION");
  // QMR_MOTION names the pack without folder or extension; "ka08" when unset.
  const std::string file_name = std::string("Common/motion/") + (name != nullptr ? name : "ka08") + ".mtp";
  std::vector<std::uint8_t> file;
  out.clear();
  if (Read(file_name, file) && Viewer_ParseMotionPack(out, file)) {
    std::printf("[viewer] %s: %zu motions\n", file_name.c_str(), out.size());
  } else {
    std::fprintf(stderr, "[viewer] motion pack %s could not be loaded\n", file_name.c_str());
  }
}

void Viewer_FreeChara(ViewerChara& chara) {
  Empty(chara.body);
  Empty(chara.head);
  hal::gs::TextureSet_Release(chara.textures);
  chara.textures = hal::gs::TextureSet{};
  chara.separate_head = false;
  chara.textures_loaded = false;
}

void Viewer_LoadChara(ViewerChara& chara, const ViewerCharaEntry& entry) {
  // The previous character is freed first, so a failed load leaves an empty model rather than the
  // old one.
  Viewer_FreeChara(chara);
  std::vector<std::uint8_t> file;
  if (Read(entry.body, file) && Model_Load(chara.body, file)) {
    CheckModelCode(entry.body, file);
  } else {
    std::fprintf(stderr, "[viewer] %s: body %s could not be loaded\n", entry.name.c_str(), entry.body.c_str());
  }
  // The head counts as separate only if Model_Load succeeds, but its code is checked whenever the
  // file was read.
  if (!entry.head.empty() && Read(entry.head, file)) {
    chara.separate_head = Model_Load(chara.head, file);
    CheckModelCode(entry.head, file);
  }
  if (!entry.texture.empty() && Read(entry.texture, file)) {
    chara.textures_loaded = hal::gs::TextureSet_Load(chara.textures, file);
  }
  std::printf("[viewer] %d %s: %zu bones, %zu strips, %zu vertices%s\n", static_cast<int>(entry.id),
              entry.name.c_str(), chara.body.bones.size(), chara.body.strips.size(), VertexCount(chara.body),
              chara.separate_head ? ", separate head" : "");
  std::fflush(stdout);
}

void Viewer_PoseBones(const std::vector<MotionPackEntry>& motions, const NativeModel& model,
                      std::int32_t motion, float time, std::vector<ViewerMatrix>& pose) {
  // Sized and reset to the bone count first, so the pose matches the model even when no motion
  // applies.
  pose.assign(model.bones.size(), ViewerMatrix{});
  if (motion < 0 || static_cast<std::size_t>(motion) >= motions.size() || model.bones.empty()) return;
  const MotionPackEntry& m = motions[static_cast<std::size_t>(motion)];
  const std::uint64_t size = m.body.size();
  for (std::size_t i = 0; i < model.bones.size(); ++i) {
    ViewerMatrix local;
    // Starts from the bone's rest matrix; tracks replace parts of it.
    std::memcpy(local.data(), model.bones[i].second, sizeof local);
    if (static_cast<std::int64_t>(i) < m.tracks) {
      // A table of rotation-track offsets, one word per bone, starts at body byte 20. Rotation
      // keys are 24 bytes.
      if (24 + 4 * std::uint64_t{i} <= size) {
        if (const std::uint8_t* track = Track(m, U32(m.body, 20 + 4 * i), 24)) {
          float q[4] = {0, 0, 0, 1};
          Motion_EvalRotationKeys(time, 0, q, track, 1);
          float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
          Quat_ToMatrix(q, r);
          // Only the first 12 floats are replaced; elements 12..14 keep the rest pose's
          // translation.
          std::memcpy(local.data(), r, 12 * sizeof(float));
        }
      }
      // Only bone 0 takes a translation track, found through the word at body byte 12, with
      // 16-byte keys; it sets elements 12..14.
      if (i == 0 && size >= 16) {
        if (const std::uint8_t* track = Track(m, U32(m.body, 12), 16)) {
          float v[4] = {0, 0, 0, 1};
          Motion_EvalVectorKeys(time, 0, v, track, 1);
          std::memcpy(local.data() + 12, v, 3 * sizeof(float));
        }
      }
    }
    const std::int32_t parent = model.bones[i].parent;
    // A parent must come earlier in the list, so its pose is already final; otherwise the bone is
    // treated as a root. Example: bone 3 with parent 1 gets local times pose[1].
    if (i > 0 && parent >= 0 && static_cast<std::size_t>(parent) < i) {
      Mat4_MulInto(local.data(), pose[static_cast<std::size_t>(parent)].data(), pose[i].data());
    } else {
      pose[i] = local;
    }
  }
}

void Viewer_DrawModel(NativeModel& model, const std::vector<ViewerMatrix>* pose, hal::gs::TextureSet* textures) {
  static_assert(sizeof(ViewerMatrix) == sizeof(float[16]));
  // The static_assert above guarantees 16 floats per matrix, so the pose vector can be passed as
  // an array of float[16].
  const float(*bones)[16] = pose != nullptr ? reinterpret_cast<const float(*)[16]>(pose->data()) : nullptr;
  Model_Draw(model, bones, textures, nullptr);
}

void Viewer_ModelViewMatrix(float angle, float height, float distance, float out[16]) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Turns the model about its vertical axis, then moves it down by height and away by distance,
  // then projects.
  const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -height, -distance, 1};
  float rt[16];
  Mat4_MulInto(r, t, rt);
  Mat4_MulInto(rt, kModelProjection, out);
}

int Viewer_RunModelView(const char* value) {
  std::vector<ViewerCharaEntry> list;
  if (!Viewer_ReadCharaList(list)) {
    std::fprintf(stderr, "[viewer] Common/chara/list could not be read\n");
    return 1;
  }
  // A missing value becomes "": it picks an entry with an empty name if there is one, else index
  // 0.
  std::size_t selected = Viewer_ChooseChara(list, value != nullptr ? value : "");
  std::vector<MotionPackEntry> motions;
  Viewer_LoadMotionPack(motions);
  ViewerChara chara;
  Viewer_LoadChara(chara, list[selected]);

  std::int32_t motion = 0;
  float time = 0.0f;
  bool animate = true;
  bool first_frame = true;
  RunLoop([&](std::uint16_t, std::uint16_t pressed) {
    if (pressed & (kPadHostRight | kPadHostLeft)) {
      // Right and Left step through the list with wraparound. Example with 10 entries: Left from 0
      // gives 9.
      selected = (pressed & kPadHostRight) ? (selected + 1) % list.size() : (selected + list.size() - 1) % list.size();
      Viewer_LoadChara(chara, list[selected]);
    }
    if (!motions.empty()) {
      const auto count = static_cast<std::int32_t>(motions.size());
      if (pressed & (kPadHostUp | kPadHostDown)) {
        // Up and Down change the motion and restart it at frame 1. Otherwise time advances one
        // frame per loop and wraps to 0 past the motion's frame count.
        motion = (pressed & kPadHostUp) ? (motion + 1) % count : (motion + count - 1) % count;
        const MotionPackEntry& m = motions[static_cast<std::size_t>(motion)];
        std::printf("[viewer] motion %d (id %u, %d frames)\n", motion, m.id, m.frames);
        time = 1.0f;
      } else {
        time += 1.0f;
      }
      if (time > static_cast<float>(motions[static_cast<std::size_t>(motion)].frames)) time = 0.0f;
      // Triangle switches posing on and off, and only while motions are loaded.
      if (pressed & kPadHostTriangle) animate = !animate;
    }
    const bool posed = animate && !motions.empty();
    if (posed) {
      Viewer_PoseBones(motions, chara.body, motion, time, chara.body_pose);
      if (chara.separate_head) Viewer_PoseBones(motions, chara.head, motion, time, chara.head_pose);
    }

    // The model turns 0.012 radians per rendered frame, unless QMR_VIEW_AT gives all three values;
    // the third is then the angle.
    float angle = static_cast<float>(hal::gs::Renderer_FrameNumber()) * 0.012f;
    if (const char* at = std::getenv("QMR_VIEW_AT")) {
      float v[3];
      const int n = std::sscanf(at, "%f,%f,%f", &v[0], &v[1], &v[2]);
      if (n == 3) angle = v[2];
      // Height and distance are taken only on the first frame of the first view. Later changes to
      // the variable affect only the angle.
      if (first_frame && !g_view.read) {
        if (n >= 1) g_view.height = v[0];
        if (n >= 2) g_view.distance = v[1];
      }
    }
    if (first_frame) g_view.read = true;
    first_frame = false;
    float matrix[16];
    Viewer_ModelViewMatrix(angle, g_view.height, g_view.distance, matrix);

    hal::gs::Renderer_BeginFrame();
    hal::gs::Renderer_Clear(0x402820u);
    hal::gs::Renderer_BeginView(matrix, 0, 0);
    // Without a loaded texture set, both models draw with a null set.
    hal::gs::TextureSet* set = chara.textures_loaded ? &chara.textures : nullptr;
    Viewer_DrawModel(chara.body, posed ? &chara.body_pose : nullptr, set);
    if (chara.separate_head) Viewer_DrawModel(chara.head, posed ? &chara.head_pose : nullptr, set);
    hal::gs::Renderer_EndView();
    hal::gs::Renderer_EndFrame();
  });
  Viewer_FreeChara(chara);
  return 0;
}

// ---- Map viewer --------------------------------------------------------------------

std::vector<std::string> Viewer_ScanMapList(Bytes file) {
  // Scans byte by byte for a length word, from 12 to 80, followed by a name starting with the
  // prefix.
  static constexpr std::string_view kPrefix = "Common/map/";
  std::vector<std::string> names;
  std::uint64_t p = 0;
  while (p + 16 < file.size()) {
    const std::uint64_t length = U32(file, p);
    if (length >= 12 && length <= 80 && p + 4 + length <= file.size()) {
      const std::string_view name(reinterpret_cast<const char*>(file.data() + p + 4), static_cast<std::size_t>(length));
      if (name.starts_with(kPrefix)) {
        if (name.ends_with(".mdl") && name.find("/etc/") == std::string_view::npos &&
            std::find(names.begin(), names.end(), name) == names.end()) {
          names.emplace_back(name);
        }
        p += 4 + length;
        continue;
      }
    }
    // No name starts here; tries one byte later.
    ++p;
  }
  return names;
}

bool Viewer_ReadMapList(std::vector<std::string>& out) {
  std::vector<std::uint8_t> file;
  out.clear();
  if (!Read("Common/map/list", file)) return false;
  out = Viewer_ScanMapList(file);
  return !out.empty();
}

std::size_t Viewer_ChooseMap(const std::vector<std::string>& names, const char* value) {
  // The first name containing value wins; "" matches index 0.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].find(value) != std::string::npos) return i;
  }
  return WrapNumber(value, names.size());
}

void Viewer_LoadMap(NativeModel& map, const std::vector<std::string>& names, std::size_t index, ViewerCamera& camera) {
  Empty(map);
  const std::string& name = names[index];
  std::vector<std::uint8_t> file;
  const bool loaded = Read(name, file) && Model_Load(map, file);
  if (loaded) CheckModelCode(name, file);
  std::printf("[viewer] map %d %s: %zu strips, %zu vertices%s\n", static_cast<int>(index), name.c_str(),
              map.strips.size(), VertexCount(map), loaded ? "" : " (failed)");
  std::fflush(stdout);
  // Starts over the map's centre in x and z, 34 units along +z, at height 18 with pitch -0.5.
  // Example: origin 0 and size 100 give x 50 and z 84.
  camera.x = map.origin[0] + map.size[0] * 0.5f;
  camera.y = 18.0f;
  camera.z = map.origin[2] + map.size[2] * 0.5f + 34.0f;
  camera.yaw = 0.0f;
  camera.pitch = -0.5f;
}

void Viewer_FlyCamera(ViewerCamera& c, std::uint16_t held) {
  if (held & kPadHostLeft) c.yaw += 0.04f;
  if (held & kPadHostRight) c.yaw -= 0.04f;
  if (held & kPadHostL2) c.pitch -= 0.03f;
  if (held & kPadHostR2) c.pitch += 0.03f;
  // Up and Down move 0.35 units a frame along the heading; at yaw 0, Up lowers z.
  const float speed = (held & kPadHostUp) ? 0.35f : (held & kPadHostDown) ? -0.35f : 0.0f;
  c.x -= std::sin(c.yaw) * speed;
  c.z -= std::cos(c.yaw) * speed;
  if (held & kPadHostL1) c.y -= 0.35f;
  if (held & kPadHostR1) c.y += 0.35f;
}

void Viewer_MapViewMatrix(const ViewerCamera& c, float out[16]) {
  const float cy = std::cos(c.yaw), sy = std::sin(c.yaw), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
  // Moves by the negated eye, applies yaw then pitch, then the projection.
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c.x, -c.y, -c.z, 1};
  const float ry[16] = {cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0, 0, 0, 0, 1};
  const float rx[16] = {1, 0, 0, 0, 0, cp, -sp, 0, 0, sp, cp, 0, 0, 0, 0, 1};
  float a[16], b[16];
  Mat4_MulInto(t, ry, a);
  Mat4_MulInto(a, rx, b);
  Mat4_MulInto(b, kMapProjection, out);
}

int Viewer_RunMapView(const char* value) {
  std::vector<std::string> names;
  if (!Viewer_ReadMapList(names)) {
    std::fprintf(stderr, "[viewer] Common/map/list could not be read\n");
    return 1;
  }
  std::size_t selected = Viewer_ChooseMap(names, value != nullptr ? value : "");
  NativeModel map;
  ViewerCamera camera;
  Viewer_LoadMap(map, names, selected, camera);
  RunLoop([&](std::uint16_t held, std::uint16_t pressed) {
    if (pressed & (kPadHostCircle | kPadHostSquare)) {
      // Circle and Square step through the maps with wraparound; each load resets the camera.
      selected = (pressed & kPadHostCircle) ? (selected + 1) % names.size() : (selected + names.size() - 1) % names.size();
      Viewer_LoadMap(map, names, selected, camera);
    }
    Viewer_FlyCamera(camera, held);
    float matrix[16];
    Viewer_MapViewMatrix(camera, matrix);
    hal::gs::Renderer_BeginFrame();
    hal::gs::Renderer_Clear(0xd8b890u);
    hal::gs::Renderer_BeginView(matrix, 0, 0);
    Viewer_DrawModel(map, nullptr, nullptr);
    hal::gs::Renderer_EndView();
    hal::gs::Renderer_EndFrame();
  });
  Empty(map);
  return 0;
}
