// The model reader on arbitrary files: whatever the offsets and counts say,
// nothing is read outside the file. The texture block inside may decode into
// 1 MiB here, so that one claiming the largest textures costs little.
#include <cstdint>
#include <span>

#include "hal/gs/texture_set.h"
#include "native/native_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::uint64_t usual = hal::gs::TextureSet_SetDecodeBudget(std::uint64_t{1} << 20);
  (void)usual;
  NativeModel model;
  Model_Load(model, std::span(data, size));
  return 0;
}
