#pragma once
// Movie files made at test time with the system's ffmpeg, and stand-in
// "ffmpeg" programs for the cases a real decoder cannot show.
#include <filesystem>
#include <string>

namespace qmr::test {

// An MPEG-2 program stream of `frames` frames at 30 a second, 320 x 224,
// every frame of one colour ("red", "#00ff00", ...), made by /usr/bin/ffmpeg.
// Empty when ffmpeg fails.
std::string MakeMpegProgramStream(int frames, const std::string& colour);

// Writes an executable "ffmpeg" shell script with `body` after its first line
// into `dir` and returns its path.
std::filesystem::path WriteFakeFfmpeg(const std::filesystem::path& dir, const std::string& body);

}  // namespace qmr::test
