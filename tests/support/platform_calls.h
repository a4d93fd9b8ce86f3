#pragma once
// Stand-ins at the platform's seams (sound, the GS device's drawing and frame
// calls, pads, movies): a guard that installs a calls table for its life and
// puts back what was there before, and ready-made recorders built on it. Each
// recorder records every caller's calls, in order; with `pass_through` the
// real provider still does the work.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/movie/movie.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace qmr::test {

// Installs a copy of `calls` until the guard goes, then puts back the table
// that was installed before (the real provider's, or an outer guard's). The
// installed table is the guard's copy: changing calls() takes effect at once.
template <typename Calls, const Calls* (*Set)(const Calls*)>
class CallsGuard {
 public:
  explicit CallsGuard(const Calls& calls) : calls_(calls), before_(Set(&calls_)) {}
  ~CallsGuard() { Set(before_); }
  CallsGuard(const CallsGuard&) = delete;
  CallsGuard& operator=(const CallsGuard&) = delete;
  Calls& calls() { return calls_; }

 private:
  Calls calls_;
  const Calls* before_;
};

using SoundCallsGuard = CallsGuard<SoundCalls, &Sound_SetCalls>;
using GsCallsGuard = CallsGuard<hal::gs::GsCalls, &hal::gs::Gs_SetCalls>;
using PadCallsGuard = CallsGuard<PadCalls, &Pad_SetCalls>;
using MovieCallsGuard = CallsGuard<MovieCalls, &Movie_SetCalls>;

// ---- sound

// One call into the sound layer: the table entry's name ("play_se",
// "play_bgm", ...) and its arguments in order, as integers; a SoundVoice
// gives three, present, type and position.
struct SoundCall {
  std::string name;
  std::vector<std::int64_t> args;
  // "play_se(12, 0, 100)"
  std::string Text() const;
  bool operator==(const SoundCall&) const = default;
};

class SoundRecorder {
 public:
  explicit SoundRecorder(bool pass_through = false);
  ~SoundRecorder();
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  // The calls of one entry, in order; the first arguments of them (the ids
  // of "play_se", the tracks of "play_bgm", ...); every call as Text().
  std::vector<SoundCall> Of(std::string_view name) const;
  std::vector<std::int64_t> FirstArgs(std::string_view name) const;
  std::vector<std::string> Texts() const;

  std::vector<SoundCall> calls;
  // Also told of every call as it is recorded (to keep one log with a test's
  // other records).
  std::function<void(const SoundCall&)> on_call;
  // Answers while the calls do not pass through.
  bool bgm_playing = false;
  std::int32_t random_se = -1;
  // The sound manager still plays each call after it is recorded.
  bool pass_through;

 private:
  SoundRecorder* outer_;
  SoundCallsGuard guard_;
};

// ---- GS device

// One vertex as the device would read it: position in 1/16 pixel, depth,
// colour and (textured packets) texture coordinates in 1/16 texel.
struct RecordedVertex {
  std::uint32_t colour = 0;
  std::uint16_t x = 0, y = 0;
  std::uint32_t z = 0;
  std::int16_t u = 0, v = 0;
};

struct RecordedCall {
  // The GS recorder's: "BeginFrame", "ClearScreen", "FillScreen" (colour in
  // prim), "AlphaRef" (value in prim), "EndDraw", "BeforeEndFrame",
  // "BeginPacket", "EndPacket", "Blend" (alpha in prim), "Prims", "Sprite",
  // "Textured", "Upload" (block in address), "FillRect" (rectangle in
  // address, colour in prim, one vertex: corner, depth, colour).
  std::string op;
  GuestAddr env = 0;
  GuestAddr address = 0;     // packet, record, rectangle or upload block
  std::uint64_t tex0 = 0;    // textured packets
  std::uint64_t prim = 0;    // packets; the value of the calls above
  std::vector<RecordedVertex> vertices;
};

// A decoded copy of a packet at the moment of the call.
RecordedCall RecordPrims(GuestAddr env, GuestAddr packet, std::int32_t count);
RecordedCall RecordTextured(const char* op, GuestAddr env, GuestAddr packet, std::int32_t count);

class GsRecorder {
 public:
  explicit GsRecorder(bool pass_through = false);
  ~GsRecorder();
  GsRecorder(const GsRecorder&) = delete;
  GsRecorder& operator=(const GsRecorder&) = delete;

  std::vector<RecordedCall> Of(std::string_view op) const;
  std::size_t Count(std::string_view op) const;
  // The ops in order.
  std::vector<std::string> Ops() const;

  std::vector<RecordedCall> calls;
  std::function<void(const RecordedCall&)> on_call;
  // Gs_UploadTextures' answer while the calls do not pass through.
  std::int32_t upload_result = 0;
  // The device still draws each call after it is recorded.
  bool pass_through;

 private:
  GsRecorder* outer_;
  GsCallsGuard guard_;
};

// ---- pads

// What the game reads of one port.
struct FakePort {
  std::uint16_t held = 0;
  std::uint16_t pressed = 0;
  std::uint16_t stick_held = 0;
  std::uint16_t stick_pressed = 0;
  std::int32_t state = 0;  // 6 connected, 0 not
  std::uint8_t stick_x = 0x80, stick_y = 0x80;
};

// Pads whose reads the test sets; ports other than 0 and 1 read as nothing
// connected. Counts the frame reads and resets.
class PadFake {
 public:
  PadFake();
  ~PadFake();
  PadFake(const PadFake&) = delete;
  PadFake& operator=(const PadFake&) = delete;

  FakePort ports[2];
  int reads = 0;
  int resets = 0;
  // Told "read_all" or "reset" as they happen.
  std::function<void(std::string_view)> on_call;

 private:
  PadFake* outer_;
  PadCallsGuard guard_;
};

// ---- movies

// Movies that are never shown: records what the game asks and plays.
class MovieFake {
 public:
  MovieFake();
  ~MovieFake();
  MovieFake(const MovieFake&) = delete;
  MovieFake& operator=(const MovieFake&) = delete;

  std::vector<std::string> asked;   // Movie_IsEnabled's names ("" for null)
  std::vector<std::string> played;  // Movie_Play's paths
  // Movie_IsEnabled's answer for a name: `enabled` unless the name is in `off`.
  bool enabled = true;
  std::vector<std::string> off;
  // Movie_Play's answer (the pressed buttons that ended it).
  std::uint16_t pressed = 0;
  std::function<void(std::string_view)> on_play;

 private:
  MovieFake* outer_;
  MovieCallsGuard guard_;
};

}  // namespace qmr::test
