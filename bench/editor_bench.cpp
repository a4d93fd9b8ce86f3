// The level editor's frame (ground pick, input, markers, window) in a
// headless GUI over a 256 x 256 grid with 64 cell types and 500 placements
// (target: within 1.5 ms, a tenth of a 60 Hz frame).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "game/world/objects.h"
#include "support/map_attr_builder.h"
#include "support/placement_file.h"
#include "tools/editor.h"
#include "tools/tools_state.h"

namespace {

void SetUpEditor(std::vector<std::uint8_t>& attributes) {
  // The ImGui context is created once per process and kept. Later calls only rebuild the grid, the
  // kinds and the editor state.
  if (ImGui::GetCurrentContext() == nullptr) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null ini filename stops ImGui from reading or writing an imgui.ini file.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the texture data builds the font atlas, which NewFrame needs; the pixels themselves
    // are never used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    io.DeltaTime = 1.0f / 60.0f;
  }
  qmr::test::MapAttrBuilder b(256, 256, 100.0f, 128, 128);
  for (std::int16_t id = 0; id < 64; ++id) {
    // Every fifth id (0, 5, 10, ...) gets flags 2, and heights step by a quarter: id 13 gets 13 %
    // 8 * 0.25 = 1.25.
    b.Record({.id = id, .flags = id % 5 == 0 ? 2 : 1, .height = static_cast<float>(id % 8) * 0.25f});
  }
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) b.Cell(c, r, static_cast<std::int16_t>((r / 4 * 7 + c / 4) % 64));
  for (int i = 0; i < 40; ++i) b.Point(i + 1, static_cast<float>(i), 1.0f, static_cast<float>(-i));
  attributes = b.Build();

  // There are 200 object kinds, spread over ten classes by k % 10.
  std::vector<qmr::test::KindSpec> kinds(200);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    kinds[k].name = "object/model/kind" + std::to_string(k) + ".mdl";
    kinds[k].display_name = u"Kind";
    kinds[k].klass = static_cast<std::uint8_t>(k % 10);
  }
  const std::vector<std::uint8_t> table = qmr::test::KindTable(kinds);
  // The placement list is empty; the 500 placements are put straight into the editor state below.
  const std::vector<std::uint8_t> list = qmr::test::PlacementList({});
  ObjectKinds_LoadFrom(table.data(), table.size(), list.data(), list.size());
  Editor_RefreshKinds();

  ToolsMapInfo info;
  info.map_id = 1;
  info.model_file = "map.mdl";
  info.attribute_file = "map.atr";
  info.attributes = attributes.data();
  info.attributes_size = static_cast<std::uint32_t>(attributes.size());
  // Straight down from y 100 over the middle of the grid.
  const float m[16] = {0.02f, 0, 0, 0, 0, 0, -0.02f, 0, 0, -0.02f, 0, 0, 0, 0, 1.0f, 1};
  std::copy(m, m + 16, info.view_projection);
  Editor_SetMapInfo(info);
  EditorState& s = Editor_State();
  s.loaded_map = 1;
  s.loaded_attributes = info.attributes;
  s.placement_file = "object/mapIom";
  // Clearing first means a second setup in the same process starts with no placements.
  s.placements.clear();
  for (int i = 0; i < 500; ++i) {
    // Kind i % 200 goes at x = (i % 25) * 2 - 25, from -25 to 23, and z = (i / 25) * 2 - 20, from
    // -20 to 18. That makes a 25 by 20 grid of placements two units apart.
    s.placements.push_back(
        qmr::test::MakePlacement(i % 200, static_cast<float>(i % 25) * 2.0f - 25.0f, 1.0f,
                                 static_cast<float>(i / 25) * 2.0f - 20.0f));
  }
  s.selection = 7;
  Editor_View().selected_type = 3;
}

void BM_EditorFrame(benchmark::State& state) {
  // The editor's map info and state hold this vector's data pointer, so it is declared here and
  // lives through the whole timed loop.
  std::vector<std::uint8_t> attributes;
  SetUpEditor(attributes);
  // The benchmark argument (0, 1 or 2) selects the editor mode, so each mode gets its own run.
  Editor_State().mode = static_cast<std::int32_t>(state.range(0));
  Editor_View().around = 20.0f;
  EditorInput in;
  in.mouse[0] = 700.0f;
  in.mouse[1] = 300.0f;
  for (auto _ : state) {
    // NewFrame opens the ImGui frame and Render closes it; the pick, input, overlay and window
    // calls must fall between the two.
    ImGui::NewFrame();
    Editor_PickGround(in);
    Editor_HandleInput(in);
    Editor_DrawOverlay();
    Editor_Window();
    ImGui::Render();
  }
  benchmark::DoNotOptimize(Editor_View().mouse_on_ground);
}
BENCHMARK(BM_EditorFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
