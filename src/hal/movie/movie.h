#pragma once
// Full-screen movies: MPEG program streams whose pictures an ffmpeg child
// process decodes to raw RGBA frames on a pipe, and whose sound (an SShd
// file carried in private stream 1) is pulled out of the file here and played
// on two mixer voices. A movie plays synchronously on the main thread until
// it ends or a pad press stops it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Whether the movie or boot screen `name` is to be shown: scripted and test
// runs (any QMR_ variable but the player's own settings) skip them unless
// QMR_MOVIES says otherwise ("0" none, "1" or empty all, else the names that
// contain the value).
bool Movie_IsEnabledFor(const std::string& name);
// The same for a C string; null counts as empty.
bool Movie_IsEnabled(const char* name);

// Plays the movie at the console disc path. The pressed-button word of the
// last pad poll (game bit order: Start 0x0800, Circle 0x0020, Cross 0x0040,
// Square 0x0080), or 0 when it was skipped or could not be shown.
std::uint16_t Movie_Play(const char* disc_path);

// Where the game's two movie calls go: the movie player, or a test's
// stand-in. Movie_SetCalls(nullptr) puts the player back; it returns the
// table that was in place, so that an install can be undone in turn.
struct MovieCalls {
  bool (*is_enabled)(const char* name);
  std::uint16_t (*play)(const char* disc_path);
};
const MovieCalls* Movie_SetCalls(const MovieCalls* calls);
// The player's own calls (for a stand-in that passes calls on).
const MovieCalls& Movie_BuiltCalls();

// The decoder's argument vector for the movie at `path` and a w x h picture;
// empty when the path is not absolute or the command would not fit the
// decoder's 1023-character command line (a path is never cut short).
std::vector<std::string> Movie_DecoderArguments(const std::string& path, std::int32_t width,
                                                std::int32_t height);

// Appends to `sound` the payloads of every private stream 1 packet of the
// MPEG program stream read from `file`, in file order, without their
// header-data and 4-byte sub-stream headers.
void Movie_ScanSound(std::FILE* file, std::vector<std::uint8_t>& sound);

// Splits a 16-bit stereo SShd sound into its two channels (emptied first)
// and gives its rate. False, with both channels empty, when the data holds no
// such sound.
bool Movie_SplitSound(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& left,
                      std::vector<std::int16_t>& right, std::int32_t& rate);

// The last movie's sound; it stays after the movie (its voices stopped) until
// the next movie empties it.
const std::vector<std::int16_t>& Movie_LeftSound();
const std::vector<std::int16_t>& Movie_RightSound();
std::int32_t Movie_SoundRate();

// The call that ends each movie frame (presents it and paces to the game's
// rate). Null puts back the default.
using MovieFrameEnd = void (*)();
void Movie_SetFrameEnd(MovieFrameEnd frame_end);

namespace hal::gs {
// Sprite drawing mode; the renderer has no such mode, so this does nothing.
void Renderer_SetSpriteMode(std::uint32_t mode);
}  // namespace hal::gs
