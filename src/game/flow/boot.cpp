/*
 * Runs the boot in order: library and pad start-up, the font, the message table, an optional
 * memory-card screen, the publisher logo, blank frames around the intro movies, then the first
 * scene. The card screen and the logo each run their own loop of pad reads, drawing and end of
 * frame. The LogoFade record is filled by Load, stepped by Update until it answers 1, drawn every
 * frame, and released by Free only after the first scene is switched in.
 */
#include "game/flow/boot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "files/game_file.h"
#include "files/message_table.h"
#include "game/flow/main_loop.h"
#include "game/flow/scene.h"
#include "game/save/memory_card.h"
#include "game/ui/font.h"
#include "game/ui/window_manager.h"
#include "guest/c_text.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "guest/host_services.h"
#include "game/flow/system_init.h"
#include "hal/movie/movie.h"
#include "hal/pad/pad.h"

namespace {

// The screen's address is stored in the scene record while the loop runs and cleared after the
// screen is destroyed.
void CardCheck(GuestAddr record, GuestAddr display) {
  const GuestAddr block = Guest_Addr(Host_Malloc(kMode0Size));
  if (block == 0) return;
  const GuestAddr screen = Mode0_Init(block);
  Guest_WriteU32(record + scene_record::kBootScreen, screen);
  Mode0_Reset(screen);
  // Loops until Mode0_Update answers 0, reading the pads before the window manager and the screen
  // update.
  for (bool running = true; running;) {
    const GuestAddr windows = Guest_ReadU32(kGuestWindowManagerWord);
    Gs_BeginFrame(display);
    Pad_ReadAll();
    WindowManager_Update(windows);
    running = Mode0_Update(screen) != 0;
    Gs_FillScreen(display, Guest_ReadU32(kGuestFillColour));
    McScreen_DrawMessage(screen);
    Window_DrawAll(windows, display);
    Gs_EndFrame(display, 0);
  }
  Guest_Destroy(Guest_Ptr(screen), 0, 1);
  Guest_WriteU32(record + scene_record::kBootScreen, 0);
  Game_ShowBlankFrames();
  Game_ShowBlankFrames();
}

void ShowLogo(LogoFade& logo, GuestAddr display) {
  LogoFade_Init(logo);
  // When the logo is switched off or fails to load, no frame is spent on it.
  if (!LogoFade_Load(logo)) return;
  while (LogoFade_Update(logo) != 1) {
    Pad_ReadAll();
    Gs_BeginFrame(display);
    LogoFade_Draw(logo);
    Gs_EndFrame(display, 0);
  }
}

void PlayIntroMovies() {
  // Offset 4 plays before offset 0; table entries are 4-byte words.
  for (std::uint32_t offset : {4u, 0u}) {
    const std::string name = Boot_MovieName(offset);
    Movie_Play(name.c_str());
  }
}

}  // namespace

void Boot_LoadFont(GuestAddr display) {
  const GuestAddr block = Guest_Addr(Host_Malloc(12));
  const GuestAddr font = block != 0 ? Font_Init(block, display) : 0;
  // Written even when there is no font, so the word then holds 0.
  Guest_WriteU32(kGuestFontWord, font);
  if (font == 0) return;

  GuestAddr file = GameFile_New();
  if (file == 0) return;
  GameFile_OpenAsset(file, kFontPagesAsset);
  // The pages block is freed right after Font_LoadPages.
  if (const GuestAddr pages = GameFile_LoadToGuest(file, 0)) {
    Font_LoadPages(font, pages);
    Guest_Free(Guest_Ptr(pages));
  }
  GameFile_Delete(file);

  file = GameFile_New();
  if (file == 0) return;
  GameFile_OpenAsset(file, kFontGlyphsAsset);
  if (const GuestAddr glyphs = GameFile_LoadToGuest(file, 0)) Font_LoadGlyphs(font, glyphs);  // kept
  GameFile_Delete(file);
}

std::string Boot_MovieName(std::uint32_t offset) {
  // A frame-rate word of 25 selects the 25-frame table; any other value selects the 30-frame one.
  const GuestAddr table = Guest_ReadI32(kGuestFrameRate) == 25 ? kGuestMovieTable25 : kGuestMovieTable30;
  return GuestText_Read(Guest_ReadU32(table + offset));
}

std::int32_t Game_Boot(GuestAddr record) {
  Iop_LoadModules();
  Host_SystemInit();
  Pad_Start(Pad_GetManager());
  Guest_WriteI32(kGuestBootDoneWord, 1);
  Host_SetRegionFolder(GuestText_Read(kGuestRegionFolder).c_str());

  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord);
  if (display != 0) Boot_LoadFont(display);
  MessageTable_Load(MessageTable_Get());

  if (Movie_IsEnabled("CARDCHECK")) CardCheck(record, display);

  LogoFade logo;
  ShowLogo(logo, display);

  Game_ShowBlankFrames();
  Game_ShowBlankFrames();
  PlayIntroMovies();
  Game_ShowBlankFrames();
  Game_ShowBlankFrames();

  // The seed is twice the frame timer, as an unsigned 32-bit product.
  Host_SeedRand(2 * Guest_ReadU32(kGuestFrameTimer));
  Scene_Switch(Scene_CreateById(0));
  // The sprite set is released only after the first scene has been switched in.
  LogoFade_Free(logo, -1);
  return 0;
}

// ---- The publisher logo ------------------------------------------------------

void LogoFade_Init(LogoFade& logo) { logo = LogoFade{}; }

std::int32_t LogoFade_Load(LogoFade& logo) {
  if (!Movie_IsEnabled("QUARNO")) return 0;
  logo.handle = Guest_Addr(Host_Malloc(20));
  // The handle stays set even when loading fails below, so LogoFade_Free still releases the set.
  if (logo.handle == 0) return 0;
  hal::gs::SpriteSet_Init(logo.handle);
  if (!hal::gs::SpriteSet_LoadAsset(logo.handle, kLogoAsset)) return 0;
  // A set that never becomes ready must not hang the boot: wait about a
  // second, keeping the window's events flowing, then leave the logo out.
  constexpr int kPolls = 1000;
  for (int i = 0; i < kPolls; ++i) {
    if (hal::gs::SpriteSet_IsReady(logo.handle)) return 1;
    Pad_ReadAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("[scene] the publisher logo did not load in time; left out\n");
  std::fflush(stdout);
  return 0;
}

std::int32_t LogoFade_Update(LogoFade& logo) {
  // Steps scale with the rate. At 30 fps the fade-in drops 4 a frame and reaches 0 in 32 frames,
  // the hold lasts 90 frames, and the fade-out rises 2 a frame and ends on frame 64.
  const std::int32_t fps = Flow_Fps();
  switch (logo.state) {
    case 0:
      // At least one step a frame: above 120 fps the game's -120 / fps is 0.
      logo.level -= std::max(1, 120 / fps);
      if (logo.level <= 0) {
        logo.state = 1;
        logo.level = 0;
      }
      return 0;
    case 1:
      logo.counter += 1;
      // The hold ends after 3 * fps frames, or at once when pad 0 reports bit 0x800 pressed.
      if (logo.counter >= 3 * fps || (Pad_GetPressed(Pad_GetManager(), 0) & 0x800) != 0)
        logo.state = 2;
      return 0;
    default:
      logo.level += std::max(1, 60 / fps);
      // Held at 128, and over on the frame the level passes 127.
      if (logo.level > 127) {
        logo.level = 128;
        return 1;
      }
      return 0;
  }
}

void LogoFade_Draw(const LogoFade& logo) {
  if (!hal::gs::SpriteSet_IsLoaded(logo.handle)) return;
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord);
  Gs_FillScreen(display, 0x80FFFFFFu);
  if (const GuestAddr sprite = hal::gs::SpriteSet_GetSprite(logo.handle, 0)) {
    // Taken signed here.
    const hal::gs::SpriteRecord record{sprite};
    const std::int32_t w = static_cast<std::int16_t>(record.w().get()), h = static_cast<std::int16_t>(record.h().get());
    // The sprite is placed 8 times its width and height away from Gs_ScreenX/Y(0, 0).
    hal::gs::SpriteSet_Draw(logo.handle, 0, hal::gs::Gs_ScreenX(0, 0) - 8 * w, hal::gs::Gs_ScreenY(0, 0) - 8 * h, 0,
                          0x80808080u);
  }
  // level goes into the top byte and the lower three bytes are 0, drawn last over the logo.
  Gs_FillScreen(display, static_cast<std::uint32_t>(logo.level) << 24);
}

void LogoFade_Free(LogoFade& logo, std::int16_t /*flag*/) {
  // The record lives on its caller's stack; only the sprite set is released.
  if (logo.handle != 0) hal::gs::SpriteSet_Free(logo.handle, 1);
  // Zeroed, so a second Free releases nothing.
  logo.handle = 0;
}
