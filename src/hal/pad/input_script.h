#pragma once
// Scripted pad input for unattended runs: QMR_INPUT (buttons by frame, read
// once at start-up), QMR_LSTICK and QMR_RSTICK (stick values by frame, read
// every poll).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct InputScriptEntry {
  std::int32_t first;  // first frame
  std::int32_t end;    // frame after the last
  std::uint16_t mask;  // host bits
};

// Host bit of an input-script button name ("cross", "l1", ...), 0 when the
// name is not one of the sixteen.
std::uint16_t InputScript_ButtonBit(std::string_view name);

// Entries of a script text "10:cross,20-25:start": comma-separated, empty
// pieces skipped, a press lasting 3 frames or first..last inclusive; entries
// without ":" or with an unknown button name are dropped.
std::vector<InputScriptEntry> InputScript_Parse(std::string_view text);

// Reads QMR_INPUT (its text, or "@file": the file read whole, trailing line
// feeds and carriage returns removed; a file that cannot be read is empty)
// into the script Pad_Poll applies.
void Pad_LoadInputScript();
const std::vector<InputScriptEntry>& Pad_InputScript();

// Host bits the script holds down on `frame` (to be cleared from the word).
std::uint16_t InputScript_MaskAt(const std::vector<InputScriptEntry>& script, std::int32_t frame);

struct StickBytes {
  std::uint8_t x;
  std::uint8_t y;
};

// QMR_LSTICK value: "x,y;..." (frame 0) or, when it holds a ":", "frame:x,y;...".
// The last entry whose frame is at most `frame`; nothing when none qualifies.
std::optional<StickBytes> LeftStickScript_At(std::string_view value, std::int32_t frame);

// QMR_RSTICK value "first-last:x,y": the stick on frames first..last.
std::optional<StickBytes> RightStickScript_At(std::string_view value, std::int32_t frame);
