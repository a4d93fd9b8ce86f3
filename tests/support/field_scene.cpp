#include "support/field_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/chara/accessories.h"
#include "game/chara/chara_swords.h"
#include "game/chara/sword_choice.h"
#include "game/chara/targets.h"
#include "game/chara/technique.h"
#include "game/event/event_player.h"
#include "game/flow/boot.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/effect_draw.h"
#include "game/world/objects.h"
#include "game/world/particles.h"
#include "game/world/trail.h"
#include "hal/gs/sprite_set.h"
#include "native/chara_model.h"
#include "native/chara_step.h"
#include "native/light.h"
#include "native/object_model.h"
#include "native/step_map.h"
#include "native/view.h"
#include "native/world_draw.h"
#include "native/world_hooks.h"
#include "game/world/drops.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/field.h"
#include "game/world/object_manager.h"
#include "game/world/point_lights.h"
#include "game/world/routes.h"
#include "game/world/spawner.h"
#include "game/world/stage.h"
#include "game/ui/hud.h"
#include "game/ui/talk_registry.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "game/flow/main_loop.h"
#include "hal/pad/pad.h"
#include "hal/spu2/spu2.h"
#include "support/actor_builders.h"
#include "support/archive_writer.h"
#include "support/body_builders.h"
#include "support/camera_image.h"
#include "support/env.h"
#include "support/capture.h"
#include "support/effect_image.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/le_bytes.h"
#include "support/map_attr_builder.h"
#include "support/model_builders.h"
#include "support/npc_kit.h"
#include "support/motion_builders.h"
#include "support/placement_file.h"
#include "support/spawner_builders.h"
#include "support/synthetic_image.h"
#include "support/talk_image.h"
#include "support/texture_builders.h"
#include "support/ui_builders.h"
#include "support/volume_image.h"
#include "support/world_image.h"

namespace qmr::test {

namespace {

constexpr std::int32_t kModels = 5;
constexpr std::int32_t kBones = 24;
constexpr std::int32_t kMotionBase = 900;  // motion ids kMotionBase + Motion
constexpr std::int32_t kActions = 256;     // every action number finds a motion
constexpr std::int32_t kWaypoints = 64;    // an 8 x 8 lattice, 4 apart
constexpr float kSpacing = 4.0f;
// The crowd: its parameter templates (one per model, kTownTemplate + m) of
// template group kTownGroup, and the first id of the characters the fixture
// adds beside it, fighters then walkers (the crowd takes ids 2 up, as the
// spawner numbers them).
constexpr std::int32_t kTownTemplate = 10, kTownGroup = 5, kOtherIds = 64;

std::string Str(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

std::string TownName(std::int32_t t) { return "town" + std::to_string(t); }
std::vector<std::string> TownNames(std::int32_t n) {
  std::vector<std::string> out;
  for (std::int32_t t = 0; t < n; ++t) out.push_back(TownName(t));
  return out;
}

GuestAddr Alloc(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  if (a != 0) std::memset(Guest_Ptr(a), 0, size);
  return a;
}

// The map: strips of 60 vertices (58 triangles each) laid over the ground
// around the origin, one mesh per strip.
std::vector<std::uint8_t> MapModel(std::int32_t triangles) {
  MapCellSpec cell;
  const std::int32_t strips = (triangles + 57) / 58;
  for (std::int32_t s = 0; s < strips; ++s) {
    std::vector<VifVertex> v(60);
    const float x0 = static_cast<float>(s % 32) * 4.0f - 64.0f, z0 = static_cast<float>(s / 32) * 4.0f - 64.0f;
    for (std::int32_t i = 0; i < 60; ++i) {
      v[static_cast<std::size_t>(i)].x = x0 + static_cast<float>(i / 2) * 0.12f;
      v[static_cast<std::size_t>(i)].z = z0 + static_cast<float>(i % 2) * 0.5f;
      v[static_cast<std::size_t>(i)].flag = i >= 2 ? 1u : 0u;
    }
    cell.first.push_back(MeshOf(VifStream().Batch(v)));
  }
  return ModelFileBuilder(3).Cell(cell).Build();
}

// A character body: a chain of bones, a strip of 20 vertices on each.
std::vector<std::uint8_t> BodyModel(std::int32_t model) {
  ModelFileBuilder b(0);
  for (std::int32_t i = 0; i < kBones; ++i) {
    BoneSpec bone;
    bone.first[13] = bone.second[13] = i == 0 ? 0.0f : 0.07f;
    bone.parent = i - 1;
    b.Bone(bone);
  }
  for (std::int32_t i = 0; i < kBones; ++i) {
    std::vector<VifVertex> v(20);
    for (std::int32_t k = 0; k < 20; ++k) {
      v[static_cast<std::size_t>(k)].x = 0.1f * static_cast<float>(k % 2) + 0.01f * static_cast<float>(model);
      v[static_cast<std::size_t>(k)].y = 0.01f * static_cast<float>(k / 2);
    }
    b.Mesh(MeshOf(VifStream().Batch(v), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)));
  }
  return b.Build();
}

// The motions of every character kind. Each turns every bone a little; the
// walk and the steps move the root, the swing turns the blade bone across the
// front while the root lunges.
enum Motion : std::int32_t { kStand, kWalk, kSwing, kGesture, kStepAhead, kStepBack, kStepLeft, kStepRight, kMotions };
constexpr std::int32_t kSwingAction = 159;  // the single blow the Fight routine asks for (tactic 11)
// The swing carries its sword volume on the bone at chest height (0.07 a bone
// up the chain), whose forward axis the blade follows.
constexpr std::int32_t kBladeBone = 12;
constexpr float kBladeReach = 0.6f, kBladeHalfLength = 0.5f;

// A root translation that covers (x, 0, z) in the character's axes over
// `frames` frames, then rests until `end`.
VectorTrack RootMove(float x, float z, std::int16_t frames, std::int16_t end) {
  const float vx = x / frames, vz = z / frames;
  VectorTrack t;
  t.keys = {{0, 0, 0, 0, vx, 0, vz, frames}, {x, 0, z, frames, 0, 0, 0, static_cast<std::int16_t>(end - frames)},
            {x, 0, z, end, 0, 0, 0, 0}};
  return t;
}

std::string MotionOf(Motion kind) {
  MotionSpec m;
  const bool loops = kind == kStand || kind == kWalk;
  m.loop_start = loops ? 0 : -1;  // the others end, so that the action after them starts
  m.end_frame = kind >= kStepAhead ? 15 : kind == kGesture ? 20 : 30;
  const std::int16_t end = m.end_frame, half = static_cast<std::int16_t>(end / 2);
  for (std::int32_t b = 0; b < kBones; ++b) {
    RotationTrack t;
    if (kind == kSwing && b == kBladeBone) {
      // From 80 degrees to one side to 80 to the other by frame 20.
      const float a = 0.7f;
      t.keys = {{0, std::sin(a), 0, std::cos(a), 0, 20, 1}, {0, -std::sin(a), 0, std::cos(a), 20, 10, 1},
                {0, -std::sin(a), 0, std::cos(a), 30, 0, 1}};
    } else {
      const float a = 0.004f * static_cast<float>(kind + 1);
      t.keys = {{0, std::sin(a), 0, std::cos(a), 0, half, 1},
                {std::sin(a), 0, 0, std::cos(a), half, static_cast<std::int16_t>(end - half), 1},
                {0, std::sin(a), 0, std::cos(a), end, 0, 1}};
    }
    m.bones.push_back(t);
  }
  constexpr float kStep = 0.4f;
  switch (kind) {
    case kWalk: m.root_move = RootMove(0, 1.5f, end, end); break;
    case kSwing: m.root_move = RootMove(0, 0.2f, 8, end); break;
    case kStepAhead: m.root_move = RootMove(0, kStep, end, end); break;
    case kStepBack: m.root_move = RootMove(0, -kStep, end, end); break;
    case kStepLeft: m.root_move = RootMove(-kStep, 0, end, end); break;
    case kStepRight: m.root_move = RootMove(kStep, 0, end, end); break;
    default: break;
  }
  return MotionBlob(m);
}

// The motion an action plays: the idles and guard stand, moves walk, the
// four dodges step (the Fight routine's strafes), its blow swings, and the
// other actions (drawing the sword, reactions) play a short gesture.
Motion MotionOfAction(std::int32_t action) {
  switch (action) {
    case 0: case 67: case 68: case 131: case 144: return kStand;
    case 132: return kWalk;
    case 133: return kStepAhead;
    case 134: return kStepBack;
    case 135: return kStepLeft;
    case 136: return kStepRight;
    case kSwingAction: return kSwing;
    default: return action < 40 ? kWalk : kGesture;
  }
}

// The motion set of a character kind: the motions, and a table that gives
// every action one of them.
std::string MotionSetFile() {
  std::vector<ModelPartSpec> parts;
  for (std::int32_t k = 0; k < kMotions; ++k) {
    const Motion kind = static_cast<Motion>(k);
    InfoSpec info;
    info.end = kind >= kStepAhead ? 15 : kind == kGesture ? 20 : 30;
    // Any request cuts a motion short (flag 0x4000), but not a swing: while
    // its blow runs, tactic 11 asks for a step toward the foe every frame.
    info.flags = kind == kSwing ? 0 : 0x4000;
    // A walk is a continuous motion (0x40): it steers toward the push direction.
    if (kind == kWalk) info.flags |= 0x40;
    if (kind == kSwing) {
      // The blade bone with the blade itself (16): hits in frames 6 to 14,
      // closing on the foe in 2 to 5 and turning to it in 0 to 6; 12 points
      // a hit, the sword worn by 1.
      info.attack = std::array<std::int32_t, 10>{kBladeBone, 16, 6, 14, 0, 30, 2, 5, 0, 6};
      info.blow = std::array<std::int32_t, 6>{12, 0, 0, 1, 1, 1};
    }
    parts.push_back({kMotionBase + k, MotionPart(MotionOf(kind), MotionInfoBytes(info))});
  }
  std::string table;
  PutI32(table, kActions);
  PutU32(table, 8);
  for (std::int32_t a = 0; a < kActions; ++a) {
    PutI32(table, a);
    PutI32(table, kMotionBase + MotionOfAction(a));
  }
  return ModelSetData(parts, table);
}

// The game font: one page, a glyph for every printable ASCII character.
std::string FontPages() { return Str(BuildFontPages({{}})); }
std::string FontGlyphs() {
  std::vector<GlyphSpec> glyphs;
  for (std::uint16_t c = 0x20; c < 0x7f; ++c)
    glyphs.push_back({.code = c, .u = static_cast<std::uint16_t>((c % 16) * 8), .v = static_cast<std::uint16_t>((c / 16) * 12),
                      .width = 8, .height = 12});
  return Str(BuildFontGlyphs(glyphs));
}

std::string ParticleAsset() {
  std::vector<ParticleRecordSpec> records(4);
  for (std::size_t i = 0; i < records.size(); ++i) {
    ParticleRecordSpec& r = records[i];
    r.sprite = "spark";
    r.speed = 0.02f;
    r.spread = 0.3f;
    r.weight = 0.5f;
    r.gravity = 0.001f;
    r.size = 0.1f;
    r.colour = 0x80604020u;
    r.lifetime = 25;
    r.shape = static_cast<std::uint8_t>(i);
  }
  return ParticleTable(records);
}

std::string SpriteAsset() {
  TextureBlockBuilder b;
  TexRecordSpec s;
  s.format = 0x13;
  s.log2_width = s.log2_height = 4;
  b.Add(s, PatternTexels(16, 16, 8), PatternPalette(256));
  std::vector<SpriteSpec> sprites;
  for (const char* name : {"spark", "smoke", "shadow", "fire"}) sprites.push_back({0, 0, 16, 16, 0, 0, name});
  return Str(BuildBpm(sprites, b.Build()));
}

// The item database: one sword model of four parts and one sword. Every part
// gives the blade's box, a metre long from 0.1 m out along the carrying
// bone's forward axis; the model's word +8 makes its hits strike sparks
// rather than cut.
std::string ItemDatabase() {
  ItemDbSpec spec;
  spec.models = {ModelEntry({.value8 = 1, .parts = {0, 1, 2, 3}})};
  for (int k = 0; k < 4; ++k)
    spec.parts.push_back(qmr::test::SwordPart({0.0f, 0.1f * static_cast<float>(k), 0.0f}, 0.05f, {0, 0, kBladeReach, 1},
                                   {0.05f, 0.05f, kBladeHalfLength}));
  spec.templates = {SwordTemplate({.name = u"blade", .attack = 20, .defense = 10})};
  return ItemDbAsset(spec);
}

// Fight rules: every sword type fights by rule 0. Against a foe standing idle
// (state 6) or swinging (10) it swings itself (tactic 11) one time in four
// and else sidesteps (9, 10), so that a blow lands somewhere on the field
// about every 15 frames; otherwise it keeps 1.2 m from the foe.
std::string FightRules() {
  AiRuleSpec rule;
  rule.distance = 1.2f;
  rule.states = {{6, 0}, {10, 0}};
  rule.tactics = {{11, 24}, {9, 20}, {10, 20}};
  rule.percents = {25, 37, 38, 25, 37, 38};
  AiTableSpec spec;
  spec.slots = {rule};
  spec.defaults = std::array<std::int32_t, 8>{0, 0, 0, 0, 0, 0, 0, 0};
  return AiTableAsset(spec);
}

std::string PointLights() {
  std::string out;
  PutU32(out, 0);
  PutU32(out, 6);
  PutU32(out, 0);
  PutU32(out, 0);
  for (int k = 0; k < 6; ++k) {
    for (float f : {static_cast<float>(k * 6 - 15), 2.0f, static_cast<float>((k % 3) * 6 - 6), 1.0f}) PutF32(out, f);
    for (float f : {0.8f, 0.6f, 0.3f, 4.0f}) PutF32(out, f);
  }
  return out;
}

std::string LightNames() {
  std::string out;
  PutU32(out, 0);
  PutU32(out, 2);
  for (const char* name : {"map/none", "map/l1.Lst"}) {
    out += name;
    out.push_back('\0');
  }
  return out;
}

struct ObjectLayout {
  std::vector<std::uint8_t> kinds, list, placements;
};

// Kinds 0 crate, 1 door, 2 scenery, 3 pickup; the placements of map 1.
ObjectLayout Objects(const FieldSceneSize& size) {
  ObjectLayout o;
  o.kinds = KindTable({{"crate", u"Crate", {0.5f, 0.5f, 0.5f}, 0, 0, 0, 0},
                       {"door", u"Door", {1.0f, 2.0f, 0.2f}, 0, 1, 0, 0},
                       {"post", u"Post", {0.3f, 1.5f, 0.3f}, 0, 2, 0, 0},
                       {"herb", u"Herb", {0.2f, 0.2f, 0.2f}, 0, 3, 0, 1}});
  const std::string list = std::string("map/none") + '\0' + "map/o1Iom" + '\0';
  o.list.assign(list.begin(), list.end());
  PlacementFileBuilder p;
  auto row = [&](std::int32_t kind, std::int32_t count, float z) {
    for (std::int32_t i = 0; i < count; ++i) p.Add(kind, static_cast<float>(i) * 2.5f - 12.0f, 0.0f, z);
  };
  row(0, size.crates, 14.0f);
  row(1, size.doors, -14.0f);
  row(2, size.scenery, 16.0f);
  row(3, size.pickups, -16.0f);
  o.placements = p.Build();
  return o;
}

// A guest text as a plan entry's data: UTF-16 units.
std::string EntryText(const std::u16string& text) {
  std::string out;
  AppendText16(out, text);
  return out;
}

// The everyday plan of townsperson name `t`: stand on a free point of the
// square, then watch for the player, walk up to one of the walkers (the
// player when there are none), turn to face the player, stand a while, again.
// Noticing the player within 4 m jumps to the second part: turn to it, wait,
// and back to the watch. Every fifth one then says so on the HUD and leaves,
// to be put back by the spawner at one of the area's target points. The
// first stands by the player's way instead and waits to be spoken to: the
// registry shows the talk prompt on the HUD while the player passes facing
// it. (The crowd's own ids are no walk targets: which name the spawner gives
// which id is its random draw, and 2, 6 and 7 read as target codes.)
std::string TownTask(std::int32_t t, const FieldSceneSize& size) {
  constexpr std::int32_t kStay = 1, kPlace = 19, kWalk = 3, kNotice = 8, kTurn = 53, kLeave = 37, kJump = 0;
  constexpr std::int32_t kWaitForPlayer = 44, kMessage = 45;
  constexpr std::int32_t kPlayer = 0, kSelf = 1;
  const std::int32_t walker = size.walkers > 0 ? kOtherIds + 2 * size.fighter_pairs + t % size.walkers : kPlayer;
  const float pause = 1.0f + 0.25f * static_cast<float>(t % 4);
  const bool keeper = t == 0, leaves = t % 5 == 4;
  // The walk stops 1.2 m short: two bodies touching stand about 0.8 m apart.
  std::vector<TaskEntry> plan = {
      keeper ? TaskEntry{.command = kPlace, .p = {1, 0, -1, -1, -1}} : TaskEntry{.command = kPlace, .p = {0, -1, -1, -1, -1}},
      TaskEntry{.command = kNotice, .p = {5, 4000, -1000, 2, -1}},
      TaskEntry{.command = kWalk, .seconds = 3.0f, .a = kSelf, .b = walker, .p = {move::kToChara, 0, 1200, -1, -1}},
      TaskEntry{.command = kTurn, .seconds = 1.0f, .a = kSelf, .b = kPlayer},
      TaskEntry{.command = kStay, .seconds = pause, .p = {-1, -1, -1, -1, -1}},
      TaskEntry{.command = kTurn, .seconds = 1.5f, .a = kSelf, .b = kPlayer},
      TaskEntry{.command = kStay, .seconds = pause}};
  if (keeper) {
    // Spoken to, it would go on at the watch; the walk is a short one.
    plan.insert(plan.begin() + 1, TaskEntry{.command = kWaitForPlayer, .a = kSelf, .b = kPlayer, .p = {2, -1, -1, -1, -1}});
    plan[3].seconds = 1.0f;
    plan[2].p[0] = 6;
  }
  if (leaves) {
    plan.push_back(TaskEntry{.command = kMessage, .p = {2000, -1, -1, -1, -1}, .data = EntryText(u"Back soon.")});
    plan.push_back(TaskEntry{.command = kLeave});
  }
  // The keeper goes back to its place by the way each time round.
  plan.push_back(TaskEntry{.command = kJump, .p = {keeper ? 0 : 1, -1, -1, -1, -1}});
  return Str(TaskWriter().Plan(0, std::move(plan)).Bytes());
}

// Where the crowd stands: points about the square for the plans (set 0 of
// file 46; sets 1 and 2 a few more), and the area's ten target points the
// spawner puts leavers back on.
std::vector<Point> SquarePoints(std::int32_t count, float z0) {
  std::vector<Point> out;
  for (std::int32_t i = 0; i < count; ++i)
    out.push_back({static_cast<float>(i % 6) * 2.0f - 5.0f, 0.0f, static_cast<float>(i / 6) * 2.0f + z0, 1.0f});
  return out;
}

std::string PointSet(std::int32_t count, float z0) {
  std::vector<std::array<float, 4>> points;
  for (const Point& p : SquarePoints(count, z0)) points.push_back({p[0], p[1], p[2], p[3]});
  return PointSetFile({points});
}

// Crowd table, point sets, spawn rules (one crowd rule per townsperson's
// name, any team, the town's template group) and the talk pack.
void AddCrowdFiles(ArchiveWriter& w, const FieldSceneSize& size) {
  const std::int32_t n = size.townspeople;
  const CrowdRecord area0 = {n, n, n, 0, 0, 0, 0};
  std::vector<SpawnRuleSpec> rules;
  std::vector<std::string> tasks;
  for (std::int32_t t = 0; t < n; ++t) {
    rules.push_back({.name = TownName(t), .repeat = t == n - 1 ? 1 : 0, .team = -1, .group = kTownGroup});
    tasks.push_back(TownTask(t, size));
  }
  w.Add("Us/spawn/45.bin", CrowdTableFile({area0}, {area0}))
      .Add("Us/spawn/46.bin", PointSet(n + 4, -10.0f))
      .Add("Us/spawn/47.bin", PointSetFile({{{1, 0, 8, 1}, {-1, 0, 8, 1}, {1, 0, 10, 1}, {-1, 0, 10, 1}}}))
      .Add("Us/spawn/48.bin", PointSet(6, 8.0f))
      .Add("Us/spawn/64.bin", SpawnRulesFile(7, rules))
      .Add("Us/talk/138.bin", TalkPackFile(16, tasks))
      .Add("Us/tables/targets.bin", AreaTargetTable({SquarePoints(10, -2.0f)}));
}

ArchiveWriter Archive(const FieldSceneSize& size) {
  MapRecord map;
  map.id_word = 1;
  map.model = "map/m1.bin";
  map.attr = "map/a1.bin";
  map.sky = "map/sky.bin";
  map.water = "map/water.bin";
  map.lights = {0.6f, 0.6f, 0.6f, 1, 0.3f, 0.3f, 0.3f, 1, 0.2f, 0.2f, 0.2f, 1, 0.3f, 0.3f, 0.3f, 1,
                0,    -1,   0,    0, 1,    0,    0,    0, 0,    0,    1,    0, 0,    1,    0,    0};
  TexRecordSpec tex;
  tex.log2_width = tex.log2_height = 2;
  TextureBlockBuilder water;
  for (int i = 0; i < 4; ++i) water.Add(tex, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i + 1)));
  const std::int32_t n = size.grid_cells;
  MapAttrBuilder grid(n, n, 100.0f, n / 2, n / 2);
  grid.Record({.id = 0, .flags = 1}).Fill(0);
  std::vector<Point> points;
  for (std::int32_t i = 0; i < kWaypoints; ++i)
    points.push_back({(static_cast<float>(i % 8) - 3.5f) * kSpacing, 0.0f, (static_cast<float>(i / 8) - 3.5f) * kSpacing, 1.0f});

  std::vector<CharaFileSpec> files;
  std::vector<TemplateSpec> templates;
  std::vector<std::string> set_names;
  for (std::int32_t m = 0; m < kModels; ++m) {
    const std::string body = "chara/body" + std::to_string(m) + ".bin";
    CharaFileSpec f{static_cast<std::uint32_t>(m), "model" + std::to_string(m), {"", body, ""}, {"", "", ""}, "", m};
    files.push_back(f);
    set_names.push_back("chara/motion" + std::to_string(m) + ".bin");
  }
  // Templates: 0 the player, 1 and 2 the two sides of the fights, 3 the
  // walkers; the crowd's, one per model, unarmed.
  for (std::int32_t t = 0; t < 4; ++t) templates.push_back({t, 100, 0, t == 3 ? 0 : t, {0, 0, 0, 0, 0}, u"someone"});
  for (std::int32_t m = 0; m < kModels; ++m)
    templates.push_back({kTownTemplate + m, 100, -1, 0, {m, 0, 0, kTownGroup, 0}, u"townsperson"});

  const ObjectLayout objects = Objects(size);
  ArchiveWriter w;
  w.Add("Us/tables/maps.bin", MapTable(6, {map}))
      .Add("Us/tables/areas.bin", AreaTable(0x00010001, {{1, 0, {}}}))
      .Add("Us/tables/points.bin", PointSetTable({points}))
      .Add("Us/map/m1.bin", Str(MapModel(size.map_triangles)))
      .Add("Us/map/sky.bin", Str(ModelFileBuilder(1).PadTo(64).Build()))
      .Add("Us/map/water.bin", Str(water.Build()))
      .Add("Us/map/a1.bin", Str(grid.Build()))
      .Add("Us/map/l1.Lst", PointLights())
      .Add("Us/map/lights.bin", LightNames())
      .Add("Us/actor/40.bin", CharaFilesAsset(3, files))
      .Add("Us/actor/41.bin", TemplatesAsset(4, templates))
      .Add("Us/actor/42.bin", NamesAsset(set_names))
      .Add("Us/actor/133.bin", FightRules())
      .Add("Us/item/62.bin", ItemDatabase())
      .Add("Us/fx/9.bin", SpriteAsset())
      .Add("Us/fx/10.bin", ParticleAsset())
      .Add("Us/hud/104.bin", Str(HudSheet()))
      .Add("Us/font/7.bin", FontPages())
      .Add("Us/font/8.bin", FontGlyphs())
      .Add("Us/object/ObjectName.Lst", Str(objects.kinds))
      .Add("Us/object/ObjectIom.Lst", Str(objects.list))
      .Add("Us/map/o1Iom", Str(objects.placements));
  for (std::int32_t m = 0; m < kModels; ++m) {
    w.Add("Us/chara/body" + std::to_string(m) + ".bin", Str(BodyModel(m)));
    w.Add("Us/" + set_names[static_cast<std::size_t>(m)], MotionSetFile());
  }
  AddCrowdFiles(w, size);
  return w;
}

}  // namespace

void FieldScene_ResetHostState() {
  Host_ResetRand();
  GameData_Release();
  ItemDb_Release();
  ObjectKinds_Forget();
  ItemDrop_Forget();
  Accessories_Forget();
  SwordChoice_Forget();
  Tech_Forget();
  PadRoutine_ResetShared();
  Lights_ResetForTest();
  Effects_ResetForTest();
  Spawner_Forget();
  EffectSpawners_ResetForTest();
  EffectDraw_ResetForTest();
  Particles_ResetForTest();
  Trail_ResetForTest();
  Objects_ResetForTest();
  CharaSwords_ResetForTest();
  CharaModels_ResetForTest();
  ObjectModels_ResetForTest();
  CharaStep_ResetForTest();
  Light_ResetForTest();
  View_ResetForTest();
  WorldDraw_ResetForTest();
  Camera_ResetForTest();
  World_ResetWarp();
  Event_ResetPlayerSwitches();
  hal::gs::Sprites_ResetLoadDelay();
}

FieldScene::FieldScene(const FieldSceneSize& size) : size_(size) {}

FieldScene::~FieldScene() {
  DestroyField();
  // What the gameplay scene frees when it ends: the crowd's data files.
  if (archive_ != nullptr) {
    Spawner_FreeData();
    TalkRegistry_Reset();
  }
  if (mixing_) Spu2_Shutdown();
  if (renderer_frame_) hal::gs::Renderer_State().frame_number = *renderer_frame_;
}

void FieldScene::WriteImage() {
  WriteWorldConstants();
  WriteModelVtables();
  CameraImage_WriteAll();
  SyntheticImage_WriteFrameRate(30);
  SyntheticImage_WriteCharaVtables();
  SyntheticImage_WriteMoveVtables();
  SyntheticImage_WritePadDirections();
  SyntheticImage_WriteStepDirections();
  VolumeImage_Write();
  WriteObjectTables({0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, {1, 1, 1});
  // The image's reaction table: a standing character struck by a blow of
  // reaction 0 recoils (action 84), sword drawn or not, from the front or
  // from behind.
  for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteI32(body::kReactTable + 4 * k, 84);
  TalkImage_Write();
  TalkImage_WriteStepVtables();
  EffectImage_WriteVtables();
  HudImage_WriteAll();
  WriteTalkNames(TownNames(size_.townspeople));
  // What the scenes register at run time, in their order.
  Chara_RegisterVirtuals();
  Chara_RegisterStepMap();
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureWidth + 4, 448);
  Guest_WriteU32(kGuestEventSystemWord, 1);
  Guest_WriteU32(kGuestDisplayWord, Alloc(1408));
  // The HUD manager as start-up makes it; the field loads its sprites.
  Guest_WriteU32(kGuestHudManagerWord, Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize))));
  const GuestAddr state = Alloc(kGameStateSize);
  Guest_WriteU32(kGuestGameStateWord, state);
  for (std::uint32_t k = 0; k < 3; ++k) Guest_WriteI16(state + 378 + 2 * k, -1);  // no sword carried
  Guest_WriteI16(state + 376, 1);  // nor made at the start
  // The player: template 0, model 0, pad port 0, at the origin.
  const GuestAddr spawn = kGuestPlayerSpawnTemplate;
  std::memset(Guest_Ptr(spawn), 0, field::kSpawnSize);
  Guest_WriteI32(spawn + field::kSpawnSword, -1);
  Guest_WriteF32(spawn + field::kSpawnPosition + 12, 1.0f);
}

bool FieldScene::Open() {
  hal::gs::Renderer_StartHeadless();
  // The scene numbers the renderer's frames from its own first one (Draw), so
  // the count starts there: the effects' sprites, loaded now, are ready from
  // the scene's first frame, not from the frame an earlier scene reached.
  if (!renderer_frame_) renderer_frame_ = hal::gs::Renderer_State().frame_number;
  hal::gs::Renderer_State().frame_number = 0;
  {
    // The mixer runs as in play, on SDL's dummy driver: no device, but its
    // thread mixes the voices the field starts.
    ScopedEnv env;
    env.Set("SDL_AUDIODRIVER", "dummy");
    CaptureOutput quiet;
    Spu2_Init();
    mixing_ = true;
  }
  WriteImage();
  archive_ = std::make_unique<GameArchive>();
  if (!archive_->Open(Archive(size_))) return false;
  const std::pair<std::uint32_t, const char*> names[] = {
      {kMapTableAsset, "tables/maps.bin"}, {kAreaTableAsset, "tables/areas.bin"}, {kPointSetAsset, "tables/points.bin"},
      {kAssetCharaFiles, "actor/40.bin"},  {kAssetParamTemplates, "actor/41.bin"}, {kAssetNames, "actor/42.bin"},
      {kAssetAiTable, "actor/133.bin"},    {9, "fx/9.bin"},                        {10, "fx/10.bin"},
      {kItemDbAsset, "item/62.bin"},       {137, "map/lights.bin"},                 {hud::kSpriteAsset, "hud/104.bin"},
      {kAreaTargetAsset, "tables/targets.bin"},                                        {kCrowdTableAsset, "spawn/45.bin"},
      {kPointSetAssets[0], "spawn/46.bin"},  {kPointSetAssets[1], "spawn/47.bin"},  {kPointSetAssets[2], "spawn/48.bin"},
      {kSpawnRulesAsset, "spawn/64.bin"},    {kTalkPackAsset, "talk/138.bin"},    {kFontPagesAsset, "font/7.bin"},
      {kFontGlyphsAsset, "font/8.bin"}};
  for (const auto& [id, name] : names) archive_->NameAsset(id, name);
  // What start-up and the boot make that the field's HUD uses: the talk pack
  // and the font.
  Host_LoadTalkPack();
  Boot_LoadFont(Guest_ReadU32(kGuestDisplayWord));
  const GuestAddr manager = Alloc(effects::kManagerSize);
  Guest_WriteU32(kGuestEffectManagerWord, manager);
  CaptureOutput quiet;
  Effects_Init(manager);
  return true;
}

GuestAddr FieldScene::MakeField() {
  CaptureOutput quiet;
  field_ = Field_Init(Alloc(field::kSize), 0);
  Field_Setup(field_);
  const GuestAddr camera = Guest_ReadU32(field_ + field::kCamera);
  WriteGuestFloats(camera, {0, 3, -8, 1, 0, 1, 0, 1, 0, 1, 0, 0});
  for (int k = 0; k < 120 && Update() != 1; ++k) Draw();
  AddCrowd();
  AddCharacters();
  const GuestAddr list = Guest_ReadU32(field_ + field::kCharaList);
  for (int k = 0; k < 600 && CharaList_AllReady(list) == 0; ++k) Frame();
  if (CharaList_AllReady(list) == 0) return 0;
  // Loaded: from here on every frame is a frame of play with the crowd.
  playing_ = true;
  AddLiveThings();
  AddDroppedSwords();
  return field_;
}

void FieldScene::AddCrowd() {
  // As the gameplay scene starts free play: the spawner and the talk
  // registry, the crowd built for the area, day and period, each actor added
  // to the field and its talk data registered.
  spawner_ = Spawner_Init(Guest_Addr(Host_Malloc(kSpawnerSize)));
  registry_ = Alloc(talk_registry::kSize);
  TalkRegistry_Init(registry_);
  Spawner_BuildCrowd(spawner_);
  town_.clear();
  const GuestAddr actors = spawner_ + spawner::kActors;
  for (GuestAddr n = GList_First(actors); n != GList_End(actors); n = GList_NodeNext(n)) {
    const GuestAddr record = GList_NodeValue(n);
    const std::int32_t id = Guest_ReadI32(record + field::kSpawnId);
    Field_AddChara(field_, record, -1, 0);
    if (const GuestAddr talk = Guest_ReadU32(record + field::kSpawnTalk); talk != 0)
      TalkRegistry_Add(registry_, id, Guest_ReadU32(talk), Guest_ReadI32(talk + 4));
    town_.push_back(id);
  }
}

void FieldScene::AddCharacters() {
  const GuestAddr stage = Guest_ReadU32(field_ + field::kStage);
  const GuestAddr list = Guest_ReadU32(field_ + field::kCharaList);
  const GuestAddr record = Alloc(field::kSpawnSize);
  std::int32_t id = kOtherIds;
  auto add = [&](std::int32_t params, float x, float z, std::int32_t move, GuestAddr block, std::int32_t sword = -1) {
    std::memset(Guest_Ptr(record), 0, field::kSpawnSize);
    Guest_WriteI32(record + field::kSpawnId, id);
    Guest_WriteI32(record + field::kSpawnParams, params);
    Guest_WriteI32(record + field::kSpawnModel, id % kModels);
    Guest_WriteI32(record + field::kSpawnSword, sword);
    WriteGuestFloats(record + field::kSpawnPosition, {x, 0.0f, z, 1.0f});
    Guest_WriteI32(record + field::kSpawnRoutine, routine::kKindAi);
    Guest_WriteI32(record + field::kSpawnRoutineA, move);
    Guest_WriteU32(record + field::kSpawnRoutineB, block);
    Field_AddChara(field_, record, -1, 0);
    return id++;
  };
  // Fighters face each other in pairs, one of each side, in battle mode: once
  // their swords are drawn the targets pass engages them and keeps them
  // turned to their foes. Their hit points never go below 1, so that the
  // fights last the whole run.
  fighters_.clear();
  for (std::int32_t p = 0; p < size_.fighter_pairs; ++p) {
    const float x = static_cast<float>(p) * 5.0f - 8.0f;
    const std::int32_t a = add(1, x, 6.0f, move::kFight, 0, 0);
    const std::int32_t b = add(2, x + 1.5f, 6.0f, move::kFight, 0, 0);
    fighters_.insert(fighters_.end(), {a, b});
    const GuestAddr sa = CharaList_GetStatus(list, a), sb = CharaList_GetStatus(list, b);
    Guest_WriteU32(sa + chara::kStatusFoe, sb);
    Guest_WriteU32(sb + chara::kStatusFoe, sa);
    for (const auto& [s, f] : {std::pair{sa, 1.0f}, std::pair{sb, -1.0f}}) {
      WriteGuestFloats(s + chara::kStatusMatrix, {0, 0, -f, 0, 0, 1, 0, 0, f, 0, 0, 0});  // facing (f, 0, 0)
      Guest_WriteI16(s + chara::kStatusHpFloor, 1);
      const GuestAddr flags = Guest_ReadU32(s + targets::kTargetRef);
      Guest_WriteU32(flags, Guest_ReadU32(flags) | targets::kKeepFoe);
    }
  }
  // Walkers patrol four waypoints each over the route network of the area.
  for (std::int32_t w = 0; w < size_.walkers; ++w) {
    const GuestAddr points = Alloc(4 * 16);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::int32_t i = (w * 5 + static_cast<std::int32_t>(k) * 9) % kWaypoints;
      WriteGuestFloats(points + 16 * k, {(static_cast<float>(i % 8) - 3.5f) * kSpacing, 0.0f,
                                         (static_cast<float>(i / 8) - 3.5f) * kSpacing, 1.0f});
    }
    const GuestAddr block = Alloc(28);
    Routes_FillAreaParams(block, stage);
    Guest_WriteI32(block + 12, 4);
    Guest_WriteU32(block + 16, points);
    Guest_WriteI32(block + 20, w % 2);
    blocks_.insert(blocks_.end(), {points, block});
    add(3, static_cast<float>(w) * 2.0f - 10.0f, -4.0f, move::kPath, block);
  }
  Guest_Free(Guest_Ptr(record));
}

void FieldScene::AddLiveThings() {
  // Two smoke plumes.
  for (std::int32_t k = 0; k < 2; ++k) {
    const GuestAddr at = Alloc(16);
    WriteGuestFloats(at, {k == 0 ? -12.0f : 12.0f, 0.0f, 14.0f, 1.0f});
    Effects_AddSmokeEmitter(at, k);
    Guest_Free(Guest_Ptr(at));
  }
  // Particle emitters that keep throwing from where they stand for the
  // whole run.
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  for (std::int32_t e = 0; e < size_.emitters; ++e) {
    const GuestAddr emitter = Effect_New(64, 26, effects::kEmitterVtable);
    if (emitter == 0) break;
    WriteGuestFloats(emitter + 0x10, {static_cast<float>(e) * 4.0f - 6.0f, 0.5f, 12.0f, 1.0f});
    WriteGuestFloats(emitter + 0x20, {0.0f, 1.0f, 0.0f, 0.0f});
    Guest_WriteU32(emitter + 0x30, emitter + 0x10);
    Guest_WriteU32(emitter + 0x34, emitter + 0x20);
    Guest_WriteU16(emitter + 0x38, static_cast<std::uint16_t>(e % 4));
    Guest_WriteU16(emitter + 0x3a, 1);
    Guest_WriteU16(emitter + 0x3c, 1);
    Guest_WriteU8(emitter + 0x3e, 3);
    Guest_WriteI32(emitter + 0x4, 1);
    Effects_Append(manager, emitter);
  }
}

void FieldScene::AddDroppedSwords() {
  // Swords dropped from a little height, to fall and lie.
  const GuestAddr db = ItemDb_Get();
  const GuestAddr record = Alloc(kSwordRecordSize), matrix = Alloc(64);
  for (std::int32_t k = 0; k < size_.dropped_swords; ++k) {
    SwordRecord_Init(record);
    ItemDb_GetSword(db, 0, record);
    WriteGuestFloats(matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(k) * 1.5f + 3.0f, 1.5f, -2.0f, 1});
    Drops_AddSword(db, record, matrix);
    SwordRecord_Dtor(record, 0);
  }
  Guest_Free(Guest_Ptr(record));
  Guest_Free(Guest_Ptr(matrix));
}

void FieldScene::ScriptPad() {
  // Walks round a square: up past the townsperson who waits by the way, then
  // round the side of the field that the crowd and the fights leave free. The stick is read along the camera's flat axes and
  // the follow camera trails the player, so that a stick held to one side
  // circles the camera: as the warp's walk does, the stick points at the next
  // corner through the camera's axes each frame. Cross, pressed now and then
  // with the sword sheathed, pushes off.
  constexpr float kCorners[][2] = {{0.0f, 12.0f}, {11.0f, 12.0f}, {11.0f, 1.0f}, {0.0f, 1.0f}};
  constexpr std::int32_t kCount = static_cast<std::int32_t>(std::size(kCorners));
  constexpr float kNear = 0.75f;
  constexpr std::int32_t kGiveUp = 400;  // frames on a leg before the next corner, when blocked
  if (!playing_) corner_ = leg_frames_ = 0;  // the walk starts with play
  const GuestAddr pad = Pad_RecordAddr(0);
  Guest_WriteI32(pad + pad_record::kState, 6);
  std::uint8_t x = 128, y = 128;
  const GuestAddr list = field_ != 0 ? Guest_ReadU32(field_ + field::kCharaList) : 0;
  if (const GuestAddr at = playing_ && list != 0 ? CharaList_GetPosition(list, 0) : 0; at != 0) {
    float dx = kCorners[corner_][0] - Guest_ReadF32(at), dz = kCorners[corner_][1] - Guest_ReadF32(at + 8);
    if (++leg_frames_ > kGiveUp || std::hypot(dx, dz) < kNear) {
      corner_ = (corner_ + 1) % kCount;
      leg_frames_ = 0;
      dx = kCorners[corner_][0] - Guest_ReadF32(at);
      dz = kCorners[corner_][1] - Guest_ReadF32(at + 8);
    }
    World_StickToward(dx, dz, x, y);
  }
  Guest_WriteU8(pad + pad_record::kLeftX, x);
  Guest_WriteU8(pad + pad_record::kLeftY, y);
  const std::uint16_t held = Guest_ReadU16(pad + pad_record::kHeld);
  const std::uint16_t now = frame_ % 45 == 0 ? 0x0040 : 0;
  Guest_WriteU16(pad + pad_record::kHeldBefore, held);
  Guest_WriteU16(pad + pad_record::kHeld, now);
  Guest_WriteU16(pad + pad_record::kPressed, static_cast<std::uint16_t>(now & ~held));
}

std::int32_t FieldScene::Update() {
  ScriptPad();
  Guest_WriteU32(kGuestFrameCounter, static_cast<std::uint32_t>(frame_));
  ++frame_;
  // In play the spawner puts back whom the plans sent away, then the registry
  // steps the plans, both before the field, as the play mode does.
  if (playing_) {
    Spawner_PlaceCrowd(spawner_, field_, registry_);
    TalkRegistry_Update(registry_, field_, spawner_);
  }
  return Field_Update(field_);
}

std::int32_t FieldScene::Draw() {
  hal::gs::Renderer_BeginFrame();
  hal::gs::Renderer_State().frame_number = frame_ + 1;
  return Field_Draw(field_);
}

void FieldScene::Frame() {
  Update();
  Draw();
}

void FieldScene::DestroyField() {
  if (field_ == 0) return;
  CaptureOutput quiet;
  if (const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord)) Effects_Clear(manager);
  // Dropped swords outlive a field (they stay with their map): these go.
  if (const GuestAddr db = Guest_ReadU32(kItemDbWord)) Drops_Clear(db);
  // The stay ends as the gameplay scene ends it: spawner, then registry.
  Spawner_Free(spawner_, 1);
  TalkRegistry_Clear(registry_, 1);
  spawner_ = registry_ = 0;
  playing_ = false;
  Field_Destroy(field_, 1);
  field_ = 0;
  for (GuestAddr b : blocks_) Guest_Free(Guest_Ptr(b));
  blocks_.clear();
}

std::int32_t FieldScene::CharaCount() const {
  const GuestAddr list = field_ != 0 ? Guest_ReadU32(field_ + field::kCharaList) : 0;
  return list != 0 ? Guest_ReadI32(list + chara_list::kAll) : 0;
}

std::int32_t FieldScene::LiveEffectCount() const {
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  return manager != 0 ? static_cast<std::int32_t>(LiveEffects(manager).size()) : 0;
}

std::vector<float> FieldScene::Positions() const {
  std::vector<float> out;
  const GuestAddr list = field_ != 0 ? Guest_ReadU32(field_ + field::kCharaList) : 0;
  if (list == 0) return out;
  const GuestAddr charas = list + chara_list::kAll;
  for (GuestAddr n = GList_First(charas); n != GList_End(charas); n = GList_NodeNext(n)) {
    const GuestAddr status = Guest_ReadU32(GList_NodeValue(n) + chara::kStatus);
    for (std::uint32_t k = 0; k < 3; ++k) out.push_back(status != 0 ? Guest_ReadF32(status + chara::kStatusPosition + 4 * k) : 0.0f);
  }
  return out;
}

}  // namespace qmr::test
