/*
 * Plays a full-screen movie synchronously. It starts a decoder child process that writes raw RGBA
 * frames, scaled to the game's picture, to a pipe. It pulls the SShd sound out of the stream's
 * private stream 1 packets and starts it on two mixer voices. It then draws one frame per loop
 * until the pipe ends, a read fails or a fresh pad press stops it. All per-movie state lives in
 * one function-local MovieState, so the sample buffers outlive a movie until the next one loads.
 * The game reaches the player through a MovieCalls table that Movie_SetCalls can swap.
 */
#include "hal/movie/movie.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "files/iop.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/recording.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/pad.h"
#include "hal/spu2/spu2.h"
#include "platform/child_process.h"
#include "platform/files.h"

// The process environment, walked whole by IsScriptedRun because the player settings are matched
// by prefix rather than looked up by name.
extern char** environ;

namespace {

// Pipe size handed to ChildProcess_Start for the decoder.
constexpr std::size_t kPipeBytes = 0x100000;
// Milliseconds passed to every ChildProcess_Close, in Play and in the destructor alike.
constexpr int kCloseWaitMs = 2000;
// Upper bound on the decoder's command line, checked by Movie_DecoderArguments against the length
// that line would have with the path in quotes.
constexpr std::size_t kMaxCommandLine = 1023;

// Game pad bits that may stop a movie.
constexpr std::uint16_t kStart = 0x0800;
// These masks are in game order, the byte-swapped form Play builds from the host pad word.
constexpr std::uint16_t kCircle = 0x0020;
constexpr std::uint16_t kCross = 0x0040;
constexpr std::uint16_t kSquare = 0x0080;

// The mixer voices read straight from left and right, so any code that clears or frees them must
// call StopVoices first. The rate stays 48000 until an SShd header supplies one.
struct MovieState {
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;
  std::int32_t rate = 48000;
  platform::ChildProcess decoder;
  // Every frame drawn ends with this call; Movie_SetFrameEnd replaces it, and null restores the
  // default.
  MovieFrameEnd frame_end = &hal::gs::Renderer_EndFrame;

  // The process may end in the middle of a movie (Escape): the voices must
  // stop before their buffers go, and the decoder must not outlive us.
  ~MovieState() {
    StopVoices();
    platform::ChildProcess_Close(decoder, kCloseWaitMs);
  }
  // Voices are named by the data pointer of the buffer they play.
  void StopVoices() {
    Spu2_StopVoice(left.data());
    Spu2_StopVoice(right.data());
  }
};

// Built on first use and destroyed at exit, so the destructor also runs when the process quits
// during a movie.
MovieState& M() {
  static MovieState state;
  return state;
}

// substr clamps to the string's length, so a string shorter than the prefix compares unequal
// rather than throwing.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A QMR_ variable other than the player's own settings marks a scripted run.
bool IsScriptedRun() {
  // "QMR_MOD_" has no '=', so every variable beginning with it counts as the player's own. For
  // example, QMR_VOLUME=5 alone gives false, while QMR_TOUR=1 gives true.
  static constexpr std::string_view kPlayerSettings[] = {
      "QMR_VOLUME=", "QMR_SAVE=", "QMR_NEW_GAME=", "QMR_DATA=",
      "QMR_CARD=",   "QMR_MODS=", "QMR_MOD_",      "QMR_VIDEO="};
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (!StartsWith(entry, "QMR_")) continue;
    bool own = false;
    for (std::string_view p : kPlayerSettings) own = own || StartsWith(entry, p);
    if (!own) return true;
  }
  return false;
}

// Turns the path absolute first, since Movie_DecoderArguments refuses anything that does not start
// with '/'. On any failure, no process is started and the result is false.
bool StartDecoder(const std::string& path, std::int32_t width, std::int32_t height,
                  platform::ChildProcess& child) {
  if (path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  const std::vector<std::string> args = Movie_DecoderArguments(absolute.string(), width, height);
  return !args.empty() && platform::ChildProcess_Start(args, kPipeBytes, child);
}

// Voices are stopped before the vectors are cleared because clearing may free the memory they
// play. A file that cannot be opened leaves the sound empty, so Movie_SplitSound fails, both
// channels stay empty and the previous rate is kept.
void LoadSound(const std::string& path, MovieState& m) {
  m.StopVoices();
  m.left.clear();
  m.right.clear();
  std::vector<std::uint8_t> sound;
  if (std::FILE* f = platform::OpenRegularFile(path)) {
    Movie_ScanSound(f, sound);
    std::fclose(f);
  }
  std::int32_t rate = 0;
  if (Movie_SplitSound(sound.data(), sound.size(), m.left, m.right, rate)) m.rate = rate;
}

// Uploads the RGBA frame as a texture and draws it as one unmodulated sprite covering texels
// (0,0)–(w,h) at screen (0,0). The texture is released only after frame_end has run.
void DrawFrame(const std::vector<std::uint8_t>& frame, std::int32_t w, std::int32_t h,
               MovieFrameEnd frame_end) {
  using namespace hal::gs;
  Renderer_BeginFrame();
  Renderer_Clear(0);
  Renderer_SetBlend(0);
  Renderer_SetSpriteMode(0xffffff);
  const std::uint32_t texture = Renderer_CreateTexture(frame.data(), w, h);
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  Renderer_DrawSpriteTexels(texture, w, h, 0.0f, 0.0f, fw, fh, 0.0f, 0.0f, fw, fh, 0x80808080u);
  frame_end();
  Renderer_ReleaseTexture(texture);
}

// Little-endian: bytes 01 02 00 00 give 0x0201.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Little-endian and signed: bytes FF FF give -1, and 00 80 gives -32768.
std::int16_t ReadI16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

}  // namespace

// With QMR_MOVIES unset, movies show only outside scripted runs. Otherwise the value is matched as
// a substring of the name. For example, with "intro", the name "/d/intro.pss" is shown and
// "/d/end.pss" is not.
bool Movie_IsEnabledFor(const std::string& name) {
  const char* movies = std::getenv("QMR_MOVIES");
  if (!movies) return !IsScriptedRun();
  const std::string_view value(movies);
  if (value == "0") return false;
  if (value == "1" || value.empty()) return true;
  return name.find(value) != std::string::npos;
}

// The picture is scaled to width×height, sound is dropped (-an), the rate is forced to 30 frames a
// second, and frames go to stdout as raw RGBA.
std::vector<std::string> Movie_DecoderArguments(const std::string& path, std::int32_t width,
                                                std::int32_t height) {
  // An absolute path also keeps a name starting with '-' from reading as an option.
  if (path.empty() || path.front() != '/') return {};
  const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height);
  std::vector<std::string> args = {"ffmpeg", "-v",   "quiet", "-nostdin", "-i",      path,
                                   "-an",    "-vf",  scale,   "-r",       "30",      "-pix_fmt",
                                   "rgba",   "-f",   "rawvideo", "-"};
  // The decoder's command line, written out with the path in quotes.
  std::size_t length = args.size() - 1 + 2;
  for (const std::string& a : args) length += a.size();
  if (length > kMaxCommandLine) return {};
  return args;
}

// Slides a 4-byte window one byte at a time until it holds 00 00 01 xx. Pack headers are then
// skipped with their stuffing, and every other start code is followed by a 16-bit length. Any
// short read or failed seek ends the scan, keeping what was already appended.
void Movie_ScanSound(std::FILE* file, std::vector<std::uint8_t>& sound) {
  std::uint8_t code[4];
  // 0xffff bytes cover the largest length a 16-bit field can hold.
  std::uint8_t packet[0xffff];
  if (std::fread(code, 1, 4, file) != 4) return;
  for (;;) {
    // Not a start code: move on one byte.
    if (code[0] != 0 || code[1] != 0 || code[2] != 1) {
      const int next = std::fgetc(file);
      if (next == EOF) return;
      std::memmove(code, code + 1, 3);
      code[3] = static_cast<std::uint8_t>(next);
      continue;
    }
    const std::uint8_t id = code[3];
    if (id == 0xB9) return;  // end code
    if (id == 0xBA) {        // pack header and its stuffing
      if (std::fread(packet, 1, 10, file) != 10) return;
      // Only the low three bits of the tenth pack-header byte count the stuffing bytes to skip.
      if (std::fseek(file, packet[9] & 7, SEEK_CUR) != 0) return;
    } else {
      std::uint8_t size[2];
      if (std::fread(size, 1, 2, file) != 2) return;
      // Big-endian: size bytes 07 EC give a length of 2028.
      const std::size_t length = static_cast<std::size_t>(size[0]) << 8 | size[1];
      if (id == 0xBD) {  // private stream 1
        if (std::fread(packet, 1, length, file) != length) return;
        if (length > 2) {
          // Two flag bytes and the header-data length byte, then that many header bytes, then the
          // 4-byte sub-stream header. For example, with packet[2] = 5, the sound starts at 3 + 5 +
          // 4 = 12.
          const std::size_t start = static_cast<std::size_t>(packet[2]) + 7;
          if (start < length) sound.insert(sound.end(), packet + start, packet + length);
        }
      } else if (std::fseek(file, static_cast<long>(length), SEEK_CUR) != 0) {
        return;
      }
    }
    if (std::fread(code, 1, 4, file) != 4) return;
  }
}

// The header holds a length at 4 (the body starts 16 bytes after it), a kind at 8, the rate at 12,
// the channel count at 16 and the interleave at 20. The body is a run of blocks, each with
// interleave bytes of left samples followed by interleave bytes of right samples.
bool Movie_SplitSound(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& left,
                      std::vector<std::int16_t>& right, std::int32_t& rate) {
  left.clear();
  right.clear();
  if (size < 40 || std::memcmp(data, "SShd", 4) != 0) return false;
  // Widened to 64 bits so that a length near 2^32 plus 16 cannot wrap below size.
  const std::uint64_t body = std::uint64_t{ReadU32(data + 4)} + 16;
  const std::uint32_t kind = ReadU32(data + 8);
  const std::uint32_t hz = ReadU32(data + 12);
  const std::uint32_t channels = ReadU32(data + 16);
  const std::uint32_t interleave = ReadU32(data + 20);
  // A rate of 0 (or one that does not fit) would divide by zero and play
  // nothing: such a header is no sound.
  if (kind != 1 || channels != 2 || interleave == 0 || hz == 0 || hz > INT32_MAX) return false;
  if (body > size) return false;
  const std::uint64_t pair = std::uint64_t{interleave} * 2;
  // A trailing partial block pair is dropped. For example, with interleave 512, a 5000-byte body
  // gives 4 pairs (4096 bytes) and leaves 904 bytes unused.
  const std::uint64_t pairs = (size - body) / pair;
  // An odd interleave loses its last byte: 513 still yields 256 samples per channel per block.
  const std::size_t per_channel = interleave / 2;
  left.reserve(pairs * per_channel);
  right.reserve(pairs * per_channel);
  for (std::uint64_t p = 0; p < pairs; ++p) {
    const std::uint8_t* block = data + body + p * pair;
    for (std::size_t i = 0; i < per_channel; ++i) {
      left.push_back(ReadI16(block + 2 * i));
      right.push_back(ReadI16(block + interleave + 2 * i));
    }
  }
  rate = static_cast<std::int32_t>(hz);
  return true;
}

// These return references into the static state, so they stay valid but change when the next movie
// loads.
const std::vector<std::int16_t>& Movie_LeftSound() { return M().left; }
const std::vector<std::int16_t>& Movie_RightSound() { return M().right; }
std::int32_t Movie_SoundRate() { return M().rate; }

void Movie_SetFrameEnd(MovieFrameEnd frame_end) {
  M().frame_end = frame_end ? frame_end : &hal::gs::Renderer_EndFrame;
}

namespace {

bool IsEnabled(const char* name) { return Movie_IsEnabledFor(name ? name : ""); }

// Returns the game-order pressed word of the last pad poll, or 0 when the movie is skipped or no
// first frame arrives. The enable check is made against the host path, not the disc path.
std::uint16_t Play(const char* disc_path) {
  MovieState& m = M();
  const std::string path = DiscPath_ToHost(disc_path ? disc_path : "");
  if (!Movie_IsEnabledFor(path)) {
    std::printf("[movie] skipped (a scripted run): %s\n", path.c_str());
    return 0;
  }
  const std::int32_t w = hal::gs::Renderer_GameWidth();
  const std::int32_t h = hal::gs::Renderer_GameHeight();
  // One RGBA frame (w×h×4 bytes). A non-positive dimension makes it empty, which keeps the decoder
  // from starting.
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w > 0 ? w : 0) *
                                  static_cast<std::size_t>(h > 0 ? h : 0) * 4);

  int error = 0;
  const bool stream = !frame.empty() && StartDecoder(path, w, h, m.decoder);
  // The first frame is read before any sound starts, so a decoder that cannot deliver one picture
  // shows nothing and plays nothing. The close also covers a decoder that was never started.
  if (!stream || platform::ChildProcess_ReadWhole(m.decoder, frame.data(), frame.size(), error) !=
                     platform::ChildRead::kWhole) {
    platform::ChildProcess_Close(m.decoder, kCloseWaitMs);
    std::printf("[movie] cannot be shown (is ffmpeg installed?): %s\n", path.c_str());
    return 0;
  }

  LoadSound(path, m);
  std::printf("[movie] %s (%.1f s of sound)\n", path.c_str(),
              static_cast<double>(m.left.size()) / m.rate);
  if (!m.left.empty()) {
    // Both channels are the same length, so the left count serves for the right voice too, clamped
    // to what an int32 holds.
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(m.left.size(), INT32_MAX));
    // The left samples play on one side only and the right samples on the other, through the last
    // two volume arguments.
    Spu2_StartVoice(m.left.data(), count, m.rate, 4096, 0x3fff, 0);
    Spu2_StartVoice(m.right.data(), count, m.rate, 4096, 0, 0x3fff);
  }

  std::int32_t frames = 0;
  std::uint16_t previous = 0;
  std::uint16_t pressed = 0;
  std::string reason;
  for (;;) {
    Pad_ReadAll();
    // The host word is active-low, so it is inverted and then byte-swapped into game order. For
    // example, a held host bit 0x0008 becomes 0x0800, which is kStart.
    const auto held = static_cast<std::uint16_t>(~Pad_GetButtons(0));
    pressed = static_cast<std::uint16_t>(held << 8 | held >> 8);
    // Only buttons not pressed at the previous poll count. previous is updated only after a frame
    // was read, at the foot of the loop.
    const std::uint16_t fresh = pressed & static_cast<std::uint16_t>(~previous);
    // Presses during the first ten frames shown are ignored. After that, a fresh Start, Circle or
    // Cross stops the movie, unless Square is also fresh in the same poll.
    if (frames > 10 && (fresh & (kStart | kCircle | kCross | kSquare)) != 0 &&
        (fresh & kSquare) == 0) {
      reason = "stopped by the pad";
      break;
    }
    DrawFrame(frame, w, h, m.frame_end);
    // Counted once on screen, so a movie that plays to its end reports
    // every frame it showed.
    ++frames;
    const platform::ChildRead r =
        platform::ChildProcess_ReadWhole(m.decoder, frame.data(), frame.size(), error);
    if (r == platform::ChildRead::kEnd) {
      reason = "the end";
      break;
    }
    if (r == platform::ChildRead::kError) {
      reason = std::strerror(error);
      break;
    }
    previous = pressed;
  }

  // Runs on every way out of the loop, so the decoder is closed whether the movie ended, failed or
  // was stopped.
  platform::ChildProcess_Close(m.decoder, kCloseWaitMs);
  std::printf("[movie] %d frames shown (%s)\n", frames, reason.c_str());
  m.StopVoices();
  return pressed;
}

// The player's own table; g_calls points here until Movie_SetCalls installs another.
constexpr MovieCalls kBuilt{.is_enabled = &IsEnabled, .play = &Play};
const MovieCalls* g_calls = &kBuilt;

}  // namespace

// Returns the table that was in place, so a caller can restore it. Null reinstalls kBuilt.
const MovieCalls* Movie_SetCalls(const MovieCalls* calls) {
  const MovieCalls* before = g_calls;
  g_calls = calls != nullptr ? calls : &kBuilt;
  return before;
}
const MovieCalls& Movie_BuiltCalls() { return kBuilt; }

// Both entry points go through whichever table is installed, so a swapped-in table can replace the
// player.
bool Movie_IsEnabled(const char* name) { return g_calls->is_enabled(name); }
std::uint16_t Movie_Play(const char* disc_path) { return g_calls->play(disc_path); }

namespace hal::gs {
void Renderer_SetSpriteMode(std::uint32_t) {}
}  // namespace hal::gs
