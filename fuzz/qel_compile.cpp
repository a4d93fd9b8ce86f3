// Compiles fuzzed source text (which may include itself as "self") and checks
// the outcome: either one error and no code, or byte code whose every
// instruction, operand, function body and name back reference lies inside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qel/compile.h"
#include "qel/opcodes.h"

namespace {

// Turns any broken property into an abort, so the fuzzer reports it as a crash.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads a little-endian signed 16-bit value at p; the caller must first check that p + 2 fits. For
// example, bytes FE FF give -2.
std::int32_t I16(const std::vector<std::uint8_t>& c, std::size_t p) {
  return static_cast<std::int16_t>(c[p] | (c[p + 1] << 8));
}

// The top byte is widened to unsigned before its shift so it cannot overflow int, and the result
// is returned as 64 bits so that adding it to an offset cannot wrap.
std::int64_t I32(const std::vector<std::uint8_t>& c, std::size_t p) {
  return static_cast<std::int32_t>(c[p] | (c[p + 1] << 8) | (c[p + 2] << 16) |
                                   (static_cast<std::uint32_t>(c[p + 3]) << 24));
}

// A name is either inline, as a length of at most 1000 followed by that many bytes, or a negative
// back reference to an earlier inline name. A back reference is measured from just after its own
// field, and the earlier name's length sits in the two bytes before its target.
void CheckName(const std::vector<std::uint8_t>& c, std::size_t& p) {
  Check(p + 2 <= c.size());
  std::int32_t v = I16(c, p);
  p += 2;
  if (v >= 0) {
    Check(v <= 1000 && p + static_cast<std::size_t>(v) <= c.size());
    p += static_cast<std::size_t>(v);
    return;
  }
  Check(v <= -2 && v >= -0x7F00);
  std::int64_t target = static_cast<std::int64_t>(p) + v;
  Check(target >= 2);
  std::int32_t len = I16(c, static_cast<std::size_t>(target) - 2);
  // The name referred to must end before this reference field begins. For example, with p = 10 and
  // v = -6, the target is 4, the length is read at 2, and 4 + len must be at most 8.
  Check(len >= 0 && target + len <= static_cast<std::int64_t>(p) - 2);
}

// Walks the stream from the start, stepping past each opcode's operands, so every byte must parse
// as an instruction and the last one must be op_end.
void CheckCode(const std::vector<std::uint8_t>& c) {
  Check(!c.empty() && c.back() == qel::op_end);
  std::size_t p = 0;
  while (p < c.size()) {
    std::uint8_t op = c[p++];
    switch (op) {
      case qel::op_int:
      case qel::op_float:
      case qel::op_list:
        Check(p + 4 <= c.size());
        p += 4;
        break;
      case qel::op_def: {
        Check(p + 4 <= c.size());
        std::int64_t len = I32(c, p);
        p += 4;
        Check(len >= 1 && p + static_cast<std::size_t>(len) <= c.size());
        Check(c[p + static_cast<std::size_t>(len) - 1] == qel::op_end);
        // The body is not skipped over; the same loop walks its instructions, so only its length
        // and its final op_end are checked here.
        break;  // the body is decoded in line
      }
      case qel::op_string: {
        Check(p + 2 <= c.size());
        std::int32_t n = I16(c, p);
        Check(n >= 0);
        // n counts 2-byte units, so the string takes 2n bytes after its count.
        p += 2 + 2 * static_cast<std::size_t>(n);
        Check(p <= c.size());
        break;
      }
      case qel::op_getargv:
      case qel::op_exit:
        Check(p + 2 <= c.size());
        p += 2;
        break;
      case qel::op_getattr:
      case qel::op_setattr:
      case qel::op_sendmsg:
        CheckName(c, p);
        break;
      case qel::op_end: case qel::op_object: case qel::op_root: case qel::op_this:
      case qel::op_local: case qel::op_getargs: case qel::op_pushresult:
      case qel::op_popresult: case qel::op_popstack: case qel::op_operate:
      case qel::op_new: case qel::op_nop:
        break;
      default:
        std::abort();  // the compiler never writes anything else
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> source(data, data + size);
  // Answering "self" with the source itself makes the input include itself, which exercises
  // repeated or recursive inclusion.
  qel::IncludeLoader loader = [&](const std::string& name, std::vector<std::uint8_t>* out) {
    if (name != "self") return false;
    *out = source;
    return true;
  };
  qel::CompileResult r = qel::Compile(source, "fuzz", &loader);
  if (r.ok) {
    Check(r.error.empty());
    CheckCode(r.code);
  } else {
    // A failed compile must yield no code and exactly one error text of 1 to 255 bytes.
    Check(r.code.empty() && !r.error.empty() && r.error.size() <= 255);
  }
  return 0;
}
