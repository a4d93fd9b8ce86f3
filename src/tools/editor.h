#pragma once
// The level editor's edit model (F2): the placements of the map the player is
// in, the cells, cell types and arrival points of its live attribute data,
// the undo stack, saving into the "level_edits" mod and throwing edits away.
// Every edit acts on the running map at once.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "game/world/object_placement.h"
#include "native/map_info.h"

// The live attribute data, read and written only through offsets checked
// against its length: point count and points, the 36-byte header, the cell
// types and the cells. A layout that does not fit counts as no data.
class AttrView {
 public:
  AttrView() = default;
  AttrView(std::uint8_t* data, std::uint32_t size);

  bool present() const { return data_ != nullptr && size_ > 0; }
  bool ok() const { return ok_; }  // present, and every table inside
  std::uint8_t* data() const { return ok_ ? data_ : nullptr; }
  std::uint32_t size() const { return ok_ ? size_ : 0; }

  std::int32_t point_count() const { return points_; }
  std::int32_t PointId(std::int32_t i) const;
  bool PointPos(std::int32_t i, float out[3]) const;
  void SetPointPos(std::int32_t i, const float p[3]);

  float cell_size() const { return cell_size_; }  // hundredths of a unit
  std::int32_t origin_x() const { return origin_x_; }
  std::int32_t origin_z() const { return origin_z_; }
  std::int32_t width() const { return width_; }
  std::int32_t cell_count() const { return cell_count_; }
  std::int32_t rows() const { return ok_ ? cell_count_ / width_ : 0; }

  std::int32_t type_count() const { return types_; }
  // Index of the first type with that id, -1 when none.
  std::int32_t FindType(std::int32_t id) const;
  std::int16_t TypeId(std::int32_t t) const;
  std::int32_t TypeFlags(std::int32_t t) const;
  void SetTypeFlags(std::int32_t t, std::int32_t flags);
  std::int32_t TypeNumber(std::int32_t t) const;
  void SetTypeNumber(std::int32_t t, std::int32_t number);
  float TypeHeight(std::int32_t t) const;
  void SetTypeHeight(std::int32_t t, float height);

  // Type id of the cell at x, z (-1 outside the grid).
  std::int16_t CellType(std::int32_t x, std::int32_t z) const;
  void SetCellType(std::int32_t x, std::int32_t z, std::int16_t id);

  // Same tables at the same places: bytes of this layout may replace the
  // live ones without moving anything the map's grid points at.
  bool SameLayout(const AttrView& other) const;

 private:
  std::uint64_t TypeAt(std::int32_t t) const { return types_at_ + 60ull * static_cast<std::uint64_t>(t); }
  bool TypeIndexOk(std::int32_t t) const { return ok_ && t >= 0 && t < types_; }
  bool CellOk(std::int32_t x, std::int32_t z) const {
    return ok_ && x >= 0 && x < width_ && z >= 0 && z < cell_count_ / width_;
  }
  template <typename T>
  T Get(std::uint64_t at) const;
  template <typename T>
  void Put(std::uint64_t at, T v);

  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool ok_ = false;
  std::int32_t points_ = 0, types_ = 0, width_ = 0, cell_count_ = 0;
  std::int32_t origin_x_ = 0, origin_z_ = 0;
  float cell_size_ = 0.0f;
  std::uint64_t header_at_ = 0, types_at_ = 0, cells_at_ = 0;
};

struct UndoEntry {
  std::vector<ObjectPlacement> placements;
  std::vector<std::uint8_t> attributes;  // the whole live data, empty without
  bool placements_dirty = false;
  bool cells_dirty = false;
};

inline constexpr std::size_t kUndoLimit = 50;

struct EditorState {
  std::int32_t loaded_map = -1;
  std::uint8_t* loaded_attributes = nullptr;
  std::string placement_file;
  std::uint8_t placement_header[12] = {};
  std::vector<ObjectPlacement> placements;
  std::vector<std::uint8_t> trailing;
  bool placements_dirty = false;
  bool cells_dirty = false;
  std::deque<UndoEntry> undo;
  std::int32_t selection = -1;
  std::int32_t mode = 0;  // 0 Objects, 1 Cells, 2 Points
  std::string status;
  ToolsMapInfo info;  // fetched again every frame while the editor is open
  AttrView attr;      // the bounded view of info's live attribute data
};
EditorState& Editor_State();

// What the editor's window and mouse keep between frames (created with the
// program, never reset).
struct EditorView {
  bool hold_game = true;
  std::int32_t selected_kind = 3;
  char kind_filter[64] = {};
  bool placing = false;
  std::int32_t selected_type = -1;
  std::int32_t brush = 1;
  float around = 6.0f;
  bool show_cells = true;
  bool mouse_on_ground = false;
  float ground[3] = {};
  float ray_origin[3] = {};
  float ray_direction[3] = {};
  bool dragging = false;
  float drag_offset[2] = {};
  float drag_height = 0.0f;
  bool paint_started = false;
};
EditorView& Editor_View();

// A kind of object as the editor shows it.
struct EditorKind {
  std::string name;               // a file path
  std::u16string display_name;
  float size[3] = {};
  std::uint8_t klass = 0;         // 0..9
};


// Makes `info` the editor's current map record and its attribute view.
void Editor_SetMapInfo(const ToolsMapInfo& info);

void Editor_Open();
void Editor_Close();
void Editor_LoadMap();
std::vector<std::uint8_t> Editor_BuildPlacementFile();
void Editor_ApplyPlacements();
void Editor_PushUndo();
void Editor_Undo();
void Editor_Save();
void Editor_ThrowAwayEdits();
void Editor_SyncPoint(std::int32_t index);
void Placement_RotateY(ObjectPlacement& p, float angle);

// Cell of a world position (stored even when outside); true inside the grid.
bool World_ToCell(float x, float z, std::int32_t* cell_x, std::int32_t* cell_z);
// World span of a cell along one axis; the origin cell is twice as wide.
void Cell_WorldRange(std::int32_t cell, std::int32_t origin, float* low, float* high);
// Ground height of the cell type under x, z; false outside or for an unknown type.
bool Editor_GroundHeightAt(float x, float z, float* height);
// Writes the bytes whole in place of whatever was at `path`; true only when
// every byte is written and the file replaced.
bool Editor_WriteFile(const std::string& path, const void* data, std::size_t size);

// The mods folder the edits go into ("mods" unless QMR_MODS names another).
std::string Editor_ModsFolder();
// The generated "mod.ini" of the level_edits folder.
extern const char kLevelEditsModIni[];

// --- the editor's window, markers and mouse ----------------------------------

// One frame's input, gathered once from the GUI so the editor's handling can
// be driven without one.
struct EditorInput {
  float mouse[2] = {};        // window points
  float mouse_delta[2] = {};
  bool left_down = false;
  bool left_clicked = false;  // went down this frame
  bool ctrl = false;
  bool shift = false;
  bool gui_wants_mouse = false;
  bool gui_wants_keyboard = false;
  // Scan codes pressed this frame, auto-repeat included.
  bool pressed[512] = {};
  bool Pressed(int scancode) const { return scancode >= 0 && scancode < 512 && pressed[scancode]; }
};
EditorInput Editor_GatherInput();

// The editor's frame, run by the overlay while the editor is open.
void Editor_Frame();
// Reads the object kind table again (once a frame).
void Editor_RefreshKinds();
// The kind at index k, null when k is not in the table.
const EditorKind* Editor_Kind(std::int32_t k);

// Window point of a world point; false behind or too close to the camera.
bool World_ToScreen(const float p[3], float out[2]);
void Editor_PickGround(const EditorInput& in);
void Editor_HandleInput(const EditorInput& in);
void Editor_DrawOverlay();
void Editor_Window();
std::string Editor_KindLabel(std::int32_t k);
// A checkbox for one bit of a cell type's flags; true when toggled.
bool Editor_FlagCheckbox(const char* label, std::int32_t type_index, std::int32_t bit);
// Moves the free camera to look at p from 5 units off, tilted down.
void Tools_LookAt(const float p[3]);
