/*
 * Builds movie test inputs around ffmpeg: a solid-colour MPEG-2 program stream encoded into a
 * temporary directory and read back, and executable shell scripts standing in for ffmpeg.
 */
#include "support/movie_ffmpeg.h"

#include <filesystem>
#include <fstream>

#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace qmr::test {

std::string MakeMpegProgramStream(int frames, const std::string& colour) {
  TempDir dir;
  const std::string out = (dir / "movie.mpg").string();
  const std::string source = "color=c=" + colour + ":s=320x224:r=30";
  const auto status = platform::RunAndWait(
      "/usr/bin/ffmpeg", {"ffmpeg", "-v", "quiet", "-nostdin", "-f", "lavfi", "-i", source, "-frames:v",
                          std::to_string(frames), "-c:v", "mpeg2video", "-q:v", "2", "-f", "vob", out});
  // A failed spawn or any non-zero exit gives an empty string; the file is read while the
  // temporary directory is still in scope.
  if (!status || *status != 0) return {};
  return ReadFile(out);
}

std::filesystem::path WriteFakeFfmpeg(const std::filesystem::path& dir, const std::string& body) {
  const std::filesystem::path path = dir / "ffmpeg";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << body << "\n";
  }
  // The file stream closes at the end of its scope before permissions change; this mode replaces
  // the old one, leaving others no access.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
  return path;
}

}  // namespace qmr::test
