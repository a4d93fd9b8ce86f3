#pragma once
// The world as the tools find it: a game archive holding a map's model,
// collision and placement files and the tables naming them (the map table,
// the object kinds and placement list), the map loaded into a map object and
// made current, an object manager holding what the placements spawn, and a
// view computed from a camera. Free of gtest. Over guest memory the caller
// has reset; the map, the view, the object manager and tables and the game
// data are put back when the world goes.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guest/memory.h"
#include "support/placement_file.h"

namespace qmr::test {

class GameArchive;

struct ToolsWorldSpec {
  std::int32_t map_id = 7;
  std::string model_file = "m07.mdl";
  std::string attribute_file = "map/m07.atr";
  std::string placement_file = "object/m07Iom";
  std::vector<std::uint8_t> attributes;  // the collision file (MapAttrBuilder)
  std::vector<std::uint8_t> placements;  // PlacementFileBuilder
  // The object kinds (by default ten plain things).
  std::vector<KindSpec> kinds = std::vector<KindSpec>(10, KindSpec{.name = "thing"});
  // Further files of the archive, by name.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::array<float, 3> eye{0.0f, 0.0f, 0.0f}, forward{0.0f, 0.0f, -1.0f};
};

class ToolsWorld {
 public:
  explicit ToolsWorld(const ToolsWorldSpec& spec);
  ~ToolsWorld();
  ToolsWorld(const ToolsWorld&) = delete;
  ToolsWorld& operator=(const ToolsWorld&) = delete;

  // Whether the map loaded and its view was computed.
  bool ok() const { return ok_; }
  // The view computed again from a camera at `eye` looking along `forward`.
  void Look(const std::array<float, 3>& eye, const std::array<float, 3>& forward);
  // Leaves the map (no map is current) and enters it again.
  void Leave();
  void Enter();
  // The archive's file `name` (the collision file among them) holds these
  // bytes from now on.
  void SetFile(const std::string& name, const std::vector<std::uint8_t>& bytes);
  // Kind and position (x, y, z) of each object the manager holds, in order.
  struct Object {
    std::int32_t kind;
    float x, y, z;
    bool operator==(const Object&) const = default;
  };
  std::vector<Object> Objects() const;
  // The objects the placement file's bytes spawn (kinds of the table only).
  std::vector<Object> ObjectsOf(const std::vector<std::uint8_t>& placements) const;
  // The objects' own addresses: the same ones while nothing respawned them.
  std::vector<GuestAddr> ObjectAddresses() const;

  GuestAddr map() const { return map_; }

 private:
  bool OpenArchive();

  ToolsWorldSpec spec_;
  std::unique_ptr<GameArchive> archive_;
  GuestAddr map_ = 0, camera_ = 0, objects_ = 0;
  bool ok_ = false;
};

}  // namespace qmr::test
