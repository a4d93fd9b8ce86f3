#pragma once
// Event-script fixtures: script sources and compiled forms placed in a test
// archive or a loose override folder, where the event host looks for
// "script/NAME.qel" and "script/NAME.sx". Guest memory must be mapped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace qmr::test {

// The compiled image (".sx") of a source text; an empty vector when it does
// not compile.
std::vector<std::uint8_t> CompiledScript(std::string_view source);

class EventScripts {
 public:
  // "script/NAME.qel" in the archive.
  EventScripts& Source(std::string_view name, std::string_view text);
  // "script/NAME.sx" in the archive, compiled from `text`.
  EventScripts& Compiled(std::string_view name, std::string_view text);
  // Any file of the archive under "script/" + `rel` (an include, say).
  EventScripts& Raw(std::string_view rel, std::string_view bytes);
  // "script/NAME.qel" in the override folder.
  EventScripts& Override(std::string_view name, std::string_view text);
  // "script/NAME.sx" in the override folder, compiled from `text`.
  EventScripts& OverrideCompiled(std::string_view name, std::string_view text);
  // Writes and opens the archive and adds the override folder; false when the
  // archive does not open.
  bool Open();

 private:
  ArchiveWriter archive_;
  TempDir dir_;
};

}  // namespace qmr::test
