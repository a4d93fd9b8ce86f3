// The level editor's files from arbitrary bytes: a map's collision
// (attribute) data as the live copy the editor edits, and its placement file
// read through the archive. The input is {u16 n, n attribute bytes, the
// placement file}; the attribute bytes are also the archive's copy that
// throwing the edits away reads back. Every table of the attribute data is
// then read and written through the editor's view, placements are edited and
// undone, and the placement file is built again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "game/world/objects.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "native/map_info.h"
#include "tools/editor.h"

#include "archive_input.h"
#include "guest_input.h"

namespace {

constexpr std::int32_t kMap = 2;
// The placement list: row 2 names the placement file.
constexpr std::string_view kList{"m00Iom\0m01Obj\0object/m02Iom\0", 28};

void Attributes(AttrView& a) {
  const std::int32_t types = std::min(a.type_count(), 64);
  for (std::int32_t t = -1; t <= types; ++t) {
    a.FindType(a.TypeId(t));
    a.SetTypeFlags(t, a.TypeFlags(t) ^ 1);
    a.SetTypeNumber(t, static_cast<std::int32_t>(static_cast<std::uint32_t>(a.TypeNumber(t)) + 1));
    a.SetTypeHeight(t, a.TypeHeight(t) * 0.5f);
  }
  const std::int32_t rows = std::min(a.rows(), 32), width = std::min(a.width(), 32);
  for (std::int32_t z = -1; z <= rows; ++z)
    for (std::int32_t x = -1; x <= width; ++x) a.SetCellType(x, z, static_cast<std::int16_t>(a.CellType(x, z) + 1));
  const std::int32_t points = std::min(a.point_count(), 32);
  for (std::int32_t i = -1; i <= points; ++i) {
    float p[3] = {};
    a.PointId(i);
    if (a.PointPos(i, p)) p[1] += 1.0f;
    a.SetPointPos(i, p);
    Editor_SyncPoint(i);
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const float v : {0.0f, 0.5f, -3.0f, 1.0e9f, -kInf, std::nanf("")}) {
    std::int32_t cx = 0, cz = 0;
    World_ToCell(v, -v, &cx, &cz);
    float height = 0.0f;
    Editor_GroundHeightAt(v, v, &height);
    float low = 0.0f, high = 0.0f;
    Cell_WorldRange(cx, a.origin_x(), &low, &high);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 2 || size > (1u << 20)) return 0;
  const std::size_t n = std::min<std::size_t>(data[0] | std::size_t{data[1]} << 8, size - 2);
  const std::span<const std::uint8_t> attributes(data + 2, n);
  const std::span<const std::uint8_t> placements(data + 2 + n, size - 2 - n);
  if (!fuzz_input::OpenArchive({{"Us/map/m02.atr", attributes}, {"Us/object/m02Iom", placements}})) return 0;

  Guest_StartHeap();
  ObjectKinds_LoadFrom(nullptr, 0, reinterpret_cast<const std::uint8_t*>(kList.data()), kList.size());
  Editor_State() = EditorState{};
  Editor_View() = EditorView{};
  // The live copy lies flush against the end of guest main memory.
  const auto live = fuzz_input::PlaceAtEnd(data, 2 + n, 2);
  if (!live) return 0;
  ToolsMapInfo info;
  info.map_id = kMap;
  info.model_file = "m02.mdl";
  info.attribute_file = "map/m02.atr";
  info.attributes = n != 0 ? static_cast<std::uint8_t*>(Guest_Ptr(live->at)) : nullptr;
  info.attributes_size = live->size;
  Editor_SetMapInfo(info);
  Editor_LoadMap();

  EditorState& s = Editor_State();
  Editor_PushUndo();
  Attributes(s.attr);
  if (!s.placements.empty()) {
    s.placements.push_back(s.placements.front());
    Placement_RotateY(s.placements.back(), 0.5f);
  }
  Editor_ApplyPlacements();
  Editor_PushUndo();
  s.placements.clear();
  Editor_Undo();
  Editor_Undo();
  Editor_Undo();
  const std::vector<std::uint8_t> rebuilt = Editor_BuildPlacementFile();
  if (rebuilt.size() < kPlacementHeaderSize) std::abort();
  Editor_ThrowAwayEdits();
  Editor_State() = EditorState{};
  ObjectKinds_Forget();
  return 0;
}
