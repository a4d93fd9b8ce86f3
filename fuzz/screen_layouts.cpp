// The screens that take their positions, sizes and delays out of a layout or
// parameter file, each run from its real load through some frames of play
// and drawing with the input as that file: the options screen (its layout and
// the menu's tuning file: every menu item loads its place through its class,
// as the game's image sets the rows, buttons and value widgets up), the
// results panel, the item list, the swords page's carousel (its file as the
// pause menu's pack hands it over), the sword storage and the travel map. The
// first byte picks the screen, the second the buttons pressed (for the
// options screen its top bit opens the second page first); the rest is the
// file.
// Sprite sheets and the options screen's frame layout come from a folder in
// memory written once, the file under test is rewritten there each run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/message_table.h"
#include "files/param_file.h"
#include "game/flow/options_screen.h"
#include "game/flow/results_scene.h"
#include "game/flow/travel_map.h"
#include "game/ui/font.h"
#include "game/ui/item_list.h"
#include "game/ui/menu_resources.h"
#include "game/ui/options_menu.h"
#include "game/ui/sprite_group.h"
#include "game/ui/sword_storage.h"
#include "game/ui/swords_page.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "game/ui/image_bank.h"
#include "support/hud_image.h"
#include "support/menu_kit.h"
#include "support/rank_table.h"
#include "support/shop_builders.h"
#include "support/synthetic_image.h"
#include "support/ui_builders.h"

#include "guest_input.h"
#include "scratch.h"

namespace {

namespace il = item_list;
namespace lp = list_panel;
namespace ss = sword_storage;
namespace sp = swords_page;

constexpr GuestAddr kNames = 0x3F0000;  // below the heap: asset names and kept texts
constexpr GuestAddr kDisplay = 0x1500;
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
constexpr std::uint16_t kCross = 0x40, kCircle = 0x20, kTriangle = 0x10, kR2 = 0x02;

GuestAddr g_next_name = kNames;

void NameAsset(std::uint32_t id, const std::string& name) {
  std::memcpy(Guest_Ptr(g_next_name), name.data(), name.size());
  Guest_WriteU8(g_next_name + static_cast<GuestAddr>(name.size()), 0);
  Guest_WriteU32(kArchiveAssetTable + 4 * id, g_next_name);
  g_next_name += static_cast<GuestAddr>(name.size() + 16) & ~15u;
}

std::string PathOf(const std::string& name) { return fuzz_scratch::Dir() + "/" + Archive_MakeKey(name); }

void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  fuzz_scratch::Write(PathOf(name), bytes.data(), bytes.size());
}

// Which file each screen reads its layout from.
enum Screen { kOptions, kResults, kItemList, kSwordsPage, kStorage, kTravelMap, kScreens };
const char* const kLayoutFiles[kScreens] = {"Common/option.bin", "Common/results.bin", "ui/items.prm", "",
                                            "ui/storage.prm",    "Common/map.bin"};

void SetUp() {
  fuzz_input::StartOnce(true);
  Archive_AddOverrideDir(fuzz_scratch::Dir());
  const std::vector<std::uint8_t> sheet = qmr::test::HudSheet(24);
  for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{
           {options_screen::kSpriteAsset, "ui/option.bpm"},
           {95, "ui/digits.bpm"},
           {94, "ui/backdrop.bpm"},
           {il::kSpriteAsset, "ui/items.bpm"},
           {ss::kSpriteAssetA, "ui/a.bpm"},
           {ss::kSpriteAssetB, "ui/b.bpm"},
           {travel_map::kSpriteAsset, "ui/map.bpm"}}) {
    Put(name, sheet);
    NameAsset(id, name);
  }
  // The results' rank table: one rank, its picture one of the sheets.
  Put("Common/rank.bin", qmr::test::BuildRankTable({{"ui/map.bpm", {100, 0, 0, 0}, {}}}, 1));
  NameAsset(98, "Common/rank.bin");
  NameAsset(options_screen::kLayoutAsset, kLayoutFiles[kOptions]);
  NameAsset(96, kLayoutFiles[kResults]);
  NameAsset(il::kLayoutAsset, kLayoutFiles[kItemList]);
  NameAsset(ss::kLayoutAsset, kLayoutFiles[kStorage]);
  NameAsset(travel_map::kLayoutAsset, kLayoutFiles[kTravelMap]);
  // The options screen's frame: layout 7 of the layout table.
  std::vector<std::pair<std::string, std::string>> table(options_screen::kGroupLayout + 1,
                                                         {"ui/none.lay", "ui/none.bpm"});
  table[options_screen::kGroupLayout] = {"ui/option.lay", "ui/option.bpm"};
  Put("ui/table.bin", qmr::test::BuildLayoutTable(table));
  Put("ui/option.lay", qmr::test::BuildLayout({qmr::test::LayoutRect(2, 1, 0, -300, 200, 300, -200)}, {}));
  NameAsset(kLayoutTableAsset, "ui/table.bin");
  // The item list's names and descriptions.
  std::vector<qmr::test::ImageBankEntrySpec> entries(23);
  for (int k = 0; k < 23; ++k) {
    entries[static_cast<std::size_t>(k)].name = u"item " + std::u16string(1, static_cast<char16_t>(u'a' + k));
    entries[static_cast<std::size_t>(k)].description = u"about";
    entries[static_cast<std::size_t>(k)].path = "ui/none.bpm";
  }
  const std::string bank = qmr::test::ImageBankData(entries);
  Put("ui/bank.bin", std::vector<std::uint8_t>(bank.begin(), bank.end()));
  NameAsset(image_bank::kAsset, "ui/bank.bin");
  // The item lists draw their rows through their classes, and so do the
  // options screen's items and value widgets.
  qmr::test::SyntheticImage_WriteVtable(lp::kCarriedClass, {0, lp::kCarriedDrawRow});
  qmr::test::SyntheticImage_WriteVtable(lp::kStockClass, {0, lp::kStockDrawRow});
  qmr::test::WriteMenuVtables();
  // Every message the screens ask for, as one short text.
  const char16_t text[] = u"Ab";
  std::memcpy(Guest_Ptr(g_next_name), text, sizeof text);
  for (std::int32_t n = 0; n < 400; ++n) MessageTable_Get()->messages[n] = g_next_name;
  g_next_name += 16;
}

// A font with glyphs for 'A'..'H', the interface's own state for a frame.
void StartFrame() {
  Guest_WriteU32(kGuestFrameRate, 30);
  Guest_WriteU32(kGuestDisplayWord, kDisplay);
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  std::memset(Guest_Ptr(state), 0, kGameStateSize);
  Guest_WriteU32(kGuestGameStateWord, state);
  Guest_WriteI16(state + game_state::kStoredCapacity, 20);
  for (GuestAddr k = 0; k < 3; ++k) Guest_WriteI16(state + game_state::kCarriedOrder + 2 * k, -1);
  const GuestAddr options = Guest_Addr(Guest_Alloc(256));
  std::memset(Guest_Ptr(options), 0, 256);
  Guest_WriteU32(kGuestOptionsWord, options);
  Guest_WriteU32(kGuestWindowManagerWord, WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize))));
  std::uint8_t glyphs[2 + 10 * 8] = {8, 0};
  for (int i = 0; i < 8; ++i) {
    std::uint8_t* g = glyphs + 2 + 10 * i;
    g[0] = static_cast<std::uint8_t>('A' + i);
    g[2] = static_cast<std::uint8_t>(8 * i);
    g[8] = static_cast<std::uint8_t>(6 + i);
    g[9] = 12;
  }
  const GuestAddr font = Font_Init(Guest_Addr(Guest_Alloc(kFontSize)), kDisplay);
  const GuestAddr table = Guest_Addr(Guest_Alloc(sizeof glyphs));
  std::memcpy(Guest_Ptr(table), glyphs, sizeof glyphs);
  Font_LoadGlyphsSized(font, table, sizeof glyphs);
  Guest_WriteU32(kGuestFontWord, font);
}

void EndFrame() {
  Window_CloseAll(Guest_ReadU32(kGuestWindowManagerWord));
  WindowManager_Update(Guest_ReadU32(kGuestWindowManagerWord));
  // The options screen's music test starts a stream: it stops, and the
  // stream list forgets its block, which goes with the heap.
  Sound_StopStreams(0);
  std::memset(Guest_Ptr(kSoundStreamList), 0, kGArraySize);
  // Whatever the run made on the heap goes with it, the layout table too.
  for (GuestAddr word : {kGuestWindowManagerWord, kGuestGameStateWord, kGuestOptionsWord, kGuestFontWord,
                         kGuestMenuResourcesWord, kGuestLayoutTableWord})
    Guest_WriteU32(word, 0);
  hal::gs::GsDevice_ForgetUploads();
  hal::gs::Renderer_DeleteReleasedTextures();
}

// The buttons of frame `k`: nothing while loading, then the `opening`
// presses one a frame, then a walk through the screen's pages chosen by
// `pick`.
std::uint16_t Buttons(std::uint8_t pick, int k, const std::vector<std::uint16_t>& opening) {
  static constexpr std::uint16_t kWalk[] = {0, kDown, kRight, kCross, kUp, kLeft, kCross, kDown, kTriangle, kCircle, kR2};
  constexpr int kSteps = sizeof kWalk / sizeof kWalk[0];
  constexpr int kLoading = 12;
  if (k < kLoading) return 0;
  if (const auto n = static_cast<std::size_t>(k - kLoading); n < opening.size()) return opening[n];
  return kWalk[(pick + k) % kSteps];
}

void Press(std::uint16_t buttons) {
  const GuestAddr r = Pad_RecordAddr(0);
  Guest_WriteU16(r + pad_record::kHeld, buttons);
  Guest_WriteU16(r + pad_record::kPressed, buttons);
}

// Frames of update and drawing, the renderer's frame moving on so that the
// sprite sheets come ready.
template <typename Update, typename Draw>
void Run(std::uint8_t pick, Update update, Draw draw, const std::vector<std::uint16_t>& opening = {}) {
  for (int k = 0; k < 40; ++k) {
    hal::gs::Renderer_BeginFrame();
    Press(Buttons(pick, k, opening));
    WindowManager_Update(Guest_ReadU32(kGuestWindowManagerWord));
    if (!update()) break;
    draw();
  }
  Press(0);
}

void Options(std::uint8_t pick) {
  const GuestAddr screen = Guest_Addr(Host_Malloc(options_screen::kSize));
  OptionsScreen_Ctor(screen);
  OptionsScreen_Load(screen);
  OptionsScreen_Start(screen);
  // Down to the entry that opens the second page (its numbers and gauges),
  // and in.
  static const std::vector<std::uint16_t> kSecondPage = {kDown, 0, kDown, 0, kDown, 0, kDown, 0, kCross};
  Run(
      pick, [&] { return OptionsScreen_Update(screen) != 0; }, [&] { OptionsScreen_Draw(screen); },
      (pick & 0x80) != 0 ? kSecondPage : std::vector<std::uint16_t>{});
  OptionsMenu_ReadDebugFile();
  OptionsScreen_Delete(screen, 1);
}

void Results(std::uint8_t pick) {
  const GuestAddr panel = ResultsPanel_Create();
  Guest_WriteF32(panel + results_panel::kRating, 50.0f);
  Run(
      pick, [&] { return !ResultsPanel_Update(panel); },
      [&] {
        ResultsPanel_DrawScorePage(panel, 1.0f);
        ResultsPanel_DrawStatsPage(panel, 0.5f);
      });
  ResultsPanel_Delete(panel);
}

void ItemList(std::uint8_t pick) {
  const GuestAddr screen = ItemListScreen_Ctor(Guest_Addr(Host_Malloc(il::kSize)));
  if (ItemListScreen_Open(screen)) {
    Run(
        pick, [&] { return !ItemListScreen_Update(screen); }, [&] { ItemListScreen_Draw(screen); });
  }
  ItemListScreen_Dtor(screen, 1);
}

// The pause menu hands the swords page its file as a parameter file set over
// the pack's bytes.
void SwordsPage(std::uint8_t pick, GuestAddr bytes, std::uint32_t size) {
  const GuestAddr resources = Guest_Addr(Host_Malloc(menu_resources::kSize));
  std::memset(Guest_Ptr(resources), 0, menu_resources::kSize);
  void* file = Host_Malloc(kParamFileSize);
  ParamFile_Ctor(file);
  ParamFile_SetData(file, bytes, static_cast<std::int32_t>(size));
  Guest_WriteU32(resources + menu_resources::kSwordsLayout, Guest_Addr(file));
  Guest_WriteU32(kGuestMenuResourcesWord, resources);
  const GuestAddr page = Guest_Addr(Host_Malloc(sp::kSize));
  std::memset(Guest_Ptr(page), 0, sp::kSize);
  Guest_WriteI32(page + sp::kState, 2);
  Run(
      pick,
      [&] {
        Carousel_Step(page);
        if (Guest_ReadI32(page + sp::kState) == 3 && (pick & 1) != 0) Carousel_Turn(page, 1 + (pick >> 1 & 1));
        return true;
      },
      [] {});
  ParamFile_Dtor(file, 1);
  Host_Free(Guest_Ptr(page));
  Host_Free(Guest_Ptr(resources));
}

void Storage(std::uint8_t pick) {
  const GuestAddr screen = SwordStorage_Ctor(Guest_Addr(Host_Malloc(ss::kSize)));
  if (SwordStorage_Open(screen, 1 + pick % 3)) {
    Run(
        pick, [&] { return SwordStorage_Update(screen).code == 0; }, [&] { SwordStorage_Draw(screen); });
  }
  SwordStorage_Dtor(screen, 1);
}

void TravelMap(std::uint8_t pick) {
  const GuestAddr map = Guest_Addr(Guest_Alloc(travel_map::kSize));
  TravelMap_Init(map);
  const std::int32_t area = pick % 12;
  if ((pick & 0x80) != 0 ? TravelMap_OpenWithIntro(map, area) : TravelMap_Open(map, area)) {
    Run(
        pick, [&] { return TravelMap_Update(map) == 0; },
        [&] {
          TravelMap_Draw(map);
          TravelMap_DrawHeader(map);
        });
  }
  TravelMap_Dtor(map, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  if (size < 2 || size > (1u << 16)) return 0;
  const auto screen = static_cast<Screen>(data[0] % kScreens);
  const std::uint8_t pick = data[1];
  Guest_StartHeap();
  StartFrame();
  if (screen == kSwordsPage) {
    const auto input = fuzz_input::PlaceAtEnd(data, size, 2);
    if (input) SwordsPage(pick, input->at, input->size);
  } else {
    fuzz_scratch::Write(PathOf(kLayoutFiles[screen]), data + 2, size - 2);
    if (screen == kOptions) fuzz_scratch::Write(PathOf(options_menu::kDebugFile), data + 2, size - 2);
    switch (screen) {
      case kOptions: Options(pick); break;
      case kResults: Results(pick); break;
      case kItemList: ItemList(pick); break;
      case kStorage: Storage(pick); break;
      default: TravelMap(pick); break;
    }
  }
  EndFrame();
  return 0;
}
