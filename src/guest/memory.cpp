#include "guest/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"

namespace {

bool g_ready = false;
std::uint32_t g_heap_generation = 0;
bool g_mapped[std::size(GuestMemory::kRanges)] = {};

std::uint32_t LoadU32(std::span<const std::uint8_t> b, std::uint64_t off) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}
std::uint16_t LoadU16(std::span<const std::uint8_t> b, std::uint64_t off) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

bool NotAnElf(const std::string& path) {
  std::fprintf(stderr, "[guest] %s is not an ELF file\n", path.c_str());
  return false;
}

// Reads a whole regular file. Distinguishes a path that cannot be opened at
// all from one that names something that is not a readable file (a
// directory, a FIFO), which is reported as not an ELF file.
bool ReadImage(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = platform::OpenRegularFile(path);
  if (!f) {
    const int err = errno;
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) return NotAnElf(path);
    // A missing image is the usual wrong data folder; anything else (a folder
    // that cannot be read, a loop of links) says what stood in the way.
    if (err == ENOENT) std::fprintf(stderr, "[guest] cannot open %s\n", path.c_str());
    else std::fprintf(stderr, "[guest] cannot open %s: %s\n", path.c_str(), std::strerror(err));
    return false;
  }
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  // A 32-bit image cannot be larger than its 32-bit offsets reach.
  if (size < 0 || static_cast<std::uint64_t>(size) > 0xFFFFFFFFu || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return NotAnElf(path);
  }
  out.assign(static_cast<std::size_t>(size), 0);
  std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  if (got < out.size()) return NotAnElf(path);
  return true;
}

}  // namespace

bool Guest_MapMemory() {
  for (std::size_t i = 0; i < std::size(GuestMemory::kRanges); ++i) {
    if (g_mapped[i]) continue;
    const auto& r = GuestMemory::kRanges[i];
    std::uint32_t size = r.end - r.start;
    if (!platform::MapFixed(r.start, size)) {
      std::fprintf(stderr, "[guest] cannot map %#x bytes at %#x\n", size, r.start);
      return false;
    }
    g_mapped[i] = true;
  }
  return true;
}

bool Guest_LoadElf(const std::string& path) {
  // A load replaces the image: until it succeeds there is none to run, so a
  // failed load leaves memory not ready, whatever an earlier load did.
  g_ready = false;
  if (!Guest_MapMemory()) return false;
  std::vector<std::uint8_t> image;
  if (!ReadImage(path, image)) return false;
  return Guest_LoadImage(image, path);
}

bool Guest_LoadImage(std::span<const std::uint8_t> image, const std::string& path) {
  constexpr std::uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (image.size() <= 51 || std::memcmp(image.data(), kMagic, 4) != 0) return NotAnElf(path);

  const std::uint64_t table = LoadU32(image, 28);
  const std::uint64_t entry_size = LoadU16(image, 42);
  const std::uint64_t count = LoadU16(image, 44);
  // The table must lie inside the file, and each entry must hold the fields
  // read from it (an ELF32 program header is 32 bytes).
  if (count != 0 && (entry_size < 32 || table + count * entry_size > image.size())) return NotAnElf(path);

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t e = table + i * entry_size;
    const std::uint32_t type = LoadU32(image, e + 0);
    const std::uint64_t offset = LoadU32(image, e + 4);
    const std::uint64_t vaddr = LoadU32(image, e + 8);
    const std::uint64_t file_size = LoadU32(image, e + 16);
    const std::uint64_t mem_size = LoadU32(image, e + 20);
    if (type != 1 || mem_size == 0) continue;
    // 64-bit sums so nothing wraps; a file size above the memory size must
    // not write past the segment's end either.
    if (vaddr < kGuestImageStart || vaddr + std::max(file_size, mem_size) > kGuestImageEnd ||
        offset + file_size > image.size()) {
      std::fprintf(stderr, "[guest] segment %u out of range\n", i);
      return false;
    }
    if (file_size != 0) std::memcpy(Guest_Ptr(static_cast<GuestAddr>(vaddr)), image.data() + offset, file_size);
    std::printf("[guest] loaded %#x bytes at %#x (%#x in memory)\n", static_cast<unsigned>(file_size),
                static_cast<unsigned>(vaddr), static_cast<unsigned>(mem_size));
  }
  Guest_StartHeap();
  return true;
}

void Guest_StartHeap() {
  // One 8-byte store: size of the whole heap less its header, not in use.
  constexpr std::uint64_t kFirstHeader = kGuestHeapEnd - kGuestHeapStart - 16;
  Guest_WriteU64(kGuestHeapStart, kFirstHeader);
  ++g_heap_generation;
  g_ready = true;
}

std::uint32_t Guest_HeapGeneration() { return g_heap_generation; }

bool Guest_IsReady() { return g_ready; }

bool Guest_InRange(GuestAddr addr, std::uint32_t size) {
  const std::uint64_t end = static_cast<std::uint64_t>(addr) + size;
  for (std::size_t i = 0; i < std::size(GuestMemory::kRanges); ++i) {
    const auto& r = GuestMemory::kRanges[i];
    if (g_mapped[i] && addr >= r.start && end <= r.end) return true;
  }
  return false;
}
