#pragma once
// Recording fakes for what the UI built-ins call of the talk manager; and
// the voices and sound effects heard at the sound layer.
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
  // Talk_IsLineActive's answer.
  std::int32_t line_active = 1;

  // How many calls began with `prefix`; the calls that did.
  int Count(std::string_view prefix) const;
  std::vector<std::string> Calls(std::string_view prefix) const;
};

// Puts the fakes into Event_Calls() with an empty log and returns it.
UiCallLog& RecordUiCalls();
// Logs the voices stopped, sound effects and voices played
// ("Sound_PlaySe(7, 0, 16383)"): a fixture's sound_heard_.
void HearUiSound(const SoundCall& call);

// A 16-bit text of guest memory as 8-bit characters, up to its 0 (at most
// `limit` units).
std::string GuestText8(GuestAddr text, std::uint32_t limit = 4096);

}  // namespace qmr::test
