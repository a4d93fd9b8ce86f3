#include "files/archive_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void Archive_DecodeLzss(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                        std::uint32_t size) {
  out.clear();
  if (size == 0) return;
  // Zero-filled up front: whatever the packed data leave unwritten is the
  // padding the result needs.
  out.resize(size);
  std::uint8_t* const o = out.data();
  const std::uint8_t* ip = packed.data();
  const std::uint8_t* const ip_end = ip + packed.size();
  std::size_t op = 0;
  unsigned flags = 0;
  // The 4 KiB window is never kept: window slot s was last written by the
  // output byte i with (0xFEE + i) mod 4096 == s, and slots not yet written
  // hold zero.
  for (;;) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      if (ip == ip_end) break;
      flags = *ip++ | 0xFF00u;
    }
    if (flags & 1) {
      if (ip == ip_end) break;
      o[op++] = *ip++;
      if (op == size) break;
      continue;
    }
    if (ip_end - ip < 2) break;
    const unsigned pos = ip[0] | ((ip[1] & 0xF0u) << 4);
    std::size_t len = (ip[1] & 0x0Fu) + 3;
    ip += 2;
    // Distance back to the output byte that last wrote slot `pos` (1..4096).
    const std::size_t dist = ((0xFEE + op - pos - 1) & 0xFFF) + 1;
    len = std::min<std::size_t>(len, size - op);
    if (dist <= op && dist >= len) {
      std::memcpy(o + op, o + op - dist, len);
      op += len;
    } else {
      // Overlapping or reaching back before the first output byte: byte by
      // byte, so repeats see their own output and the zero fill shows.
      for (std::size_t k = 0; k < len; ++k, ++op) o[op] = op >= dist ? o[op - dist] : 0;
    }
    if (op == size) break;
  }
}

namespace {

// Room past the output's logical end into which short copies may spill whole
// 8- or 16-byte blocks; it is cut off before the result is handed back.
constexpr std::size_t kSlack = 16;

// Decodes with the output in a buffer of `cap` + kSlack bytes that grows (up
// to `expected`) only when the first guess was short.
class LzoDecoder {
 public:
  LzoDecoder(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::size_t expected)
      : ip_(in.data()), ip_end_(in.data() + in.size()), out_(out), expected_(expected) {
    // A packed byte never yields more than 255 output bytes, so a damaged
    // entry that claims a huge size does not get a huge buffer up front.
    cap_ = in.size() < expected / 256 ? in.size() * 256 + 64 : expected;
    if (out_.capacity() < cap_ + kSlack) out_.clear();  // no point copying stale bytes
    out_.resize(cap_ + kSlack);
    base_ = out_.data();
    op_ = base_;
    cap_end_ = base_ + cap_;
  }

  bool Run();

 private:
  bool Fail() {
    Finish();
    return false;
  }
  void Finish() { out_.resize(static_cast<std::size_t>(op_ - base_)); }

  // Makes room for n more output bytes, never past `expected`.
  bool Room(std::size_t n) {
    if (static_cast<std::size_t>(cap_end_ - op_) >= n) return true;
    return Grow(n);
  }
  bool Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(op_ - base_);
    if (n > expected_ - used) return false;
    cap_ = std::min(expected_, std::max(cap_ * 2, used + n));
    out_.resize(cap_ + kSlack);
    base_ = out_.data();
    op_ = base_ + used;
    cap_end_ = base_ + cap_;
    return true;
  }

  // A run of zero bytes adds 255 each, then `add` plus the first non-zero byte.
  bool Extend(std::size_t add, std::size_t& t) {
    const std::uint8_t* z = ip_;
    while (z != ip_end_ && *z == 0) ++z;
    if (z == ip_end_) return false;
    const std::size_t zeros = static_cast<std::size_t>(z - ip_);
    if (zeros > (SIZE_MAX - 512) / 255) return false;  // keeps t + 3 exact
    t = zeros * 255 + add + *z;
    ip_ = z + 1;
    return true;
  }

  bool Literals(std::size_t t) {
    if (!Room(t)) return false;
    const std::size_t avail = static_cast<std::size_t>(ip_end_ - ip_);
    if (avail < t) {
      // What the input still holds was decoded before the overrun.
      std::memcpy(op_, ip_, avail);
      op_ += avail;
      ip_ = ip_end_;
      return false;
    }
    if (t <= 16 && avail >= 16) {
      std::memcpy(op_, ip_, 16);
    } else {
      std::memcpy(op_, ip_, t);
    }
    op_ += t;
    ip_ += t;
    return true;
  }

  bool Match(std::size_t dist, std::size_t len) {
    if (dist > static_cast<std::size_t>(op_ - base_)) return false;
    if (!Room(len)) return false;
    const std::uint8_t* m = op_ - dist;
    std::uint8_t* const end = op_ + len;
    std::uint8_t* o = op_;
    // Blocks of at most `dist` bytes read only output already written, so
    // overlapping matches repeat as they must; spill stays inside kSlack.
    if (dist >= 16) {
      do {
        std::memcpy(o, m, 16);
        o += 16;
        m += 16;
      } while (o < end);
    } else if (dist >= 8) {
      do {
        std::memcpy(o, m, 8);
        o += 8;
        m += 8;
      } while (o < end);
    } else if (dist == 1) {
      std::memset(o, *m, len);
    } else {
      do *o++ = *m++;
      while (o < end);
    }
    op_ = end;
    return true;
  }

  const std::uint8_t* ip_;
  const std::uint8_t* const ip_end_;
  std::vector<std::uint8_t>& out_;
  const std::size_t expected_;
  std::size_t cap_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* op_ = nullptr;
  std::uint8_t* cap_end_ = nullptr;
};

bool LzoDecoder::Run() {
  std::size_t t = 0;
  std::size_t dist = 0;
  std::size_t len = 0;
  std::size_t v = 0;

  if (ip_ == ip_end_) return Fail();
  if (*ip_ > 17) {
    // A first literal run of its own; up to three bytes are copied as the
    // literals that trail a match.
    t = *ip_++ - 17u;
    if (t < 4) goto match_next;
    if (!Literals(t)) return Fail();
    goto first_literal_run;
  }

  for (;;) {
    // A literal run.
    if (ip_ == ip_end_) return Fail();
    t = *ip_++;
    if (t >= 16) goto match;
    if (t == 0 && !Extend(15, t)) return Fail();
    if (!Literals(t + 3)) return Fail();

  first_literal_run:
    if (ip_ == ip_end_) return Fail();
    t = *ip_++;
    if (t >= 16) goto match;
    if (ip_ == ip_end_) return Fail();
    dist = 1 + 0x800 + (t >> 2) + (static_cast<std::size_t>(*ip_++) << 2);
    if (!Match(dist, 3)) return Fail();
    goto match_done;

    for (;;) {
    match:
      if (t >= 64) {
        if (ip_ == ip_end_) return Fail();
        dist = 1 + ((t >> 2) & 7) + (static_cast<std::size_t>(*ip_++) << 3);
        len = (t >> 5) + 1;
      } else if (t >= 32) {
        t &= 31;
        if (t == 0 && !Extend(31, t)) return Fail();
        if (ip_end_ - ip_ < 2) return Fail();
        dist = 1 + (ip_[0] >> 2) + (static_cast<std::size_t>(ip_[1]) << 6);
        ip_ += 2;
        len = t + 2;
      } else if (t >= 16) {
        v = (t & 8) << 11;
        t &= 7;
        if (t == 0 && !Extend(7, t)) return Fail();
        if (ip_end_ - ip_ < 2) return Fail();
        v += (ip_[0] >> 2) + (static_cast<std::size_t>(ip_[1]) << 6);
        ip_ += 2;
        if (v == 0) goto end_of_stream;
        dist = v + 0x4000;
        len = t + 2;
      } else {
        if (ip_ == ip_end_) return Fail();
        dist = 1 + (t >> 2) + (static_cast<std::size_t>(*ip_++) << 2);
        len = 2;
      }
      if (!Match(dist, len)) return Fail();

    match_done:
      // The low two bits of the last distance byte (or of the instruction of
      // a one-byte-distance match) count literals that follow the match.
      t = ip_[-2] & 3u;
      if (t == 0) break;

    match_next:
      if (!Literals(t)) return Fail();
      if (ip_ == ip_end_) return Fail();
      t = *ip_++;
    }
  }

end_of_stream:
  Finish();
  return out_.size() == expected_;
}

}  // namespace

bool Archive_DecodeLzo1x(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                         std::size_t expected) {
  return LzoDecoder(packed, out, expected).Run();
}
