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
  // Sequences that now cover the new bytes must be findable as well; the
  // entries for the old bytes are left and fail the comparison.
  for (std::size_t q = at >= 2 ? at - 2 : 0; q < at + 4 && q < indexed_; ++q) IndexAt(q);
}

namespace {
std::uint32_t Key(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
}  // namespace

void Compiler::IndexAt(std::size_t pos) {
  auto& list = index_[Key(code.data() + pos)];
  auto p = static_cast<std::uint32_t>(pos);
  if (list.empty() || list.back() < p) {
    list.push_back(p);
    return;
  }
  auto it = std::lower_bound(list.begin(), list.end(), p);
  if (it == list.end() || *it != p) list.insert(it, p);
}

void Compiler::IndexUpTo(std::size_t limit) {
  if (indexed_ + 2 > code.size() && indexed_ > 0) {  // code was cut back: start over
    index_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < limit; ++indexed_) IndexAt(indexed_);
}

std::int64_t Compiler::FindEarliest(const std::uint8_t* needle, std::size_t size, std::size_t from,
                                    std::size_t to) {
  const std::uint8_t* c = code.data();
  if (size < 3) {
    for (std::size_t m = from; m <= to; ++m)
      if (std::memcmp(c + m, needle, size) == 0) return static_cast<std::int64_t>(m);
    return -1;
  }
  IndexUpTo(to + 1);
  auto found = index_.find(Key(needle));
  if (found == index_.end()) return -1;
  const auto& list = found->second;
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
