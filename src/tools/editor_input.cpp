// The level editor's frame, the mouse over the world and the keys: picking
// the ground and the markers, dragging, painting cells, the shortcuts.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "game/world/objects.h"
#include "hal/gs/recording.h"
#include "tools/editor.h"
#include "tools/tools_state.h"

namespace {

constexpr float kTurn = 0.2617994f;  // 15 degrees
constexpr float kPickRadius2 = 324.0f;  // 18 points, squared

// Filled by Editor_RefreshKinds once a frame and read through Editor_Kind; a resize may reallocate
// it, so a pointer from Editor_Kind is only good until the next refresh.
std::vector<EditorKind>& Kinds() {
  static std::vector<EditorKind> kinds;
  return kinds;
}

// The view-projection matrix (four columns of four) with the picture's
// horizontal stretch in the first component of every column.
void ScreenMatrix(float m[16]) {
  const ToolsMapInfo& info = Editor_State().info;
  std::copy(info.view_projection, info.view_projection + 16, m);
  float scale = hal::gs::Renderer_GetPixelScale();
  if (!std::isfinite(scale)) scale = 1.0f;  // no frame drawn yet
  // m[4 * c] is row 0 of column c, so only clip x, and with it x / w, is stretched; y, z and w are
  // untouched. Example: scale 1.25 turns an x / w of 0.8 into 1.0.
  for (int c = 0; c < 4; ++c) m[4 * c] *= scale;
}

void FramebufferScale(float out[2]) {
  // Without an ImGui context the scale is 1 by 1, so callers can multiply or divide by it
  // unconditionally.
  out[0] = out[1] = 1.0f;
  if (ImGui::GetCurrentContext() == nullptr) return;
  const ImVec2 s = ImGui::GetIO().DisplayFramebufferScale;
  out[0] = s.x;
  out[1] = s.y;
}

// m (column-major) times (x, y, z, w).
void Transform(const float m[16], const float v[4], float out[4]) {
  // Element (row r, column c) sits at m[4 * c + r]; the translation column is m[12..15].
  for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

// The inverse of a 4 x 4 matrix by cofactors; false when its determinant is 0.
bool Invert(const float a[16], float out[16]) {
  // The cofactor sums run in double for precision; each result is divided by det and narrowed back
  // to float at the end.
  double m[16], inv[16];
  for (int i = 0; i < 16; ++i) m[i] = a[i];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expansion along the first column, reusing the cofactors already in inv.
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A NaN or infinite determinant is also refused, so an unusable matrix makes ground picking give
  // up for the frame.
  if (det == 0.0 || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(inv[i] / det);
  return true;
}

// The translation column of the column-major placement matrix: x, y, z at 12, 13, 14.
const float* Position(const ObjectPlacement& p) { return p.matrix + 12; }

float HalfHeight(std::int32_t kind) {
  const EditorKind* k = Editor_Kind(kind);
  // Half the kind's height, 0 for an unknown kind; raising a centre by it puts the object's base
  // on the ground.
  return k != nullptr ? k->size[1] * 0.5f : 0.0f;
}

// Index of the item whose projected dot lies nearest the mouse, within 18
// points; the first of equal distances; -1 for none.
template <typename PositionOf>
std::int32_t Pick(const EditorInput& in, std::int32_t count, PositionOf position_of) {
  std::int32_t best = -1;
  // Starting at the radius squared makes anything 18 points or farther lose; distances stay
  // squared, so no square root is taken.
  float best_d2 = kPickRadius2;
  for (std::int32_t i = 0; i < count; ++i) {
    float p[3], sp[2];
    // Items with no position, or behind or too close to the camera, are skipped rather than
    // counted as misses.
    if (!position_of(i, p) || !World_ToScreen(p, sp)) continue;
    const float dx = sp[0] - in.mouse[0];
    const float dy = sp[1] - in.mouse[1];
    const float d2 = dx * dx + dy * dy;
    if (d2 < best_d2) {
      best_d2 = d2;
      best = i;
    }
  }
  return best;
}

void Shortcuts(const EditorInput& in) {
  EditorState& s = Editor_State();
  // Undo and save work in every mode; the keys below act only on a valid object selection in
  // Objects mode.
  if (in.ctrl && in.Pressed(SDL_SCANCODE_Z)) Editor_Undo();
  if (in.ctrl && in.Pressed(SDL_SCANCODE_S)) Editor_Save();
  if (s.mode != 0 || s.selection < 0 || static_cast<std::size_t>(s.selection) >= s.placements.size()) return;
  const auto at = static_cast<std::size_t>(s.selection);
  // Delete is checked first, so it wins over Ctrl+D and R pressed in the same frame; Ctrl+R falls
  // into the Ctrl branch and does nothing.
  if (in.Pressed(SDL_SCANCODE_DELETE)) {
    // Each edit pushes its undo entry before changing the placements, so the entry holds the state
    // to return to.
    Editor_PushUndo();
    s.placements.erase(s.placements.begin() + static_cast<std::ptrdiff_t>(at));
    s.selection = -1;
    Editor_ApplyPlacements();
  } else if (in.ctrl) {
    if (in.Pressed(SDL_SCANCODE_D)) {
      Editor_PushUndo();
      ObjectPlacement copy = s.placements[at];
      // The copy sits 0.5 along world x from the original and is appended, so existing indices
      // stay valid.
      copy.matrix[12] += 0.5f;
      s.placements.push_back(copy);
      s.selection = static_cast<std::int32_t>(s.placements.size() - 1);
      Editor_ApplyPlacements();
    }
  } else if (in.Pressed(SDL_SCANCODE_R)) {
    Editor_PushUndo();
    // R turns by +15 degrees about y, Shift+R by -15.
    Placement_RotateY(s.placements[at], in.shift ? -kTurn : kTurn);
    Editor_ApplyPlacements();
  }
}

void ObjectsMouse(const EditorInput& in) {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  if (in.left_clicked) {
    // Placing needs the mouse on the ground; a click elsewhere while placing falls through to
    // picking instead.
    if (v.placing && v.mouse_on_ground) {
      ObjectPlacement p{};
      // Identity rotation; the centre is raised by half the kind's height so its base rests on the
      // ground point.
      p.matrix[0] = p.matrix[5] = p.matrix[10] = p.matrix[15] = 1.0f;
      p.matrix[12] = v.ground[0];
      p.matrix[13] = v.ground[1] + HalfHeight(v.selected_kind);
      p.matrix[14] = v.ground[2];
      p.kind = v.selected_kind;
      Editor_PushUndo();
      s.placements.push_back(p);
      s.selection = static_cast<std::int32_t>(s.placements.size() - 1);
      Editor_ApplyPlacements();
      // One click places one object; Add must be pressed again for the next.
      v.placing = false;
      return;
    }
    // Picking replaces the selection; a click on empty space clears it to -1.
    s.selection = Pick(in, static_cast<std::int32_t>(s.placements.size()), [&](std::int32_t i, float out[3]) {
      std::copy(Position(s.placements[static_cast<std::size_t>(i)]),
                Position(s.placements[static_cast<std::size_t>(i)]) + 3, out);
      return true;
    });
    // drag_height is the object's height over the ground under it (0 where no type gives one),
    // drag_offset its x / z offset from the mouse's ground point; a dot at y 1.5 over ground 1.0
    // keeps 0.5 over whatever ground it is moved onto. One undo entry covers the whole drag.
    if (s.selection >= 0 && v.mouse_on_ground) {
      const float* pos = Position(s.placements[static_cast<std::size_t>(s.selection)]);
      float h0 = 0.0f;
      if (!Editor_GroundHeightAt(pos[0], pos[2], &h0)) h0 = 0.0f;
      v.drag_height = pos[1] - h0;
      v.drag_offset[0] = pos[0] - v.ground[0];
      v.drag_offset[1] = pos[2] - v.ground[2];
      v.dragging = true;
      Editor_PushUndo();
    }
    return;
  }
  // Frames without mouse movement leave the placements alone, so holding still does not reapply
  // them.
  const bool moved = in.mouse_delta[0] != 0.0f || in.mouse_delta[1] != 0.0f;
  if (in.left_down && v.dragging && v.mouse_on_ground && s.selection >= 0 &&
      static_cast<std::size_t>(s.selection) < s.placements.size() && moved) {
    float* pos = s.placements[static_cast<std::size_t>(s.selection)].matrix + 12;
    pos[0] = v.ground[0] + v.drag_offset[0];
    pos[2] = v.ground[2] + v.drag_offset[1];
    float h = 0.0f;
    // Where the new spot has no known ground, the mouse's ground height is used.
    if (!Editor_GroundHeightAt(pos[0], pos[2], &h)) h = v.ground[1];
    pos[1] = h + v.drag_height;
    Editor_ApplyPlacements();
  }
}

void PointsMouse(const EditorInput& in) {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  if (in.left_clicked) {
    // Without valid attribute data nothing can be picked and the selection clears.
    s.selection = s.attr.ok() ? Pick(in, s.attr.point_count(),
                                     [&](std::int32_t i, float out[3]) { return s.attr.PointPos(i, out); })
                              : -1;
    // Dragging starts only on a hit, and its undo entry is pushed at the click, before any move.
    v.dragging = s.selection != -1;
    if (s.selection != -1) Editor_PushUndo();
    return;
  }
  const bool moved = in.mouse_delta[0] != 0.0f || in.mouse_delta[1] != 0.0f;
  if (in.left_down && v.dragging && v.mouse_on_ground && s.selection >= 0 && moved) {
    // The point jumps to the ground under the mouse, with no grip offset as objects have;
    // Editor_SyncPoint is then called for it.
    s.attr.SetPointPos(s.selection, v.ground);
    Editor_SyncPoint(s.selection);
  }
}

void CellsMouse(const EditorInput& in) {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  std::int32_t cx = 0, cz = 0;
  // Painting needs the button held, the mouse on the ground and that point inside the grid;
  // otherwise nothing happens this frame.
  if (!in.left_down || !v.mouse_on_ground || !World_ToCell(v.ground[0], v.ground[2], &cx, &cz)) return;
  if (in.ctrl) {
    // Ctrl+click picks up the type under the mouse instead of painting; Ctrl held with no new
    // click does nothing.
    if (in.left_clicked) v.selected_type = s.attr.CellType(cx, cz);
    return;
  }
  // One undo entry per stroke: paint_started is cleared by Editor_HandleInput once the button is
  // up, even if nothing gets painted.
  if (!v.paint_started) {
    Editor_PushUndo();
    v.paint_started = true;
  }
  // An id with no type in the table is not painted.
  if (s.attr.FindType(v.selected_type) < 0) return;
  const auto id = static_cast<std::int16_t>(v.selected_type);
  // A square of brush cells around the mouse cell, leaning to +x / +z when even: brush 3 covers
  // -1..+1, brush 4 covers (1-4)/2 = -1 (truncated) to 4/2 = +2.
  for (std::int32_t z = cz + (1 - v.brush) / 2; z <= cz + v.brush / 2; ++z) {
    for (std::int32_t x = cx + (1 - v.brush) / 2; x <= cx + v.brush / 2; ++x) {
      // Brush cells outside the grid are skipped, so at an edge only the inside part is painted.
      if (x < 0 || z < 0 || x >= s.attr.width() || z >= s.attr.rows()) continue;
      // Cells already of this type are left out, so they do not by themselves set cells_dirty.
      if (s.attr.CellType(x, z) == id) continue;
      s.attr.SetCellType(x, z, id);
      s.cells_dirty = true;
    }
  }
}

// The world's copy of a kind comes with its bytes rotated: the class stands
// first.
bool KindsGet(std::int32_t index, EditorKind* out) {
  ObjectKind k;
  // A zero return means no kind at that index; Editor_RefreshKinds then ends the table there.
  if (ObjectKinds_GetName(index, &k) == 0) return false;
  out->name = k.name;
  out->display_name = k.display_name;
  std::copy(std::begin(k.size), std::end(k.size), out->size);
  out->klass = k.b0;
  return true;
}

}  // namespace

void Editor_RefreshKinds() {
  std::vector<EditorKind>& kinds = Kinds();
  // A negative count is taken as empty.
  const std::int32_t n = std::max(0, ObjectKinds_Count());
  kinds.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    if (!KindsGet(i, &kinds[static_cast<std::size_t>(i)])) {
      // The first kind that cannot be read ends the table, keeping indices gap-free from 0 so
      // Editor_Kind returns null from there on.
      kinds.resize(static_cast<std::size_t>(i));
      break;
    }
  }
}

const EditorKind* Editor_Kind(std::int32_t k) {
  const std::vector<EditorKind>& kinds = Kinds();
  // Any index outside 0..size-1, negatives included, gives null.
  return k >= 0 && static_cast<std::size_t>(k) < kinds.size() ? &kinds[static_cast<std::size_t>(k)] : nullptr;
}

EditorInput Editor_GatherInput() {
  EditorInput in;
  const ImGuiIO& io = ImGui::GetIO();
  in.mouse[0] = io.MousePos.x;
  in.mouse[1] = io.MousePos.y;
  in.mouse_delta[0] = io.MouseDelta.x;
  in.mouse_delta[1] = io.MouseDelta.y;
  in.left_down = io.MouseDown[0];
  in.left_clicked = io.MouseClicked[0];
  in.ctrl = io.KeyCtrl;
  in.shift = io.KeyShift;
  in.gui_wants_mouse = io.WantCaptureMouse;
  in.gui_wants_keyboard = io.WantCaptureKeyboard;
  // Only the five keys Shortcuts reads are filled; every other entry of pressed stays false.
  // Repeat is on, so holding R keeps turning.
  for (const int code : {SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_R, SDL_SCANCODE_DELETE}) {
    in.pressed[code] = ImGui::IsKeyPressed(code, true);
  }
  return in;
}

bool World_ToScreen(const float p[3], float out[2]) {
  float m[16];
  ScreenMatrix(m);
  const float v[4] = {p[0], p[1], p[2], 1.0f};
  float c[4];
  Transform(m, v, c);
  // w must exceed 0.05: points behind or very near the camera are refused, and the negated test
  // also refuses NaN.
  if (!(c[3] > 0.05f)) return false;
  std::int32_t r[4];
  hal::gs::Renderer_GetOutputRect(r);
  // Clip to output pixels, with y flipped since clip y points up. Example: rect 0, 0, 1280, 720
  // and x / w 0.5, y / w 0.5 give 960, 180.
  float sx = (c[0] / c[3] + 1.0f) * 0.5f * static_cast<float>(r[2] - r[0]) + static_cast<float>(r[0]);
  float sy = (1.0f - c[1] / c[3]) * 0.5f * static_cast<float>(r[3] - r[1]) + static_cast<float>(r[1]);
  float scale[2];
  FramebufferScale(scale);
  // Pixels divided by the framebuffer scale become window points, the units of the mouse; a zero
  // scale is skipped.
  if (scale[0] > 0.0f) sx /= scale[0];
  if (scale[1] > 0.0f) sy /= scale[1];
  out[0] = sx;
  out[1] = sy;
  return true;
}

void Editor_PickGround(const EditorInput& in) {
  EditorView& v = Editor_View();
  // Cleared first, so any early return leaves the mouse off the ground for this frame's handlers;
  // the ray then keeps its last value.
  v.mouse_on_ground = false;
  float m[16], inv[16];
  ScreenMatrix(m);
  if (!Invert(m, inv)) return;
  std::int32_t r[4];
  hal::gs::Renderer_GetOutputRect(r);
  // An empty or inverted rect would divide by zero below.
  if (!(r[0] < r[2] && r[1] < r[3])) return;
  float scale[2];
  FramebufferScale(scale);
  // The inverse of World_ToScreen: mouse points times framebuffer scale give pixels, which map to
  // -1..1 with y flipped.
  const float nx = (in.mouse[0] * scale[0] - static_cast<float>(r[0])) / static_cast<float>(r[2] - r[0]) * 2.0f - 1.0f;
  const float ny = 1.0f - (in.mouse[1] * scale[1] - static_cast<float>(r[1])) / static_cast<float>(r[3] - r[1]) * 2.0f;
  // The mouse unprojected at clip depth -1 and +1 gives a near and a far point; their difference
  // is the ray.
  const float a[4] = {nx, ny, -1.0f, 1.0f};
  const float b[4] = {nx, ny, 1.0f, 1.0f};
  float near[4], far[4];
  Transform(inv, a, near);
  Transform(inv, b, far);
  if (near[3] == 0.0f || far[3] == 0.0f) return;
  float dir[3];
  for (int i = 0; i < 3; ++i) {
    near[i] /= near[3];
    far[i] /= far[3];
    dir[i] = far[i] - near[i];
  }
  const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // A zero, NaN or infinite length leaves the previous ray and no ground.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  for (int i = 0; i < 3; ++i) {
    v.ray_origin[i] = near[i];
    v.ray_direction[i] = dir[i] / length;
  }
  // Marches the ray in 0.1-unit steps up to 250 units and stops at the first step at or below the
  // ground height there, ground with no type counting as height 0.
  for (float t = 0.1f; t < 250.0f; t += 0.1f) {
    const float p[3] = {v.ray_origin[0] + v.ray_direction[0] * t, v.ray_origin[1] + v.ray_direction[1] * t,
                        v.ray_origin[2] + v.ray_direction[2] * t};
    float h = 0.0f;
    if (!Editor_GroundHeightAt(p[0], p[2], &h)) h = 0.0f;
    if (h >= p[1]) {
      v.mouse_on_ground = true;
      v.ground[0] = p[0];
      // The stored height is the ground's, not the ray's, so x and z may lie up to one step past
      // the true crossing.
      v.ground[1] = h;
      v.ground[2] = p[2];
      return;
    }
  }
}

void Editor_HandleInput(const EditorInput& in) {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  // Shortcuts run unless a GUI field has the keyboard, and before the mouse handlers.
  if (!in.gui_wants_keyboard) Shortcuts(in);
  // Releasing the button ends any drag and paint stroke even over the window, so the next press
  // takes a new undo entry.
  if (!in.left_down) {
    v.dragging = false;
    v.paint_started = false;
  }
  // Clicks on the editor window never reach the world.
  if (in.gui_wants_mouse) return;
  switch (s.mode) {
    case 0:
      ObjectsMouse(in);
      break;
    case 2:
      PointsMouse(in);
      break;
    case 1:
      CellsMouse(in);
      break;
    default:
      break;
  }
}

std::string Editor_KindLabel(std::int32_t k) {
  // Indexed by the kind's class; a class of 10 or more shows "?".
  static const char* const kWords[] = {"crate", "door",   "scenery", "pickup", "plain",
                                       "dropped", "held", "dropped", "effect", "sound"};
  const EditorKind* kind = Editor_Kind(k);
  if (kind == nullptr) return "#" + std::to_string(k) + " (unknown)";
  std::string display;
  // The display name is kept only when every UTF-16 unit is ASCII; one unit of 128 or more empties
  // it rather than printing part of it.
  for (const char16_t u : kind->display_name) {
    if (u >= 128) {
      display.clear();
      break;
    }
    display += static_cast<char>(u);
  }
  const std::string& name = kind->name;
  // Only the base name after the last slash or backslash is shown.
  const std::size_t cut = name.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  char text[200];
  std::snprintf(text, sizeof text, "#%d %s  [%s] %s", k, display.c_str(), kind->klass < 10 ? kWords[kind->klass] : "?",
                base.c_str());
  return text;
}

void Tools_LookAt(const float p[3]) {
  FreeCamera& c = Tools_Camera();
  c.pitch = -0.6f;
  // The camera keeps its yaw and is placed 5 units from p: 5·cos 0.6 ≈ 4.13 across along the yaw
  // and 5·sin 0.6 ≈ 2.82 above.
  const float reach = 5.0f * std::cos(0.6f);
  c.position[0] = p[0] + reach * std::sin(c.yaw);
  c.position[1] = p[1] + 5.0f * std::sin(0.6f);
  c.position[2] = p[2] + reach * std::cos(c.yaw);
}

void Editor_Frame() {
  ToolsMapInfo info;
  // With no map, a window of the same title, place and size still shows, so ImGui treats it as the
  // editor window.
  if (!Tools_GetMapInfo(&info)) {
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(420.0f, 560.0f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Level editor (F2)");
    ImGui::TextUnformatted("No map is loaded.");
    ImGui::End();
    return;
  }
  // Info and the attribute view are refreshed before anything in this frame reads them.
  Editor_SetMapInfo(info);
  const EditorState& s = Editor_State();
  // A new map id or moved attribute data means the edits belong to another map; Editor_LoadMap
  // runs before any input or drawing.
  if (info.map_id != s.loaded_map || info.attributes != s.loaded_attributes) Editor_LoadMap();
  Editor_RefreshKinds();
  Tools_FlyCamera();
  const EditorInput in = Editor_GatherInput();
  // Ground picking must precede input handling, which reads mouse_on_ground and ground; drawing
  // follows so it shows this frame's edits.
  Editor_PickGround(in);
  Editor_HandleInput(in);
  Editor_DrawOverlay();
  Editor_Window();
}
