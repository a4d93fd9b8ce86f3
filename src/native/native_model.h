#pragma once
// A model file ("A2MF") read into host memory: bones, strips of ready-to-draw
// vertices and the decoded textures, with the draw cache the model drawer
// keeps beside them. The file's bytes are copied; nothing points into them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hal/gs/draw_record.h"
#include "hal/gs/texture_set.h"

inline constexpr std::uint32_t kModelFileTag = 0x464d3241;  // "A2MF"

struct NativeVertex {
  float position[4];    // through bone A's matrix; w 1.0 for VIF meshes
  float position_b[4];  // through bone B's matrix and added; zero without bone B
  std::int16_t bone_a;
  std::int16_t bone_b;  // -1: none
  float u, v;
  std::uint32_t colour;  // R, G, B, A from the low byte; 0x80808080 without colours
  float normal[3];
};

struct NativeStrip {
  std::uint16_t texture = 0;  // index into the texture block
  std::uint16_t clut = 0;     // CLUT offset: the palette number
  std::vector<NativeVertex> vertices;
  std::uint8_t list = 0;      // 1: a triangle list (map meshes), 0: a triangle strip
  std::uint8_t textured = 0;  // the vertices carry texture coordinates
  std::uint16_t layer = 0;    // place among its map cell's strips, held at 8
  std::uint8_t second_group = 0;
};

struct NativeBone {
  float first[16];   // the drawing matrix
  float second[16];
  std::int32_t parent;
};

// Triangles of one texture, polygon offset, cell and pass, ready for the
// renderer.
struct DrawGroup {
  std::uint32_t texture = 0;  // renderer texture id, 0 untextured
  std::int32_t steps = 0;     // polygon-offset steps
  std::int32_t cell_key = 0;
  std::uint8_t pass = 0;
  std::vector<hal::gs::GsVertex3D> vertices;
};

struct NativeModel {
  std::int32_t type = 0;
  std::vector<NativeBone> bones;
  std::vector<NativeStrip> strips;
  hal::gs::TextureSet textures;
  std::int32_t textures_loaded = 0;
  // Map models: the box of cells.
  float origin[3] = {};
  float size[3] = {};
  // Draw cache (the model drawer's): groups, whether they are current, and
  // the texture-pack generation they were built in. Every load empties it.
  std::vector<DrawGroup> cache;
  bool cache_valid = false;
  std::uint32_t cache_generation = 0;
};

// Reads a whole model file into `model`, whose strip list is empty. False,
// with no strips, for a file under 64 bytes, an untagged file or a type other
// than 0 (body), 1 (skin) and 3 (map). Offsets that lead outside the file are
// skipped: such meshes, cells, elements and tables add nothing.
bool Model_Load(NativeModel& model, std::span<const std::uint8_t> bytes);

// Decodes the VIF stream at [start, end) of `data` into strips appended to
// `strips`; `list` is 1 for map meshes (triangle lists, no normals).
void Model_DecodeVifMesh(std::span<const std::uint8_t> data, std::size_t start, std::size_t end,
                         std::uint8_t bone_a, std::uint8_t bone_b, std::vector<NativeStrip>& strips,
                         std::uint8_t list);

// The map-model branch of Model_Load, over the data area (the file after its
// 16-byte header). Always true.
bool Model_LoadMap(NativeModel& model, std::span<const std::uint8_t> data);
