// The level editor's window and its markers over the world.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/editor.h"
#include "tools/tools_state.h"

namespace {

constexpr float kPi = 3.14159265358979f;

ImU32 Rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// Unknown kinds are white; classes 4 to 7 share light grey, 8 is red and 9 purple, as the Objects
// tab's help text names them.
ImU32 ClassColour(std::int32_t kind) {
  const EditorKind* k = Editor_Kind(kind);
  if (k == nullptr) return Rgba(0xff, 0xff, 0xff, 0xff);
  switch (k->klass) {
    case 0: return Rgba(0xe6, 0xa0, 0x3c, 0xff);
    case 1: return Rgba(0x78, 0xc8, 0xff, 0xff);
    case 2: return Rgba(0x96, 0xe6, 0x96, 0xff);
    case 3: return Rgba(0xff, 0xe6, 0x50, 0xff);
    case 8: return Rgba(0xff, 0x5a, 0x3c, 0xff);
    case 9: return Rgba(0xc8, 0x78, 0xff, 0xff);
    default: return Rgba(0xe6, 0xe6, 0xe6, 0xff);
  }
}

// Bits are tested in the order 8, 4, 2, 0x80 and the first set one wins: flags 0x0c draw blue, not
// yellow. Other types draw green; the selected type's alpha is 0xa0.
ImU32 CellColour(std::int32_t flags, bool selected) {
  int r = 0x3c, g = 0xe6, b = 0x5a, a = 0x3c;
  if (flags & 8) {
    r = 0x3c, g = 0x78, b = 0xff, a = 0x6e;
  } else if (flags & 4) {
    r = 0xff, g = 0xdc, b = 0x28, a = 0x6e;
  } else if (flags & 2) {
    r = 0xff, g = 0x32, b = 0x32, a = 0x5a;
  } else if (flags & 0x80) {
    r = 0xc8, g = 0x50, b = 0xff, a = 0x64;
  }
  return Rgba(r, g, b, selected ? 0xa0 : a);
}

// Type ids to the index of their first type, built once per use from the
// type table; cells are looked up without a walk over the types.
class TypeIndex {
 public:
  explicit TypeIndex(const AttrView& a) : a_(a) {
    // Walking backwards writes the lowest index last, so duplicate ids map to their first type, as
    // FindType does.
    for (std::int32_t t = a.type_count() - 1; t >= 0; --t) Slot(a.TypeId(t)) = t;
  }
  // Clears only the slots it set, returning the shared table to all -1 without refilling 65536
  // entries; two indexes alive at once would share the same slots.
  ~TypeIndex() {
    for (std::int32_t t = 0; t < a_.type_count(); ++t) Slot(a_.TypeId(t)) = -1;
  }
  TypeIndex(const TypeIndex&) = delete;
  TypeIndex& operator=(const TypeIndex&) = delete;
  // The unsigned cast sends negative ids to the top of the table: -1 from CellType outside the
  // grid reads slot 65535.
  std::int32_t Of(std::int16_t id) const { return Table()[static_cast<std::uint16_t>(id)]; }

 private:
  // One 256 KiB table shared by every TypeIndex, filled with -1 once on first use.
  static std::array<std::int32_t, 65536>& Table() {
    static std::array<std::int32_t, 65536> table = [] {
      std::array<std::int32_t, 65536> t;
      t.fill(-1);
      return t;
    }();
    return table;
  }
  static std::int32_t& Slot(std::int16_t id) { return Table()[static_cast<std::uint16_t>(id)]; }
  // Kept so the destructor clears the ids the constructor set; the type table must not change
  // while the index lives.
  const AttrView& a_;
};

bool Project(float x, float y, float z, ImVec2* out) {
  const float p[3] = {x, y, z};
  float s[2];
  if (!World_ToScreen(p, s)) return false;
  *out = ImVec2(s[0], s[1]);
  return true;
}

void DrawCells(ImDrawList* dl) {
  const EditorState& s = Editor_State();
  const EditorView& v = Editor_View();
  const AttrView& a = s.attr;
  // The reach below divides by cell_size, so a zero, negative or non-finite size draws nothing.
  if (!a.ok() || !(a.cell_size() > 0.0f) || !std::isfinite(a.cell_size())) return;
  float focus[3];
  // The square centres on the mouse's ground point, or else 8 units along the last mouse ray from
  // the camera.
  if (v.mouse_on_ground) {
    std::copy(v.ground, v.ground + 3, focus);
  } else {
    const FreeCamera& c = Tools_Camera();
    for (int i = 0; i < 3; ++i) focus[i] = c.position[i] + 8.0f * v.ray_direction[i];
  }
  std::int32_t cx = 0, cz = 0;
  // Outside the grid the clamps below leave only the overlapping part of the square, or nothing.
  World_ToCell(focus[0], focus[2], &cx, &cz);  // used even outside the grid
  // around is in units and cell_size in hundredths, so cells each way = 100·around / cell_size:
  // around 6 with size 50 gives 12, a 25 × 25 square.
  const double reach = std::trunc(100.0 * static_cast<double>(v.around) / static_cast<double>(a.cell_size()));
  // Clamped and kept in 64 bits so cz ± n cannot overflow for a tiny cell size.
  const auto n = static_cast<std::int64_t>(std::clamp(reach, 0.0, 1e9));
  const std::int64_t z0 = std::max<std::int64_t>(0, cz - n), z1 = std::min<std::int64_t>(cz + n, a.rows() - 1);
  const std::int64_t x0 = std::max<std::int64_t>(0, cx - n), x1 = std::min<std::int64_t>(cx + n, a.width() - 1);
  // Built once per draw so each cell finds its type with one lookup instead of a walk over the
  // types.
  const TypeIndex types(a);
  for (std::int64_t z = z0; z <= z1; ++z) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const std::int16_t id = a.CellType(static_cast<std::int32_t>(x), static_cast<std::int32_t>(z));
      const std::int32_t t = types.Of(id);
      if (t < 0) continue;
      float lx, hx, lz, hz;
      Cell_WorldRange(static_cast<std::int32_t>(x), a.origin_x(), &lx, &hx);
      Cell_WorldRange(static_cast<std::int32_t>(z), a.origin_z(), &lz, &hz);
      // Lifted 0.02 over the type's height so the quad lies just above the ground it marks.
      const float y = a.TypeHeight(t) + 0.02f;
      ImVec2 q[4];
      // A cell with any corner failing to project is skipped whole rather than drawn distorted.
      if (!Project(lx, y, lz, &q[0]) || !Project(hx, y, lz, &q[1]) || !Project(hx, y, hz, &q[2]) ||
          !Project(lx, y, hz, &q[3])) {
        continue;
      }
      dl->AddQuadFilled(q[0], q[1], q[2], q[3], CellColour(a.TypeFlags(t), id == v.selected_type));
    }
  }
}

void DrawBrush(ImDrawList* dl) {
  const EditorState& s = Editor_State();
  const EditorView& v = Editor_View();
  std::int32_t cx = 0, cz = 0;
  if (!v.mouse_on_ground || !World_ToCell(v.ground[0], v.ground[2], &cx, &cz)) return;
  float lx, hx, lz, hz, unused;
  // The low edge comes from the brush's first cell, the high edge from its last, the same cx -
  // (brush-1)/2 .. cx + brush/2 span CellsMouse paints; brush 4 gives cx-1..cx+2. The outline is
  // not clipped to the grid.
  Cell_WorldRange(cx - (v.brush - 1) / 2, s.attr.origin_x(), &lx, &unused);
  Cell_WorldRange(cx + v.brush / 2, s.attr.origin_x(), &unused, &hx);
  Cell_WorldRange(cz - (v.brush - 1) / 2, s.attr.origin_z(), &lz, &unused);
  Cell_WorldRange(cz + v.brush / 2, s.attr.origin_z(), &unused, &hz);
  // Flat at the mouse's ground height plus 0.03, a little over the cell quads' 0.02.
  const float y = v.ground[1] + 0.03f;
  ImVec2 q[4];
  if (!Project(lx, y, lz, &q[0]) || !Project(hx, y, lz, &q[1]) || !Project(hx, y, hz, &q[2]) ||
      !Project(lx, y, hz, &q[3])) {
    return;
  }
  for (int i = 0; i < 4; ++i) dl->AddLine(q[i], q[(i + 1) % 4], Rgba(0xff, 0xff, 0xff, 0xff), 2.0f);
}

void DrawBox(ImDrawList* dl, const ObjectPlacement& p, const EditorKind& k) {
  const float* m = p.matrix;
  // Sizes under 0.1 (0.05 in height) are raised so a box is always visible.
  const float half[3] = {std::max(0.1f, k.size[0]) / 2, std::max(0.05f, k.size[1]) / 2,
                         std::max(0.1f, k.size[2]) / 2};
  ImVec2 corner[8];
  // Bits 0, 1, 2 of i choose the minus or plus side along the matrix's x, y and z columns m[0..2],
  // m[4..6], m[8..10], offset from the centre.
  for (int i = 0; i < 8; ++i) {
    float w[3];
    for (int c = 0; c < 3; ++c) {
      w[c] = m[12 + c];
      for (int axis = 0; axis < 3; ++axis) {
        const float sign = (i >> axis) & 1 ? 1.0f : -1.0f;
        w[c] += sign * half[axis] * m[4 * axis + c];
      }
    }
    // If any corner fails to project, no edge is drawn.
    if (!Project(w[0], w[1], w[2], &corner[i])) return;
  }
  for (int i = 0; i < 8; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      // Each corner links to the corner differing in one bit; when i already has the bit, j equals
      // i and is skipped, so the 24 pairs give each of the 12 edges once.
      const int j = i | (1 << axis);
      if (j != i) dl->AddLine(corner[i], corner[j], Rgba(0xff, 0xff, 0xff, 0xff), 2.0f);
    }
  }
}

void DrawPlacements(ImDrawList* dl) {
  const EditorState& s = Editor_State();
  // Dots show in every mode; facing lines, the box and the label only in Objects mode, where
  // selection indexes placements.
  const bool objects = s.mode == 0;
  for (std::size_t i = 0; i < s.placements.size(); ++i) {
    const ObjectPlacement& p = s.placements[i];
    const float* pos = p.matrix + 12;
    const ImU32 colour = ClassColour(p.kind);
    ImVec2 dot;
    if (!Project(pos[0], pos[1], pos[2], &dot)) continue;
    const bool selected = objects && static_cast<std::int32_t>(i) == s.selection;
    dl->AddCircleFilled(dot, selected ? 6.0f : 4.0f, colour);
    dl->AddCircle(dot, selected ? 7.0f : 5.0f, Rgba(0, 0, 0, 200), 0, 1.0f);
    if (!objects) continue;
    ImVec2 facing;
    // The facing line runs 0.6 units along the matrix's z column m[8..10].
    if (Project(pos[0] + 0.6f * p.matrix[8], pos[1] + 0.6f * p.matrix[9], pos[2] + 0.6f * p.matrix[10], &facing)) {
      dl->AddLine(dot, facing, colour, 1.5f);
    }
    if (selected) {
      if (const EditorKind* k = Editor_Kind(p.kind)) {
        DrawBox(dl, p, *k);
        const std::string label = Editor_KindLabel(p.kind);
        dl->AddText(ImVec2(dot.x + 9.0f, dot.y - 7.0f), Rgba(0xff, 0xff, 0xff, 0xff), label.c_str());
      }
    }
  }
}

void DrawPoints(ImDrawList* dl) {
  const EditorState& s = Editor_State();
  // Hidden in Cells mode; in Objects mode drawn without ids and none highlighted, since selection
  // then indexes placements.
  if (s.mode == 1) return;
  for (std::int32_t i = 0; i < s.attr.point_count(); ++i) {
    float p[3];
    ImVec2 at;
    if (!s.attr.PointPos(i, p) || !Project(p[0], p[1], p[2], &at)) continue;
    const bool white = s.mode == 2 && i == s.selection;
    dl->AddTriangleFilled(ImVec2(at.x, at.y - 9.0f), ImVec2(at.x - 6.0f, at.y + 3.0f), ImVec2(at.x + 6.0f, at.y + 3.0f),
                          white ? Rgba(0xff, 0xff, 0xff, 0xe6) : Rgba(0x50, 0xdc, 0xff, 0xe6));
    if (s.mode == 2) {
      char id[16];
      std::snprintf(id, sizeof id, "%d", s.attr.PointId(i));
      dl->AddText(ImVec2(at.x + 8.0f, at.y - 8.0f), Rgba(0xff, 0xff, 0xff, 0xff), id);
    }
  }
}

// ImGui 1.86 has no separator text: a separator and then the text.
void SeparatorText(const char* text) {
  ImGui::Separator();
  ImGui::TextUnformatted(text);
}

// A drag field on a copy of three floats; its undo entry is taken in the
// frame it becomes active, before the copy is written back.
bool DragCopy3(const char* label, float value[3], float speed) {
  // A min and max of 0 leave the drag unbounded.
  const bool changed = ImGui::DragFloat3(label, value, speed, 0.0f, 0.0f, "%.3f");
  if (ImGui::IsItemActivated()) Editor_PushUndo();
  return changed;
}

void ObjectsTab() {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  // An empty placement file name means the map has none, and only this note shows.
  if (s.placement_file.empty()) {
    ImGui::TextWrapped("This map has no placement file, so nothing can be placed on it.");
    return;
  }
  ImGui::TextWrapped(
      "Click a dot to pick it, drag to move it. R / Shift+R turn, Ctrl+D copy, Delete remove. Effects and sounds of "
      "the place (red / purple) take their new places when the map is next entered.");
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##kind", Editor_KindLabel(v.selected_kind).c_str())) {
    ImGui::InputText("filter", v.kind_filter, sizeof v.kind_filter);
    // Walks up from 0 until Editor_Kind gives null, relying on the kind table having no gaps.
    for (std::int32_t k = 0; Editor_Kind(k) != nullptr; ++k) {
      const std::string label = Editor_KindLabel(k);
      // The filter matches anywhere in the label and is case-sensitive.
      if (v.kind_filter[0] != '\0' && label.find(v.kind_filter) == std::string::npos) continue;
      ImGui::PushID(k);
      if (ImGui::Selectable(label.c_str(), k == v.selected_kind)) v.selected_kind = k;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Toggles placing; the next click on the ground adds the object and ends it.
  if (ImGui::Button(v.placing ? "Click where it goes..." : "Add")) v.placing = !v.placing;
  ImGui::SameLine();
  ImGui::Text("%zu placed", s.placements.size());

  if (s.selection >= 0 && static_cast<std::size_t>(s.selection) < s.placements.size()) {
    ObjectPlacement& p = s.placements[static_cast<std::size_t>(s.selection)];
    SeparatorText("Selected");
    ImGui::TextWrapped("%s", Editor_KindLabel(p.kind).c_str());
    // A copy, so the undo entry taken when the drag activates still holds the old place.
    float place[3] = {p.matrix[12], p.matrix[13], p.matrix[14]};
    if (DragCopy3("place", place, 0.02f)) {
      std::copy(place, place + 3, p.matrix + 12);
      Editor_ApplyPlacements();
    }
    // Facing angle from the z column, 0 along +z: m[8] 1 and m[10] 0 give 90 degrees.
    const float current = std::atan2(p.matrix[8], p.matrix[10]);
    float degrees = current * 180.0f / kPi;
    // Clamped to ±180 and applied as a turn by the new angle minus the current one.
    const bool turned = ImGui::DragFloat("facing", &degrees, 1.0f, -180.0f, 180.0f, "%.0f°");
    if (ImGui::IsItemActivated()) Editor_PushUndo();
    if (turned) {
      Placement_RotateY(p, degrees * kPi / 180.0f - current);
      Editor_ApplyPlacements();
    }
    if (ImGui::Button("Make it the kind above")) {
      Editor_PushUndo();
      p.kind = v.selected_kind;
      Editor_ApplyPlacements();
    }
    ImGui::SameLine();
    if (ImGui::Button("Go there")) Tools_LookAt(p.matrix + 12);
    ImGui::SameLine();
    float h = 0.0f;
    // The ground is looked up only on a click; where none is known nothing changes and no undo is
    // pushed.
    if (ImGui::Button("On the ground") && Editor_GroundHeightAt(p.matrix[12], p.matrix[14], &h)) {
      Editor_PushUndo();
      const EditorKind* k = Editor_Kind(p.kind);
      // The centre goes half the kind's height above the ground, as for a newly placed object.
      p.matrix[13] = h + (k != nullptr ? k->size[1] * 0.5f : 0.0f);
      Editor_ApplyPlacements();
    }
  }

  SeparatorText("All (double-click: go there)");
  if (ImGui::BeginListBox("list", ImVec2(-1.0f, 0.0f))) {
    ImGuiListClipper clipper;
    // The clipper lays out only the visible rows of the list.
    clipper.Begin(static_cast<int>(s.placements.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        char row[240];
        std::snprintf(row, sizeof row, "%3zu  %s", static_cast<std::size_t>(i),
                      Editor_KindLabel(s.placements[static_cast<std::size_t>(i)].kind).c_str());
        ImGui::PushID(i);
        // Selection is not part of an undo entry, so selecting pushes none.
        if (ImGui::Selectable(row, i == s.selection, ImGuiSelectableFlags_AllowDoubleClick)) {
          s.selection = i;
          if (ImGui::IsMouseDoubleClicked(0)) Tools_LookAt(s.placements[static_cast<std::size_t>(i)].matrix + 12);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndListBox();
  }
}

void CellsTab() {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  AttrView& a = s.attr;
  // Everything below reads the attribute view, which needs ok().
  if (!a.ok()) {
    ImGui::TextWrapped("This map has no collision file.");
    return;
  }
  ImGui::TextWrapped(
      "Left drag paints the type picked below; Ctrl+click takes the type under the mouse. Green walkable, red wall, "
      "yellow exit, blue door, purple hint spot.");
  // max(1, width) guards the division; cell_size is in hundredths, so 50 shows as 0.50.
  ImGui::Text("%d × %d cells of %.2f", a.width(), a.cell_count() / std::max(1, a.width()),
              static_cast<double>(a.cell_size() / 100.0f));
  ImGui::Checkbox("Show cells", &v.show_cells);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  ImGui::SliderFloat("around", &v.around, 2.0f, 20.0f, "%.0f");
  ImGui::SetNextItemWidth(120.0f);
  ImGui::SliderInt("brush", &v.brush, 1, 12, "%d");

  // A selected id that no type has, -1 at start, hides the type editor.
  const std::int32_t t = a.FindType(v.selected_type);
  if (t >= 0) {
    SeparatorText("Type to paint");
    ImGui::Text("Type %d (flags %#x): changes here apply to every cell of it", a.TypeId(t), a.TypeFlags(t));
    Editor_FlagCheckbox("walkable (1)", t, 1);
    ImGui::SameLine();
    Editor_FlagCheckbox("wall (2)", t, 2);
    ImGui::SameLine();
    Editor_FlagCheckbox("exit (4)", t, 4);
    Editor_FlagCheckbox("door (8)", t, 8);
    ImGui::SameLine();
    Editor_FlagCheckbox("no NPCs (0x10)", t, 0x10);
    ImGui::SameLine();
    Editor_FlagCheckbox("hint (0x80)", t, 0x80);
    int number = a.TypeNumber(t);
    ImGui::SetNextItemWidth(120.0f);
    // Each step or typed change pushes its own undo entry.
    if (ImGui::InputInt("exit / door / hint number", &number, 1, 100)) {
      Editor_PushUndo();
      a.SetTypeNumber(t, number);
      s.cells_dirty = true;
    }
    float height = a.TypeHeight(t);
    ImGui::SetNextItemWidth(120.0f);
    const bool changed = ImGui::DragFloat("ground height", &height, 0.01f, 0.0f, 0.0f, "%.3f");
    // The undo entry is pushed once, when the drag starts.
    if (ImGui::IsItemActivated()) Editor_PushUndo();
    if (changed) {
      a.SetTypeHeight(t, height);
      s.cells_dirty = true;
    }
  }

  SeparatorText("The map's cell types");
  // Every cell counted once, for the first type of its id.
  std::vector<std::int32_t> counts(static_cast<std::size_t>(a.type_count()), 0);
  {
    // Inside braces so this index is destroyed, and the shared table cleared, before the list is
    // drawn.
    const TypeIndex types(a);
    for (std::int32_t z = 0; z < a.rows(); ++z) {
      for (std::int32_t x = 0; x < a.width(); ++x) {
        const std::int32_t i = types.Of(a.CellType(x, z));
        if (i >= 0) ++counts[static_cast<std::size_t>(i)];
      }
    }
  }
  if (ImGui::BeginListBox("types", ImVec2(-1.0f, 0.0f))) {
    for (std::int32_t i = 0; i < a.type_count(); ++i) {
      char row[160];
      std::snprintf(row, sizeof row, "%4d  flags %#5x  #%d  height %.2f   %d cells", a.TypeId(i), a.TypeFlags(i),
                    a.TypeNumber(i), static_cast<double>(a.TypeHeight(i)), counts[static_cast<std::size_t>(i)]);
      ImGui::PushID(i);
      // Rows compare by id, so every row sharing the selected id is highlighted.
      if (ImGui::Selectable(row, a.TypeId(i) == v.selected_type)) v.selected_type = a.TypeId(i);
      ImGui::PopID();
    }
    ImGui::EndListBox();
  }
}

void PointsTab() {
  EditorState& s = Editor_State();
  AttrView& a = s.attr;
  ImGui::TextWrapped(
      "Where one arrives: each way into the map has a pair: the place (odd number) and a point it faces (the next "
      "number): 1 / 2 the area's entrance, 3 / 4 exit 0, 5 / 6 exit 1... Click one and drag it.");
  float p[3];
  // PointPos fails for a selection outside the points, -1 included, which hides this part.
  if (a.PointPos(s.selection, p)) {
    ImGui::Text("Point %d", a.PointId(s.selection));
    ImGui::SameLine();
    if (ImGui::Button("Go there")) Tools_LookAt(p);
    // The point is written and synced only when the drag changes the copy.
    if (DragCopy3("place", p, 0.02f)) {
      a.SetPointPos(s.selection, p);
      Editor_SyncPoint(s.selection);
    }
  }
  if (ImGui::BeginListBox("points", ImVec2(-1.0f, 0.0f))) {
    ImGuiListClipper clipper;
    clipper.Begin(a.point_count());
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // Zeroed so a point PointPos cannot read shows as 0, 0, 0.
        float q[3] = {};
        a.PointPos(i, q);
        char row[96];
        std::snprintf(row, sizeof row, "%4d   %7.2f %7.2f %7.2f", a.PointId(i), static_cast<double>(q[0]),
                      static_cast<double>(q[1]), static_cast<double>(q[2]));
        ImGui::PushID(i);
        if (ImGui::Selectable(row, i == s.selection, ImGuiSelectableFlags_AllowDoubleClick)) {
          s.selection = i;
          if (ImGui::IsMouseDoubleClicked(0)) Tools_LookAt(q);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndListBox();
  }
}

void Tab(const char* label, std::int32_t mode, void (*body)()) {
  if (!ImGui::BeginTabItem(label)) return;
  EditorState& s = Editor_State();
  // Switching tabs clears the selection, which indexes placements in Objects mode and points in
  // Points mode; the open tab also sets what the mouse handlers do.
  if (s.mode != mode) {
    s.selection = -1;
    s.mode = mode;
  }
  body();
  ImGui::EndTabItem();
}

}  // namespace

void Editor_DrawOverlay() {
  // The background list is painted behind every ImGui window, so markers lie over the game picture
  // and under the editor window.
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const EditorState& s = Editor_State();
  if (s.mode == 1 && Editor_View().show_cells) DrawCells(dl);
  if (s.mode == 1) DrawBrush(dl);
  DrawPlacements(dl);
  DrawPoints(dl);
  const EditorView& v = Editor_View();
  ImVec2 at;
  // A yellow ring marks where a click would place the new object.
  if (s.mode == 0 && v.placing && v.mouse_on_ground && Project(v.ground[0], v.ground[1], v.ground[2], &at)) {
    dl->AddCircle(at, 10.0f, Rgba(0xff, 0xff, 0x00, 0xff), 0, 2.0f);
  }
}

bool Editor_FlagCheckbox(const char* label, std::int32_t type_index, std::int32_t bit) {
  EditorState& s = Editor_State();
  const std::int32_t flags = s.attr.TypeFlags(type_index);
  bool on = (flags & bit) != 0;
  if (!ImGui::Checkbox(label, &on)) return false;
  Editor_PushUndo();
  // Only the one bit changes; the type's other flags are kept, and each toggle pushes its own undo
  // entry.
  s.attr.SetTypeFlags(type_index, on ? flags | bit : flags & ~bit);
  s.cells_dirty = true;
  return true;
}

void Editor_Window() {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(420.0f, 560.0f), ImGuiCond_FirstUseEver);
  // Begin is false when the window is collapsed; End must still be called.
  if (!ImGui::Begin("Level editor (F2)")) {
    ImGui::End();
    return;
  }
  ImGui::Text("Map %d  %s", s.info.map_id, s.info.model_file.c_str());
  ImGui::TextDisabled("%s", s.info.attribute_file.c_str());
  ImGui::TextDisabled("%s", s.placement_file.empty() ? "(no placement file)" : s.placement_file.c_str());
  ImGui::Checkbox("Hold the game still", &v.hold_game);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  ImGui::SliderFloat("speed", &Tools_Camera().speed, 1.0f, 30.0f, "%.0f");
  // The asterisk shows unsaved placement or cell changes.
  if (ImGui::Button(s.placements_dirty || s.cells_dirty ? "Save*" : "Save")) Editor_Save();
  ImGui::SameLine();
  if (ImGui::Button("Undo")) Editor_Undo();
  ImGui::SameLine();
  if (ImGui::Button("Throw away edits")) Editor_ThrowAwayEdits();
  if (!s.status.empty()) ImGui::TextWrapped("%s", s.status.c_str());
  ImGui::Separator();
  if (ImGui::BeginTabBar("modes")) {
    Tab("Objects", 0, &ObjectsTab);
    Tab("Cells", 1, &CellsTab);
    Tab("Points", 2, &PointsTab);
    ImGui::EndTabBar();
  }
  const FreeCamera& c = Tools_Camera();
  ImGui::TextDisabled("camera at %.1f %.1f %.1f", static_cast<double>(c.position[0]),
                      static_cast<double>(c.position[1]), static_cast<double>(c.position[2]));
  if (v.mouse_on_ground) {
    ImGui::TextDisabled("mouse on the ground at %.2f %.2f %.2f", static_cast<double>(v.ground[0]),
                        static_cast<double>(v.ground[1]), static_cast<double>(v.ground[2]));
  }
  ImGui::End();
}
