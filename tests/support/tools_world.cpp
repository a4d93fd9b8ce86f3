/*
 * Builds a small loaded world for tool tests. OpenArchive writes an archive from the spec. The
 * constructor then resets object tables, spawns the placements into an object manager, loads the
 * model and collision files into a map object and computes a view. ok_ is set only when every step
 * succeeds. The destructor tears down the objects, map, view and game data for whatever
 * construction reached. SetFile changes the spec and reopens the archive.
 */
#include "support/tools_world.h"

#include <cstring>

#include "files/game_data.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "native/native_map.h"
#include "native/view.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/placement_file.h"
#include "support/synthetic_image.h"
#include "support/world_image.h"

namespace qmr::test {

namespace {

std::string Str(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

}  // namespace

bool ToolsWorld::OpenArchive() {
  const ToolsWorldSpec& spec = spec_;
  // The map table gets map_id + 1 records and only the last, at index map_id, names files: map_id
  // 7 gives eight records, seven of them empty.
  std::vector<MapRecord> maps(static_cast<std::size_t>(spec.map_id + 1));
  maps.back().model = spec.model_file;
  maps.back().attr = spec.attribute_file;
  // Every other map's placement entry reads "none".
  std::vector<std::string> placement_files(static_cast<std::size_t>(spec.map_id + 1), "none");
  placement_files.back() = spec.placement_file;
  ArchiveWriter w;
  w.Add("Us/tables/maps.bin", MapTable(6, maps))
      .Add("Us/" + spec.model_file, Str(ModelFileBuilder(3).Cell(MapCellSpec{}).Build()))
      .Add("Us/" + spec.attribute_file, Str(spec.attributes))
      .Add("Us/object/ObjectName.Lst", Str(KindTable(spec.kinds)))
      .Add("Us/object/ObjectIom.Lst", Str(PlacementList(placement_files)))
      .Add("Us/" + spec.placement_file, Str(spec.placements));
  for (const auto& [name, bytes] : spec.files) w.Add("Us/" + name, Str(bytes));
  archive_ = std::make_unique<GameArchive>();
  // If the archive fails to open, the constructor stops with ok_ false.
  if (!archive_->Open(w)) return false;
  archive_->NameAsset(kMapTableAsset, "tables/maps.bin");
  return true;
}

ToolsWorld::ToolsWorld(const ToolsWorldSpec& spec) : spec_(spec) {
  // Held for the whole constructor, so output from every load is captured.
  CaptureOutput quiet;  // the loads say what they read
  if (!OpenArchive()) return;
  ObjectKinds_Forget();
  WriteObjectTables({}, {});
  SyntheticImage_WriteRoutineVtables();
  SyntheticImage_WriteMoveVtables();
  objects_ = Objects_Init(GuestZeroed(objmgr::kSize), 0);
  Objects_Reset(spec.placements.data(), spec.placements.size());

  map_ = Map_Ctor(GuestZeroed(kMapObjectSize));
  // If either load returns 0, ok_ stays false with the map object still allocated, and the
  // destructor still destroys it.
  if (Map_LoadFile(map_, spec.model_file.c_str(), 2) == 0) return;
  if (Map_LoadFile(map_, spec.attribute_file.c_str(), 3) == 0) return;
  Map_LoadDone(map_, 0, 3);
  Map_BuildGridAndActivate(map_, Guest_ReadU32(map_ + map_object::kAttrCopy));
  // Twelve floats, 48 bytes, which Look fills.
  camera_ = GuestZeroed(48);
  Look(spec.eye, spec.forward);
  ok_ = true;
}

ToolsWorld::~ToolsWorld() {
  CaptureOutput quiet;
  if (objects_ != 0) Objects_Destroy(objects_, 1);
  Guest_WriteU32(kObjectManagerWord, 0);
  ObjectKinds_Forget();
  if (map_ != 0) Map_Destroy(map_, 1);
  Map_SetCurrent(nullptr);
  View_ResetForTest();
  GameData_Release();
  if (camera_ != 0) Guest_Free(Guest_Ptr(camera_));
}

void ToolsWorld::Look(const std::array<float, 3>& eye, const std::array<float, 3>& forward) {
  // Words 0-2 are the eye, 4-6 the forward direction and 8-10 hold (0, 1, 0). Words 3, 7 and 11
  // are zero.
  const float words[12] = {eye[0], eye[1], eye[2], 0, forward[0], forward[1], forward[2], 0, 0, 1, 0, 0};
  for (GuestAddr k = 0; k < 12; ++k) Guest_WriteF32(camera_ + 4 * k, words[k]);
  View_Compute(camera_, nullptr, nullptr);
}

void ToolsWorld::SetFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // A collision file replaces spec.attributes. Any other name is appended to spec.files, and
  // earlier entries for that name are kept.
  if (name == spec_.attribute_file) {
    spec_.attributes = bytes;
  } else {
    spec_.files.emplace_back(name, bytes);
  }
  CaptureOutput quiet;
  // Only the archive is rebuilt here; the loaded map and spawned objects keep their old data.
  OpenArchive();
}

void ToolsWorld::Leave() { Map_SetCurrent(nullptr); }
void ToolsWorld::Enter() { Map_SetCurrent(Map_Find(map_)); }

std::vector<ToolsWorld::Object> ToolsWorld::Objects() const {
  std::vector<Object> out;
  const GuestAddr list = objects_ + objmgr::kList;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr o = GList_NodeValue(n);
    // Each node's value is an object address. The kind is read as 16 bits and widened.
    out.push_back({Guest_ReadI16(o + obj::kKind), Guest_ReadF32(o + obj::kPosition),
                   Guest_ReadF32(o + obj::kPosition + 4), Guest_ReadF32(o + obj::kPosition + 8)});
  }
  return out;
}

std::vector<ToolsWorld::Object> ToolsWorld::ObjectsOf(const std::vector<std::uint8_t>& placements) const {
  std::vector<Object> out;
  Objects_ForEachPlacement(placements.data(), placements.size(), [&](const ObjectPlacement& p) {
    // Placements with a negative kind, or one not below the number of kinds, are skipped: with ten
    // kinds, kind 10 is dropped. The position comes from matrix elements 12, 13 and 14.
    if (p.kind >= 0 && static_cast<std::size_t>(p.kind) < spec_.kinds.size())
      out.push_back({p.kind, p.matrix[12], p.matrix[13], p.matrix[14]});
  });
  return out;
}

std::vector<GuestAddr> ToolsWorld::ObjectAddresses() const {
  std::vector<GuestAddr> out;
  const GuestAddr list = objects_ + objmgr::kList;
  // Lists the same nodes as Objects, in the same order.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) out.push_back(GList_NodeValue(n));
  return out;
}

}  // namespace qmr::test
