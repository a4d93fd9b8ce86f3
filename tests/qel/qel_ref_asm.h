#pragma once
// Expected byte code for the compiler's tests, assembled the plain way: name
// operands are searched for naively, byte by byte, over the whole window.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qel/opcodes.h"

namespace qel::testing {

class RefAsm {
 public:
  std::vector<std::uint8_t> code;

  RefAsm& Op(std::uint8_t op) {
    code.push_back(op);
    return *this;
  }
  RefAsm& I16(std::int32_t v) {
    auto u = static_cast<std::uint16_t>(v);
    code.push_back(static_cast<std::uint8_t>(u));
    code.push_back(static_cast<std::uint8_t>(u >> 8));
    return *this;
  }
  RefAsm& I32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
  }
  RefAsm& Raw(const std::vector<std::uint8_t>& bytes) {
    code.insert(code.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A name operand, or a back reference to the earliest equal bytes within
  // 0x7F00 bytes before it.
  RefAsm& Name(const std::string& name) {
    std::size_t p = code.size();
    std::size_t n = name.size() < 1000 ? name.size() : 1000;
    I16(static_cast<std::int32_t>(n));
    code.insert(code.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    std::size_t r = n + 2;
    std::size_t w = p >= 0x7F00 ? p - 0x7F00 : 0;
    for (std::size_t m = w; m + r <= p; ++m) {
      if (std::memcmp(&code[m], &code[p], r) == 0) {
        code.resize(p);
        return I16(static_cast<std::int32_t>(m) - static_cast<std::int32_t>(p));
      }
    }
    return *this;
  }

  RefAsm& Int(std::int32_t v) { return Op(op_int).I32(v); }
  RefAsm& Float(float f) {
    std::int32_t v;
    std::memcpy(&v, &f, 4);
    return Op(op_float).I32(v);
  }
  RefAsm& Str(const std::u16string& t) {
    Op(op_string).I16(static_cast<std::int32_t>(t.size()));
    for (char16_t c : t) I16(c);
    return *this;
  }
  RefAsm& List(std::int32_t n) { return Op(op_list).I32(n); }
  RefAsm& GetAttr(const std::string& n) { return Op(op_getattr).Name(n); }
  RefAsm& SetAttr(const std::string& n) { return Op(op_setattr).Name(n); }
  RefAsm& Send(const std::string& n) { return Op(op_sendmsg).Name(n); }
  RefAsm& Exit(std::int16_t s) { return Op(op_exit).I16(s); }
  RefAsm& End() { return Op(op_end); }
  // A binary operator's send after its right operand.
  RefAsm& Binary(const std::string& method) { return List(1).Send(method).Op(op_pushresult); }

  // op_def with its length patched by EndDef.
  std::size_t Def() {
    Op(op_def).I32(0);
    return code.size();
  }
  RefAsm& EndDef(std::size_t after) {
    auto len = static_cast<std::uint32_t>(code.size() - after);
    for (int i = 0; i < 4; ++i) code[after - 4 + i] = static_cast<std::uint8_t>(len >> (8 * i));
    return *this;
  }
};

}  // namespace qel::testing
