#pragma once
// A whole field for soak runs and the frame benchmark: the image data the
// world reads, an archive with one area (map model, sky, water, attribute
// grid, point lights, waypoints), five character models with their motions,
// the effect sprites and particle table, object kinds and placements and the
// fight rules; and a Field made on it with the player, fighters in pairs
// trading blows, walkers on routes and the townspeople: a crowd the spawner
// builds from its files, whose behaviour tasks from the talk pack the talk
// registry drives; the HUD manager; live effects (smoke, particles, sparks,
// shadows), objects and dropped swords. Free of gtest: the benchmark builds
// with it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

class GameArchive;

// How big the scene is. The defaults are the benchmark's field; tests take
// a smaller map.
struct FieldSceneSize {
  std::int32_t map_triangles = 20000;
  std::int32_t grid_cells = 256;     // the attribute grid is grid_cells x grid_cells
  std::int32_t fighter_pairs = 4;
  std::int32_t walkers = 11;
  std::int32_t townspeople = 20;
  std::int32_t emitters = 4;         // particle emitters that never end
  std::int32_t crates = 10, pickups = 8, doors = 4, scenery = 8;
  std::int32_t dropped_swords = 3;
};

// Puts back the host-side state of the world's units (caches, tables read
// once, switches), as a fresh process has them. Guest memory is the
// caller's.
void FieldScene_ResetHostState();

class FieldScene {
 public:
  explicit FieldScene(const FieldSceneSize& size = {});
  ~FieldScene();
  FieldScene(const FieldScene&) = delete;
  FieldScene& operator=(const FieldScene&) = delete;

  // Writes the image data and opens the archive over guest memory that was
  // just reset (heap started); starts the headless renderer and the mixer on
  // SDL's dummy audio driver. False when the archive does not open.
  bool Open();
  // Makes the field, steps it until the map and every character are loaded,
  // then adds what lives in it (effects, tumbling crates, dropped swords).
  // Returns the field, 0 when it never became ready.
  GuestAddr MakeField();
  // One game frame: the scripted pad; once loaded, the spawner's placing and
  // the talk registry's update; Field_Update; then Field_Draw into a new
  // recording frame. Either half alone for the benchmark.
  void Frame();
  std::int32_t Update();
  std::int32_t Draw();
  // Ends the effects, takes the dropped swords away and destroys the field.
  void DestroyField();

  GuestAddr field() const { return field_; }
  GuestAddr talk_registry() const { return registry_; }
  GuestAddr spawner() const { return spawner_; }
  const std::vector<std::int32_t>& townspeople() const { return town_; }
  // The fighters' ids, pair by pair.
  const std::vector<std::int32_t>& fighters() const { return fighters_; }
  std::int32_t frame() const { return frame_; }
  // Characters on the field's list and live effects.
  std::int32_t CharaCount() const;
  std::int32_t LiveEffectCount() const;
  // x, y, z of every character's status position, in list order.
  std::vector<float> Positions() const;

 private:
  void WriteImage();
  void AddCrowd();
  void AddCharacters();
  void AddLiveThings();
  void AddDroppedSwords();
  void ScriptPad();

  FieldSceneSize size_;
  std::unique_ptr<GameArchive> archive_;
  bool mixing_ = false;  // the mixer was started by Open
  // The renderer's frame number before Open, put back with the scene.
  std::optional<std::int32_t> renderer_frame_;
  GuestAddr field_ = 0;
  GuestAddr spawner_ = 0, registry_ = 0;
  bool playing_ = false;            // loaded: the crowd and its plans step
  std::vector<std::int32_t> town_;  // the crowd's ids
  std::vector<std::int32_t> fighters_;
  std::int32_t frame_ = 0;
  // The square the pad walks: the corner headed for and the frames spent on
  // the way there.
  std::int32_t corner_ = 0, leg_frames_ = 0;
  std::vector<GuestAddr> blocks_;  // parameter blocks the routines read, freed with the field
};

}  // namespace qmr::test
