// The model reader on arbitrary files: whatever the offsets and counts say,
// nothing is read outside the file.
#include <cstdint>
#include <span>

#include "native/native_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NativeModel model;
  Model_Load(model, std::span(data, size));
  return 0;
}
