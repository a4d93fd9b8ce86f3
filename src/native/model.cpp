/*
 * Implements the guest methods of the model objects over a model file in guest memory, and a dry
 * run of the same work. A Walk carries every layout read and write of one pass: a relocating walk
 * patches guest memory, while a checking walk keeps its writes in a byte overlay and records the
 * first layout part that leaves its bounds. RelocateBody, RelocateSkin and RelocateMap turn file
 * offsets into guest addresses. The Bind functions then read those addresses and overwrite texture
 * references with packed texture words, so binding must follow relocation. The constructors set
 * the data, file and vtable fields, and kRegistrations ties the registered methods to their guest
 * code addresses.
 */
#include "native/model.h"

#include <cstring>
#include <optional>
#include <unordered_map>

#include "guest/call.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"

namespace {

// What a walk over a model's layout found outside its file.
enum class Outside { kNone, kBones, kTextures, kMesh };

// One walk over the offsets of a layout. Relocating, it adds the bases in
// place; checking, it only reads and records the first address that would
// leave [lo, hi). Both compute the same addresses, from the file's offsets.
class Walk {
 public:
  // lo and hi bound every access. A relocating walk is given all of main memory, a checking walk
  // the copy [file, file + size), and MapModel_BindTextures the model's heap block.
  Walk(bool write, std::uint64_t lo, std::uint64_t hi) : write_(write), lo_(lo), hi_(hi) {}

  bool ok() const { return outside_ == Outside::kNone; }
  Outside outside() const { return outside_; }
  // The layout part the following accesses belong to.
  void Part(Outside part) { part_ = part; }

  // Failure is sticky: once any access has left the bounds, every later access fails, so outside()
  // keeps the part of the first failure. The test cannot overflow: with hi 0x1010, at 0x100C fits
  // for n 4 but not for n 8.
  bool Inside(std::uint64_t at, std::uint64_t n) {
    if (!ok()) return false;
    if (at >= lo_ && at <= hi_ && n <= hi_ - at) return true;
    outside_ = part_;
    return false;
  }
  // A failed read returns 0, so a count read outside the bounds makes its loop run no times, and
  // loops also stop on !ok().
  std::uint32_t U32(std::uint64_t at) { return Inside(at, 4) ? static_cast<std::uint32_t>(Read(at, 4)) : 0; }
  std::int32_t I16(std::uint64_t at) { return Inside(at, 2) ? static_cast<std::int16_t>(Read(at, 2)) : 0; }
  std::uint32_t U16(std::uint64_t at) { return Inside(at, 2) ? static_cast<std::uint32_t>(Read(at, 2)) : 0; }
  std::uint32_t U8(std::uint64_t at) { return Inside(at, 1) ? static_cast<std::uint32_t>(Read(at, 1)) : 0; }
  // field += base; returns the new value (what the field will hold).
  std::uint32_t Add(std::uint64_t field, std::uint32_t base) {
    // When the read fails, v is just base, but nothing is written because the walk has already
    // failed.
    const std::uint32_t v = U32(field) + base;
    if (ok()) Write(field, v, 4);
    return v;
  }
  void Put32(std::uint64_t field, std::uint32_t v) {
    if (Inside(field, 4)) Write(field, v, 4);
  }
  void Put64(std::uint64_t field, std::uint64_t v) {
    if (Inside(field, 8)) Write(field, v, 8);
  }
  bool writing() const { return write_; }
  std::uint64_t lo() const { return lo_; }
  std::uint64_t hi() const { return hi_; }

 private:
  // A checking walk keeps what relocating would have written beside guest
  // memory, so that later reads of a field see it changed, as they would.
  std::uint64_t Read(std::uint64_t at, int n) const {
    const auto g = static_cast<GuestAddr>(at);
    // With an empty overlay guest memory is read directly. Otherwise the value is assembled
    // little-endian, byte by byte, from the overlay where it holds a byte and from guest memory
    // elsewhere, so later reads see earlier relocations.
    if (written_.empty()) return n == 4 ? Guest_ReadU32(g) : n == 2 ? Guest_ReadU16(g) : Guest_ReadU8(g);
    std::uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) {
      const std::uint64_t a = at + static_cast<std::uint64_t>(k);
      const auto it = written_.find(a);
      v = v << 8 | (it != written_.end() ? it->second : Guest_ReadU8(static_cast<GuestAddr>(a)));
    }
    return v;
  }
  void Write(std::uint64_t at, std::uint64_t v, int n) {
    // Callers pass only 4 or 8 bytes; any width but 4 takes the 64-bit write.
    if (write_) {
      if (n == 4) Guest_WriteU32(static_cast<GuestAddr>(at), static_cast<std::uint32_t>(v));
      else Guest_WriteU64(static_cast<GuestAddr>(at), v);
      return;
    }
    // A checking walk stores the value's bytes in the overlay, lowest byte at the lowest address,
    // and leaves guest memory unchanged.
    for (int k = 0; k < n; ++k) written_[at + static_cast<std::uint64_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  }

  bool write_;
  std::uint64_t lo_, hi_;
  std::unordered_map<std::uint64_t, std::uint8_t> written_;
  // Accesses made before any Part call are reported as mesh.
  Outside part_ = Outside::kMesh;
  Outside outside_ = Outside::kNone;
};

// The bounds a relocating walk may touch: all of guest memory (the methods
// trust the file, as the game does; the model check walks first).
Walk Relocating() { return Walk(true, kGuestMainStart, kGuestMainEnd); }

// A tagged file needs a nonzero address, four readable bytes and a first word equal to the tag
// constant.
bool HasTag(GuestAddr file) { return file != 0 && Guest_InRange(file, 4) && Guest_ReadU32(file) == 0x464d3241u; }

// Writes the texture word of reference (or part) `r` from the texture record
// its index selects in the block at `t`.
void Bind(Walk& w, std::uint32_t r, std::uint32_t t) {
  // A reference is 12 bytes. Its texture index at +8 and clut offset at +0x0a are read before its
  // first 8 bytes are overwritten.
  if (!w.Inside(r, 12)) return;  // the reference belongs to its mesh
  const std::uint64_t index = w.U16(std::uint64_t{r} + 8);
  const std::uint64_t clut = w.U16(std::uint64_t{r} + 0x0a);
  // Texture records are 48 bytes apart, so index 2 selects t + 96, and a record needs 0x20 bytes
  // inside the bounds.
  const std::uint64_t rec = std::uint64_t{t} + 48 * index;
  w.Part(Outside::kTextures);
  if (!w.Inside(rec, 0x20)) return;
  // Record fields go in at bits 0, 14, 20, 26 and 30, and the clut offset plus the record's +0x1e
  // field at bit 37, over fixed high bits. The word replaces the reference's first 8 bytes and
  // leaves the index and clut fields at +8 as they were.
  const std::uint64_t word = std::uint64_t{w.U16(rec + 4)} | std::uint64_t{w.U16(rec + 6)} << 14 |
                             std::uint64_t{w.U8(rec + 2)} << 20 | std::uint64_t{w.U16(rec + 8)} << 26 |
                             std::uint64_t{w.U16(rec + 0x0a)} << 30 | (clut + w.U16(rec + 0x1e)) << 37 |
                             0x2000000400000000ull;
  w.Put64(r, word);
  w.Part(Outside::kMesh);
}

void RelocateBones(Walk& w, std::uint32_t d, std::uint32_t bones_field) {
  w.Part(Outside::kBones);
  // A zero bones field means there are no bones, and the field stays 0.
  if (w.U32(std::uint64_t{d} + bones_field) == 0) return;
  const std::uint32_t table = w.Add(std::uint64_t{d} + bones_field, d);
  const std::int32_t count = w.I16(std::uint64_t{d} + 2);
  for (std::int32_t i = 0; i < count && w.ok(); ++i) {
    // Bones are 160 bytes apart. The parent word at +0x80 holds an index, which is replaced by
    // that bone's address (index 3 gives table + 480), or by 0 when it is negative.
    const std::uint64_t parent = std::uint64_t{table} + 160ull * static_cast<std::uint32_t>(i) + 0x80;
    const auto index = static_cast<std::int32_t>(w.U32(parent));
    w.Put32(parent, index < 0 ? 0 : table + 160u * static_cast<std::uint32_t>(index));
  }
  w.Part(Outside::kMesh);
}

void RelocateIfSet(Walk& w, std::uint64_t field, std::uint32_t base) {
  // A zero field means the part is absent, and it stays 0 instead of becoming base.
  if (w.U32(field) != 0) w.Add(field, base);
}

void RelocatePartSet(Walk& w, std::uint32_t p) {
  // The ten words from +0x0c to +0x30 are relocated to p unconditionally, zero or not.
  for (std::uint32_t k = 0x0c; k <= 0x30; k += 4) w.Add(std::uint64_t{p} + k, p);
  // The part count is the sum of the u16 counts at +8 and +0x0a. Part offsets start at +0x34,
  // relative to p, and each part's strip offsets, counted at +0x0e, are relative to the part
  // itself.
  const std::uint32_t parts = w.U16(std::uint64_t{p} + 8) + w.U16(std::uint64_t{p} + 0x0a);
  for (std::uint32_t i = 0; i < parts && w.ok(); ++i) {
    const std::uint32_t part = w.Add(std::uint64_t{p} + 0x34 + 4ull * i, p);
    const std::uint32_t strips = w.U16(std::uint64_t{part} + 0x0e);
    for (std::uint32_t j = 0; j < strips && w.ok(); ++j) w.Add(std::uint64_t{part} + 0x10 + 4ull * j, part);
  }
}

// The three layouts, relocated.
void RelocateBody(Walk& w, std::uint32_t d) {
  RelocateBones(w, d, 0x0c);
  // The part-set field is relocated first, but its contents are walked only after the meshes,
  // through the address Add returned.
  const std::uint32_t part_set = w.U32(std::uint64_t{d} + 0x18) != 0 ? w.Add(std::uint64_t{d} + 0x18, d) : 0;
  RelocateIfSet(w, std::uint64_t{d} + 0x10, d);
  // The texture field is read under kTextures, so a bad texture field is reported as textures.
  w.Part(Outside::kTextures);
  RelocateIfSet(w, std::uint64_t{d} + 0x14, d);
  w.Part(Outside::kMesh);
  // The four signed 16-bit counts together size the mesh table at +0x1c. Each mesh's +0x0c offset
  // is relative to the mesh, and its reference offsets, counted at +4, are relative to that new
  // address, not to the mesh.
  const std::int32_t meshes = w.I16(std::uint64_t{d} + 4) + w.I16(std::uint64_t{d} + 6) +
                              w.I16(std::uint64_t{d} + 8) + w.I16(std::uint64_t{d} + 0x0a);
  for (std::int32_t i = 0; i < meshes && w.ok(); ++i) {
    const std::uint32_t mesh = w.Add(std::uint64_t{d} + 0x1c + 4ull * static_cast<std::uint32_t>(i), d);
    const std::uint32_t vif = w.Add(std::uint64_t{mesh} + 0x0c, mesh);
    const std::uint32_t refs = w.U32(std::uint64_t{mesh} + 4);
    for (std::uint32_t j = 0; j < refs && w.ok(); ++j) w.Add(std::uint64_t{mesh} + 0x10 + 4ull * j, vif);
  }
  if (part_set != 0) RelocatePartSet(w, part_set);
}

void RelocateSkin(Walk& w, std::uint32_t d) {
  // The body frame with each field four bytes lower: bones at +8, part set at +0x14, textures at
  // +0x10 and the mesh table at +0x18.
  RelocateBones(w, d, 0x08);
  const std::uint32_t part_set = w.U32(std::uint64_t{d} + 0x14) != 0 ? w.Add(std::uint64_t{d} + 0x14, d) : 0;
  RelocateIfSet(w, std::uint64_t{d} + 0x0c, d);
  w.Part(Outside::kTextures);
  RelocateIfSet(w, std::uint64_t{d} + 0x10, d);
  w.Part(Outside::kMesh);
  const std::int32_t meshes = w.I16(std::uint64_t{d} + 4) + w.I16(std::uint64_t{d} + 6);
  for (std::int32_t i = 0; i < meshes && w.ok(); ++i) {
    // A skin mesh's +8 offset is relative to the mesh, and its one optional reference at +0x0c is
    // relative to that address.
    const std::uint32_t mesh = w.Add(std::uint64_t{d} + 0x18 + 4ull * static_cast<std::uint32_t>(i), d);
    const std::uint32_t vif = w.Add(std::uint64_t{mesh} + 8, mesh);
    RelocateIfSet(w, std::uint64_t{mesh} + 0x0c, vif);
  }
  if (part_set != 0) RelocatePartSet(w, part_set);
}

// Product of the three signed counts at +0x20, +0x24 and +0x28, negatives taken as 0; counts 4, 4
// and 2 give 32. Clamping to 2^32 after each factor keeps the product below 2^64.
std::uint64_t CellCount(Walk& w, std::uint32_t d) {
  std::uint64_t cells = 1;
  for (int k = 0; k < 3; ++k) {
    const auto n = static_cast<std::int32_t>(w.U32(std::uint64_t{d} + 0x20 + 4 * k));
    cells *= n < 0 ? 0 : static_cast<std::uint64_t>(n);
    if (cells > (1ull << 32)) cells = 1ull << 32;  // more than guest memory could hold
  }
  return cells;
}

void RelocateMap(Walk& w, std::uint32_t d) {
  w.Part(Outside::kTextures);
  RelocateIfSet(w, std::uint64_t{d} + 0x2c, d);
  w.Part(Outside::kMesh);
  const std::uint64_t cells = CellCount(w, d);
  for (std::uint64_t i = 0; i < cells && w.ok(); ++i) {
    // Cells are 8 bytes from +0x30: a list offset, then a present word. A cell whose present word
    // is zero is left untouched.
    const std::uint64_t cell = std::uint64_t{d} + 0x30 + 8 * i;
    if (w.U32(cell + 4) == 0) continue;
    const std::uint32_t list = w.Add(cell, d);
    // A list starts with two signed 16-bit counts whose sum sizes the mesh offsets at +4, each
    // relative to the list. Each mesh is laid out as in a skin.
    const std::int32_t n = w.I16(list) + w.I16(std::uint64_t{list} + 2);
    for (std::int32_t j = 0; j < n && w.ok(); ++j) {
      const std::uint32_t mesh = w.Add(std::uint64_t{list} + 4 + 4ull * static_cast<std::uint32_t>(j), list);
      const std::uint32_t vif = w.Add(std::uint64_t{mesh} + 8, mesh);
      RelocateIfSet(w, std::uint64_t{mesh} + 0x0c, vif);
    }
    // Clearing the present word makes a repeat walk skip the cell, and tells BindMap that the list
    // word now holds an address.
    w.Put32(cell + 4, 0);
  }
}

// The bindings: every texture reference of a relocated model gets the texture
// word of the record it names in the block the texture field holds. False
// when the field holds none. The methods walk guest memory; the fit check
// walks its copy, after its relocation walk, so that it binds what the
// relocation leaves: a later relocation may change any field an earlier one
// read, the texture field included.
void BindPartSet(Walk& w, std::uint32_t p, std::uint32_t t) {
  // Part addresses at +0x34 are read as relocation left them; Bind returns without writing when a
  // part lies outside the bounds.
  const std::uint32_t parts = w.U16(std::uint64_t{p} + 8) + w.U16(std::uint64_t{p} + 0x0a);
  for (std::uint32_t i = 0; i < parts && w.ok(); ++i) Bind(w, w.U32(std::uint64_t{p} + 0x34 + 4ull * i), t);
}

bool BindBody(Walk& w, std::uint32_t d) {
  // Texture field, mesh and reference slots are all read as addresses, so RelocateBody must have
  // run. A zero texture field returns false and binds nothing, and zero reference slots are
  // skipped.
  const std::uint32_t t = w.U32(std::uint64_t{d} + 0x14);
  if (t == 0) return false;
  const std::int32_t meshes = w.I16(std::uint64_t{d} + 4) + w.I16(std::uint64_t{d} + 6) +
                              w.I16(std::uint64_t{d} + 8) + w.I16(std::uint64_t{d} + 0x0a);
  for (std::int32_t i = 0; i < meshes && w.ok(); ++i) {
    const std::uint32_t mesh = w.U32(std::uint64_t{d} + 0x1c + 4ull * static_cast<std::uint32_t>(i));
    const std::uint32_t refs = w.U32(std::uint64_t{mesh} + 4);
    for (std::uint32_t j = 0; j < refs && w.ok(); ++j) {
      const std::uint32_t r = w.U32(std::uint64_t{mesh} + 0x10 + 4ull * j);
      if (r != 0) Bind(w, r, t);
    }
  }
  if (const std::uint32_t p = w.U32(std::uint64_t{d} + 0x18)) BindPartSet(w, p, t);
  return true;
}

bool BindSkin(Walk& w, std::uint32_t d) {
  const std::uint32_t t = w.U32(std::uint64_t{d} + 0x10);
  if (t == 0) return false;
  const std::int32_t meshes = w.I16(std::uint64_t{d} + 4) + w.I16(std::uint64_t{d} + 6);
  for (std::int32_t i = 0; i < meshes && w.ok(); ++i) {
    const std::uint32_t mesh = w.U32(std::uint64_t{d} + 0x18 + 4ull * static_cast<std::uint32_t>(i));
    // A skin mesh has at most one reference, at +0x0c; zero means none.
    const std::uint32_t r = w.U32(std::uint64_t{mesh} + 0x0c);
    if (r != 0) Bind(w, r, t);
  }
  if (const std::uint32_t p = w.U32(std::uint64_t{d} + 0x14)) BindPartSet(w, p, t);
  return true;
}

// Only cells the relocation relocated are bound: their present flag is
// cleared and their mesh list points into the model's block. A cell that was
// never present keeps its raw offset, which is no guest address. The method
// gives each cell a walk of its own, so one damaged cell leaves the others
// bound; the check refuses the file instead.
bool BindMap(Walk& w, std::uint32_t d) {
  // A zero texture field returns false and binds nothing, as in the other bindings.
  const std::uint32_t t = w.U32(std::uint64_t{d} + 0x2c);
  if (t == 0) return false;
  const std::uint64_t cells = CellCount(w, d);
  for (std::uint64_t i = 0; i < cells; ++i) {
    const std::uint64_t cell = std::uint64_t{d} + 0x30 + 8 * i;
    // A cell that cannot be read ends the loop.
    if (!w.Inside(cell, 8)) break;
    const std::uint32_t list = w.U32(cell);
    // Skips empty lists, cells still marked present (never relocated) and values below d, which a
    // relocated list, d plus an offset, cannot be.
    if (list == 0 || w.U32(cell + 4) != 0 || list < d) continue;
    std::optional<Walk> own;
    // A writing walk gives each cell a fresh Walk with the same bounds, so a failure in one cell's
    // meshes is dropped at the next cell. A checking walk shares w, so its first failure is kept
    // and reported.
    Walk& cw = w.writing() ? own.emplace(true, w.lo(), w.hi()) : w;
    const std::int32_t n = cw.I16(list) + cw.I16(std::uint64_t{list} + 2);
    for (std::int32_t j = 0; j < n && cw.ok(); ++j) {
      const std::uint32_t mesh = cw.U32(std::uint64_t{list} + 4 + 4ull * static_cast<std::uint32_t>(j));
      const std::uint32_t r = cw.U32(std::uint64_t{mesh} + 0x0c);
      if (r != 0 && cw.Inside(r, 12)) Bind(cw, r, t);
    }
    // For a checking walk this stops at the first failure; a writing walk's w can only fail on the
    // cell reads above.
    if (!w.ok()) break;
  }
  return true;
}

using Layout = void (*)(Walk&, std::uint32_t);

// The common frame of every Relocate method.
std::int32_t Relocate(GuestAddr object, Layout layout) {
  // A tagged file's data starts 16 bytes past the file, so data differing from file means there is
  // a header, with its flag byte at +7.
  const ModelObject o{object};
  const GuestAddr data = o.data().get().addr();
  const GuestAddr file = o.file().get().addr();
  const bool header = file != data;
  // A header already flagged only marks this object relocated and returns 0 without walking.
  if (header && Guest_ReadU8(file + 7) != 0) {
    o.relocated() = 1;
    return 0;
  }
  // Untagged data has no header flag, so only the object's own flag stops a second relocation.
  if (o.relocated() != 0) return 0;
  Walk w = Relocating();
  layout(w, data);
  if (header) Guest_WriteU8(file + 7, 1);
  o.relocated() = 1;
  // Returns 1 only when this call relocated the data.
  return 1;
}

GuestAddr Data(GuestAddr object) { return ModelObject{object}.data().get().addr(); }

void SetVtable(GuestAddr object, GuestAddr vtable) { ModelObject{object}.vtable() = GuestPtr<GuestVtable>(vtable); }

// Guest_DestroyFrees decides from the flag whether the object's memory is freed; the object
// address is returned either way.
GuestAddr EndDestroy(GuestAddr object, std::int32_t flag) {
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(object));
  return object;
}

// The end of the guest block holding `file` when it is a live heap block,
// else the end of guest memory.
std::uint64_t BlockEnd(GuestAddr file) {
  // A live block is 16-byte aligned behind a 16-byte header: its size at -16 and an in-use word at
  // -12 that must be 1. A block at file with size 0x2000 ends at file + 0x2000, unless that would
  // pass the heap end.
  if (file >= kGuestHeapStart + 16 && file < kGuestHeapEnd && file % 16 == 0) {
    const std::uint32_t size = Guest_ReadU32(file - 16);
    const std::uint32_t in_use = Guest_ReadU32(file - 12);
    if (in_use == 1 && std::uint64_t{file} + size <= kGuestHeapEnd) return std::uint64_t{file} + size;
  }
  // Addresses outside the heap, misaligned ones and blocks not in use all give kGuestHeapEnd.
  return kGuestHeapEnd;
}

}  // namespace

GuestAddr Model_Ctor(GuestAddr object, GuestAddr file) {
  const ModelObject o{object};
  // Tagged files keep their data 16 bytes past the header; untagged data starts at the file
  // address. The base vtable set here is replaced by the kind constructors.
  o.data() = GuestPtr<ModelDataArea>(HasTag(file) ? file + 16 : file);
  o.file() = GuestPtr<ModelFileImage>(file);
  o.relocated() = 0;
  SetVtable(object, kModelVtable);
  return object;
}

GuestAddr BodyModel_Ctor(GuestAddr object, GuestAddr file) {
  Model_Ctor(object, file);
  SetVtable(object, kBodyModelVtable);
  return object;
}

GuestAddr SkinModel_Ctor(GuestAddr object, GuestAddr file) {
  Model_Ctor(object, file);
  SetVtable(object, kSkinModelVtable);
  return object;
}

GuestAddr MapModel_Ctor(GuestAddr object, GuestAddr file) {
  Model_Ctor(object, file);
  SetVtable(object, kMapModelVtable);
  // The init runs through the word in the MapModel vtable slot, after the vtable is set, so the
  // function stored in that slot is what clears the map fields.
  GuestCall<void(GuestAddr)>(Guest_ReadU32(kMapModelInitWord), object);
  return object;
}

// Byte 4 of a tagged header is the type; an untagged or unreadable file gives -1.
std::int32_t ModelFile_GetType(GuestAddr file) { return HasTag(file) ? Guest_ReadU8(file + 4) : -1; }

bool ModelFile_RelocationFits(GuestAddr file, std::uint32_t size, const char** reason) {
  const std::int32_t type = ModelFile_GetType(file);
  // Other types, copies too short to hold a header and files whose header flag is set are reported
  // as fitting without any walk.
  if ((type != 0 && type != 1 && type != 3) || size < 16 || Guest_ReadU8(file + 7) != 0) return true;
  // The checking walk is bounded by the copy and keeps its writes in the overlay, so guest memory
  // is left as it was.
  Walk w(false, file, std::uint64_t{file} + size);
  const std::uint32_t d = file + 16;
  if (type == 0) RelocateBody(w, d);
  else if (type == 1) RelocateSkin(w, d);
  else RelocateMap(w, d);
  // The binding second, over the fields as the whole relocation leaves them.
  w.Part(Outside::kMesh);
  // Binding runs only when relocation stayed inside. Its return value is ignored, so a zero
  // texture field still fits.
  if (w.ok()) {
    if (type == 0) BindBody(w, d);
    else if (type == 1) BindSkin(w, d);
    else BindMap(w, d);
  }
  if (w.ok()) return true;
  if (reason != nullptr) {
    *reason = w.outside() == Outside::kBones      ? "bones outside the file"
              : w.outside() == Outside::kTextures ? "textures outside the file"
                                                  : "mesh outside the file";
  }
  return false;
}

GuestAddr Model_Dtor(GuestAddr object, std::int32_t flag) {
  // The base vtable is restored before the memory may be freed.
  SetVtable(object, kModelVtable);
  return EndDestroy(object, flag);
}
GuestAddr Model_ReturnNull(GuestAddr) { return 0; }
void Model_Nothing(GuestAddr) {}
// Sets the same two flags a relocation sets, without walking the layout, and returns the file
// address rather than the object.
GuestAddr Model_MarkRelocated(GuestAddr object) {
  const ModelObject o{object};
  const GuestAddr file = o.file().get().addr();
  if (file != Data(object)) Guest_WriteU8(file + 7, 1);
  o.relocated() = 1;
  return file;
}

GuestAddr BodyModel_Dtor(GuestAddr object, std::int32_t flag) { return Model_Dtor(object, flag); }
// The body getters read data-area fields directly, so they give addresses only after relocation:
// textures at +0x14, bones at +0x0c and the u16 bone count at +2.
GuestAddr BodyModel_GetTextures(GuestAddr object) { return Guest_ReadU32(Data(object) + 0x14); }
GuestAddr BodyModel_Get10(GuestAddr object) { return Guest_ReadU32(Data(object) + 0x10); }
std::int32_t BodyModel_GetBoneCount(GuestAddr object) { return Guest_ReadU16(Data(object) + 2); }
GuestAddr BodyModel_GetBones(GuestAddr object) { return Guest_ReadU32(Data(object) + 0x0c); }
// Writes the texture field and returns the data address, not the value written.
GuestAddr BodyModel_SetTextures(GuestAddr object, GuestAddr value) {
  Guest_WriteU32(Data(object) + 0x14, value);
  return Data(object);
}
std::int32_t BodyModel_Upload(GuestAddr object, GuestAddr argument) {
  // A zero status from the upload is reported as 1, any other status as 0.
  return hal::gs::Gs_UploadModelTextures(argument, BodyModel_GetTextures(object)) == 0 ? 1 : 0;
}
std::int32_t BodyModel_Relocate(GuestAddr object) { return Relocate(object, &RelocateBody); }

std::int32_t BodyModel_BindTextures(GuestAddr object) {
  // Binds with all of main memory as bounds; returns 0 when the texture field is zero.
  Walk w = Relocating();
  return BindBody(w, Data(object)) ? 1 : 0;
}

GuestAddr SkinModel_Dtor(GuestAddr object, std::int32_t flag) { return Model_Dtor(object, flag); }
// Skin fields sit four bytes below the body's: textures at +0x10, bones at +8.
GuestAddr SkinModel_GetTextures(GuestAddr object) { return Guest_ReadU32(Data(object) + 0x10); }
GuestAddr SkinModel_Get0C(GuestAddr object) { return Guest_ReadU32(Data(object) + 0x0c); }
std::int32_t SkinModel_GetBoneCount(GuestAddr object) { return Guest_ReadU16(Data(object) + 2); }
GuestAddr SkinModel_GetBones(GuestAddr object) { return Guest_ReadU32(Data(object) + 8); }
std::int32_t SkinModel_Relocate(GuestAddr object) { return Relocate(object, &RelocateSkin); }

std::int32_t SkinModel_BindTextures(GuestAddr object) {
  Walk w = Relocating();
  return BindSkin(w, Data(object)) ? 1 : 0;
}

void MapModel_Init(GuestAddr object) {
  const ModelObject o{object};
  // Clearing the block field lets a later Term find nothing to free.
  o.map_word10() = 0;
  o.map_block() = nullptr;
}

GuestAddr MapModel_Term(GuestAddr object) {
  const ModelObject o{object};
  // The block is freed and the field set to null, so a second Term frees nothing.
  if (const GuestPtr<MapModelBlock> block = o.map_block()) {
    Guest_Free(Guest_Ptr(block.addr()));
    o.map_block() = nullptr;
  }
  return object;
}

GuestAddr MapModel_Dtor(GuestAddr object, std::int32_t flag) {
  // Term is called through the MapModel vtable slot while the MapModel vtable is in place. The
  // base vtable is then set and destruction ends as Model_Dtor's does.
  SetVtable(object, kMapModelVtable);
  GuestCall<GuestAddr(GuestAddr)>(Guest_ReadU32(kMapModelTermWord), object);
  SetVtable(object, kModelVtable);
  return EndDestroy(object, flag);
}

GuestAddr MapModel_GetTextures(GuestAddr object) { return Guest_ReadU32(Data(object) + 0x2c); }
std::int32_t MapModel_Upload(GuestAddr object, GuestAddr argument) {
  return hal::gs::Gs_UploadModelTextures(argument, MapModel_GetTextures(object)) == 0 ? 1 : 0;
}
std::int32_t MapModel_Relocate(GuestAddr object) { return Relocate(object, &RelocateMap); }

// The binding stays inside the model's block.
std::int32_t MapModel_BindTextures(GuestAddr object) {
  const GuestAddr d = Data(object);
  // Unlike the body and skin bindings, this walk ends at the file's heap block. A cell whose list
  // or meshes lie past it is skipped through that cell's own walk.
  Walk w(true, d, BlockEnd(ModelObject{object}.file().get().addr()));
  return BindMap(w, d) ? 1 : 0;
}

namespace {

// A static registrar that maps each model_fn guest address to its host function when the program's
// statics are initialised.
const GuestRegistrar kRegistrations{{
    {model_fn::kModelDtor, GUEST_FN(Model_Dtor)},
    {model_fn::kModelReturnNull, GUEST_FN(Model_ReturnNull)},
    {model_fn::kModelNothing, GUEST_FN(Model_Nothing)},
    {model_fn::kModelMarkRelocated, GUEST_FN(Model_MarkRelocated)},
    {model_fn::kBodyDtor, GUEST_FN(BodyModel_Dtor)},
    {model_fn::kBodyGetTextures, GUEST_FN(BodyModel_GetTextures)},
    {model_fn::kBodyGet10, GUEST_FN(BodyModel_Get10)},
    {model_fn::kBodyGetBoneCount, GUEST_FN(BodyModel_GetBoneCount)},
    {model_fn::kBodyGetBones, GUEST_FN(BodyModel_GetBones)},
    {model_fn::kBodySetTextures, GUEST_FN(BodyModel_SetTextures)},
    {model_fn::kBodyUpload, GUEST_FN(BodyModel_Upload)},
    {model_fn::kBodyRelocate, GUEST_FN(BodyModel_Relocate)},
    {model_fn::kBodyBindTextures, GUEST_FN(BodyModel_BindTextures)},
    {model_fn::kSkinDtor, GUEST_FN(SkinModel_Dtor)},
    {model_fn::kSkinGetTextures, GUEST_FN(SkinModel_GetTextures)},
    {model_fn::kSkinGet0C, GUEST_FN(SkinModel_Get0C)},
    {model_fn::kSkinGetBoneCount, GUEST_FN(SkinModel_GetBoneCount)},
    {model_fn::kSkinGetBones, GUEST_FN(SkinModel_GetBones)},
    {model_fn::kSkinRelocate, GUEST_FN(SkinModel_Relocate)},
    {model_fn::kSkinBindTextures, GUEST_FN(SkinModel_BindTextures)},
    {model_fn::kMapInit, GUEST_FN(MapModel_Init)},
    {model_fn::kMapTerm, GUEST_FN(MapModel_Term)},
    {model_fn::kMapDtor, GUEST_FN(MapModel_Dtor)},
    {model_fn::kMapGetTextures, GUEST_FN(MapModel_GetTextures)},
    {model_fn::kMapUpload, GUEST_FN(MapModel_Upload)},
    {model_fn::kMapRelocate, GUEST_FN(MapModel_Relocate)},
    {model_fn::kMapBindTextures, GUEST_FN(MapModel_BindTextures)},
}};

}  // namespace
