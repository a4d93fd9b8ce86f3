#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qel/compiler.h"
#include "qel/opcodes.h"

namespace qel {

Compiler::Compiler(const std::u16string& text, std::string file) : lex(text, std::move(file)) {}

void Compiler::Error(const char* message) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s:%d: %s", lex.file.c_str(), lex.line, message);
  error = buf;
}

bool Compiler::Fail(const char* message) {
  if (error.empty()) Error(message);
  return false;
}

void Compiler::EmitI16(std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  code.push_back(static_cast<std::uint8_t>(u));
  code.push_back(static_cast<std::uint8_t>(u >> 8));
}

void Compiler::EmitI32(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void Compiler::EmitCall(std::int32_t argc) {
  Emit(op_list);
  EmitI32(argc);
  Emit(op_operate);
  Emit(op_pushresult);
}

std::size_t Compiler::EmitDefStart() {
  Emit(op_def);
  EmitI32(0);
  return code.size();
}

void Compiler::EndDef(std::size_t after_header) {
  PatchI32(after_header - 4, static_cast<std::int32_t>(code.size() - after_header));
}

void Compiler::PatchI32(std::size_t at, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) code[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
  // Sequences that now cover the new bytes must be findable as well; entries
  // for the old bytes stay and simply fail the comparison.
  for (std::size_t q = at >= 2 ? at - 2 : 0; q < at + 4 && q < indexed_; ++q) IndexAt(q);
}

namespace {

// Only sequences that can begin a name record are indexed: a length of 1 to
// 1000 (high byte at most 3) followed by a first character other than NUL.
// That leaves out the zeros of placeholders and small operands, which are
// by far the most common bytes of byte code.
bool CanStartRecord(const std::uint8_t* p) { return p[0] + p[1] != 0 && p[1] <= 3 && p[2] != 0; }
// Sequences share a slot by hash; the comparison sorts them out.
constexpr unsigned kSlotBits = 13;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
std::size_t Slot(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kSlotBits);
}
// Windows shorter than this are searched directly: small scripts never pay
// for the index.
constexpr std::size_t kDirectSearch = 2048;

}  // namespace

void Compiler::IndexAt(std::size_t pos) {
  const std::uint8_t* p = code.data() + pos;
  if (!CanStartRecord(p)) return;
  auto& list = index_[Slot(p)];
  auto at = static_cast<std::uint32_t>(pos);
  if (list.empty() || list.back() < at) {
    list.push_back(at);
    return;
  }
  auto it = std::lower_bound(list.begin(), list.end(), at);
  if (it == list.end() || *it != at) list.insert(it, at);
}

void Compiler::IndexUpTo(std::size_t limit) {
  if (index_.empty()) index_.resize(kSlots);
  for (; indexed_ < limit; ++indexed_) IndexAt(indexed_);
}

std::int64_t Compiler::FindEarliest(const std::uint8_t* needle, std::size_t size, std::size_t from,
                                    std::size_t to) {
  const std::uint8_t* c = code.data();
  if (size < 3 || !CanStartRecord(needle) || to - from < kDirectSearch) {
    for (std::size_t m = from; m <= to; ++m) {
      const void* hit = std::memchr(c + m, needle[0], to - m + 1);
      if (!hit) break;
      m = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - c);
      if (std::memcmp(c + m, needle, size) == 0) return static_cast<std::int64_t>(m);
    }
    return -1;
  }
  IndexUpTo(to + 1);
  const auto& list = index_[Slot(needle)];
  for (auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(from));
       it != list.end() && *it <= to; ++it) {
    if (std::memcmp(c + *it, needle, size) == 0) return *it;
  }
  return -1;
}

void Compiler::EmitName(const std::string& name) {
  const std::size_t p = code.size();
  const std::size_t n = std::min(name.size(), kMaxNameLength);
  std::uint8_t record[kMaxNameLength + 2];
  record[0] = static_cast<std::uint8_t>(n);
  record[1] = static_cast<std::uint8_t>(n >> 8);
  std::memcpy(record + 2, name.data(), n);
  const std::size_t r = n + 2;
  const std::size_t w = p >= kNameWindow ? p - kNameWindow : 0;
  std::int64_t m = p >= w + r ? FindEarliest(record, r, w, p - r) : -1;
  if (m < 0) {
    code.insert(code.end(), record, record + r);
    return;
  }
  EmitI16(static_cast<std::int16_t>(m - static_cast<std::int64_t>(p)));
}

}  // namespace qel
