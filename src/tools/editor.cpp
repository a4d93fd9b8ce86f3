/*
 * Edits the current map's collision attribute bytes and object placements in memory, and saves the
 * changes as an override mod. AttrView is a bounds-checked view over the attribute bytes: its
 * constructor checks the table layout, and each accessor returns a default or does nothing when an
 * index or offset falls outside. Editor_SetMapInfo builds the view, Editor_LoadMap resets the edit
 * state and splits the placement file into header, records and trailing bytes, and
 * Editor_BuildPlacementFile joins them again. Undo snapshots and thrown-away edits go back over
 * the live bytes only when their layout matches, with point positions mirrored into the guest map
 * grid. Editor_Save writes the dirty files under the mods folder and registers that folder for
 * overrides.
 */
#include "tools/editor.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "files/archive.h"
#include "game/world/map_grid.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "platform/files.h"
#include "platform/replace_file.h"
#include "tools/overlay.h"
#include "tools/tools_state.h"

// Written by Editor_Save as mod.ini only through CreateNewFile.
const char kLevelEditsModIni[] =
    "; Made by the level editor (F2 in the world): the files under files/ take\n"
    "; the place of the game's own.  Delete a file to go back to the original.\n"
    "[mod]\n"
    "name = Level edits\n"
    "description = Maps changed with the level editor\n"
    "enabled = 1\n";
// The length excludes the terminating NUL and is the byte count Editor_Save writes, so the text
// and this number must change together.
static_assert(sizeof kLevelEditsModIni - 1 == 234);

namespace {

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Each line is flushed at once, so log output shows up even when stdout is buffered.
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// The live data may be replaced by these bytes: the same length and the same
// tables at the same places, so the map's grid keeps reading what it expects.
bool CopyOverLive(const std::vector<std::uint8_t>& bytes) {
  EditorState& s = Editor_State();
  if (!s.attr.ok() || bytes.size() != s.attr.size()) return false;
  // AttrView takes a writable pointer, so the layout check runs on a copy instead of on the const
  // input.
  std::vector<std::uint8_t> copy = bytes;
  const AttrView incoming(copy.data(), static_cast<std::uint32_t>(copy.size()));
  if (!incoming.SameLayout(s.attr)) return false;
  // After the copy, every point is pushed into the guest grid; Editor_SyncPoint also sets
  // cells_dirty.
  std::memcpy(s.attr.data(), bytes.data(), bytes.size());
  for (std::int32_t i = 0; i < s.attr.point_count(); ++i) Editor_SyncPoint(i);
  return true;
}

// The world objects are rebuilt from the current edit state, not from the archive.
void ResetObjects() {
  const std::vector<std::uint8_t> file = Editor_BuildPlacementFile();
  Objects_Reset(file.data(), file.size());
}

// A cell index of a world coordinate, saturated so a position far outside
// cannot overflow.
std::int32_t ToCell(float v, float cell_size, std::int32_t origin) {
  // The coordinate is scaled by 100 over the cell size and truncated toward zero. With cell size
  // 100 and origin 10, 2.5 gives 12 and -2.5 gives 8, so both -0.5 and 0.5 land in cell 10.
  const double q = std::trunc(static_cast<double>(v) * 100.0 / static_cast<double>(cell_size));
  const double c = std::clamp(q + origin, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                              static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(c);
}

}  // namespace

// --- the bounded view ------------------------------------------------------

template <typename T>
T AttrView::Get(std::uint64_t at) const {
  // The check tests data_ and not ok_, so the constructor can read before the view is marked ok;
  // memcpy also avoids unaligned loads.
  T v{};
  if (data_ != nullptr && at + sizeof v <= size_) std::memcpy(&v, data_ + at, sizeof v);
  return v;
}

template <typename T>
void AttrView::Put(std::uint64_t at, T v) {
  // Writes need a validated view; a read that falls outside yields a zero value instead.
  if (ok_ && at + sizeof v <= size_) std::memcpy(data_ + at, &v, sizeof v);
}

// Layout: an int32 point count n, then n 16-byte points, a 36-byte header, t 60-byte type records
// and count 4-byte cells. With n=2, t=3 and count=100, the header sits at 36, the types at 72 and
// the cells at 252, and size must be at least 652. Any failed check returns before ok_ is set.
AttrView::AttrView(std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {
  if (!present() || size < 4) return;
  const std::int32_t n = Get<std::int32_t>(0);
  if (n < 0) return;
  header_at_ = 4 + 16ull * static_cast<std::uint64_t>(n);
  if (header_at_ + 36 > size) return;
  const std::int32_t t = Get<std::int32_t>(header_at_ + 32);
  const std::int32_t count = Get<std::int32_t>(header_at_ + 20);
  const std::int32_t width = Get<std::int32_t>(header_at_ + 16);
  if (t < 0 || count < 0 || width < 1) return;
  types_at_ = header_at_ + 36;
  cells_at_ = types_at_ + 60ull * static_cast<std::uint64_t>(t);
  if (cells_at_ + 4ull * static_cast<std::uint64_t>(count) > size) return;
  points_ = n;
  types_ = t;
  width_ = width;
  cell_count_ = count;
  cell_size_ = Get<float>(header_at_ + 4);
  origin_x_ = Get<std::int32_t>(header_at_ + 8);
  origin_z_ = Get<std::int32_t>(header_at_ + 12);
  ok_ = true;
}

// Each point record holds an int32 id followed by three float coordinates.
std::int32_t AttrView::PointId(std::int32_t i) const {
  return ok_ && i >= 0 && i < points_ ? Get<std::int32_t>(4 + 16ull * static_cast<std::uint64_t>(i)) : 0;
}

bool AttrView::PointPos(std::int32_t i, float out[3]) const {
  if (!ok_ || i < 0 || i >= points_) return false;
  const std::uint64_t at = 4 + 16ull * static_cast<std::uint64_t>(i);
  for (int k = 0; k < 3; ++k) out[k] = Get<float>(at + 4 + 4 * k);
  return true;
}

void AttrView::SetPointPos(std::int32_t i, const float p[3]) {
  if (!ok_ || i < 0 || i >= points_) return;
  const std::uint64_t at = 4 + 16ull * static_cast<std::uint64_t>(i);
  for (int k = 0; k < 3; ++k) Put(at + 4 + 4 * k, p[k]);
}

// A linear scan over the int16 id at the start of each type record; it returns -1 when nothing
// matches or the view is not ok.
std::int32_t AttrView::FindType(std::int32_t id) const {
  for (std::int32_t t = 0; ok_ && t < types_; ++t) {
    if (Get<std::int16_t>(TypeAt(t)) == id) return t;
  }
  return -1;
}

std::int16_t AttrView::TypeId(std::int32_t t) const { return TypeIndexOk(t) ? Get<std::int16_t>(TypeAt(t)) : -1; }
std::int32_t AttrView::TypeFlags(std::int32_t t) const {
  return TypeIndexOk(t) ? Get<std::int32_t>(TypeAt(t) + 4) : 0;
}
void AttrView::SetTypeFlags(std::int32_t t, std::int32_t flags) {
  if (TypeIndexOk(t)) Put(TypeAt(t) + 4, flags);
}
std::int32_t AttrView::TypeNumber(std::int32_t t) const {
  return TypeIndexOk(t) ? Get<std::int32_t>(TypeAt(t) + 12) : 0;
}
void AttrView::SetTypeNumber(std::int32_t t, std::int32_t number) {
  if (TypeIndexOk(t)) Put(TypeAt(t) + 12, number);
}
float AttrView::TypeHeight(std::int32_t t) const { return TypeIndexOk(t) ? Get<float>(TypeAt(t) + 24) : 0.0f; }
void AttrView::SetTypeHeight(std::int32_t t, float height) {
  if (TypeIndexOk(t)) Put(TypeAt(t) + 24, height);
}

// Cells are row-major, and each cell's type id is the int16 at byte 2 of its 4 bytes. With width
// 10, x=3 and z=2, the index is 23 and the id sits at cells_at_+94.
std::int16_t AttrView::CellType(std::int32_t x, std::int32_t z) const {
  if (!CellOk(x, z)) return -1;
  const std::uint64_t index = static_cast<std::uint64_t>(z) * static_cast<std::uint64_t>(width_) + x;
  return Get<std::int16_t>(cells_at_ + 4 * index + 2);
}

void AttrView::SetCellType(std::int32_t x, std::int32_t z, std::int16_t id) {
  if (!CellOk(x, z)) return;
  const std::uint64_t index = static_cast<std::uint64_t>(z) * static_cast<std::uint64_t>(width_) + x;
  Put(cells_at_ + 4 * index + 2, id);
}

// Only sizes and table counts are compared, not contents; this is all CopyOverLive needs to accept
// replacement bytes.
bool AttrView::SameLayout(const AttrView& o) const {
  return ok_ && o.ok_ && size_ == o.size_ && points_ == o.points_ && types_ == o.types_ && width_ == o.width_ &&
         cell_count_ == o.cell_count_;
}

// --- the edit model ---------------------------------------------------------

EditorState& Editor_State() {
  // A single instance, created on first use and shared by every editor function.
  static EditorState state;
  return state;
}

EditorView& Editor_View() {
  static EditorView view;
  return view;
}

void Editor_SetMapInfo(const ToolsMapInfo& info) {
  EditorState& s = Editor_State();
  s.info = info;
  // The view is rebuilt over the map's own buffer; the editor does not own or copy these bytes.
  s.attr = AttrView(info.attributes, info.attributes_size);
}

void Editor_Open() {
  ToolsState& t = Tools_State();
  ToolsMapInfo map;
  if (!Tools_GetMapInfo(&map)) {
    Say("[editor] F2: there is no map to edit here (walk into the world first)\n");
    return;
  }
  if (!t.gui_ready) Tools_InitImGui();
  Tools_TakeCamera(map.eye, map.forward);
  // The forward vector is normalized only for the log line; the camera is given it unchanged.
  float f[3] = {map.forward[0], map.forward[1], map.forward[2]};
  const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // A zero-length vector is printed as it is instead of being divided by zero.
  if (length > 0.0f) {
    for (float& v : f) v /= length;
  }
  Say("[editor] camera at %.2f %.2f %.2f, looking %.2f %.2f %.2f\n", static_cast<double>(map.eye[0]),
      static_cast<double>(map.eye[1]), static_cast<double>(map.eye[2]), static_cast<double>(f[0]),
      static_cast<double>(f[1]), static_cast<double>(f[2]));
  t.free_camera_on = true;
  t.editor_open = true;
  // Pad input is muted and the overlay is hooked into presentation while the editor is open.
  Pad_SetMuted(true);
  hal::gs::Renderer_SetPresentHook(&Tools_DrawOverlay);
  SDL_ShowCursor(SDL_ENABLE);
  Say("[editor] open\n");
}

void Editor_Close() {
  ToolsState& t = Tools_State();
  const EditorState& s = Editor_State();
  t.editor_open = false;
  t.free_camera_on = false;
  Editor_View().dragging = false;
  Editor_View().paint_started = false;
  Pad_SetMuted(false);
  // The hook stays in place while graphics_open or photo_on is set.
  if (!t.graphics_open && !t.photo_on) hal::gs::Renderer_SetPresentHook(nullptr);
  if (s.placements_dirty || s.cells_dirty) {
    Say("[editor] closed with edits not saved (they stay until the map is loaded again)\n");
  }
  Say("[editor] closed\n");
}

// Everything is cleared first, so a missing or short placement file leaves no placements instead
// of the previous map's; undo history is dropped as well.
void Editor_LoadMap() {
  EditorState& s = Editor_State();
  s.loaded_map = -1;
  s.loaded_attributes = nullptr;
  s.placement_file.clear();
  s.placements.clear();
  s.trailing.clear();
  std::memset(s.placement_header, 0, sizeof s.placement_header);
  s.placements_dirty = false;
  s.cells_dirty = false;
  s.undo.clear();

  s.loaded_map = s.info.map_id;
  s.loaded_attributes = s.info.attributes;
  s.selection = -1;
  if (s.attr.present() && !s.attr.ok()) {
    Say("[editor] map %d: the collision data does not fit its %u bytes; its cells and points cannot be edited\n",
        s.info.map_id, s.info.attributes_size);
  }

  s.placement_file = Objects_PlacementFile(s.info.map_id);
  std::vector<std::uint8_t> file;
  // A file shorter than the header is treated as having no placements.
  if (!s.placement_file.empty() && Archive_Read(s.placement_file, file) &&
      file.size() >= kPlacementHeaderSize) {
    std::int32_t count = 0;
    std::memcpy(&count, file.data(), 4);
    std::memcpy(s.placement_header, file.data() + 4, sizeof s.placement_header);
    // The count is capped at the whole records that fit: a count of 10 with room for 7 reads 7,
    // and a negative count reads none. Bytes after the records read are kept in trailing.
    const std::size_t whole = (file.size() - kPlacementHeaderSize) / sizeof(ObjectPlacement);
    const std::size_t n = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), whole) : 0;
    s.placements.resize(n);
    if (n > 0) std::memcpy(s.placements.data(), file.data() + kPlacementHeaderSize, n * sizeof(ObjectPlacement));
    const std::size_t end = kPlacementHeaderSize + n * sizeof(ObjectPlacement);
    s.trailing.assign(file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
  }

  if (s.attr.ok()) {
    EditorView& v = Editor_View();
    if (s.attr.type_count() == 0) {
      v.selected_type = -1;
    } else if (v.selected_type == -1 || s.attr.FindType(v.selected_type) < 0) {
      v.selected_type = s.attr.TypeId(0);
    }
  }

  Say("[editor] map %d: %s, %zu placements (%s), collision %s\n", s.info.map_id, s.info.model_file.c_str(),
      s.placements.size(), s.placement_file.empty() ? "no placement file" : s.placement_file.c_str(),
      s.info.attribute_file.c_str());
}

// Layout: int32 record count, the saved header bytes, the records, then the trailing bytes
// unchanged.
std::vector<std::uint8_t> Editor_BuildPlacementFile() {
  const EditorState& s = Editor_State();
  std::vector<std::uint8_t> out(kPlacementHeaderSize + s.placements.size() * sizeof(ObjectPlacement) +
                                s.trailing.size());
  const auto count = static_cast<std::int32_t>(s.placements.size());
  std::memcpy(out.data(), &count, 4);
  std::memcpy(out.data() + 4, s.placement_header, sizeof s.placement_header);
  if (!s.placements.empty()) {
    std::memcpy(out.data() + kPlacementHeaderSize, s.placements.data(),
                s.placements.size() * sizeof(ObjectPlacement));
  }
  if (!s.trailing.empty()) {
    std::memcpy(out.data() + kPlacementHeaderSize + s.placements.size() * sizeof(ObjectPlacement),
                s.trailing.data(), s.trailing.size());
  }
  return out;
}

void Editor_ApplyPlacements() {
  // Marks the placements dirty and rebuilds the world objects from them.
  Editor_State().placements_dirty = true;
  ResetObjects();
}

void Editor_PushUndo() {
  EditorState& s = Editor_State();
  UndoEntry e;
  e.placements = s.placements;
  // The whole attribute buffer is copied, so each entry costs the full collision data; the oldest
  // entries are dropped beyond kUndoLimit.
  if (s.attr.ok()) e.attributes.assign(s.attr.data(), s.attr.data() + s.attr.size());
  e.placements_dirty = s.placements_dirty;
  e.cells_dirty = s.cells_dirty;
  s.undo.push_back(std::move(e));
  while (s.undo.size() > kUndoLimit) s.undo.pop_front();
}

void Editor_Undo() {
  EditorState& s = Editor_State();
  if (s.undo.empty()) {
    s.status = "Nothing to undo.";
    return;
  }
  UndoEntry e = std::move(s.undo.back());
  s.undo.pop_back();
  // A byte comparison decides whether the costly ResetObjects is needed at all.
  const bool placements_changed =
      e.placements.size() != s.placements.size() ||
      (!e.placements.empty() &&
       std::memcmp(e.placements.data(), s.placements.data(), e.placements.size() * sizeof(ObjectPlacement)) != 0);
  s.placements = std::move(e.placements);
  // An entry with empty or differently sized attributes is refused and the live bytes stay as they
  // are. A successful copy sets cells_dirty through Editor_SyncPoint, which the next line
  // overrides with the snapshot's flag, so the order matters.
  CopyOverLive(e.attributes);
  s.cells_dirty = e.cells_dirty;
  if (placements_changed) ResetObjects();
  s.placements_dirty = e.placements_dirty;
  // In mode 2 the selection indexes points, otherwise placements; a selection past the end is
  // cleared.
  const std::size_t items = s.mode == 2 ? static_cast<std::size_t>(s.attr.point_count()) : s.placements.size();
  if (s.selection >= 0 && static_cast<std::size_t>(s.selection) >= items) s.selection = -1;
  s.status = "Undone.";
}

void Editor_SyncPoint(std::int32_t index) {
  EditorState& s = Editor_State();
  const GuestAddr grid = Guest_Addr(s.info.grid);
  float p[3];
  // The guest grid is written only when its address and the point slot are in range and the index
  // is below the grid's own point count; cells_dirty is set either way.
  if (grid != 0 && Guest_InRange(grid, kMapGridSize) && s.attr.PointPos(index, p)) {
    const GuestPtr<GridPoint> points = MapGrid{grid}.grid_points();
    const std::int32_t count = MapGrid{grid}.point_count();
    const GridPoint at{points.addr() + GridPoint::kSize * static_cast<std::uint32_t>(index)};
    if (points && index < count && Guest_InRange(at.addr(), GridPoint::kSize)) {
      for (std::uint32_t k = 0; k < 3; ++k) at.position()[k] = p[k];
    }
  }
  s.cells_dirty = true;
}

// Rows sit four floats apart; only columns 0 and 2 of the first three rows change. With angle
// pi/2, (x,z)=(1,0) becomes (0,-1).
void Placement_RotateY(ObjectPlacement& p, float angle) {
  const float c = std::cos(angle);
  const float sn = std::sin(angle);
  for (int row = 0; row < 3; ++row) {
    float* r = p.matrix + 4 * row;
    const float x = r[0];
    const float z = r[2];
    r[0] = x * c + z * sn;
    r[2] = z * c - x * sn;
  }
}

bool World_ToCell(float x, float z, std::int32_t* cell_x, std::int32_t* cell_z) {
  const AttrView& a = Editor_State().attr;
  const float size = a.cell_size();
  // Zero, negative, NaN and infinite sizes or coordinates are rejected before dividing. The
  // out-parameters are written even when the cell then proves to be outside the grid.
  if (!a.ok() || !(size > 0.0f) || !std::isfinite(size) || !std::isfinite(x) || !std::isfinite(z)) return false;
  *cell_x = ToCell(x, size, a.origin_x());
  *cell_z = ToCell(z, size, a.origin_z());
  return *cell_x >= 0 && *cell_x < a.width() && *cell_z >= 0 && *cell_z < a.rows();
}

void Cell_WorldRange(std::int32_t cell, std::int32_t origin, float* low, float* high) {
  // Dividing by 100 undoes ToCell's scaling. Because truncation makes the origin cell span both
  // signs, d=0 covers -s to s, and d=-1 covers -2s to -s.
  const double s = static_cast<double>(Editor_State().attr.cell_size()) / 100.0;
  const double d = static_cast<double>(cell) - static_cast<double>(origin);
  if (d > 0) {
    *low = static_cast<float>(d * s);
    *high = static_cast<float>((d + 1) * s);
  } else if (d == 0) {
    *low = static_cast<float>(-s);
    *high = static_cast<float>(s);
  } else {
    *low = static_cast<float>((d - 1) * s);
    *high = static_cast<float>(d * s);
  }
}

bool Editor_GroundHeightAt(float x, float z, float* height) {
  const AttrView& a = Editor_State().attr;
  std::int32_t cx = 0, cz = 0;
  if (!World_ToCell(x, z, &cx, &cz)) return false;
  // An invalid cell yields -1, which FindType looks up like any other id.
  const std::int32_t t = a.FindType(a.CellType(cx, cz));
  if (t < 0) return false;
  *height = a.TypeHeight(t);
  return true;
}

bool Editor_WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::error_code ec;
  // An error here is ignored because ReplaceFile then fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);  // a failure shows below
  return platform::ReplaceFile(path, data, size);
}

std::string Editor_ModsFolder() {
  const char* v = std::getenv("QMR_MODS");
  // QMR_MODS is used unless it is unset, empty, "0" or "1"; those fall back to "mods".
  if (v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) return v;
  return "mods";
}

void Editor_Save() {
  EditorState& s = Editor_State();
  const std::string target = Editor_ModsFolder() + "/level_edits";
  bool ok = true;
  std::string saved;
  // A key that could climb out of the folder is not written anywhere.
  auto write_key = [&](const std::string& name, const void* data, std::size_t size, std::string* key) {
    *key = Archive_MakeKeyNormalized(name);
    // The name is normalized into an archive key and written under files/ only when the key is
    // non-empty and passes Archive_IsSafeKey.
    return !key->empty() && Archive_IsSafeKey(*key) && Editor_WriteFile(target + "/files/" + *key, data, size);
  };
  std::string key;
  // Placements are written only when dirty and the map has a placement file name; a failure keeps
  // them dirty.
  if (s.placements_dirty && !s.placement_file.empty()) {
    const std::vector<std::uint8_t> file = Editor_BuildPlacementFile();
    ok = write_key(s.placement_file, file.data(), file.size(), &key);
    if (ok) {
      s.placements_dirty = false;
      saved += " " + key;
    }
  }
  if (s.cells_dirty && s.attr.ok()) {
    if (write_key(s.info.attribute_file, s.attr.data(), s.attr.size(), &key)) {
      s.cells_dirty = false;
      saved += " " + key;
    } else {
      ok = false;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  // Only kFailed counts as a failure; every other result of creating mod.ini is accepted.
  if (platform::CreateNewFile(target + "/mod.ini", kLevelEditsModIni, sizeof kLevelEditsModIni - 1) ==
      platform::CreateResult::kFailed) {
    ok = false;
  }
  // Registered on every save, whatever the writes returned.
  Archive_AddOverrideDir(target + "/files");
  // Failure takes precedence over listing the saved keys.
  if (!ok) {
    s.status = "Could not write to " + target + ".";
  } else if (!saved.empty()) {
    s.status = "Saved to " + target + "/files:" + saved;
  } else {
    s.status = "Nothing to save.";
  }
  Say("[editor] %s\n", s.status.c_str());
}

void Editor_ThrowAwayEdits() {
  EditorState& s = Editor_State();
  std::vector<std::uint8_t> bytes;
  // The attribute bytes are read back through Archive_Read and copied over the live data only when
  // their layout matches. LoadMap then rereads the placements and clears undo, and ResetObjects
  // rebuilds the world objects from them.
  if (s.attr.ok() && Archive_Read(s.info.attribute_file, bytes)) CopyOverLive(bytes);
  Editor_LoadMap();
  ResetObjects();
  s.status = "Edits since the last save thrown away.";
}
