#pragma once
// Model files ("A2MF") for tests, and the vector-unit upload streams their
// meshes carry. Free of gtest: benchmarks and fuzz seeds build with it.
#include <array>
#include <cstdint>
#include <vector>

namespace qmr::test {

// One vertex of a VIF batch.
struct VifVertex {
  float x = 0, y = 0, z = 0;
  std::uint32_t flag = 1;  // position flag word: map meshes draw a triangle ending here when set
  std::int16_t normal[3] = {0, 0, 4096};
  std::int16_t marker = 0;  // non-zero: the vertex follows the mesh's bone B
  std::uint32_t colour = 0x80808080;
  std::int16_t u = 0, v = 0;  // 4.12 fixed point
};

// Which slots a batch fills.
struct BatchSlots {
  bool positions = true, normals = true, colours = true, texcoords = true;
};

// A VIF code stream. Every writer appends whole codes; Bytes() pads the
// stream to whole quadwords with NOPs.
class VifStream {
 public:
  // DIRECT with a GIF tag and a texture reference (two quadwords).
  VifStream& DirectTexture(std::uint16_t texture, std::uint16_t clut);
  // DIRECT with `quadwords` quadwords of zeros.
  VifStream& Direct(std::uint16_t quadwords);
  // UNPACK to vector-unit `address`: `format` is the command's low nibble
  // (0xc V4-32, 0xd V4-16, 0xe V4-8), `num` the vector count (256 as 0);
  // `data` follows, padded to 4 bytes.
  VifStream& Unpack(std::uint16_t address, std::uint8_t format, std::uint32_t num,
                    const std::vector<std::uint8_t>& data);
  VifStream& Mscal();
  VifStream& Mscnt();
  VifStream& StMask(std::uint32_t mask);
  VifStream& StRow(const std::array<std::uint32_t, 4>& row);
  VifStream& StCol(const std::array<std::uint32_t, 4>& col);
  VifStream& Code(std::uint32_t code);  // any single code
  // GIF tag at 0, positions at 2, normals at n + 2, colours at 2n + 2 and
  // texture coordinates at 3n + 2, then MSCAL.
  VifStream& Batch(const std::vector<VifVertex>& vertices, BatchSlots slots = {});

  std::vector<std::uint8_t> Bytes() const;
  // Offsets (in the stream) of the texture references DirectTexture wrote.
  const std::vector<std::uint32_t>& texture_refs() const { return refs_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> refs_;
};

struct BoneSpec {
  float first[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float second[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::int32_t parent = -1;
};

// A mesh: its bones, its VIF stream and where its texture references lie in
// the stream (body meshes list them all; skin and map meshes keep the first).
struct MeshSpec {
  std::uint8_t bone_a = 0, bone_b = 0;
  std::vector<std::uint8_t> vif;
  std::vector<std::uint32_t> texture_refs;
  std::uint32_t quadwords = 0xffffffff;  // the stream's length word; all of it by default
  std::uint8_t group = 0;                // mesh group (body 0..3, skin 0..1)
};
MeshSpec MeshOf(const VifStream& stream, std::uint8_t bone_a = 0, std::uint8_t bone_b = 0);

// One part of a part set: strips of {position, normal, colour, texcoord} indices.
struct PartSpec {
  std::uint16_t texture = 0, clut = 0;
  std::vector<std::vector<std::array<std::uint16_t, 4>>> strips;
};

struct PartSetSpec {
  std::vector<std::array<float, 4>> positions;    // the vertex count
  std::vector<std::array<float, 4>> positions_b;  // the bone-B count
  std::vector<std::array<float, 4>> normals;
  std::vector<std::array<std::int16_t, 2>> texcoords;
  std::vector<std::uint32_t> colours;
  std::vector<std::array<std::int16_t, 2>> runs_a, runs_b;  // {bone, length}; the end pair is added
  std::vector<PartSpec> parts;  // all in the first group
  std::uint16_t second_group_parts = 0;  // of those, how many count as the second group
};

struct MapCellSpec {
  std::uint32_t index = 0;  // in the cell table
  std::vector<MeshSpec> first, second;
};

// Where Build() put things, as data-area offsets (file offset - 16).
struct ModelLayout {
  std::uint32_t bone_table = 0, texture_block = 0, part_set = 0;
  std::vector<std::uint32_t> meshes;      // body and skin meshes, in table order
  std::vector<std::uint32_t> mesh_lists;  // map cells, in the order given
};

class ModelFileBuilder {
 public:
  explicit ModelFileBuilder(std::uint8_t type) : type_(type) {}
  ModelFileBuilder& Untagged() { tagged_ = false; return *this; }
  ModelFileBuilder& Relocated(std::uint8_t flag) { relocated_ = flag; return *this; }
  ModelFileBuilder& Bone(const BoneSpec& bone) { bones_.push_back(bone); return *this; }
  ModelFileBuilder& Mesh(const MeshSpec& mesh) { meshes_.push_back(mesh); return *this; }
  ModelFileBuilder& PartSet(const PartSetSpec& set) { part_set_ = set; has_part_set_ = true; return *this; }
  ModelFileBuilder& Textures(const std::vector<std::uint8_t>& block) { textures_ = block; return *this; }
  // Map models: the box, then cells.
  ModelFileBuilder& MapBox(const std::array<float, 3>& origin, const std::array<float, 3>& cell_size,
                           const std::array<std::int32_t, 3>& counts);
  ModelFileBuilder& Cell(const MapCellSpec& cell) { cells_.push_back(cell); return *this; }
  // Pads the file with zeros to at least `size` bytes.
  ModelFileBuilder& PadTo(std::size_t size) { pad_to_ = size; return *this; }

  std::vector<std::uint8_t> Build(ModelLayout* layout = nullptr) const;

 private:
  std::uint8_t type_;
  bool tagged_ = true;
  std::uint8_t relocated_ = 0;
  std::vector<BoneSpec> bones_;
  std::vector<MeshSpec> meshes_;
  PartSetSpec part_set_;
  bool has_part_set_ = false;
  std::vector<std::uint8_t> textures_;
  std::array<float, 3> origin_{}, cell_size_{100, 100, 100};
  std::array<std::int32_t, 3> counts_{1, 1, 1};
  std::vector<MapCellSpec> cells_;
  std::size_t pad_to_ = 0;
};

// An object model of one bone at (0, y, 0) and a lit triangle with corners
// (mark, 0, 0), (mark, 1, 0) and (mark, 0, 1) of the bone: drawn boned it
// lies y above the placement, drawn placed at it; the corners give the rows
// of the matrix it was drawn with, and mark tells models apart. Textured, it
// takes texture 0 of the set it is drawn with.
std::vector<std::uint8_t> OneBoneModel(float y, float mark = 0.0f, bool textured = false);

// A small texture block: one 8 x 8 32-bit texture (enough for drawing tests).
std::vector<std::uint8_t> OneTextureBlock();

// A body of one bone and one triangle that takes texture 0 of `textures`, the
// block it carries.
std::vector<std::uint8_t> TexturedTriangleBody(const std::vector<std::uint8_t>& textures,
                                               ModelLayout* layout = nullptr);

// A model file with the header word at `at` (from the header, after the
// file's 16-byte prefix) set to `v`, for breaking it on purpose.
std::vector<std::uint8_t> WithHeaderWord(std::vector<std::uint8_t> file, std::size_t at, std::uint32_t v);

// A sword model pack: a word, the count (the entries' unless given), then
// per entry its part id, size (the model's unless given) and the model file.
struct SwordPackEntry {
  std::int32_t part_id = 0;
  std::vector<std::uint8_t> model;
  std::int32_t size = -1;
};
std::vector<std::uint8_t> SwordPack(const std::vector<SwordPackEntry>& entries, std::int64_t count = -1);

// A body without textures whose part set, relocated last, turns its texture
// field on: the one part's strip table lies over the header (the part at data
// - 4, its strip count the group-3 mesh count 3, its strips the bone, +0x10
// and texture fields). Binding then writes 8 bytes at the first mesh's texture
// reference, which points `ref_from_file` bytes from the file's start.
std::vector<std::uint8_t> BodyTexturedByItsPartSet(std::int32_t ref_from_file);

}  // namespace qmr::test
