/*
 * Builds the Enhancements page of the options screen as a table of rows. Each row pairs a label
 * and its value names with a get function, which reads the current setting as an index, and a set
 * function, which applies an index to the video settings, texture pack or render settings.
 * Enhancements_Open resets the shared page state. Enhancements_Update reads pad 0 each frame to
 * move the cursor or cycle the selected row, and calls Enhancements_SaveAll when the page is left
 * after a change. Enhancements_Draw paints the panel and rows with the game's font, widening each
 * 8-bit string into a temporary guest heap buffer.
 */
#include "tools/enhancements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/ui/font.h"
#include "game/ui/window_manager.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/texture_pack.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "tools/graphics.h"

namespace {

// Pad bits as tested against the merged button and stick mask in Enhancements_Update.
constexpr std::uint16_t kTriangle = 0x10, kCross = 0x40, kUp = 0x1000, kRight = 0x2000, kDown = 0x4000,
                        kLeft = 0x8000;
constexpr std::int32_t kVolume = 0x3fff;

// Red goes in the lowest byte and alpha in the highest, so Rgba(0, 0, 0, 0x60) is 0x60000000.
constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }

// Getters read a fresh copy of the video settings; setters change that copy and hand it back
// whole, so fields they don't touch are written back unchanged.
hal::gs::VideoSettings Video() {
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  return v;
}

// The same read-modify-write pattern for render settings, used by SetByte, SetValue and
// SetWeather.
hal::gs::RenderSettings Settings() {
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  return s;
}

// Picture shape: "4:3", "Window", "16:9", "21:9". "Window" takes part in the
// search with a value no shape can be near.
constexpr float kAspects[] = {0.0f, -9.0f, 1.7777778f, 2.3333333f};
std::int32_t GetShape() {
  const float aspect = Video().aspect;
  // A negative aspect is the window's own shape and maps straight to index 1. Otherwise the
  // nearest listed value wins. An aspect of 0 lands on index 0.
  return aspect < 0.0f ? 1 : Enhancements_Nearest(aspect, kAspects, 4);
}
void SetShape(std::int32_t index) {
  hal::gs::VideoSettings v = Video();
  // Window stores -1 so that GetShape's sign test reads it back as index 1. 4:3 stores 0, which
  // Enhancements_SaveAll writes as the widescreen mod switched off. Every shape except 4:3 turns
  // on the wide HUD.
  v.aspect = index == 1 ? -1.0f : kAspects[index];
  v.wide_hud = index != 0 ? 1 : 0;
  v.window_width = 0;  // leave the window's size and place alone
  v.window_height = 0;
  hal::gs::Renderer_ApplyVideo(&v);
}

// Slot 1 holds a value that no real height is near, so the nearest search never returns Window by
// itself.
constexpr float kHeights[] = {448.0f, -1000000.0f, 720.0f, 1080.0f, 1440.0f, 2160.0f};
std::int32_t GetResolution() {
  const std::int32_t height = Video().height;
  // Heights below 1 mean the window's size. Other heights snap to the nearest entry, with ties
  // going to the earlier one: 900 is 180 from both 720 and 1080, so it gives index 2.
  return height < 1 ? 1 : Enhancements_Nearest(static_cast<float>(height), kHeights, 6);
}
void SetResolution(std::int32_t index) {
  hal::gs::VideoSettings v = Video();
  // Window stores height 0, which GetResolution reads back as index 1 and Enhancements_SaveAll
  // saves as "window".
  v.height = index == 1 ? 0 : static_cast<std::int32_t>(kHeights[index]);
  v.window_width = 0;
  v.window_height = 0;
  hal::gs::Renderer_ApplyVideo(&v);
}

// Index 0, shown as 30, is a rate of 0. Slot 4 stands for a negative rate and is far from any real
// rate, so only GetRate's sign test selects it.
constexpr float kRates[] = {0.0f, 60.0f, 120.0f, 144.0f, -1000000.0f};
std::int32_t GetRate() {
  const std::int32_t fps = Video().fps;
  // A rate of 90 is 30 from both 60 and 120, so it shows as 60 because ties go to the earlier
  // entry.
  return fps < 0 ? 4 : Enhancements_Nearest(static_cast<float>(fps), kRates, 5);
}
void SetRate(std::int32_t index) {
  // Index 4 passes -1 for the display's rate. The current vsync flag is passed back so that
  // changing the rate leaves it as it was.
  hal::gs::Renderer_SetFrameRate(index == 4 ? -1 : static_cast<std::int32_t>(kRates[index]), Video().vsync != 0);
}

std::int32_t GetTextures() { return TexPack_IsActive() ? 1 : 0; }
void SetTextures(std::int32_t index) { TexPack_SetEnabled(index == 1); }
bool TexturesAvailable() { return TexPack_IsInstalled(); }

std::int32_t GetLighting() { return hal::gs::Renderer_IsOriginalLook() ? 0 : 1; }
void SetLighting(std::int32_t index) {
  // The renderer only offers a toggle, so it is flipped only when the wanted state differs from
  // the current one; repeating the same value leaves it alone.
  if ((index == 1) != (GetLighting() == 1)) hal::gs::Renderer_ToggleModernLighting();
}

// There is one instantiation per byte field, named by pointer to member. Any nonzero byte reads as
// On.
template <std::uint8_t hal::gs::RenderSettings::*kField>
std::int32_t GetByte() {
  return Settings().*kField != 0 ? 1 : 0;
}
template <std::uint8_t hal::gs::RenderSettings::*kField>
void SetByte(std::int32_t index) {
  hal::gs::RenderSettings s = Settings();
  s.*kField = index == 1 ? 1 : 0;
  hal::gs::RenderSettings_Set(s);
}

constexpr float kShade[] = {0.0f, 0.5f, 1.0f};
constexpr float kDust[] = {0.0f, 0.5f, 1.0f, 2.0f};
constexpr float kBloom[] = {0.0f, 0.3f, 0.58f, 0.9f};

// kCount must equal the list's length, since Enhancements_Nearest reads exactly that many entries.
template <float hal::gs::RenderSettings::*kField, const float* kList, std::int32_t kCount>
std::int32_t GetNearest() {
  return Enhancements_Nearest(Settings().*kField, kList, kCount);
}
template <float hal::gs::RenderSettings::*kField, const float* kList>
void SetValue(std::int32_t index) {
  hal::gs::RenderSettings s = Settings();
  // index must lie inside the list. Enhancements_Update only passes indices wrapped to the row's
  // value count, and each row's value count matches its list's length.
  s.*kField = kList[index];
  hal::gs::RenderSettings_Set(s);
}

// Weather is stored as the row index itself: 0 by itself, 1 clear, 2 rain, the same coding
// Weather_SaveName uses.
std::int32_t GetWeather() { return Settings().weather; }
void SetWeather(std::int32_t index) {
  hal::gs::RenderSettings s = Settings();
  s.weather = index;
  hal::gs::RenderSettings_Set(s);
}

// Row order is both screen order and cursor order, and each value name list must line up with its
// get and set indices. The last row has no functions and serves as the exit.
std::vector<EnhancementRow>* BuildTable() {
  using RS = hal::gs::RenderSettings;
  auto* rows = new std::vector<EnhancementRow>{
      {"Picture shape", {"4:3", "Window", "16:9", "21:9"}, &GetShape, &SetShape, nullptr},
      {"Resolution", {"448 (PS2)", "Window", "720", "1080", "1440", "2160"}, &GetResolution, &SetResolution,
       nullptr},
      {"Frame rate", {"30", "60", "120", "144", "Display"}, &GetRate, &SetRate, nullptr},
      {"HD textures", {"Off", "On"}, &GetTextures, &SetTextures, &TexturesAvailable},
      {"Modern lighting", {"Off", "On"}, &GetLighting, &SetLighting, nullptr},
      {"Sun shadows", {"Off", "On"}, &GetByte<&RS::shadows>, &SetByte<&RS::shadows>, nullptr},
      {"Characters in shade",
       {"Off", "Half", "Full"},
       &GetNearest<&RS::character_ground_light, kShade, 3>,
       &SetValue<&RS::character_ground_light, kShade>,
       nullptr},
      {"Weather", {"By itself", "Clear", "Rain"}, &GetWeather, &SetWeather, nullptr},
      {"Dust", {"Off", "Light", "Normal", "Dusty"}, &GetNearest<&RS::dust, kDust, 4>, &SetValue<&RS::dust, kDust>,
       nullptr},
      {"Bloom",
       {"Off", "Low", "Normal", "High"},
       &GetNearest<&RS::bloom, kBloom, 4>,
       &SetValue<&RS::bloom, kBloom>,
       nullptr},
      {"Moods", {"Off", "On"}, &GetByte<&RS::moods>, &SetByte<&RS::moods>, nullptr},
      {"Back", {}, nullptr, nullptr, nullptr},
  };
  return rows;
}

// Created by Enhancements_BuildRows and deleted at process exit.
std::vector<EnhancementRow>* g_rows = nullptr;

bool Available(const EnhancementRow& row) { return row.available == nullptr || row.available(); }

// A row's index from its get, kept inside its value list (a stored weather
// outside 0..2 shows the first name rather than reading past the list).
std::int32_t Current(const EnhancementRow& row) {
  const std::int32_t count = static_cast<std::int32_t>(row.values.size());
  const std::int32_t index = row.get();
  return index >= 0 && index < count ? index : 0;
}

// Width in pixels of a line at `scale`.
float Width(GuestAddr text, float scale) {
  // The font object's address is read from a fixed guest word on every call.
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  Font_MeasureText(font, text, scale);
  // Measuring leaves the result in the font's metrics. The width is divided by 16, the same factor
  // Enhancements_DrawText multiplies positions by.
  return static_cast<float>(FontMetrics{Font_GetMetrics(font)}.width().get()) / 16.0f;
}

// The text widened to 16-bit units on the guest heap; 0 when there is no room.
GuestAddr Widen(const char* text) {
  const std::size_t length = std::strlen(text);
  // Strings longer than 4096 bytes are refused, which also keeps 2 * length + 2 within 32 bits.
  if (length > 4096) return 0;
  void* block = Guest_Alloc(static_cast<std::uint32_t>(2 * length + 2));
  if (block == nullptr) return 0;
  const GuestAddr wide = Guest_Addr(block);
  // The loop runs through length inclusive so the terminating zero is copied. The uint8_t cast
  // zero-extends each byte, so bytes above 0x7f become units 0x80 to 0xff instead of sign-extended
  // values.
  for (std::size_t i = 0; i <= length; ++i) {
    Guest_WriteU16(wide + 2 * static_cast<GuestAddr>(i), static_cast<std::uint8_t>(text[i]));
  }
  return wide;
}

float MeasureText(const char* text, float scale) {
  const GuestAddr wide = Widen(text);
  // If the buffer can't be allocated the width is 0, so centred text then starts at x 0.
  if (wide == 0) return 0.0f;
  const float width = Width(wide, scale);
  Guest_Free(Guest_Ptr(wide));
  return width;
}

void Quad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
  // The primitive lives on the guest heap only for the draw call and is freed right after it. If
  // allocation fails, nothing is drawn.
  void* block = Guest_Alloc(PrimQuad::kSize);
  if (block == nullptr) return;
  const PrimQuad quad{Guest_Addr(block)};
  quad.x0() = x0;
  quad.y0() = y0;
  quad.x1() = x1;
  quad.y1() = y1;
  quad.depth() = static_cast<std::uint32_t>(-64);
  quad.alpha() = 1;
  quad.colour() = colour;
  Prim_DrawQuad(quad.addr());
  Guest_Free(block);
}

}  // namespace

EnhancementsPage& Enhancements_Page() {
  // A function-local static, created on first use and shared by Open, Update and Draw.
  static EnhancementsPage page;
  return page;
}

// count must be at least 1, since list[0] is always read. The strict less-than keeps the earlier
// entry on ties. A NaN or infinite value is never nearer than the first distance, which is capped
// at 1e9, so it gives index 0.
std::int32_t Enhancements_Nearest(float value, const float* list, std::int32_t count) {
  std::int32_t best = 0;
  float best_distance = std::min(std::fabs(value - list[0]), 1e9f);
  for (std::int32_t i = 1; i < count; ++i) {
    const float distance = std::fabs(value - list[i]);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

const std::vector<EnhancementRow>& Enhancements_BuildRows() {
  // The table is built lazily on the first call, and every later call returns the same table.
  if (g_rows == nullptr) {
    g_rows = BuildTable();
    // The captureless lambda converts to the plain function pointer that atexit takes.
    std::atexit([] {
      delete g_rows;
      g_rows = nullptr;
    });
  }
  return *g_rows;
}

void Enhancements_Open() {
  // Makes sure the table exists before the first Update or Draw.
  Enhancements_BuildRows();
  EnhancementsPage& page = Enhancements_Page();
  page.cursor = 0;
  page.changed = false;
  Se(5);
}

std::int32_t Enhancements_Update() {
  const std::vector<EnhancementRow>& rows = Enhancements_BuildRows();
  EnhancementsPage& page = Enhancements_Page();
  const std::uint32_t pads = Pad_GetManager();
  // Button and stick presses on pad 0 are merged into one mask, so the stick navigates like the
  // d-pad.
  const std::uint16_t pressed = Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0);
  const std::int32_t n = static_cast<std::int32_t>(rows.size());
  // Triangle skips everything below and leaves the page at once, even if other buttons are pressed
  // with it.
  if ((pressed & kTriangle) == 0) {
    if ((pressed & (kUp | kDown)) != 0) {
      // A cursor that is out of range restarts from 0. Adding n - 1 steps up with wraparound: with
      // 12 rows, Up from 0 gives 11 and Down from 11 gives 0.
      const std::int32_t cursor = page.cursor >= 0 && page.cursor < n ? page.cursor : 0;
      page.cursor = (cursor + ((pressed & kUp) != 0 ? n - 1 : 1)) % n;
      Se(2);
      return 1;
    }
    // Guards the row index on frames with no vertical press.
    if (page.cursor < 0 || page.cursor >= n) page.cursor = 0;
    const EnhancementRow& row = rows[static_cast<std::size_t>(page.cursor)];
    if (row.set != nullptr) {
      // Unavailable rows swallow input but keep the page open.
      if (!Available(row)) return 1;
      std::int32_t step = 0;
      if ((pressed & kLeft) != 0) {
        step = -1;
      } else if ((pressed & (kRight | kCross)) != 0) {
        step = 1;
      }
      if (step == 0) return 1;
      const std::int32_t m = static_cast<std::int32_t>(row.values.size());
      // Adding m before the modulo keeps the result non-negative: with 4 values, Left from index 0
      // gives (0 - 1 + 4) % 4 = 3. Current first clamps a stored index that is out of range to 0.
      row.set((Current(row) + step + m) % m);
      // Cycling back to the old value still counts as a change.
      page.changed = true;
      Se(3);
      return 1;
    }
    // On a row with no set function, only Cross leaves; any other press keeps the page open.
    if ((pressed & kCross) == 0) return 1;
  }
  // Saving happens once, on exit, and only if some row changed since Enhancements_Open.
  if (page.changed) Enhancements_SaveAll();
  Se(7);
  return 0;
}

void Enhancements_DrawText(const char* text, std::int32_t x, std::int32_t y, std::uint32_t colour, float scale) {
  const GuestAddr wide = Widen(text);
  if (wide == 0) return;
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  Font_SetColor(font, colour);
  // Positions are pixels from the centre, scaled by 16 before conversion to screen coordinates.
  Font_DrawText(font, wide, hal::gs::Gs_ScreenX(x * 16, 0), hal::gs::Gs_ScreenY(y * 16, 0), 0xffffc4u, scale, 0.0f);
  Guest_Free(Guest_Ptr(wide));
}

void Enhancements_Draw() {
  const std::vector<EnhancementRow>& rows = Enhancements_BuildRows();
  const EnhancementsPage& page = Enhancements_Page();
  const std::int32_t n = static_cast<std::int32_t>(rows.size());
  Gs_FillScreen(Guest_ReadU32(kGuestDisplayWord), Rgba(0, 0, 0, 0x60));
  // The panel's bottom edge moves by 24 per row. Quad y values are the negated text y: with 12
  // rows the panel spans 220 to -158, which covers text from -220 down to 158, past the help line
  // at 136.
  Quad(-260, 220, 260, 130 - 24 * n, Rgba(0x10, 0x18, 0x20, 0x60));
  const char* title = "Enhancements";
  // Centred by starting at minus half the measured width.
  Enhancements_DrawText(title, static_cast<std::int32_t>(-MeasureText(title, 1.2f) / 2.0f), -210,
                        Rgba(0xff, 0xff, 0xff, 0x80), 1.2f);
  for (std::int32_t i = 0; i < n; ++i) {
    const EnhancementRow& row = rows[static_cast<std::size_t>(i)];
    // Rows are 24 pixels apart, and the exit row sits 10 pixels further down to leave a gap before
    // it.
    const std::int32_t y = 24 * i - (row.set != nullptr ? 170 : 160);
    const bool available = Available(row);
    const bool selected = i == page.cursor;
    // Unavailable rows are grey whether selected or not.
    const std::uint32_t colour = !available ? Rgba(0x90, 0x90, 0x90, 0x80)
                                 : selected ? Rgba(0xff, 0xd0, 0x60, 0x80)
                                            : Rgba(0xff, 0xff, 0xff, 0x80);
    // The highlight runs from 2 above the text line to 20 below it, expressed in the quad's
    // negated vertical axis.
    if (selected) Quad(-250, 2 - y, 250, -20 - y, Rgba(0x80, 0x60, 0x30, 0x40));
    Enhancements_DrawText(row.label, -230, y, colour, 1.0f);
    if (row.set == nullptr) continue;
    // snprintf stops at 48 bytes, so a longer value name would be cut off.
    char value[48];
    if (available) {
      // Only the selected row gets arrows; other rows get spaces, which keep the value column in
      // line.
      std::snprintf(value, sizeof value, "%s  %s  %s", selected ? "<" : " ", row.values[Current(row)],
                    selected ? ">" : " ");
    } else {
      std::snprintf(value, sizeof value, "%s", "Not installed");
    }
    Enhancements_DrawText(value, 60, y, colour, 1.0f);
  }
  const char* help = "Up/Down: choose   Left/Right: change   Triangle: back";
  // The help line sits 32 pixels below the exit row, which is drawn at 24 * n - 184.
  Enhancements_DrawText(help, static_cast<std::int32_t>(-MeasureText(help, 0.8f) / 2.0f), 24 * n - 152,
                        Rgba(0x90, 0x90, 0x90, 0x80), 0.8f);
}

void Enhancements_DrawHint() {
  const char* hint = "R1: Enhancements";
  // Right-aligned so the text ends at x 300.
  Enhancements_DrawText(hint, static_cast<std::int32_t>(300.0f - MeasureText(hint, 0.9f)), -210,
                        Rgba(0x14, 0x14, 0x14, 0x7f), 0.9f);
}
