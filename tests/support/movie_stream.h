#pragma once
// Builders of movie files: MPEG-2 program-stream pack headers and private
// stream 1 packets, and the 16-bit stereo SShd sound that movies carry in
// them. Header-only so that fuzz seeds can be made with them too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/le_bytes.h"

namespace qmr::test {

struct PcmSound {
  std::uint32_t rate = 8192;
  std::uint32_t kind = 1;      // 1: 16-bit PCM
  std::uint32_t channels = 2;
  std::uint32_t interleave = 512;
  std::uint32_t headerSize = 24;  // s: the body starts at s + 16
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;
  // Bytes after the last whole block pair.
  std::string trailing;
  // Blocks of `interleave` bytes, left then right; a channel's samples run
  // on from block to block (missing ones are 0).
  std::string Bytes() const;
};

// An MPEG-2 pack header (14 bytes) with `stuffing` (0..7) stuffing bytes.
std::string PackHeader(int stuffing = 0);

// A private stream 1 packet: the 3 fixed header bytes with `headerData`
// header-data bytes (a PTS when it is 5), a 4-byte sub-stream header and the
// payload.
std::string PrivatePacket(std::string_view payload, int headerData = 0);

// Program stream `ps` with `sound` cut into private stream 1 packets of at
// most `chunk` bytes, each in a pack of its own, placed after the first pack.
std::string WithPrivateStream(const std::string& ps, std::string_view sound, std::size_t chunk = 2000);

// ---- definitions

namespace movie_detail {

inline void PutSamples(std::string& s, const std::vector<std::int16_t>& from, std::size_t first,
                       std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes / 2; ++i) {
    const std::size_t n = first + i;
    PutI16(s, n < from.size() ? from[n] : std::int16_t{0});
  }
}

}  // namespace movie_detail

inline std::string PcmSound::Bytes() const {
  std::string s = "SShd";
  PutU32(s, headerSize);
  PutU32(s, kind);
  PutU32(s, rate);
  PutU32(s, channels);
  PutU32(s, interleave);
  // A header size beyond any real one is written as a lie, without padding.
  if (headerSize > 16 && headerSize <= 0x10000) s.append(headerSize - 16, '\0');
  s += "SSbd";
  const std::uint32_t per_block = interleave / 2;
  const std::size_t samples = left.size() > right.size() ? left.size() : right.size();
  const std::size_t blocks = per_block ? (samples + per_block - 1) / per_block : 0;
  PutU32(s, static_cast<std::uint32_t>(blocks * 2 * interleave));
  for (std::size_t b = 0; b < blocks; ++b) {
    movie_detail::PutSamples(s, left, b * per_block, interleave);
    movie_detail::PutSamples(s, right, b * per_block, interleave);
  }
  return s + trailing;
}

inline std::string PackHeader(int stuffing) {
  std::string s("\x00\x00\x01\xba", 4);
  // SCR 0 with its marker bits, then the mux rate with its own.
  s += std::string("\x44\x00\x04\x00\x04\x01\x01\x89\xc3", 9);
  s.push_back(static_cast<char>(0xf8 | (stuffing & 7)));
  s.append(static_cast<std::size_t>(stuffing & 7), '\xff');
  return s;
}

inline std::string PrivatePacket(std::string_view payload, int headerData) {
  std::string body;
  body.push_back('\x81');
  body.push_back(headerData == 5 ? '\x80' : '\x00');
  body.push_back(static_cast<char>(headerData));
  if (headerData == 5) {
    body += std::string("\x21\x00\x01\x00\x01", 5);  // PTS 0
  } else {
    body.append(static_cast<std::size_t>(headerData), '\xff');
  }
  body += std::string("\xff\x01\x00\x00", 4);  // a sub-stream no decoder knows
  body += payload;
  std::string s("\x00\x00\x01\xbd", 4);
  s.push_back(static_cast<char>((body.size() >> 8) & 0xff));
  s.push_back(static_cast<char>(body.size() & 0xff));
  return s + body;
}

inline std::string WithPrivateStream(const std::string& ps, std::string_view sound, std::size_t chunk) {
  std::string packs;
  for (std::size_t at = 0; at < sound.size(); at += chunk) {
    packs += PackHeader();
    packs += PrivatePacket(sound.substr(at, chunk), at == 0 ? 5 : 0);
  }
  const std::string pack("\x00\x00\x01\xba", 4);
  const std::string end("\x00\x00\x01\xb9", 4);
  std::size_t second = ps.find(pack, 4);
  if (second == std::string::npos) {
    second = ps.size();
    if (ps.size() >= 4 && ps.compare(ps.size() - 4, 4, end) == 0) second -= 4;  // before the end code
  }
  return ps.substr(0, second) + packs + ps.substr(second);
}

}  // namespace qmr::test
