// The model reader on arbitrary files: whatever the offsets and counts say,
// nothing is read outside the file. The texture block inside may decode into
// 1 MiB here, so that one claiming the largest textures costs little.
#include <cstdint>
#include <span>

#include "native/native_model.h"

#include "texture_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::SmallTextureBudget();
  NativeModel model;
  Model_Load(model, std::span(data, size));
  return 0;
}
