#pragma once
// A PNG writer that needs no compression library: the pixels go into stored
// (uncompressed) deflate blocks inside the zlib stream of one IDAT chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hal::gs {

// CRC-32 as PNG chunks use it (reflected 0xEDB88320, all-ones start and
// final complement), continued from `crc` (0 for a fresh one).
std::uint32_t Png_Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// Adler-32 of `data` (1 for no data).
std::uint32_t Png_Adler32(const std::uint8_t* data, std::size_t size);

// The whole file for width x height x 3 bytes of RGB, rows from the top.
// A width or height below 1 gives an image without data.
void Png_Encode(const std::uint8_t* rgb, std::int32_t width, std::int32_t height,
                std::vector<std::uint8_t>& out);

// Writes that file to `path`. False when the file cannot be created; else
// true exactly when closing it succeeds.
bool Png_Write(const char* path, const std::uint8_t* rgb, std::int32_t width, std::int32_t height);

}  // namespace hal::gs
