// Scripted pad input: QMR_INPUT texts (which may come from a file) and the
// stick variables, all read as given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hal/pad/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto script = InputScript_Parse(text);
  for (const InputScriptEntry& e : script) {
    (void)InputScript_MaskAt(script, e.first);
    (void)InputScript_MaskAt(script, e.end);
  }
  for (std::int32_t frame : {0, 100, -1, 2147483647}) {
    (void)LeftStickScript_At(text, frame);
    (void)RightStickScript_At(text, frame);
  }
  return 0;
}
