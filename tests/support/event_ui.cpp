#include "support/event_ui.h"


#include "game/event/event_calls.h"
#include "game/ui/talk.h"
#include "guest/host_services.h"
#include "qel/value.h"
#include "support/event_host.h"
#include "support/guest_text.h"

namespace qmr::test {

namespace {

UiCallLog log_;

std::string N(std::int32_t v) { return std::to_string(v); }
std::string T(GuestAddr text) { return "\"" + GuestText8(text) + "\""; }
void Log(std::string line) { log_.calls.push_back(std::move(line)); }

void AddTalkCalls(EventCalls& c) {
  c.talk_set_serif = [](GuestAddr, GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t style,
                        std::int32_t frames) {
    Log("Talk_SetSerif(" + Hex(speaker) + ", " + Hex(listener) + ", " + T(text) + ", " + N(style) + ", " +
        N(frames) + ")");
    return 0;
  };
  c.talk_set_serif2 = [](GuestAddr, GuestAddr r) {
    std::string line = "Talk_SetSerif2(";
    for (GuestAddr i = 0; i < 8; ++i) {
      const std::uint32_t w = Guest_ReadU32(r + 4 * i);
      line += (i ? ", " : "") + (i == 3 ? T(w) : i == 1 || i == 2 ? Hex(w) : N(static_cast<std::int32_t>(w)));
    }
    Log(line + ")");
    return 0;
  };
  // Opens the choice as the manager does: the cursor on the first entry and
  // the record's address as the line's id.
  c.talk_set_talk_select = [](GuestAddr m, std::int32_t count, GuestAddr r) {
    std::string line = "Talk_SetTalkSelect(" + N(count);
    for (GuestAddr i = 0; i < 9; ++i) {
      const std::uint32_t w = Guest_ReadU32(r + 4 * i);
      line += ", " + (i == 5 ? T(w) : i < 2 ? Hex(w) : N(static_cast<std::int32_t>(w)));
    }
    Log(line + ")");
    Guest_WriteI32(m + talk::kAnswer, 1);
    Guest_WriteU32(m + talk::kSelectLine, r);
    return 0;
  };
  c.talk_is_line_active = [](GuestAddr, std::int32_t) { return log_.line_active; };
  c.talk_delete_select = [](GuestAddr) { Log("Talk_DeleteSelect()"); };
  c.talk_delete_serif = [](GuestAddr, std::int32_t line) { Log("Talk_DeleteSerif(" + N(line) + ")"); };
}

}  // namespace

int UiCallLog::Count(std::string_view prefix) const { return static_cast<int>(Calls(prefix).size()); }

std::vector<std::string> UiCallLog::Calls(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

UiCallLog& RecordUiCalls() {
  log_ = UiCallLog{};
  EventCalls& c = Event_Calls();
  AddTalkCalls(c);
  return log_;
}

void HearUiSound(const SoundCall& c) {
  auto n = [&c](std::size_t i) { return N(static_cast<std::int32_t>(c.args[i])); };
  auto hex = [&c](std::size_t i) { return Hex(static_cast<std::uint32_t>(c.args[i])); };
  if (c.name == "stop_sound_streams") Log("Sound_StopSoundStreams()");
  if (c.name == "play_se") Log("Sound_PlaySe(" + n(0) + ", " + hex(1) + ", " + n(2) + ")");
  if (c.name == "play_sound_stream") Log("Sound_PlaySoundStream(" + n(0) + ", " + hex(1) + ", " + n(2) + ")");
}

std::string GuestText8(GuestAddr text, std::uint32_t limit) {
  return text != 0 && Guest_InRange(text, 2) ? qel::Narrow(GuestText(text, limit)) : std::string();
}

}  // namespace qmr::test
