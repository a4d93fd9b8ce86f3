/*
 * Serialises synthesizer vertex lists as little-endian bytes and copies blocks onto the guest
 * heap. An untextured list is PRIM, then 16 bytes a vertex; a textured one is TEX0 and PRIM, then
 * 24 bytes a vertex, so two points make 16 + 48 = 64 bytes.
 */
#include "support/gs_packets.h"

#include <cstring>
#include <stdexcept>

#include "guest/heap.h"
#include "support/le_bytes.h"

namespace qmr::test {
namespace {

void PutXyz(std::vector<std::uint8_t>& out, const GsPoint& p) {
  // XYZ2 packs x and y into 16 bits each and z into the upper 32 bits.
  AppendLE(out, p.x, 2);
  AppendLE(out, p.y, 2);
  AppendLE(out, p.z, 4);
}

}  // namespace

std::vector<std::uint8_t> GsPrimList(std::uint64_t prim, const std::vector<GsPoint>& points) {
  std::vector<std::uint8_t> out;
  AppendLE(out, prim, 8);
  for (const GsPoint& p : points) {
    AppendLE(out, p.colour, 4);
    AppendLE(out, 0x3f800000u, 4);  // Q 1.0
    PutXyz(out, p);
  }
  return out;
}

std::vector<std::uint8_t> GsTexturedList(std::uint64_t tex0, std::uint64_t prim,
                                         const std::vector<GsPoint>& points) {
  std::vector<std::uint8_t> out;
  AppendLE(out, tex0, 8);
  AppendLE(out, prim, 8);
  for (const GsPoint& p : points) {
    AppendLE(out, static_cast<std::uint16_t>(p.u), 2);
    AppendLE(out, static_cast<std::uint16_t>(p.v), 2);
    // A zero word pads UV to 64 bits.
    AppendLE(out, 0, 4);
    AppendLE(out, p.colour, 4);
    AppendLE(out, 0x3f800000u, 4);
    PutXyz(out, p);
  }
  return out;
}

GuestAddr PutGuestBytes(const std::vector<std::uint8_t>& bytes) {
  void* p = Guest_Alloc(static_cast<std::uint32_t>(bytes.size()));
  // Throws rather than returning 0, so callers never get a null address.
  if (p == nullptr) throw std::runtime_error("guest heap full");
  std::memcpy(p, bytes.data(), bytes.size());
  return Guest_Addr(p);
}

GuestAddr PutGuestUpload(const std::vector<std::uint8_t>& block) {
  const GuestAddr at = PutGuestBytes(block);
  // Walks 48-byte records from the block's start while a whole record fits.
  for (GuestAddr record = at; record + 48 <= at + block.size(); record += 48) {
    for (const GuestAddr field : {24u, 36u}) {
      const std::uint32_t offset = Guest_ReadU32(record + field);
      // Offsets count from the block's start: 0x100 in a block at 0x500000 becomes 0x500100; zero
      // means none and stays zero.
      if (offset != 0) Guest_WriteU32(record + field, offset + at);
    }
    // The walk stops after a record whose halfword at 40 is 0 or 1, leaving later records' offsets
    // unchanged.
    if (Guest_ReadU16(record + 40) <= 1) break;
  }
  return at;
}

}  // namespace qmr::test
