// Small tables of the game's archive from arbitrary bytes, read where the
// game reads them; the first byte picks which (its upper bits pick a
// difficulty or a record):
// - the sword choice table (asset 66), then swords picked for every kind;
// - the particle table (game file 10) of the effect manager, then particles
//   started on its records directly and by emitters, updated, drawn and
//   cleared;
// - the talk registry's id list (asset 65), then a behaviour record made
//   with it as its cast.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "files/game_file.h"
#include "game/chara/sword_choice.h"
#include "game/ui/talk_registry.h"
#include "game/world/effects.h"
#include "game/world/particles.h"
#include "game/world/point_lights.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"

#include "archive_input.h"
#include "guest_input.h"
#include "support/effect_image.h"

namespace {

GuestAddr Block(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

void SwordChoice(std::span<const std::uint8_t> file, std::uint8_t pick) {
  if (!fuzz_input::OpenArchive({{"Us/chara/swords.tbl", file}})) return;
  SwordChoice_Forget();
  // The difficulty the column follows: 0..3, 4 a value outside, or hard.
  const GuestAddr state = Block(kGameStateSize);
  Guest_WriteU8(state + 260, pick % 6 == 5 ? 1 : 0);
  Guest_WriteU8(state + 261, static_cast<std::uint8_t>(pick % 6 == 4 ? 0x80 : pick % 6));
  Guest_WriteU32(kGuestGameStateWord, state);
  for (int round = 0; round < 3; ++round)
    for (std::int32_t kind = -1; kind < 10; ++kind) SwordChoice_Pick(0, kind);
  SwordChoice_Forget();
  Guest_WriteU32(kGuestGameStateWord, 0);
}

void Particles(std::span<const std::uint8_t> file, std::uint8_t pick) {
  if (!fuzz_input::OpenArchive({{"Us/fx/particles.tbl", file}})) return;
  Effects_ResetForTest();
  Lights_ResetForTest();
  Host_ResetRand();
  const GuestAddr manager = Block(effects::kManagerSize);
  Effects_Init(manager);
  const GuestAddr source = Block(32);
  const float from[8] = {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  std::memcpy(Guest_Ptr(source), from, sizeof from);
  for (std::uint32_t b = 0; b < 6; ++b) Effects_AddWorldEffect(manager, 25, source, b);
  Effects_AddWorldEffect(manager, 25, source, 0xffffffffu);
  // Two emitters: one naming record `pick`, one a record far past the table.
  for (const std::uint16_t index : {static_cast<std::uint16_t>(pick), std::uint16_t{0xffff}}) {
    const GuestAddr block = Block(16);
    Guest_WriteU32(block, source);
    Guest_WriteU32(block + 4, source + 16);
    Guest_WriteU16(block + 8, index);
    Guest_WriteU16(block + 10, 3);
    Guest_WriteU16(block + 12, 2);
    Effects_AddWorldEffect(manager, 26, 0, block);
  }
  for (int frame = 0; frame < 4; ++frame) {
    hal::gs::Renderer_BeginFrame();
    Effects_Update(manager, 0);
    Effects_Draw(manager);
  }
  Effects_Clear(manager);
  Effects_ResetForTest();
  Lights_ResetForTest();
  Guest_WriteU32(effects::kManagerWord, 0);
}

void TalkIds(std::span<const std::uint8_t> file) {
  if (!fuzz_input::OpenArchive({{"Us/talk/ids.bin", file}})) return;
  // The list lies in the image: clear it so that it is read again.
  std::memset(Guest_Ptr(talk_registry::kIdList), 0, 12);
  Guest_WriteI32(talk_registry::kIdListLoaded, 0);
  const GuestAddr registry = Block(talk_registry::kSize);
  TalkRegistry_Init(registry);
  // A plan of one state with no entries.
  const GuestAddr task = Block(8);
  TalkRegistry_Add(registry, 3, task, 8);
  TalkRegistry_Clear(registry, 0);
  TalkRegistry_Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool ready = [] {
    fuzz_input::NameAsset(kSwordChoiceAsset, "chara/swords.tbl", 0x3F0000);
    fuzz_input::NameAsset(effects::kParticleAsset, "fx/particles.tbl", 0x3F0100);
    fuzz_input::NameAsset(talk_registry::kIdListAsset, "talk/ids.bin", 0x3F0200);
    qmr::test::EffectImage_WriteVtables();
    return true;
  }();
  (void)ready;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  Guest_StartHeap();
  switch (data[0] % 3) {
    case 0:
      SwordChoice(file, data[0] / 3);
      break;
    case 1:
      Particles(file, data[0] / 3);
      break;
    default:
      TalkIds(file);
      break;
  }
  // The effect manager keeps its game file open, as the game does.
  GameFile_ResetForTest();
  hal::gs::GsDevice_ForgetUploads();
  hal::gs::Renderer_DeleteReleasedTextures();
  return 0;
}
