/*
 * Runs effect code against a headless renderer. SetUp clears the effect environment variables,
 * resets effect and view state, and starts a renderer frame. Init builds an archive of fx assets
 * plus the fixture's extra files, opens it, names each asset and runs Effects_Init on a fresh
 * manager. SetUpView and LoadSprites rely on state set up before them, and LoadSprites needs the
 * manager's sprite handle, so it comes after Init. TearDown clears the manager only when Init made
 * one.
 */
#include "support/effect_scene.h"

#include <cstring>

#include "game/world/effects.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "native/view.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/effect_image.h"

namespace qmr::test {

void EffectSceneTest::SetUp() {
  GuestMemoryTest::SetUp();
  // Effects_ResetForTest is registered to run when these variables change, so a change during the
  // case resets the effects state too.
  env_.Unset("QMR_FX").Unset("QMR_DUMP_FX").Unset("QMR_LOAD_DELAY").OnChange(&Effects_ResetForTest);
  Effects_ResetForTest();
  View_ResetForTest();
  Host_ResetRand();
  hal::gs::Renderer_StartHeadless();
  hal::gs::Renderer_BeginFrame();
}

void EffectSceneTest::TearDown() {
  if (manager_ != 0) {
    CaptureOutput quiet;  // destructors the image does not have
    Effects_Clear(manager_);
  }
  hal::gs::Sprites_ResetLoadDelay();
  Effects_ResetForTest();
  View_ResetForTest();
  archive_.reset();
  GuestMemoryTest::TearDown();
}

void EffectSceneTest::Init(const std::vector<std::pair<std::uint32_t, std::string>>& assets) {
  ArchiveWriter w;
  // Assets are stored under "Us/fx/<id>.bin" in the archive but named "fx/<id>.bin" in the asset
  // table.
  for (const auto& [id, bytes] : assets) w.Add("Us/fx/" + std::to_string(id) + ".bin", bytes);
  for (const auto& [key, bytes] : files_) w.Add(key, bytes);
  archive_.emplace();
  // On failure ASSERT_TRUE returns from Init with manager_ still 0, so TearDown skips
  // Effects_Clear.
  ASSERT_TRUE(archive_->Open(w));
  for (const auto& [id, bytes] : assets) archive_->NameAsset(id, "fx/" + std::to_string(id) + ".bin");
  manager_ = Guest_Addr(Guest_Alloc(effects::kManagerSize));
  Guest_WriteU32(kGuestEffectManagerWord, manager_);
  CaptureOutput quiet;
  table_ = Effects_Init(manager_);
}

void EffectSceneTest::SetUpView() {
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureHeight, 448);
  env_.Set("QMR_LOAD_DELAY", "0");
  // The delay is reset after QMR_LOAD_DELAY is set, so the new value is read.
  hal::gs::Sprites_ResetLoadDelay();
  const float cam[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
  for (std::uint32_t k = 0; k < 12; ++k) Guest_WriteF32(kCamera + 4 * k, cam[k]);
  View_Compute(kCamera, nullptr, nullptr);
  View_StoreInverseRotation();
}

void EffectSceneTest::LoadSprites(const std::vector<SpriteSpec>& sprites) {
  const auto file = BuildBpm(sprites, PatternTextureBlock(2));
  CaptureOutput quiet;
  // Sprites are loaded into the set whose handle Effects_Init stored in the manager.
  ASSERT_TRUE(hal::gs::SpriteSet_LoadBytes(Handle(), file.data(), static_cast<std::uint32_t>(file.size())));
}

GuestAddr EffectSceneTest::Handle() const { return Guest_ReadU32(manager_ + effects::kSprites); }

std::vector<GuestAddr> EffectSceneTest::Live() const { return LiveEffects(manager_); }

std::size_t EffectSceneTest::Prims() {
  std::size_t n = 0;
  // Only GS primitive and 2D draw records of the current frame are counted.
  for (const auto& r : hal::gs::Renderer_State().current.records)
    n += r.kind == hal::gs::kDrawGsPrim || r.kind == hal::gs::kDraw2D;
  return n;
}

}  // namespace qmr::test
