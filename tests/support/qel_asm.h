/*
 * Builds qel byte code by appending to one byte vector. Every method returns the assembler so that
 * calls chain, and each instruction helper writes an opcode followed by its operand.
 */
#pragma once
// Hand assembly of qel byte code for tests and fuzz seeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qel/opcodes.h"
#include "support/le_bytes.h"

namespace qmr::test {

class QelAsm {
 public:
  std::vector<std::uint8_t> code;

  // Appends the byte as given; nothing checks that the code forms valid instructions.
  QelAsm& Op(std::uint8_t op) {
    code.push_back(op);
    return *this;
  }
  QelAsm& I16(std::int16_t v) {
    PutI16(code, v);
    return *this;
  }
  QelAsm& I32(std::int32_t v) {
    PutI32(code, v);
    return *this;
  }
  QelAsm& F32(float f) {
    PutF32(code, f);
    return *this;
  }
  // An inline name record.
  QelAsm& Name(const std::string& n) {
    // A name record is an i16 byte count followed by the bytes themselves, with no terminator.
    I16(static_cast<std::int16_t>(n.size()));
    code.insert(code.end(), n.begin(), n.end());
    return *this;
  }
  QelAsm& Text(const std::u16string& t) {
    // A text record counts UTF-16 units, not bytes: u"ab" writes 2, then 0x61 and 0x62 as two i16
    // values.
    I16(static_cast<std::int16_t>(t.size()));
    for (char16_t c : t) I16(static_cast<std::int16_t>(c));
    return *this;
  }

  // Common instructions.
  QelAsm& Int(std::int32_t v) { return Op(qel::op_int).I32(v); }
  QelAsm& Float(float v) { return Op(qel::op_float).F32(v); }
  QelAsm& Str(const std::u16string& t) { return Op(qel::op_string).Text(t); }
  QelAsm& List(std::int32_t n) { return Op(qel::op_list).I32(n); }
  QelAsm& GetAttr(const std::string& n) { return Op(qel::op_getattr).Name(n); }
  QelAsm& SetAttr(const std::string& n) { return Op(qel::op_setattr).Name(n); }
  QelAsm& SendMsg(const std::string& n) { return Op(qel::op_sendmsg).Name(n); }
  QelAsm& Exit(std::int16_t s) { return Op(qel::op_exit).I16(s); }
  QelAsm& End() { return Op(qel::op_end); }

  // Offset just past the code so far.
  std::size_t Here() const { return code.size(); }
};

}  // namespace qmr::test
