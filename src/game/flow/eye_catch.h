#pragma once
// The eye-catch: a twelve-second title card between two parts of play. The
// previous frame's picture ripples under four splashes, six sprites fly in
// along curved paths, a gradient and two captions appear and the picture
// fades to black, over music track 2; Start skips it. It is a HUD object kept
// in the HUD manager's slot +68; its animation lives in one host block.
#include <cstdint>

#include "guest/memory.h"

// The HUD object, 40 bytes of guest heap.
namespace eye_catch {
inline constexpr std::uint32_t kSize = 40;
inline constexpr GuestAddr kVtable = 4;
inline constexpr GuestAddr kCounter = 8;    // i32 frames, at most 12 x fps
inline constexpr GuestAddr kState = 12;     // i32, below
inline constexpr GuestAddr kMusicDelay = 16;
inline constexpr GuestAddr kSkipCountdown = 20;
inline constexpr GuestAddr kSprites = 24;   // sprite-set handle of asset 110
inline constexpr GuestAddr kList = 28;      // an empty GList
inline constexpr std::int32_t kEnded = 0, kLoading = 1, kMusic = 2, kRunning = 3, kSkipping = 4;
inline constexpr GuestAddr kGuestVtable = 0x2ED3D0;
inline constexpr GuestAddr kHudSlot = 68;
inline constexpr std::uint32_t kSpriteAsset = 110;
}  // namespace eye_catch

// Data of the game's image: the two path factors of layers 1 and 2 and the
// 8-byte sprite names (C2, C1, L3..L6, L1 and L2).
inline constexpr GuestAddr kGuestEyeCatchK1 = 0x2EE3FC;
inline constexpr GuestAddr kGuestEyeCatchK2 = 0x2EE400;
inline constexpr GuestAddr kGuestEyeCatchNameC2 = 0x2E8558;
inline constexpr GuestAddr kGuestEyeCatchNameC1 = 0x2E8568;
inline constexpr GuestAddr kGuestEyeCatchNameFlyer = 0x2E8578;
inline constexpr GuestAddr kGuestEyeCatchNameStreak = 0x2E8588;

inline constexpr int kRippleRows = 49, kRippleColumns = 65;

struct EyeCatchLayer {
  std::uint8_t active = 1;
  std::int32_t x = 0, y = 0;  // 1/16 pixel
  float rotation = 0.0f;      // degrees
  float scale = 1.0f;
  std::uint32_t colour = 0x80808080;
};

// The animation state: the ripple's height and velocity grids, the splashes
// still to come, the six layers and the overlays.
struct EyeCatchState {
  float h[kRippleRows][kRippleColumns] = {};
  float v[kRippleRows][kRippleColumns] = {};
  std::uint8_t splash_pending[4] = {1, 1, 1, 1};
  EyeCatchLayer layers[6];
  std::uint8_t gradient_on = 1;
  std::uint32_t gradient_edge = 0, gradient_middle = 0;
  std::uint32_t caption1 = 0, caption2 = 0;  // colours, 0 = not drawn
  std::uint8_t bar_on = 1;
  std::uint32_t bar_bottom = 0, bar_top = 0;
  std::uint32_t fade = 0;  // 0 = not drawn
  std::uint8_t skipping = 0;
  std::int32_t skip_end = 0;
  std::uint32_t skip_fade = 0;
};

// The one block (null when none).
EyeCatchState* EyeCatch_Block();

// HUD manager side.
std::int32_t EyeCatch_Start(GuestAddr hud);
bool EyeCatch_IsRunning(GuestAddr hud);
void EyeCatch_Stop(GuestAddr hud);

// The object's guest methods.
GuestAddr EyeCatch_Dtor(GuestAddr self, std::int32_t flag);
std::int32_t EyeCatch_Show(GuestAddr self, std::int32_t a, std::int32_t b);
std::int32_t EyeCatch_Update(GuestAddr self);
std::int32_t EyeCatch_Draw(GuestAddr self, GuestAddr unused);

// The parts, for tests and the benchmark.
// A 3 x 3 stamp on H centred on (row, column).
void EyeCatch_Splash(EyeCatchState& s, int row, int column);
// The splashes due at clock c (each once).
void EyeCatch_Splashes(EyeCatchState& s, float c);
void EyeCatch_RippleStep(EyeCatchState& s);
// Layers and overlays at clock c (frames of 30 a second); (x0, y0) the
// screen's top-left corner, k1 and k2 the path factors of layers 1 and 2.
void EyeCatch_Animate(EyeCatchState& s, float c, std::int32_t x0, std::int32_t y0, float k1, float k2);
// The skip fade's colour at clock c.
std::uint32_t EyeCatch_SkipFade(float c, std::int32_t fps, std::int32_t skip_end);
// One axis of a Catmull-Rom segment through p1 (t = 0) and p2 (t = 1).
std::int32_t EyeCatch_CatmullRom(std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3, float t);
void EyeCatch_Render(const EyeCatchState& s, GuestAddr sprites);
void EyeCatch_FillScreen(std::uint32_t colour);
// The sprite of the set whose record begins with the 8-byte name at `name`
// (among its first 16), -1 when none.
std::int32_t EyeCatch_FindSprite(GuestAddr sprites, GuestAddr name);

// Frees the block (for tests; the program frees it at exit).
void EyeCatch_FreeBlock();
