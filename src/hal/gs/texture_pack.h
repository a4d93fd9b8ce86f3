#pragma once
// Texture packs: DDS pictures that replace game textures, found by the key of
// the texture they replace. Mods' texture folders are scanned once at start-up
// into one process-wide table; the texture layer asks for a replacement while
// it decodes a game texture, and the file is read at the first such request.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hal/gs/draw_record.h"

// Key of a replacement: compared as data hash, then palette hash, then the
// descriptor word's low 14 bits (format code, log2 width, log2 height).
struct TexPackKey {
  std::uint64_t data_hash = 0;
  std::uint64_t palette_hash = 0;
  std::uint32_t descriptor = 0;
  auto operator<=>(const TexPackKey&) const = default;
};

// One replacement: its file, and the host texture made from it on first use.
struct TexPackEntry {
  std::string path;
  std::uint32_t texture_id = 0;  // 0 until loaded, or when loading failed
  bool tried = false;            // loading was attempted
};

// Adds every pack file below `folder` (links followed, each directory entered
// once) to the table; returns the number of files accepted, also those whose
// key was already known (the file met later then gives the path). A folder
// that cannot be read ends the walk with a "[textures]" note and `whole`
// (when given) false; a name of a replacement that is no file (a folder,
// FIFO or device) gets a note and makes `whole` false too; a loop of links
// is passed over with a note.
int TexPack_Scan(const std::string& folder, bool* whole = nullptr);
// Forgets whether QMR_TRACE_TEXTURES was set, so that the next lookup reads it
// again (tests that set it after other lookups of the process).
void TexPack_ResetTraceForTest();

// Replacements are switched on and a pack is installed.
bool TexPack_IsActive();
// At least one replacement texture is known.
bool TexPack_IsInstalled();
// The name belongs to a replacement texture (the pack owns it).
bool TexPack_IsReplacementTexture(std::uint32_t name);
// Host texture name of the replacement for exactly this key (descriptor
// compared in its low 14 bits), 0 when there is none or packs are off.
std::uint32_t TexPack_Lookup(std::uint64_t data_hash, std::uint64_t palette_hash,
                             std::uint32_t descriptor);
// The HD-textures switch (on at start); a change counts the generation up.
void TexPack_SetEnabled(bool on);
// Counts every change of the switch; drawing code that keeps its own textures
// rebuilds them when it changes.
std::uint32_t TexPack_GetGeneration();
// Forgets every pack file, the switch's changes and the trace setting, as at
// start (tests that scan packs of their own). The textures made stay the
// renderer's.
void TexPack_ResetForTest();

// Host texture made from a DXT1/DXT3/DXT5 DDS file with its mip levels, 0 when
// the file cannot be used.
std::uint32_t Dds_Load(const std::string& path);

// Where the calls above go: the built texture packs, or a test's fake.
// TexPack_SetCalls(nullptr) restores the built-in behaviour.
struct TexPackCalls {
  bool (*is_active)();
  bool (*is_installed)();
  bool (*is_replacement_texture)(std::uint32_t name);
  std::uint32_t (*lookup)(std::uint64_t data_hash, std::uint64_t palette_hash,
                          std::uint32_t descriptor);
  std::uint32_t (*get_generation)();
};
void TexPack_SetCalls(const TexPackCalls* calls);

// The GL-free steps, for tests and fuzzing.

// Key from a pack file's name (no folders): "<data>-<palette>-<word>.dds" or
// "<data>-<word>.dds" in hexadecimal, the extension in any case. The word is
// kept to its low 14 bits.
bool TexPack_ParseFileName(std::string_view name, TexPackKey* key);

enum class DdsResult { kOk, kNotDds, kUnsupported, kNoLevels };

struct DdsImage {
  std::int32_t kind = 0;  // 0 DXT1, 1 DXT3, 2 DXT5
  std::vector<hal::gs::MipLevel> levels;  // pointing into the parsed bytes
};

// Reads the header and levels of a DDS file held in `bytes`; DXT5 alpha end
// points are widened in place. Sides outside 1..16384 are not a DDS.
DdsResult Dds_Parse(std::vector<std::uint8_t>& bytes, DdsImage* image);
