#pragma once
// The qel byte code: one opcode byte followed by its inline operands.
//
// Operands are little-endian and unaligned:
//   i16   2 bytes, signed
//   i32   4 bytes, signed
//   f32   4 bytes, IEEE 754 single-precision bit pattern
//   text  i16 count n, then n 16-bit units (2 bytes each, low byte first);
//         a count of 0 or below is an empty text with nothing following
//   name  i16 v. v >= 0: v bytes of the name follow (8-bit, no terminator).
//         v < 0: nothing follows; the name is a back reference whose bytes
//         start at (offset just after v) + v, its length being the i16 stored
//         in the two bytes just before that start.
//
// Stack pictures list the top last.
#include <cstdint>

namespace qel {

enum Opcode : std::uint8_t {
  op_end = 0,          // -                   ends the frame (status 2)
  op_object = 32,      // - -> obj            clone of the plain-object prototype
  op_int = 33,         // i32 -> int
  op_string = 34,      // text -> string
  op_def = 35,         // i32 length -> code  body follows, pc skips `length` bytes
  op_float = 36,       // f32 -> float
  op_list = 37,        // i32 count: up to count values -> list
  op_root = 48,        // -> root
  op_this = 49,        // -> self
  op_local = 50,       // -> locals
  op_getargv = 51,     // i16 index -> args[index]
  op_getargs = 52,     // -> args
  op_pushresult = 53,  // -> thread result
  op_popresult = 54,   // v ->  (result = v)
  op_popstack = 55,    // v ->
  op_getattr = 56,     // name: obj -> value
  op_setattr = 57,     // name: obj value -> value
  op_sendmsg = 80,     // name: receiver locals args ->
  op_operate = 81,     // locals self callee args ->
  op_new = 82,         // v -> clone of v
  op_exit = 83,        // i16 status: ends the step with that frame status
  op_nop = 84,
};

// Size in bytes of the opcode byte plus fixed operands of op_def; the body of
// a function starts right after it.
inline constexpr std::uint64_t kDefHeaderSize = 5;

}  // namespace qel
