#include "hal/gs/texture_pack.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "hal/gs/recording.h"
#include "platform/files.h"

namespace {

struct PackState {
  std::map<TexPackKey, TexPackEntry> table;
  std::set<std::uint32_t> textures;  // every texture made for an entry
  bool enabled = true;
  std::uint32_t generation = 0;
  int trace = -1;  // decided at the first lookup past the switch
};

PackState& State() {
  static auto* state = new PackState();  // lives to the process's end, like its textures
  return *state;
}

bool RealIsActive() { return State().enabled && !State().table.empty(); }

bool RealIsInstalled() { return !State().table.empty(); }

bool RealIsReplacementTexture(std::uint32_t name) {
  return name != 0 && State().textures.count(name) != 0;
}

std::uint32_t RealLookup(std::uint64_t data_hash, std::uint64_t palette_hash,
                         std::uint32_t descriptor) {
  PackState& s = State();
  if (!s.enabled) return 0;
  if (s.trace < 0) s.trace = std::getenv("QMR_TRACE_TEXTURES") != nullptr ? 1 : 0;
  const auto it = s.table.find({data_hash, palette_hash, descriptor & 0x3fffu});
  if (s.trace == 1) {
    std::printf("[textures] %llx-%llx-%08x %s\n", static_cast<unsigned long long>(data_hash),
                static_cast<unsigned long long>(palette_hash), descriptor,
                it != s.table.end() ? "replaced" : "-");
    std::fflush(stdout);
  }
  if (it == s.table.end()) return 0;
  TexPackEntry& entry = it->second;
  if (!entry.tried) {
    entry.tried = true;
    entry.texture_id = Dds_Load(entry.path);
    if (entry.texture_id != 0) s.textures.insert(entry.texture_id);
  }
  return entry.texture_id;
}

std::uint32_t RealGetGeneration() { return State().generation; }

constexpr TexPackCalls kDefaults{&RealIsActive, &RealIsInstalled, &RealIsReplacementTexture,
                                 &RealLookup, &RealGetGeneration};
const TexPackCalls* g_calls = &kDefaults;

// Directory walk. Entries of a folder are taken in byte order so that which
// file wins a shared key does not depend on the file system.
class Walker {
 public:
  int count = 0;

  // False ends the whole walk (a folder that cannot be read).
  bool Walk(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return Unreadable(folder, errno);
    if (!S_ISDIR(st.st_mode)) return false;
    // Links are followed (packs are often linked in), but a folder reached a
    // second time, say through a link to a parent, is not entered again.
    if (!seen_.emplace(st.st_dev, st.st_ino).second) return true;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return Unreadable(folder, errno);
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name, e->d_type);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& [name, type] : names) {
      std::string path = folder;
      if (path.empty() || path.back() != '/') path += '/';
      path += name;
      TexPackKey key;
      const bool named = TexPack_ParseFileName(name, &key);
      bool is_dir = type == DT_DIR;
      bool is_file = type == DT_REG;
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat target;
        if (::stat(path.c_str(), &target) != 0) {
          // A dangling link is passed over; a loop of links is worth a word
          // (and leaves the pack not whole when it had a replacement's name).
          if (errno != ENOENT) {
            Say(path, platform::CannotReadText(errno));
            if (named) whole = false;
          }
          continue;
        }
        is_dir = S_ISDIR(target.st_mode);
        is_file = S_ISREG(target.st_mode);
      }
      if (named && !is_file) {
        // Named as a replacement but no file (a folder, FIFO or device): the
        // pack is not whole. A folder is still walked.
        Say(path, "not a file");
        whole = false;
      }
      if (is_dir) {
        if (!Walk(path)) return false;
      } else if (is_file) {
        if (!named) continue;
        auto [it, added] = State().table.try_emplace(key);
        it->second.path = std::move(path);  // the later file wins; a loaded texture stays
        ++count;
      }
    }
    return true;
  }

  bool whole = true;  // nothing of the pack was left unread

 private:
  static void Say(const std::string& path, const std::string& why) {
    std::printf("[textures] %s: %s\n", path.c_str(), why.c_str());
    std::fflush(stdout);
  }
  // What was taken before a folder that cannot be read stays; the note
  // says the pack is not whole.
  bool Unreadable(const std::string& folder, int err) {
    if (err != ENOENT) Say(folder, platform::CannotReadText(err));
    whole = false;
    return false;
  }

  std::set<std::pair<dev_t, ino_t>> seen_;
};

// Reads a regular file whole; on failure `why` says what stood in the way.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& out, std::string& why) {
  std::FILE* f = platform::OpenRegularFile(path);
  if (f == nullptr) {
    why = platform::WhyNotReadableFile(path);
    if (why.empty()) why = "cannot be read";
    return false;
  }
  out.clear();
  std::uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    out.insert(out.end(), chunk, chunk + got);
    if (got < sizeof chunk) {
      ok = std::ferror(f) == 0;
      if (!ok) why = platform::CannotReadText(errno);
      break;
    }
  }
  std::fclose(f);
  return ok;
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The game's alpha runs to 128 for opaque; DXT5 end points are widened to
// 0..255, keeping a block that was in eight-value mode in that mode.
void WidenDxt5Alpha(std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 16 <= size; at += 16) {
    const unsigned a0 = data[at], a1 = data[at + 1];
    const unsigned n0 = a0 <= 128 ? a0 * 255 / 128 : 255;
    unsigned n1 = a1 <= 128 ? a1 * 255 / 128 : 255;
    if (n0 == n1 && a0 > a1) n1 = n0 - 1;
    data[at] = static_cast<std::uint8_t>(n0);
    data[at + 1] = static_cast<std::uint8_t>(n1);
  }
}

}  // namespace

void TexPack_SetCalls(const TexPackCalls* calls) { g_calls = calls != nullptr ? calls : &kDefaults; }

bool TexPack_IsActive() { return g_calls->is_active(); }
bool TexPack_IsInstalled() { return g_calls->is_installed(); }
bool TexPack_IsReplacementTexture(std::uint32_t name) {
  return g_calls->is_replacement_texture(name);
}
std::uint32_t TexPack_Lookup(std::uint64_t data_hash, std::uint64_t palette_hash,
                             std::uint32_t descriptor) {
  return g_calls->lookup(data_hash, palette_hash, descriptor);
}
// Fakes made without the generation leave it null: no switch, no change.
std::uint32_t TexPack_GetGeneration() {
  return g_calls->get_generation != nullptr ? g_calls->get_generation() : 0;
}

void TexPack_ResetForTest() { State() = PackState{}; }

void TexPack_SetEnabled(bool on) {
  PackState& s = State();
  if (s.enabled != on) ++s.generation;
  s.enabled = on;
}

int TexPack_Scan(const std::string& folder, bool* whole) {
  Walker walker;
  walker.Walk(folder);  // what was taken before an error stays
  if (whole != nullptr) *whole = walker.whole;
  return walker.count;
}

void TexPack_ResetTraceForTest() { State().trace = -1; }

bool TexPack_ParseFileName(std::string_view name, TexPackKey* key) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[dot + i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != ".dds"[i]) return false;
  }
  const std::string stem(name.substr(0, dot));
  unsigned long long data = 0, palette = 0;
  unsigned word = 0;
  char tail = 0;
  if (std::sscanf(stem.c_str(), "%llx-%llx-%08x%c", &data, &palette, &word, &tail) == 3) {
    *key = {data, palette, word & 0x3fffu};
    return true;
  }
  palette = 0;
  if (std::sscanf(stem.c_str(), "%llx-%08x%c", &data, &word, &tail) == 2) {
    *key = {data, 0, word & 0x3fffu};
    return true;
  }
  return false;
}

DdsResult Dds_Parse(std::vector<std::uint8_t>& bytes, DdsImage* image) {
  image->levels.clear();
  if (bytes.size() < 128 || std::memcmp(bytes.data(), "DDS ", 4) != 0) return DdsResult::kNotDds;
  std::size_t block = 0;
  if (std::memcmp(&bytes[84], "DXT1", 4) == 0) {
    image->kind = 0;
    block = 8;
  } else if (std::memcmp(&bytes[84], "DXT3", 4) == 0) {
    image->kind = 1;
    block = 16;
  } else if (std::memcmp(&bytes[84], "DXT5", 4) == 0) {
    image->kind = 2;
    block = 16;
  } else {
    return DdsResult::kUnsupported;
  }
  // The sides and count come straight from the file: bounded, so that level
  // sizes cannot wrap and a huge count cannot spin.
  std::uint32_t height = ReadU32(&bytes[12]);
  std::uint32_t width = ReadU32(&bytes[16]);
  if (width < 1 || width > 16384 || height < 1 || height > 16384) return DdsResult::kNotDds;
  std::uint32_t most = 1;
  for (std::uint32_t side = std::max(width, height); side > 1; side /= 2) ++most;
  std::uint32_t count = ReadU32(&bytes[28]);
  if (count == 0) count = 1;
  count = std::min(count, most);
  std::uint64_t at = 128;
  for (std::uint32_t level = 0; level < count; ++level) {
    const std::uint64_t size =
        std::uint64_t{(width + 3) / 4} * std::uint64_t{(height + 3) / 4} * block;
    if (size > bytes.size() - at) break;
    if (image->kind == 2) WidenDxt5Alpha(&bytes[at], size);
    image->levels.push_back({static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                             &bytes[at], static_cast<std::size_t>(size)});
    at += size;
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  return image->levels.empty() ? DdsResult::kNoLevels : DdsResult::kOk;
}

std::uint32_t Dds_Load(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  DdsImage image;
  // A file that cannot be read says why, not that it is no DDS.
  if (std::string why; !ReadWhole(path, bytes, why)) {
    std::printf("[textures] %s: %s\n", path.c_str(), why.c_str());
    std::fflush(stdout);
    return 0;
  }
  const DdsResult result = Dds_Parse(bytes, &image);
  switch (result) {
    case DdsResult::kNotDds:
      std::printf("[textures] not a DDS: %s\n", path.c_str());
      std::fflush(stdout);
      return 0;
    case DdsResult::kUnsupported:
      std::printf("[textures] %s: only DXT1 / DXT3 / DXT5 are read\n", path.c_str());
      std::fflush(stdout);
      return 0;
    case DdsResult::kNoLevels:
      return 0;
    case DdsResult::kOk:
      break;
  }
  return hal::gs::Renderer_CreateMipTexture(image.kind, image.levels.data(),
                                            static_cast<std::int32_t>(image.levels.size()));
}
