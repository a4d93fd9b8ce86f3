/*
 * Collects script files in memory, as archive entries under "script/" keys and as loose files in
 * the override folder of a temporary directory. Open writes the archive there as VOLUME.DAT, opens
 * it and adds the override folder, so entries must be added before Open.
 */
#include "support/event_scripts.h"

#include "files/archive.h"
#include "qel/compile.h"
#include "qel/value.h"
#include "support/capture.h"

namespace qmr::test {

std::vector<std::uint8_t> CompiledScript(std::string_view source) {
  qel::CompileResult r = qel::Compile({source.begin(), source.end()}, "fixture", nullptr);
  if (!r.ok) return {};
  return qel::CodeBuffer::Serialize(r.code);
}

namespace {
std::string Bytes(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }
}  // namespace

EventScripts& EventScripts::Source(std::string_view name, std::string_view text) {
  return Raw(std::string(name) + ".qel", text);
}

EventScripts& EventScripts::Compiled(std::string_view name, std::string_view text) {
  return Raw(std::string(name) + ".sx", Bytes(CompiledScript(text)));
}

EventScripts& EventScripts::Raw(std::string_view rel, std::string_view bytes) {
  archive_.Add(Archive_MakeKey("script/" + std::string(rel)), bytes);
  return *this;
}

EventScripts& EventScripts::Override(std::string_view name, std::string_view text) {
  // The override file is named by the normalized key of its script path.
  dir_.Write("override/" + Archive_MakeKeyNormalized("script/" + std::string(name) + ".qel"), text);
  return *this;
}

EventScripts& EventScripts::OverrideCompiled(std::string_view name, std::string_view text) {
  dir_.Write("override/" + Archive_MakeKeyNormalized("script/" + std::string(name) + ".sx"),
             Bytes(CompiledScript(text)));
  return *this;
}

// The override folder is made even when nothing was overridden; when the archive fails to open,
// the folder is not added.
bool EventScripts::Open() {
  const std::string path = dir_.Write("VOLUME.DAT", archive_.Build()).string();
  std::filesystem::create_directories(dir_ / "override");
  CaptureOutput quiet;
  if (!Archive_Open(path)) return false;
  Archive_AddOverrideDir((dir_ / "override").string());
  return true;
}

}  // namespace qmr::test
