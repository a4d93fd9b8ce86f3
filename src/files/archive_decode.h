#pragma once
// The two packing methods of the game archive's entries: LZSS with a 4 KiB
// window and LZO1X.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// LZSS: never fails. `out` ends up exactly `size` bytes long: cut where the
// packed data produce more, zero-padded where they run out first.
void Archive_DecodeLzss(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                        std::uint32_t size);

// LZO1X with full input and look-behind checks. True when the stream ends with
// its end-of-stream instruction and `out` then holds exactly `expected` bytes;
// bytes after that instruction are ignored. On false `out` holds what was
// decoded before the fault. The output never grows past `expected`: an
// instruction that would pass it fails at once.
bool Archive_DecodeLzo1x(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                         std::size_t expected);
