#pragma once
// The boot sequence: the game library's start-up, the font, the message
// table, the memory-card check, the publisher logo "QUARNO", the intro
// movies and the first scene.
#include <cstdint>
#include <string>

#include "guest/memory.h"

inline constexpr GuestAddr kGuestBootDoneWord = 0x2EE6C4;
inline constexpr GuestAddr kGuestRegionFolder = 0x2E44C0;
inline constexpr GuestAddr kGuestMovieTable30 = 0x2D1B20;
inline constexpr GuestAddr kGuestMovieTable25 = 0x2D1B40;
inline constexpr std::uint32_t kFontPagesAsset = 7;
inline constexpr std::uint32_t kFontGlyphsAsset = 8;
inline constexpr std::uint32_t kLogoAsset = 28;

// The name of the movie at byte offset `offset` of the image's movie table
// (the table of 25 frames a second when the frame-rate word is 25).
std::string Boot_MovieName(std::uint32_t offset);

// Makes the game font (12 bytes from the heap) into its guest word and loads
// its pages and glyphs (assets 7 and 8); the word stays 0 when there is no
// room for it.
void Boot_LoadFont(GuestAddr display);

// Runs the boot given the scene record; returns 0.
std::int32_t Game_Boot(GuestAddr record);

// The publisher logo screen: white under the logo, a black cover fading from
// opaque to clear, a hold of three seconds (Start cuts it), and the cover
// fading back in.
struct LogoFade {
  GuestAddr handle = 0;     // guest sprite-set handle, 0 = none
  std::int32_t state = 0;   // 0 fading in, 1 holding, 2 fading out
  std::int32_t level = 128; // alpha of the black cover, 0..128
  std::int32_t counter = 0; // frames held
};

void LogoFade_Init(LogoFade& logo);
// 1 once the logo's sprite set is ready; 0 when it is switched off, cannot
// be loaded or is not ready within about a second.
std::int32_t LogoFade_Load(LogoFade& logo);
// One frame of the screen; 1 when it is over.
std::int32_t LogoFade_Update(LogoFade& logo);
void LogoFade_Draw(const LogoFade& logo);
// Releases the sprite set (the record itself lives with its caller).
void LogoFade_Free(LogoFade& logo, std::int16_t flag);
