#pragma once
// The Enhancements page of the options screen: eleven enhancement settings as
// rows the pad changes, drawn with the game's font over the options screen.
#include <cstdint>
#include <vector>

struct EnhancementRow {
  const char* label;
  std::vector<const char*> values;   // in cycling order; empty for "Back"
  std::int32_t (*get)();             // index of the current setting
  void (*set)(std::int32_t index);   // null for "Back"
  bool (*available)();               // null: always changeable
};

// The twelve rows, built on the first call and kept for the process.
const std::vector<EnhancementRow>& Enhancements_BuildRows();
// Cursor on the first row, nothing changed yet.
void Enhancements_Open();
// One frame of the pad; 1 while the page stays open, 0 when it is left.
std::int32_t Enhancements_Update();
void Enhancements_Draw();
// "R1: Enhancements" at the options screen's top right.
void Enhancements_DrawHint();
// One line of 8-bit text with the game's font at x, y (pixels from the centre).
void Enhancements_DrawText(const char* text, std::int32_t x, std::int32_t y, std::uint32_t colour, float scale);

// The page's state, for the options screen and tests.
struct EnhancementsPage {
  std::int32_t cursor = 0;
  bool changed = false;
};
EnhancementsPage& Enhancements_Page();

// Index of the value in `list` nearest to `value`; ties go to the earlier one.
std::int32_t Enhancements_Nearest(float value, const float* list, std::int32_t count);
