// The world's light files from arbitrary bytes, through the archive: the
// first byte picks the list of map light files (asset 137, over a map light
// file every listed name may find), a map's light file (named by a fixed
// list), or the preparation hub's light block (asset 33). The lights made
// are then handed out as the renderer and the character drawer ask.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "game/ui/prep_screen.h"
#include "game/world/point_lights.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "native/light.h"

#include "archive_input.h"
#include "guest_input.h"

namespace {

constexpr std::uint32_t kNamesAsset = 137;

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A list of two names, the first a light file, and a light file of two lights.
constexpr char kNamesFile[] = "\0\0\0\0\2\0\0\0m00Lst\0m01Obj";
constexpr char kLightsFile[] =
    "\0\0\0\0\2\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\x80\x3f\0\0\x80\x3f\0\0\x80\x3f\0\0\0\0"
    "\0\0\x80\x3f\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\x80\x3f\0\0\0\0\0\0\0";  // the literal's own 0 ends it
constexpr std::string_view kNames{kNamesFile, sizeof kNamesFile};
constexpr std::string_view kLights{kLightsFile, sizeof kLightsFile};

void AskForLights() {
  for (std::int32_t map = -1; map < 4; ++map) {
    Lights_SetMap(0, map);
    Lights_LoadMap(0);
  }
  Lights_Enable(1);
  hal::gs::RenderLight items[64];
  Lights_Collect(items, 64);
  for (const float x : {-1.0f, 0.0f, 0.5f, 3.0f}) {
    const float p[3] = {x, 0.0f, x};
    float directions[12], colours[12];
    Lights_Nearest(p, directions, colours);
  }
  Lights_RemoveTemporary(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool named = [] {
    setenv("QMR_FAST", "1", 1);  // the hub's frame is not paced to the clock
    fuzz_input::NameAsset(kNamesAsset, "light/names.bin", 0x3F0000);
    fuzz_input::NameAsset(prep_screen::kLightAsset, "ui/prep.lit", 0x3F0100);
    return true;
  }();
  (void)named;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  Guest_StartHeap();
  Lights_ResetForTest();
  Light_ResetForTest();
  switch (data[0] % 3) {
    case 0:
      if (!fuzz_input::OpenArchive({{"Us/light/names.bin", file}, {"Us/m00Lst", Bytes(kLights)}})) return 0;
      AskForLights();
      break;
    case 1:
      if (!fuzz_input::OpenArchive({{"Us/light/names.bin", Bytes(kNames)}, {"Us/m00Lst", file}})) return 0;
      AskForLights();
      break;
    default:
      if (!fuzz_input::OpenArchive({{"Us/ui/prep.lit", file}})) return 0;
      hal::gs::Renderer_BeginFrame();
      PrepScreen_LoadLights();
      break;
  }
  Lights_ResetForTest();
  Light_ResetForTest();
  return 0;
}
