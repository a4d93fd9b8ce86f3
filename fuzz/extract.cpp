// Unpacks arbitrary bytes as a disc image or archive into a scratch folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static char scratch[4096];
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qmr-fuzz-extract-XXXXXX").string();
    if (tmpl.size() >= sizeof scratch || !mkdtemp(tmpl.data())) std::abort();
    tmpl.copy(scratch, sizeof scratch - 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    });
    return tmpl;
  }();
  const std::string source = dir + "/source";
  std::FILE* f = std::fopen(source.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string error;
  launcher::Launcher_ExtractInto(source, dir + "/out/D", nullptr, &error);
  // Whatever happened, nothing may land beside the data directory.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/out", ec))
    if (e.path().filename() != "D") std::abort();
  std::filesystem::remove_all(dir + "/out", ec);
  return 0;
}
