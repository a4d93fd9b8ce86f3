// Mod settings files: any bytes as "mod.ini", read, then rewritten with a few
// settings and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "mods/mod_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qmr-fuzz-mod-" + std::to_string(::getpid()) + ".ini";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::map<std::string, std::string> read;
  Ini_Read(path.c_str(), read);
  ModIni_WriteSettings(path, {{"fps", "60"}, {"shadows", "1"}, {"fps", "30"}}, "settings");
  read.clear();
  Ini_Read(path.c_str(), read);
  std::remove(path.c_str());
  return 0;
}
