// Unpacks arbitrary bytes as a disc image or archive into a scratch folder,
// kept in memory so that an input costs no disk writes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/extract.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz_scratch::Dir();
  static const std::string source = dir + "/source";
  fuzz_scratch::Write(source, data, size);
  std::string error;
  launcher::Launcher_ExtractInto(source, dir + "/out/D", nullptr, &error);
  // Whatever happened, nothing may land beside the data directory.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/out", ec))
    if (e.path().filename() != "D") std::abort();
  std::filesystem::remove_all(dir + "/out", ec);
  return 0;
}
