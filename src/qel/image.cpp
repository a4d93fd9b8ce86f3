// The ".sx" compiled-script image: "TH00", entry, length, padded length,
// reserved (each u32 little-endian), then the code.
#include "qel/vm.h"

namespace qel {

namespace {

constexpr std::uint32_t kMagic = 0x30304854;  // "TH00"
constexpr std::size_t kHeaderSize = 20;

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::vector<std::uint8_t>& in, std::size_t at) {
  // The last byte is widened first so that its shift by 24 stays unsigned.
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> CodeBuffer::Serialize(const std::vector<std::uint8_t>& code) {
  // The length fields are 32-bit: code that cannot be described is not written.
  if (code.size() > 0xFFFFFFFBu) return {};
  const auto n = static_cast<std::uint32_t>(code.size());
  // Rounds n + 4 down to a multiple of 4, so at least one zero byte follows the code: n = 5 gives
  // 8, and n = 8 gives 12.
  const std::uint32_t padded = (n + 4) & ~3u;
  std::vector<std::uint8_t> image(kHeaderSize + padded, 0);
  PutU32(image, 0, kMagic);
  PutU32(image, 4, 0);
  // The stored length counts that first zero byte too, so LoadCompiled copies the code followed by
  // one zero.
  PutU32(image, 8, n + 1);
  PutU32(image, 12, padded);
  PutU32(image, 16, 0);
  std::copy(code.begin(), code.end(), image.begin() + kHeaderSize);
  return image;
}

std::shared_ptr<Code> VM::LoadCompiled(const std::vector<std::uint8_t>& image,
                                       const std::string& name) {
  if (image.size() < kHeaderSize || GetU32(image, 0) != kMagic) return nullptr;
  const std::uint64_t length = GetU32(image, 8);
  // The size was checked against the header above, so the subtraction cannot wrap. The length must
  // fit in the bytes after the header.
  if (image.size() - kHeaderSize < length) return nullptr;
  auto buffer = std::make_shared<CodeBuffer>();
  buffer->code.assign(image.begin() + kHeaderSize,
                      image.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + length));
  buffer->name = name;
  auto code = std::make_shared<Code>();
  code->buffer = std::move(buffer);
  // The entry offset comes from the header; Serialize always writes 0 there.
  code->entry = GetU32(image, 4);
  return code;
}

}  // namespace qel
