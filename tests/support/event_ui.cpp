/*
 * Records the sound calls the UI built-ins make and reads a real talk manager's lines back as
 * text. HearUiSound logs the voice and sound-effect calls into one process-wide log, which
 * RecordUiCalls empties; a fixture sets it as its sound_heard_. TalkLines walks the manager's
 * guest list of lines and prints each as its kind, speaker, listener, text, shape, frames and
 * place.
 */
#include "support/event_ui.h"

#include "game/ui/speech_widget.h"
#include "game/ui/talk.h"
#include "guest/containers.h"
#include "hal/gs/gs_device.h"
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

}  // namespace

// Count builds the matching list through Calls and returns its size; an empty prefix matches every
// call.
int UiCallLog::Count(std::string_view prefix) const { return static_cast<int>(Calls(prefix).size()); }

std::vector<std::string> UiCallLog::Calls(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

UiCallLog& RecordUiCalls() {
  log_ = UiCallLog{};
  return log_;
}

std::vector<std::string> TalkLines(GuestAddr m) {
  namespace tk = talk;
  namespace wd = widget;
  std::vector<std::string> out;
  const GuestAddr lines = m + tk::kLines;
  // Places are reported relative to the screen's left and top origin and divided by 16, so a
  // widget 320 right of the left origin reads 20.
  const std::int32_t left = hal::gs::Gs_ScreenX(0, -1), top = hal::gs::Gs_ScreenY(0, -1);
  auto at = [&](GuestAddr w, GuestAddr x, GuestAddr y) {
    return ", at " + N((Guest_ReadI32(w + x) - left) / 16) + " " + N((Guest_ReadI32(w + y) - top) / 16);
  };
  for (GuestAddr n = GList_First(lines); n != GList_End(lines); n = GList_NodeNext(n)) {
    const GuestAddr l = GList_NodeValue(n);
    const GuestAddr balloon = Guest_ReadU32(l + tk::kBalloon), choice = Guest_ReadU32(l + tk::kChoice);
    std::string kind = "?", place;
    // A choice is tested before a balloon; a line with neither reads "?" and gets no place.
    if (choice != 0) {
      kind = "select " + N(Guest_ReadI32(l + tk::kOptions));
      // A choice centred at Gs_ScreenX(0, 0) reads "at default"; otherwise its centre is reported.
      place = Guest_ReadI32(choice + wd::kCentreX) == hal::gs::Gs_ScreenX(0, 0) ? ", at default"
                                                                                : at(choice, wd::kCentreX, wd::kCentreY);
    } else if (balloon != 0 && Guest_ReadU32(balloon + wd::kVtable) == wd::kPlacedVtable) {
      kind = "serif2";
      place = at(balloon, wd::kFixedX, wd::kFixedY);
    } else if (balloon != 0) {
      kind = "serif";
    }
    out.push_back(kind + "(" + Hex(Guest_ReadU32(l + tk::kSpeaker)) + ", " + Hex(Guest_ReadU32(l + tk::kListener)) +
                  ", " + T(Guest_ReadU32(l + tk::kText)) + ", shape " + N(Guest_ReadI32(l + tk::kShape)) +
                  ", frames " + N(Guest_ReadI32(l + tk::kTimer)) + place + ")" +
                  (Guest_ReadI32(l + tk::kFinished) != 0 ? " finished" : ""));
  }
  return out;
}

// Only three call names are logged; any other call into the sound layer is ignored here.
void HearUiSound(const SoundCall& c) {
  auto n = [&c](std::size_t i) { return N(static_cast<std::int32_t>(c.args[i])); };
  auto hex = [&c](std::size_t i) { return Hex(static_cast<std::uint32_t>(c.args[i])); };
  if (c.name == "stop_sound_streams") Log("Sound_StopSoundStreams()");
  if (c.name == "play_se") Log("Sound_PlaySe(" + n(0) + ", " + hex(1) + ", " + n(2) + ")");
  if (c.name == "play_sound_stream") Log("Sound_PlaySoundStream(" + n(0) + ", " + hex(1) + ", " + n(2) + ")");
}

// A null text, or one without two bytes in guest range, gives an empty string rather than a read.
std::string GuestText8(GuestAddr text, std::uint32_t limit) {
  return text != 0 && Guest_InRange(text, 2) ? qel::Narrow(GuestText(text, limit)) : std::string();
}

}  // namespace qmr::test
