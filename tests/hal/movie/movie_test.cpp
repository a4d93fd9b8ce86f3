/*
 * Tests the movie module end to end: which movies the environment lets play, how sound is gathered
 * from the file's private-stream packets and split into left and right 16-bit samples, how an
 * installed call table takes over the game's calls, and how playback runs ffmpeg and turns its raw
 * 640 x 448 RGBA frames into textures. MovieTest starts a headless renderer with a FrameBackend
 * that keeps each frame's first pixel. It also routes every frame end through RecordingFrameEnd,
 * which counts frames, mixes one SPU2 sample at the first one, and advances the frame number that
 * pad scripts follow. Shell scripts written as ffmpeg on PATH drive the decoder cases.
 */
#include "hal/movie/movie.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hal/gs/recording.h"
#include "hal/pad/input_script.h"
#include "hal/spu2/spu2.h"
#include "launcher/process.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/movie_ffmpeg.h"
#include "support/movie_stream.h"
#include "support/platform_calls.h"
#include "support/temp_dir.h"

// The process's own environment array, walked directly so that every QMR_ name can be found, not
// only known ones.
extern char** environ;

namespace {

using qmr::test::CaptureOutput;
using qmr::test::PcmSound;
using qmr::test::ReadFile;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;
using testing::HasSubstr;

// One decoded frame of 640 x 448 pixels at 4 bytes each is 1146880 bytes. The decoder scripts
// write whole multiples of it.
constexpr std::size_t kFrameBytes = 640 * 448 * 4;

// Every QMR_ variable of the test's own environment goes for the test.
void ClearQmrVariables(ScopedEnv& env) {
  // Names are gathered first and unset afterwards, because unsetting while walking environ can
  // change the array being read.
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // rfind at position 0 is a prefix test. The name is everything before the first '='.
    if (entry.rfind("QMR_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& n : names) env.Unset(n);
}

// ---- The filter -------------------------------------------------------------

struct FilterCase {
  // Variables set for the case, besides QMR_MOVIES.
  std::vector<std::pair<std::string, std::string>> vars;
  const char* movies;  // QMR_MOVIES, null: unset
  const char* name;
  bool shown;
};

// With QMR_MOVIES unset, QMR_SHOTS or an unknown QMR_ name such as QMR_VIDEOS turns movies off,
// while QMR_VIDEO, QMR_MOD_ names and the listed settings do not. QMR_MOVIES of 1 or empty shows
// everything, 0 shows nothing, and any other value is compared case-sensitively with the movie's
// name or file stem. CARD also lets CARDCHECK through.
TEST(MovieFilter, FollowsTheEnvironment) {
  const FilterCase cases[] = {
      {{}, nullptr, "OPEN", true},
      {{{"QMR_SHOTS", "10"}}, nullptr, "OPEN", false},
      {{{"QMR_VIDEO", "w=1920"}}, nullptr, "OPEN", true},
      {{{"QMR_MOD_hd", "1"}}, nullptr, "OPEN", true},
      {{{"QMR_VOLUME", "50"}, {"QMR_SAVE", "a"}, {"QMR_NEW_GAME", "1"}, {"QMR_DATA", "d"},
        {"QMR_CARD", "c"}, {"QMR_MODS", "m"}},
       nullptr, "OPEN", true},
      {{{"QMR_VIDEOS", "1"}}, nullptr, "OPEN", false},  // not QMR_VIDEO itself
      {{{"QMR_MODSX", "1"}}, nullptr, "OPEN", false},
      {{{"QMR_SHOTS", "10"}}, "1", "OPEN", true},
      {{}, "0", "OPEN", false},
      {{{"QMR_SHOTS", "10"}}, "", "OPEN", true},
      {{}, "OPEN", "/data/MOVIE/OPEN.PSS", true},
      {{}, "OPEN", "/data/MOVIE/STAFF.PSS", false},
      {{}, "open", "/data/MOVIE/OPEN.PSS", false},
      {{}, "CARD", "CARDCHECK", true},
  };
  // Each case starts from an environment with no QMR_ variable, so only the case's own settings
  // decide.
  for (const FilterCase& c : cases) {
    ScopedEnv env;
    ClearQmrVariables(env);
    for (const auto& [k, v] : c.vars) env.Set(k, v);
    if (c.movies) env.Set("QMR_MOVIES", c.movies);
    // Both entry points must give the same answer for every case.
    EXPECT_EQ(Movie_IsEnabledFor(c.name), c.shown)
        << c.name << " QMR_MOVIES=" << (c.movies ? c.movies : "(unset)") << " with "
        << c.vars.size() << " variables";
    EXPECT_EQ(Movie_IsEnabled(c.name), c.shown) << c.name;
  }
  ScopedEnv env;
  ClearQmrVariables(env);
  // A null name asks about movies in general: true with nothing set, false once QMR_MOVIES names a
  // single movie.
  EXPECT_TRUE(Movie_IsEnabled(nullptr));
  env.Set("QMR_MOVIES", "X");
  EXPECT_FALSE(Movie_IsEnabled(nullptr));
}

// Installed, a fake answers both game calls and records them, and nothing
// plays; an inner fake gives the outer one back, and with none left the
// player decides again (here: QMR_MOVIES=0 turns every movie off, so the
// real Movie_Play only reports the skip).
TEST(MovieCalls, GoToAnInstalledFake) {
  ScopedEnv env;
  ClearQmrVariables(env);
  // With QMR_MOVIES=0 the real player skips everything, so any movie that plays below must have
  // gone to the installed MovieFake.
  env.Set("QMR_MOVIES", "0");
  {
    qmr::test::MovieFake outer;
    // off lists the names the fake reports as disabled. pressed is the pad value its Play returns.
    outer.off = {"STAFF"};
    outer.pressed = 0x0800;
    EXPECT_TRUE(Movie_IsEnabled("OPEN"));
    EXPECT_FALSE(Movie_IsEnabled("STAFF"));
    EXPECT_TRUE(Movie_IsEnabled(nullptr));
    CaptureOutput out;
    // Movie_Play returns the pad bits that ended the movie, here the fake's 0x0800, and the real
    // player prints nothing.
    EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), 0x0800);
    EXPECT_EQ(out.out(), "");
    // Every query is recorded in order, with the null query recorded as an empty string.
    EXPECT_EQ(outer.asked, (std::vector<std::string>{"OPEN", "STAFF", ""}));
    EXPECT_EQ(outer.played, (std::vector<std::string>{"cdrom0:\\MOVIE\\OPEN.PSS;1"}));
    {
      qmr::test::MovieFake inner;
      inner.enabled = false;
      // The inner fake answers while it is in scope. After it is gone the outer one answers again,
      // as the next check shows.
      EXPECT_FALSE(Movie_IsEnabled("OPEN"));
    }
    EXPECT_TRUE(Movie_IsEnabled("OPEN"));
  }
  // With both fakes gone, the environment decides again.
  EXPECT_FALSE(Movie_IsEnabled("OPEN"));
  CaptureOutput out;
  EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), 0);
  EXPECT_THAT(out.out(), HasSubstr("[movie] skipped"));
  // After both fakes are gone, the call table in place is again the built-in one.
  EXPECT_EQ(Movie_SetCalls(nullptr), &Movie_BuiltCalls());
}

// ---- The sound inside the file ------------------------------------------------

std::vector<std::uint8_t> Scan(const std::string& file) {
  std::vector<std::uint8_t> sound;
  // fmemopen lets Movie_ScanSound read the string as if it were a movie file. The const_cast only
  // satisfies fmemopen's non-const parameter, since the mode is read-only.
  std::FILE* f = fmemopen(const_cast<char*>(file.data()), file.size(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    Movie_ScanSound(f, sound);
    std::fclose(f);
  }
  return sound;
}

std::string AsString(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(MovieSoundScan, JoinsPrivateStreamPayloadsAndSkipsEverythingElse) {
  using qmr::test::PackHeader;
  using qmr::test::PrivatePacket;
  // Stuffing that looks like a start code: only skipping it keeps it out.
  std::string pack = PackHeader(3);
  // The last three stuffing bytes of the pack header look like a start-code prefix. The scan
  // yields the right sound only if it skips the header's stuffing by its length instead of
  // searching inside it.
  pack.replace(pack.size() - 3, 3, std::string("\x00\x00\x01", 3));
  // A private packet hidden in a video packet's payload must stay out, because other streams'
  // packets are skipped whole by their length.
  const std::string video_payload = "xx" + PrivatePacket("HIDDEN");
  std::string video("\x00\x00\x01\xe0", 4);
  video.push_back(0);
  // The packet length as two bytes, high byte 0 and low byte the payload size, which stays below
  // 256 here.
  video.push_back(static_cast<char>(video_payload.size()));
  video += video_payload;

  // Junk before the first start code, a private packet with no payload, a padding packet (0xbe)
  // with two bytes, then the end code 0xb9 after which nothing is read. Only "one" and "two" are
  // joined.
  const std::string file = "junk\x00\x00" + pack + PrivatePacket("one", 5) + video +
                           PrivatePacket("") +  // only headers: nothing to add
                           std::string("\x00\x00\x01\xbe\x00\x02zz", 8) + PrivatePacket("two") +
                           std::string("\x00\x00\x01\xb9", 4) + PrivatePacket("after the end");
  EXPECT_EQ(AsString(Scan(file)), "onetwo");

  // A packet cut short by the end of the file adds nothing.
  const std::string whole = PrivatePacket("three");
  // The second packet loses its last byte, so its payload is incomplete and dropped.
  EXPECT_EQ(AsString(Scan(PrivatePacket("one") + whole.substr(0, whole.size() - 1))), "one");
  // Header-data bytes that reach past the packet drop it.
  std::string odd = PrivatePacket("abc");
  odd[8] = 7;  // k + 7 == L
  EXPECT_EQ(AsString(Scan(odd + PrivatePacket("d"))), "d");
  // A lone start-code prefix with nothing after it yields no sound.
  EXPECT_TRUE(Scan(std::string("\x00\x00\x01", 3)).empty());
}

// n samples starting at from and stepping by step. For example, Ramp(3, 1, 1) is 1, 2, 3 and
// Ramp(8, -1, -1) runs from -1 to -8.
std::vector<std::int16_t> Ramp(std::size_t n, int from, int step) {
  std::vector<std::int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(from + step * static_cast<int>(i));
  return v;
}

TEST(MovieSoundSplit, TakesOnlyAStereoSixteenBitSound) {
  PcmSound good;
  // With 8 samples a side, each channel fills two blocks of 4 samples.
  good.interleave = 8;  // 4 samples a block
  good.headerSize = 40;
  good.rate = 22050;
  good.left = Ramp(8, 1, 1);
  good.right = Ramp(8, -1, -1);
  good.trailing = std::string(15, '\x55');  // less than a block pair: dropped

  struct Case {
    const char* what;
    void (*change)(PcmSound&);
    bool ok;
  };
  // Each case changes one header field of the good sound. An odd interleave is still accepted.
  const Case cases[] = {
      {"good", [](PcmSound&) {}, true},
      {"mono", [](PcmSound& s) { s.channels = 1; }, false},
      {"kind 0", [](PcmSound& s) { s.kind = 0; }, false},
      {"interleave 0", [](PcmSound& s) { s.interleave = 0; }, false},
      {"rate 0", [](PcmSound& s) { s.rate = 0; }, false},
      {"rate beyond i32", [](PcmSound& s) { s.rate = 0x80000000u; }, false},
      {"header past the end", [](PcmSound& s) { s.headerSize = 0xfffffff0u; }, false},
      {"odd interleave", [](PcmSound& s) { s.interleave = 9; }, true},
  };
  for (const Case& c : cases) {
    PcmSound s = good;
    c.change(s);
    const std::string bytes = s.Bytes();
    // The outputs start non-empty and the rate starts at -1, so a failed split can be seen to
    // clear both vectors and leave the rate untouched.
    std::vector<std::int16_t> left{7}, right{7};
    std::int32_t rate = -1;
    const bool ok = Movie_SplitSound(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                     left, right, rate);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok) {
      EXPECT_TRUE(left.empty() && right.empty()) << c.what;
      EXPECT_EQ(rate, -1) << c.what;
    }
  }

  const std::string bytes = good.Bytes();
  std::vector<std::int16_t> left, right;
  std::int32_t rate = 0;
  // A good split recovers the rate and both channels exactly. The 15 trailing bytes are less than
  // a block pair and are left out.
  ASSERT_TRUE(Movie_SplitSound(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), left,
                               right, rate));
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(left, good.left);
  EXPECT_EQ(right, good.right);

  // Too short to hold a header at all.
  EXPECT_FALSE(Movie_SplitSound(reinterpret_cast<const std::uint8_t*>(bytes.data()), 39, left, right, rate));
}

// ---- Playing ------------------------------------------------------------------

// Keeps the first pixel of every frame handed over as a texture.
class FrameBackend : public hal::gs::TextureBackend {
 public:
  std::uint32_t CreateRgba(const std::uint8_t* rgba, std::int32_t w, std::int32_t h) override {
    // Only full 640 x 448 uploads count as movie frames.
    if (rgba && w == 640 && h == 448) firsts.emplace_back(rgba, rgba + 4);
    // Names are handed out from 101 upward, so next always equals the most recent name created.
    return ++next;
  }
  std::uint32_t CreateCompressed(std::int32_t, const hal::gs::MipLevel*, std::int32_t) override { return ++next; }
  std::uint32_t CreateTarget(std::int32_t, std::int32_t) override { return ++next; }
  std::uint32_t CreateFrameCopy() override { return ++next; }
  std::uint32_t CreateTextureTarget() override { return ++next; }
  void Delete(std::uint32_t) override { ++deleted; }

  std::vector<std::vector<std::uint8_t>> firsts;
  std::uint32_t next = 100;
  int deleted = 0;
};

// What the frame end saw, frame by frame.
struct FrameEnds {
  int count = 0;
  // Stays true only while, at every frame end, the newest draw record uses the texture created
  // most recently.
  bool last_record_is_the_new_frame = true;
  std::int16_t mixed[2] = {0, 0};  // one stereo sample mixed at the first frame end
};
FrameEnds g_ends;
FrameBackend* g_backend = nullptr;

void RecordingFrameEnd() {
  auto& s = hal::gs::Renderer_State();
  const auto& records = s.current.records;
  // An empty record list makes the flag false for good.
  g_ends.last_record_is_the_new_frame =
      g_ends.last_record_is_the_new_frame && !records.empty() && static_cast<std::uint32_t>(records.back().texture) == g_backend->next;
  if (g_ends.count == 0) {
    // Mixes 16 stereo samples at the first frame end, while the movie's voices play. Elements 30
    // and 31 are the last left and right pair.
    std::int16_t out[2 * 16] = {};
    Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(out), sizeof out);
    g_ends.mixed[0] = out[30];
    g_ends.mixed[1] = out[31];
  }
  ++g_ends.count;
  ++s.frame_number;  // what the real frame end does; pad scripts go by it
  // Releases made during the frame are deleted here, so the backend's deleted count follows frame
  // ends.
  hal::gs::Renderer_DeleteReleasedTextures();
}

class MovieTest : public qmr::test::GuestMemoryTest {
 protected:
  // The order matters: the environment is cleared before SDL starts with the dummy video driver,
  // the headless renderer exists before the backend is set, and the data folder is set so cdrom0
  // names resolve into data_.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ClearQmrVariables(env_);
    env_.Set("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_SetTextureBackend(&backend_);
    g_backend = &backend_;
    g_ends = {};
    Movie_SetFrameEnd(&RecordingFrameEnd);
    launcher::DataDir_Set(data_.str().c_str());
  }
  void TearDown() override {
    // The hook is removed first, so nothing after the test calls RecordingFrameEnd.
    Movie_SetFrameEnd(nullptr);
    // A movie's last frame goes at the next frame end: to this case's
    // backend, not to the next case's count.
    hal::gs::Renderer_DeleteReleasedTextures();
    // The backend is unset before the fixture and its backend_ go away.
    hal::gs::Renderer_SetTextureBackend(nullptr);
    SDL_Quit();
    GuestMemoryTest::TearDown();
  }

  // A stand-in ffmpeg first on PATH (the system's folders after it).
  void UseFakeFfmpeg(const std::string& body) {
    qmr::test::WriteFakeFfmpeg(bin_.path(), body);
    // The bin folder comes first, so its ffmpeg wins. The system folders after it supply echo,
    // head and sleep to the script.
    env_.Set("PATH", bin_.str() + ":/usr/bin:/bin");
  }
  // Scripted pads for the movie, as a test run sets them.
  void Pads(const std::string& script) {
    // QMR_MOVIES=1 lets the movie play. The script is loaded at once, so the pad follows it from
    // frame 0.
    env_.Set("QMR_MOVIES", "1").Set("QMR_INPUT", script);
    Pad_LoadInputScript();
  }
  // The host path the player derives from cdrom0:\MOVIE\name;1: the data folder, MOVIE/ and the
  // name without ";1".
  std::string HostPath(const std::string& name) { return data_.str() + "/MOVIE/" + name; }

  ScopedEnv env_;
  TempDir data_;
  TempDir bin_;
  FrameBackend backend_;
};

TEST_F(MovieTest, PlaysAMovieMadeByFfmpegWithItsSound) {
  const std::string ps = qmr::test::MakeMpegProgramStream(15, "red");
  ASSERT_FALSE(ps.empty()) << "ffmpeg could not make the test movie";
  // 4096 samples a side at 8192 Hz make 0.5 s, the figure the player prints.
  PcmSound sound;  // 8192 Hz, 256 samples a block
  sound.left = Ramp(4096, 1000, 3);
  sound.right = Ramp(4096, -1000, -5);
  data_.Write("MOVIE/OPEN.PSS", qmr::test::WithPrivateStream(ps, sound.Bytes()));
  env_.Set("QMR_MOVIES", "OPEN");

  CaptureOutput cap;
  EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), 0);
  EXPECT_THAT(cap.out(), HasSubstr("[movie] " + HostPath("OPEN.PSS") + " (0.5 s of sound)\n"));
  EXPECT_THAT(cap.out(), HasSubstr("[movie] 15 frames shown (the end)\n"));

  ASSERT_EQ(backend_.firsts.size(), 15u);
  // The red limits leave room for colour conversion. Alpha must be fully opaque.
  for (const auto& px : backend_.firsts) {
    EXPECT_GT(px[0], 220);
    EXPECT_LT(px[1], 40);
    EXPECT_LT(px[2], 40);
    EXPECT_EQ(px[3], 255);
  }
  EXPECT_EQ(g_ends.count, 15);
  EXPECT_TRUE(g_ends.last_record_is_the_new_frame);
  // Each frame's texture is released and deleted at the next frame end. The fifteenth is still
  // waiting for the frame end after the movie.
  EXPECT_EQ(backend_.deleted, 14);  // the last one goes at the next frame end

  EXPECT_EQ(Movie_SoundRate(), 8192);
  EXPECT_EQ(Movie_LeftSound(), sound.left);
  EXPECT_EQ(Movie_RightSound(), sound.right);
  // Left samples on the left voice only, right ones on the right.
  EXPECT_GT(g_ends.mixed[0], 0);
  EXPECT_LT(g_ends.mixed[1], 0);
  // Both voices stop with the movie.
  std::int16_t after[2 * 16] = {};
  // A new mix after playback gives zero on both sides.
  Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(after), sizeof after);
  EXPECT_EQ(after[30], 0);
  EXPECT_EQ(after[31], 0);
}

TEST_F(MovieTest, SkippedInAScriptedRun) {
  // QMR_SHOTS marks a scripted run. The movie is skipped before any decoder starts, as the missing
  // "started" file shows.
  env_.Set("QMR_SHOTS", "5");
  UseFakeFfmpeg("echo started > '" + (bin_ / "started").string() + "'");
  CaptureOutput cap;
  EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), 0);
  EXPECT_EQ(cap.out(), "[movie] skipped (a scripted run): " + HostPath("OPEN.PSS") + "\n");
  EXPECT_FALSE(std::filesystem::exists(bin_ / "started"));
  EXPECT_EQ(g_ends.count, 0);
}

// Splits at each NUL and drops whatever follows the last one. This matches printf '%s\0' output,
// where every argument ends in a NUL.
std::vector<std::string> SplitNul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nul; (nul = s.find('\0', at)) != std::string::npos; at = nul + 1)
    out.push_back(s.substr(at, nul - at));
  return out;
}

TEST_F(MovieTest, TheDecoderGetsAnArgumentVectorThatNothingExpands) {
  const std::string record = (bin_ / "argv").string();
  // The script writes its own path and each argument NUL-terminated, then where its stdin and
  // stderr point.
  UseFakeFfmpeg("printf '%s\\0' \"$0\" \"$@\" > '" + record + "'\n" +
                "readlink /proc/$$/fd/0 /proc/$$/fd/2 > '" + record + ".fds'");
  env_.Set("QMR_MOVIES", "1");
  // The name holds command substitutions and both kinds of quote. If any shell read the path, a
  // PWNED file would appear.
  const std::string name = "$(touch PWNED)'q\"`touch PWNED2` x.PSS";

  CaptureOutput cap;
  EXPECT_EQ(Movie_Play(("cdrom0:\\MOVIE\\" + name + ";1").c_str()), 0);
  // The stand-in wrote no frame.
  EXPECT_EQ(cap.out(), "[movie] cannot be shown (is ffmpeg installed?): " + HostPath(name) + "\n");
  const std::vector<std::string> argv = SplitNul(ReadFile(record));
  // The program path plus 15 arguments.
  ASSERT_EQ(argv.size(), 16u);
  EXPECT_EQ(argv[0], (bin_ / "ffmpeg").string());
  const std::vector<std::string> expected = {
      "-v", "quiet", "-nostdin", "-i", HostPath(name), "-an", "-vf", "scale=640:448", "-r", "30",
      "-pix_fmt", "rgba", "-f", "rawvideo", "-"};
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), expected);
  // The decoder's stdin and stderr both go to /dev/null.
  EXPECT_EQ(ReadFile(record + ".fds"), "/dev/null\n/dev/null\n");
  // No PWNED file may appear in the working folder, the data folder or the movie folder.
  for (const char* f : {"PWNED", "PWNED2"}) {
    EXPECT_FALSE(std::filesystem::exists(f));
    EXPECT_FALSE(std::filesystem::exists(data_ / f));
    EXPECT_FALSE(std::filesystem::exists(data_ / "MOVIE" / f));
  }
}

// Movie_DecoderArguments returns an empty vector for a path whose formatted command line would
// pass 1023 characters, and for a relative path.
TEST_F(MovieTest, APathTooLongForTheCommandLineIsRefusedNotCut) {
  // The decoder's command line as written out, with room for 1023 characters.
  const char* format = "ffmpeg -v quiet -nostdin -i \"%s\" -an -vf scale=%d:%d -r 30 -pix_fmt rgba -f rawvideo -";
  const auto length = [&](const std::string& path) {
    return static_cast<std::size_t>(std::snprintf(nullptr, 0, format, path.c_str(), 640, 448));
  };
  // Grows the path one character at a time until one more would pass 1023, so fits is the longest
  // path accepted.
  std::string fits = "/";
  while (length(fits + "a") <= 1023) fits += "a";
  EXPECT_EQ(length(fits), 1023u);
  EXPECT_EQ(Movie_DecoderArguments(fits, 640, 448).size(), 16u);
  EXPECT_TRUE(Movie_DecoderArguments(fits + "a", 640, 448).empty());
  EXPECT_TRUE(Movie_DecoderArguments("MOVIE/OPEN.PSS", 640, 448).empty());  // not absolute

  const std::string record = (bin_ / "started").string();
  UseFakeFfmpeg("echo started > '" + record + "'");
  env_.Set("QMR_MOVIES", "1");
  // A 1000-character name makes the command line too long. Nothing is started, and the player
  // gives the same message as when ffmpeg is missing.
  const std::string name(1000, 'a');
  CaptureOutput cap;
  EXPECT_EQ(Movie_Play(("cdrom0:\\MOVIE\\" + name).c_str()), 0);
  EXPECT_EQ(cap.out(), "[movie] cannot be shown (is ffmpeg installed?): " + HostPath(name) + "\n");
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(MovieTest, WithoutFfmpegTheMovieCannotBeShown) {
  // PATH holds only the empty bin folder, so no ffmpeg can be found.
  env_.Set("PATH", bin_.str()).Set("QMR_MOVIES", "1");
  data_.Write("MOVIE/OPEN.PSS", "not a movie");
  CaptureOutput cap;
  EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), 0);
  EXPECT_EQ(cap.out(), "[movie] cannot be shown (is ffmpeg installed?): " + HostPath("OPEN.PSS") + "\n");
  EXPECT_EQ(g_ends.count, 0);
}

TEST_F(MovieTest, ADecoderThatHangsIsKilledAfterTwoSeconds) {
  const std::string pid_file = (bin_ / "pid").string();
  // The script writes its pid and 12 frames of zeros, then closes stdout and sleeps. The player
  // sees the stream end while the process is still alive, waits about two seconds and kills it.
  UseFakeFfmpeg("echo $$ > '" + pid_file + "'\nhead -c " + std::to_string(12 * kFrameBytes) +
                " /dev/zero\nexec >&-\nexec sleep 60");
  env_.Set("QMR_MOVIES", "1");
  CaptureOutput cap;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A movie without its file has no sound.
  EXPECT_THAT(cap.out(), HasSubstr("[movie] " + HostPath("OPEN.PSS") + " (0.0 s of sound)\n"));
  EXPECT_THAT(cap.out(), HasSubstr("[movie] 12 frames shown (the end)\n"));
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 30.0);
  const int pid = std::atoi(ReadFile(pid_file).c_str());
  ASSERT_GT(pid, 0);
  // Signal 0 only tests whether the process exists. ESRCH shows it was killed and also reaped,
  // since a zombie would still be found.
  EXPECT_EQ(kill(pid, 0), -1);  // neither running nor a zombie
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(MovieTest, StopsOnANewPressAfterTenFrames) {
  struct Case {
    const char* script;
    std::uint16_t result;
    const char* line;
  };
  // A press in the first ten frames does nothing, and a button already down the frame before is
  // not new. Start, circle and cross end the movie and return their bits. Square or triangle alone
  // do not, nor does a new square together with start. Start pressed under a square held since
  // frame 14 ends it with both bits, 0x0880.
  const Case cases[] = {
      {"", 0, "40 frames shown (the end)"},
      {"5:start", 0, "40 frames shown (the end)"},
      {"10:start", 0, "40 frames shown (the end)"},  // held from frame 10: not new at 11
      {"11:start", 0x0800, "11 frames shown (stopped by the pad)"},
      {"15:circle", 0x0020, "15 frames shown (stopped by the pad)"},
      {"20-22:cross", 0x0040, "20 frames shown (stopped by the pad)"},
      {"15:square", 0, "40 frames shown (the end)"},
      {"15:square,15:start", 0, "40 frames shown (the end)"},
      {"14-16:square,15:start", 0x0880, "15 frames shown (stopped by the pad)"},
      {"15:triangle", 0, "40 frames shown (the end)"},
  };
  // Every case gets 40 frames of zeros.
  UseFakeFfmpeg("head -c " + std::to_string(40 * kFrameBytes) + " /dev/zero");
  for (const Case& c : cases) {
    Pads(c.script);
    // The frame number is reset so the script's frame numbers count from this movie's start.
    hal::gs::Renderer_State().frame_number = 0;
    CaptureOutput cap;
    EXPECT_EQ(Movie_Play("cdrom0:\\MOVIE\\OPEN.PSS;1"), c.result) << c.script;
    EXPECT_THAT(cap.out(), HasSubstr(std::string("[movie] ") + c.line + "\n")) << c.script;
  }
}

}  // namespace
