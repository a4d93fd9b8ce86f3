#pragma once
// What the UI and Effect built-ins leave behind: the voices and sound
// effects heard at the sound layer, and the lines a real talk manager holds.
// One line per call ("Talk_SetSerif(speaker, listener, "text", 0, -1)"),
// with guest addresses in hexadecimal and texts read back from guest memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guest/memory.h"
#include "support/platform_calls.h"

namespace qmr::test {

struct UiCallLog {
  std::vector<std::string> calls;

  // How many calls began with `prefix`; the calls that did.
  int Count(std::string_view prefix) const;
  std::vector<std::string> Calls(std::string_view prefix) const;
};

// An empty log.
UiCallLog& RecordUiCalls();
// The lines of a talk manager, in order, one each:
// "serif(SPEAKER, LISTENER, "text", shape S, frames F)" for a balloon,
// "serif2(..., at X Y)" for a placed balloon (its fixed place in pixels from
// the screen's left and top edges), "select N(..., at X Y)" for a choice of N
// (its centre, "at default" where the box stands by itself); " finished"
// after those ended.
std::vector<std::string> TalkLines(GuestAddr manager);
// Logs the voices stopped, sound effects and voices played
// ("Sound_PlaySe(7, 0, 16383)"): a fixture's sound_heard_.
void HearUiSound(const SoundCall& call);

// A 16-bit text of guest memory as 8-bit characters, up to its 0 (at most
// `limit` units).
std::string GuestText8(GuestAddr text, std::uint32_t limit = 4096);

}  // namespace qmr::test
