// The field's doors, exits, entrance, defeat and period change, over a field
// with its real parts: the player on a real chara list, a real camera, HUD,
// talk manager, object manager, volume list and the item database's dropped
// swords; the sound layer and the GS device record at their seams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "files/message_table.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/chara/sword_choice.h"
#include "game/flow/render_effect.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/talk.h"
#include "game/world/calendar.h"
#include "game/world/camera.h"
#include "game/world/drops.h"
#include "game/world/field.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/point_lights.h"
#include "game/world/stage.h"
#include "game/world/volumes.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/image_constants.h"
#include "hal/gs/recording.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/fighter_kit.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/map_attr_builder.h"
#include "support/placement_file.h"
#include "support/platform_calls.h"
#include "support/synthetic_image.h"
#include "support/volume_image.h"
#include "support/world_frame.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
using Log = std::vector<std::string>;

std::string N(std::int64_t v) { return std::to_string(v); }
std::string Text(GuestAddr text) {
  std::string s;
  for (char16_t u : GuestText(text)) s.push_back(static_cast<char>(u));
  return s;
}

GuestAddr Alloc(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  std::memset(Guest_Ptr(a), 0, size);
  return a;
}

constexpr GuestAddr kTexts = 0x3e0000;  // 64 texts below the archive's names
// Characters besides the player: 4 belongs in room 4, 6 outside, 7 in every
// room (-1) of the interiors.
constexpr std::int32_t kInRoom4 = 4, kOutside = 6, kAnyRoom = 7;

class FieldDoorsTest : public GuestMemoryTest {
 public:  // the cases' arrangements reach the parts too
  void SetUp() override {
    GuestMemoryTest::SetUp();
    sound_.on_call = [this](const SoundCall& c) { RecSound(c); };
    Lights_ResetForTest();
    Camera_ResetForTest();
    SwordChoice_Forget();
    Objects_ResetForTest();
    WriteWorldConstants();
    CameraImage_WriteAll();
    // The two follow cameras tell apart by their eye's height.
    CameraImage_WriteFollowParams(camera::kFollowOutside, {.eye = {0, 2, -4, 1}});
    CameraImage_WriteFollowParams(camera::kFollowInside, {.eye = {0, 3, -4, 1}});
    SyntheticImage_WriteRoutineVtables();
    SyntheticImage_WriteMoveVtables();
    HudImage_WriteVtables();
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestEventSystemWord, 1);
    hud_ = Hud_Init(Alloc(hud::kSize));
    Guest_WriteU32(kGuestHudManagerWord, hud_);
    Guest_WriteU32(kGuestEffectManagerWord, Alloc(128));
    Guest_WriteU32(kGuestDisplayWord, Alloc(1408));
    state_ = Alloc(kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    // Area 0 (map 1): exit 0 leads to map 5, exit 1 to map 6 with an event,
    // exit 2 nowhere. Area 1 is map 2. Every map up to 60 has a placement
    // file of one object (of a kind no class makes) at x = the map.
    ArchiveWriter w;
    w.Add("Us/tables/areas.bin", AreaTable(0x00010002, {{1, 0, {{5, ""}, {6, "EvDoor"}, {-1, ""}}}, {2, 0, {}}}));
    std::vector<std::string> names;
    for (std::int32_t map = 0; map <= 60; ++map) {
      names.push_back("object/m" + N(map) + "Iom");
      const std::vector<std::uint8_t> file = PlacementFileBuilder().Add(999, static_cast<float>(map), 0, 0).Build();
      w.Add("Us/object/m" + N(map) + "Iom", std::string(file.begin(), file.end()));
    }
    const std::vector<std::uint8_t> kinds = KindTable({}), list = PlacementList(names);
    w.Add("Us/object/ObjectName.Lst", std::string(kinds.begin(), kinds.end()));
    w.Add("Us/object/ObjectIom.Lst", std::string(list.begin(), list.end()));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kAreaTableAsset, "tables/areas.bin");
    messages_ = MessageTable_Get()->messages;

    // The player, free to walk, and the others.
    kit_.Start();
    status_ = kit_.Add(0, 0, 0.0f, 0.0f, 0, 0);
    for (GuestAddr k = 0; k < 4; ++k) Guest_WriteF32(status_ + chara::kStatusMatrix + 20 * k, 1.0f);
    const GuestAddr body = Body(0);
    Guest_WriteU32(status_ + chara::kStatusActWord, body + body::kAct);
    Guest_WriteU32(body + body::kAct, 0x10000);
    Guest_WriteU32(Holder() + routine::kArgument, body);
    for (std::int32_t id : {kInRoom4, kOutside, kAnyRoom}) {
      kit_.Add(id, 0, 0.0f, 0.0f, 0, 0);
      Guest_WriteI32(Chara(id) + chara::kInside, id == kOutside ? 0 : 1);
      Guest_WriteI32(Chara(id) + chara::kInterior, id == kInRoom4 ? 4 : -1);
    }

    // The item database's dropped swords: one lying shown on the map.
    db_ = Alloc(item_db::kSize);
    GList_Init(db_ + item_db::kDrops);
    Guest_WriteU32(kItemDbWord, db_);
    const GuestAddr model = Alloc(128), record = Alloc(256);
    Guest_WriteU32(model + sword_model::kLoadedA, 1);
    Guest_WriteU32(model + sword_model::kLoadedB, 1);
    Drops_Add(db_, model, record, kGuestIdentityMatrix);
    drop_ = GList_NodeValue(GList_First(db_ + item_db::kDrops));
    Guest_WriteI16(drop_ + dropped_sword::kShown, 1);
    f_ = Field_InitDefault(Alloc(field::kSize));
    Guest_WriteU32(f_ + field::kStage, Stage_Init(Alloc(kStageSize)));
    Guest_WriteU32(f_ + field::kCamera, Camera_Init(Alloc(camera::kSize)));
    Guest_WriteU32(f_ + field::kCharaList, kit_.list);
    {
      CaptureOutput quiet;  // the object kinds are counted as they load
      Guest_WriteU32(f_ + field::kObjects, Objects_Init(Alloc(field::kObjectsSize), 0));
      ObjectKinds_Load();
    }
    // A body volume with a contact of the last frame.
    volumes_ = VolumeImage_StartList();
    contact_ = Volumes_AddBody(volumes_, Alloc(0x20));
    Guest_WriteU32(f_ + field::kVolumes, volumes_);
    talk_ = Alloc(talk::kManagerSize);
    Talk_Init(talk_);
    Guest_WriteU32(f_ + field::kTalk, talk_);
    sounds_.clear();
  }
  void TearDown() override {
    MessageTable_Get()->messages = messages_;
    Drops_Clear(db_);
    Guest_WriteU32(kItemDbWord, 0);
    Talk_Free(talk_, 1);
    Objects_Destroy(Guest_ReadU32(f_ + field::kObjects), 1);
    ObjectKinds_Forget();
    Objects_ResetForTest();
    Camera_Free(Guest_ReadU32(f_ + field::kCamera), 1);
    Hud_Clear(hud_);
    Guest_WriteU32(kGuestHudManagerWord, 0);
    RenderEffect_Forget();
    Calendar_Free();
    SwordChoice_Forget();
    Lights_ResetForTest();
    Camera_ResetForTest();
    GameData_Release();
    GuestMemoryTest::TearDown();
  }
  // The sound layer's calls.
  void RecSound(const SoundCall& c) {
    const auto& a = c.args;
    if (c.name == "stop_streams") sounds_.push_back("stop_streams " + N(a.at(0)));
    else if (c.name == "play_bgm") sounds_.push_back("play_bgm " + N(a.at(0)) + " " + N(a.at(1)) + " " + N(a.at(3)));
    else if (c.name == "end_bgm") sounds_.push_back("end_bgm " + N(a.at(0)) + " " + N(a.at(1)));
    else if (c.name == "play_se") sounds_.push_back("se " + N(a.at(0)) + " " + N(a.at(2)));
    else sounds_.push_back(c.Text());
  }
  void Message(std::int32_t n, std::u16string_view text) {
    MessageTable_Get()->messages[n] = PutGuestText(kTexts + 0x400 * static_cast<GuestAddr>(n % 64), text);
  }
  std::int32_t I32(std::uint32_t at) const { return Guest_ReadI32(f_ + at); }
  void Set(std::uint32_t at, std::int32_t v) { Guest_WriteI32(f_ + at, v); }

  GuestAddr Chara(std::int32_t id) const { return CharaList_Find(kit_.list, id); }
  GuestAddr Body(std::int32_t id) const { return Guest_ReadU32(Chara(id) + chara::kBody); }
  GuestAddr Holder() const { return Guest_ReadU32(Chara(0) + chara::kHolder); }
  std::uint32_t Flags() const { return Guest_ReadU32(Body(0) + body::kPosture); }
  void SetFlags(std::uint32_t flags) { Guest_WriteU32(Body(0) + body::kPosture, flags); }
  // The player's cell under the map grid: its flags and value.
  void Cell(std::uint32_t flags, std::int32_t value) {
    Guest_WriteU32(Chara(0) + chara::kCellFlags, flags);
    Guest_WriteI32(Chara(0) + chara::kCellValue, value);
  }
  void ExitCell(std::int32_t exit) { Cell(exit == -1 ? 0 : 0x8, exit); }
  void Talking(bool on) { Guest_WriteI32(talk_ + talk::kCameraOn, on ? 1 : 0); }
  // The player's routine and whether it runs.
  GuestAddr Routine() const { return Guest_ReadU32(Holder() + routine::kRoutine); }
  bool RoutineRuns() const { return Guest_ReadI32(Holder() + routine::kRunning) != 0; }
  const float* Matrix() const {
    return static_cast<const float*>(Guest_Ptr(status_ + chara::kStatusMatrix));
  }

  // The HUD's text slot: "<text> <kind>", "" when none is shown. The HUD
  // keeps the notes' kind 7 as its plain kind 0.
  std::string Shown() const {
    const GuestAddr t = Guest_ReadU32(hud_ + hud::kText);
    if (t == 0) return "";
    return Text(GString_Data(t + hud_text::kString)) + " " + N(Guest_ReadI32(t + hud_text::kKind));
  }
  // Something on show in the text slot, as a note left from before.
  void ShowSomething() {
    Hud_ShowText(hud_, PutGuestText(kTexts + 0x400 * 63, u"before"), 0);
    ASSERT_EQ(Shown(), "before 0");
  }
  GuestAddr Gauges() const { return Guest_ReadU32(hud_ + hud::kGauges); }

  // The letterbox bars raised fully or taken down.
  void Letterbox(bool up) {
    RenderEffect_Request(0, 8, up ? 1 : 0, 0);
    while (RenderEffect_GetState(0, 8) != (up ? 30 : 0)) RenderEffect_Step(0);
  }

  GuestAddr CameraManager() const { return Guest_ReadU32(f_ + field::kCamera) + camera::kManager; }
  // The camera's controller: "follow outside" / "follow inside" for the
  // player's follow camera, "none", or "other".
  std::string Controller() const {
    const GuestAddr control = Guest_ReadU32(CameraManager() + camera::kControl);
    const GuestAddr c = control != 0 ? Guest_ReadU32(control + camera::kActive) : 0;
    if (c == 0) return "none";
    if (Guest_ReadU32(c) != camera::kFollowCamVtable || Guest_ReadU32(c + 160) != status_) return "other";
    return Guest_ReadF32(c + 20) == 2.0f ? "follow outside" : "follow inside";
  }
  // Marks the camera's wanted and current views, so that a recentre (the
  // wanted view worked out anew) and an eased reset (the current one set to
  // the wanted) show.
  void MarkCamera() {
    for (GuestAddr k = 0; k < 12; ++k) {
      Guest_WriteF32(CameraManager() + camera::kWantedWatch + 4 * k, 777.0f);
      Guest_WriteF32(CameraManager() + camera::kWatch + 4 * k, 555.0f);
    }
  }
  bool Recentred() const { return Guest_ReadF32(CameraManager() + camera::kWantedWatch) != 777.0f; }
  bool EaseReset() const {
    return std::memcmp(Guest_Ptr(CameraManager() + camera::kWatch), Guest_Ptr(CameraManager() + camera::kWantedWatch),
                       48) == 0;
  }

  // The objects' placement files the manager loaded, by map ("map 5").
  std::vector<std::string> LoadedMaps(const std::string& out) const {
    std::vector<std::string> maps;
    for (std::size_t at = out.find("[objects] map "); at != std::string::npos;
         at = out.find("[objects] map ", at + 1))
      maps.push_back(out.substr(at + 10, out.find(':', at) - at - 10));
    return maps;
  }
  std::int32_t ObjectsCleared() const { return Guest_ReadI32(Guest_ReadU32(f_ + field::kObjects) + objmgr::kCleared); }

  // A grid with door 2's points: door point id 10, walk-in point id 11.
  void UseGridWithDoor() {
    Guest_WriteI32(kGuestDoorPointTable + 0, 10);
    Guest_WriteI32(kGuestDoorPointTable + 4, 11);
    Guest_WriteI32(kGuestDoorPointTable + 16, 10);
    Guest_WriteI32(kGuestDoorPointTable + 20, 11);
    Guest_WriteI32(kGuestDoorPointTable + 24, 10);
    Guest_WriteI32(kGuestDoorPointTable + 28, 99);  // door 3: no walk-in point
    grid_ = LoadGuestGrid(MapAttrBuilder(2, 2)
                              .Point(10, 100, 0, 200)
                              .Point(11, 200, 0, 200)
                              .Point(10, 999, 0, 999)
                              .Record({})
                              .Fill(0)
                              .Build());
    const GuestAddr stage = Guest_ReadU32(f_ + field::kStage);
    Guest_WriteU32(stage + stage::kFixedGrid, 1);
    Guest_WriteU32(stage + stage::kOwnCell, grid_.holder);
  }
  bool Heard(const std::string& line) const { return Count(line) != 0; }
  std::size_t Count(const std::string& line) const {
    std::size_t n = 0;
    for (const std::string& l : sounds_) n += l == line;
    return n;
  }

  Log sounds_;
  SoundRecorder sound_;
  GsRecorder gs_;
  GameArchive archive_;
  std::map<std::int32_t, GuestAddr> messages_;
  GuestGrid grid_;
  FighterKit kit_;
  GuestAddr state_ = 0, f_ = 0, hud_ = 0, status_ = 0, talk_ = 0, volumes_ = 0, contact_ = 0, db_ = 0, drop_ = 0;
};

TEST_F(FieldDoorsTest, EnteringAMapReloadsItAndFindsItsArea) {
  // Area lists: 0 {1, 2}, 3 {7, 9}, 4 full (20 numbers, no end mark) with 50
  // last, 5 ended before 11.
  for (GuestAddr a = 0; a < 11; ++a) Guest_WriteU16(kGuestAreaMapLists + 40 * a, 0xffff);
  auto list = [](GuestAddr area, std::vector<std::uint16_t> maps) {
    for (std::size_t k = 0; k < maps.size(); ++k)
      Guest_WriteU16(kGuestAreaMapLists + 40 * area + 2 * static_cast<GuestAddr>(k), maps[k]);
  };
  list(0, {1, 2, 0xffff});
  list(3, {7, 9, 0xffff});
  std::vector<std::uint16_t> full(20, 40);
  full[19] = 50;
  list(4, full);
  list(5, {0xffff, 11});
  // Two empty frames are presented before the map changes.
  BeginWorldFrame();
  const std::int32_t frame = hal::gs::Renderer_FrameNumber();
  ScopedEnv env;
  env.Set("QMR_DUMP_OBJECTS", "1").OnChange(&Objects_ResetForTest);
  struct Case {
    std::int32_t map, result, area;
  };
  for (const Case& t : {Case{9, 3, 3}, Case{50, 4, 4}, Case{2, 0, 0}, Case{11, 0xffff, 6}, Case{8, 0xffff, 6}}) {
    SCOPED_TRACE(t.map);
    Guest_WriteU8(state_ + 259, 6);
    Set(field::kLocation, 0);
    gs_.calls.clear();
    const std::int32_t before = hal::gs::Renderer_FrameNumber();
    Guest_WriteI32(Guest_ReadU32(f_ + field::kObjects) + objmgr::kCleared, 5);
    SwordChoice_AddInUse(0, 3);
    if (GList_First(db_ + item_db::kDrops) == GList_End(db_ + item_db::kDrops))
      Drops_Add(db_, Guest_ReadU32(drop_ + dropped_sword::kModel), Alloc(256), kGuestIdentityMatrix);
    CaptureOutput out;
    EXPECT_EQ(Field_EnterMap(f_, t.map), t.result);
    EXPECT_EQ(Guest_ReadU8(state_ + 259), t.area);
    EXPECT_EQ(gs_.Ops(), (Log{"BeginFrame", "BeginFrame"}));
    EXPECT_EQ(hal::gs::Renderer_FrameNumber(), before + 2);
    EXPECT_EQ(GList_First(db_ + item_db::kDrops), GList_End(db_ + item_db::kDrops));  // the drops cleared
    EXPECT_EQ(SwordChoice_InUseCount(), 0u);
    EXPECT_EQ(ObjectsCleared(), 0);
    EXPECT_EQ(LoadedMaps(out.out()), Log{"map " + N(t.map)});
    EXPECT_EQ(I32(field::kLocation), -1);
    const GuestAddr stage = Guest_ReadU32(f_ + field::kStage);
    EXPECT_EQ(Guest_ReadI32(stage + stage::kOutsideNumber), t.map);
    EXPECT_EQ(Guest_ReadI32(stage + stage::kOutsideStep), 0);
    EXPECT_NE(Guest_ReadU32(stage + stage::kOutsideMap), 0u);
  }
  hal::gs::Renderer_State().frame_number = frame;
}

TEST_F(FieldDoorsTest, AnExitUnderThePlayerLeadsIntoItsInterior) {
  ExitCell(0);
  Guest_WriteI32(Holder() + routine::kRunning, 0);
  EXPECT_EQ(Field_TryExit(f_, -1), 8);
  EXPECT_EQ(I32(field::kLocation), 0);
  EXPECT_EQ(I32(field::kExitNumber), 0);
  EXPECT_EQ(I32(field::kInteriorMap), 5);
  EXPECT_EQ(I32(field::kPlacePending), 1);
  const GuestAddr stage = Guest_ReadU32(f_ + field::kStage);
  EXPECT_EQ(Guest_ReadI32(stage + stage::kInsideNumber), 5);
  EXPECT_EQ(Guest_ReadI32(stage + stage::kInsideStep), 0);
  // The routine resumed; the drop shown outside remembers map 1 and hides in 5.
  EXPECT_TRUE(RoutineRuns());
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kMapTag), 1);
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kShown), 0);
  EXPECT_EQ(Field_InteriorEvent(f_), 0u);  // not inside yet

  // An exit with an event holds the player for it; inside, its name is asked.
  Guest_WriteI16(drop_ + dropped_sword::kShown, 1);
  Guest_WriteI16(drop_ + dropped_sword::kMapTag, 0);
  EXPECT_EQ(Field_TryExit(f_, 1), 8);
  EXPECT_FALSE(RoutineRuns());
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kMapTag), 1);
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kShown), 0);
  Guest_WriteI32(kGuestInsideWord, 1);
  const GuestAddr name = Field_InteriorEvent(f_);
  ASSERT_NE(name, 0u);
  EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(name)), "EvDoor");
}

TEST_F(FieldDoorsTest, WithTheSwordDrawnAnExitShowsItsNoteOnceAndStays) {
  Message(314, u"Sheathe first");
  ExitCell(0);
  SetFlags(0x100);
  EXPECT_EQ(Field_TryExit(f_, -1), 0);
  EXPECT_EQ(Shown(), "Sheathe first 0");
  Hud_HideText(hud_);
  EXPECT_EQ(Field_TryExit(f_, -1), 0);
  EXPECT_EQ(Shown(), "");  // once
  EXPECT_EQ(I32(field::kExitNote), 1);
  EXPECT_EQ(I32(field::kInteriorMap), -1);
  // Once sheathed, the same exit leads in and the note goes.
  SetFlags(0);
  ShowSomething();
  EXPECT_EQ(Field_TryExit(f_, -1), 8);
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(I32(field::kExitNote), 0);

  // Under the letterbox the note is taken as shown without a text.
  SetFlags(0x100);
  Letterbox(true);
  EXPECT_EQ(Field_TryExit(f_, -1), 0);
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(I32(field::kExitNote), 1);
}

TEST_F(FieldDoorsTest, NoExitIsTakenWhileThePlayerCannotLeave) {
  struct Case {
    const char* what;
    void (*arrange)(FieldDoorsTest&);
    bool note_stays;
  };
  const Case cases[] = {
      {"no player", [](FieldDoorsTest& t) { Guest_WriteU32(t.Chara(0) + chara::kStatus, 0); }, false},
      {"down", [](FieldDoorsTest& t) { t.SetFlags(0x200); }, false},
      {"busy", [](FieldDoorsTest& t) { Guest_WriteU32(t.Body(0) + body::kAct, 0x7000); }, false},
      // The status leads to the act word itself: the word 12 bytes on is the
      // request word, whose free-movement bits mean nothing here.
      {"busy with free-movement bits requested",
       [](FieldDoorsTest& t) {
         Guest_WriteU32(t.Body(0) + body::kAct, 0x7000);
         Guest_WriteU32(t.Body(0) + body::kRequest, 0x10000);
       },
       false},
      {"no body", [](FieldDoorsTest& t) { Guest_WriteU32(t.status_ + chara::kStatusActWord, 0); }, false},
      {"body outside guest memory",
       [](FieldDoorsTest& t) { Guest_WriteU32(t.status_ + chara::kStatusActWord, 0xfffffff8u); }, false},
      {"talking", [](FieldDoorsTest& t) { t.Talking(true); }, false},
      {"talking with the sword drawn",
       [](FieldDoorsTest& t) {
         t.Talking(true);
         t.SetFlags(0x100);
       },
       true},
      {"no exit cell", [](FieldDoorsTest& t) { t.ExitCell(-1); }, false},
      {"an exit without a target", [](FieldDoorsTest& t) { t.ExitCell(2); }, true},
  };
  const GuestAddr body = Body(0);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Guest_WriteU32(Chara(0) + chara::kStatus, status_);
    Guest_WriteU32(status_ + chara::kStatusActWord, body + body::kAct);
    Guest_WriteU32(body + body::kAct, 0x10000);
    Guest_WriteU32(body + body::kRequest, 0);
    ExitCell(0);
    SetFlags(0);
    Talking(false);
    t.arrange(*this);
    Set(field::kExitNote, 1);
    ShowSomething();
    EXPECT_EQ(Field_TryExit(f_, -1), 0);
    EXPECT_EQ(I32(field::kExitNote), t.note_stays ? 1 : 0);
    EXPECT_EQ(Shown(), t.note_stays ? "before 0" : "");
    EXPECT_EQ(I32(field::kInteriorMap), -1);
    Hud_HideText(hud_);
  }
  Guest_WriteU32(Chara(0) + chara::kStatus, status_);
  // A given exit without a target is not taken either.
  EXPECT_EQ(Field_TryExit(f_, 2), 0);
  EXPECT_EQ(I32(field::kInteriorMap), -1);
}

TEST_F(FieldDoorsTest, DoorsReportTheirSideAndAClosedDoorItsNoteOnce) {
  Message(313, u"Locked");
  Cell(0x106, 0);  // a closed door
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(Shown(), "Locked 0");
  Hud_HideText(hud_);
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(Shown(), "");  // once
  // Off the door the note goes, once.
  Cell(0, 0);
  ShowSomething();
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(Shown(), "");
  ShowSomething();
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(Shown(), "before 0");
  Hud_HideText(hud_);
  // Under the letterbox no note is shown, nor taken as shown.
  Letterbox(true);
  Cell(0x106, 0);
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(I32(field::kDoorNote), 0);
  EXPECT_EQ(Shown(), "");

  Cell(0x4, 3);
  EXPECT_EQ(Field_CheckDoor(f_), 2);
  EXPECT_EQ(I32(field::kDoorValue), 3);
  Guest_WriteI32(kGuestInsideWord, 1);
  EXPECT_EQ(Field_CheckDoor(f_), 1);
  SetFlags(0x200);
  EXPECT_EQ(Field_CheckDoor(f_), 0);
}

TEST_F(FieldDoorsTest, GoingInShowsTheRoomsCharactersAndGoingOutPlacesThePlayerAtTheDoor) {
  UseGridWithDoor();
  Set(field::kLocation, 0);
  Set(field::kExitNumber, 4);
  Set(field::kInteriorMap, 5);
  SetFlags(0x100 | 6 | 8);
  // What going through clears: the others' cells and holding, the player's
  // look point, the objects, the last frame's contacts.
  const GuestAddr objects = Guest_ReadU32(f_ + field::kObjects);
  auto arrange = [&] {
    Guest_WriteU32(Chara(kInRoom4) + chara::kCellFlags, 0x8);
    Guest_WriteU32(Body(kOutside) + body::kPosture, body::kHolding);
    Guest_WriteU8(Chara(0) + chara::kLookSet, 1);
    Guest_WriteI32(objects + objmgr::kCleared, 5);
    Guest_WriteU32(contact_ + vol::kResult, 5);
    Guest_WriteI16(status_ + 72, 0);
    Guest_WriteI32(Holder() + routine::kRunning, 0);
    gs_.calls.clear();
  };
  auto cleared = [&] {
    EXPECT_EQ(Guest_ReadU32(Chara(kInRoom4) + chara::kCellFlags), 2u);
    EXPECT_EQ(Guest_ReadU32(Body(kOutside) + body::kPosture) & body::kHolding, 0u);
    EXPECT_EQ(Guest_ReadU8(Chara(0) + chara::kLookSet), 0);
    EXPECT_EQ(Guest_ReadI32(objects + objmgr::kCleared), 0);
    EXPECT_EQ(Guest_ReadU32(contact_ + vol::kResult), 0u);
    EXPECT_EQ(Guest_ReadI16(status_ + 72), -1);
    // Two blank frames.
    EXPECT_EQ(gs_.Ops(), (Log{"BeginFrame", "ClearScreen", "BeginFrame", "ClearScreen"}));
  };
  auto present = [&] {
    std::vector<std::int32_t> ids;
    for (std::int32_t id : {kInRoom4, kOutside, kAnyRoom})
      if (CharaList_IsActive(kit_.list, id) != 0) ids.push_back(id);
    return ids;
  };
  BeginWorldFrame();
  const std::int32_t frame = hal::gs::Renderer_FrameNumber();
  ScopedEnv env;
  env.Set("QMR_DUMP_OBJECTS", "1").OnChange(&Objects_ResetForTest);
  {
    arrange();
    CaptureOutput out;
    Field_ToggleInside(f_, 0);
    EXPECT_EQ(LoadedMaps(out.out()), Log{"map 5"});
  }
  EXPECT_EQ(Guest_ReadI32(kGuestInsideWord), 1);
  EXPECT_EQ(Guest_ReadF32(f_ + field::kWindFactor), 0.1f);
  cleared();
  EXPECT_EQ(present(), std::vector<std::int32_t>{kInRoom4});
  // Sheathed, and the pose put back to standing.
  EXPECT_EQ(Flags() & 0x100, 0u);
  EXPECT_EQ(Flags() & 0xf, body::kStanding);
  EXPECT_FALSE(RoutineRuns());
  EXPECT_EQ(Controller(), "other");  // the camera keeps its own controller
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kShown), 1);  // the drops stay as they are

  // Going out at door value 1: door 2's points.
  SetFlags(0);
  Guest_WriteF32(f_ + field::kWindStrength, 0.03f);
  Set(field::kDoorValue, 1);
  {
    arrange();
    CaptureOutput out;
    Field_ToggleInside(f_, 0);
    EXPECT_EQ(LoadedMaps(out.out()), Log{"map 1"});
  }
  EXPECT_EQ(Guest_ReadI32(kGuestInsideWord), 0);
  EXPECT_EQ(Guest_ReadF32(f_ + field::kWindFactor), 1.0f);
  EXPECT_EQ(Guest_ReadF32(f_ + field::kWindStrength), 0.0f);
  cleared();
  EXPECT_EQ(present(), std::vector<std::int32_t>{kOutside});
  EXPECT_EQ(Matrix()[12], 100.0f);
  EXPECT_EQ(Matrix()[14], 200.0f);
  EXPECT_EQ(Controller(), "follow outside");
  EXPECT_TRUE(RoutineRuns());
  // The drop shown in room 5 remembers it and hides on map 1.
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kMapTag), 5);
  EXPECT_EQ(Guest_ReadI16(drop_ + dropped_sword::kShown), 0);

  // With the flag, room -1's characters show and the exit is forgotten.
  {
    CaptureOutput out;
    Field_ToggleInside(f_, 1);
  }
  EXPECT_EQ(present(), std::vector<std::int32_t>{kAnyRoom});
  EXPECT_EQ(I32(field::kExitNumber), -1);
  hal::gs::Renderer_State().frame_number = frame;
}

TEST_F(FieldDoorsTest, ThePlayerIsPutAtTheDoorFacingTheWalkInPoint) {
  UseGridWithDoor();
  Field_PlaceAtDoor(f_, 2);
  EXPECT_EQ(Controller(), "follow outside");
  const std::vector<float> want = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 0, 200, 1};
  for (GuestAddr k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(Matrix()[k], want[k]) << k;
  EXPECT_FLOAT_EQ(Guest_ReadF32(status_ + chara::kStatusPosition), 100.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f_ + field::kWalkInPoint), 200.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f_ + field::kWalkInPoint + 8), 200.0f);

  // Doors that give nothing to read leave the player where he is.
  const GuestAddr control = Guest_ReadU32(CameraManager() + camera::kControl);
  const GuestAddr controller = Guest_ReadU32(control + camera::kActive);
  for (std::int32_t door : {3, -1, 0x1000000, 0x7fffffff}) {
    SCOPED_TRACE(door);
    Field_PlaceAtDoor(f_, door);
    EXPECT_EQ(Guest_ReadU32(control + camera::kActive), controller);
    for (GuestAddr k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(Matrix()[k], want[k]) << k;
  }
}

TEST_F(FieldDoorsTest, AStoredMatrixPlacesThePlayerOnce) {
  UseGridWithDoor();
  const GuestAddr stored = state_ + game_state::kMatrix;
  // A stored matrix at the origin is ignored: door 0.
  MarkCamera();
  Field_PlacePlayer(f_);
  EXPECT_EQ(Matrix()[12], 100.0f);
  EXPECT_EQ(Controller(), "follow outside");
  EXPECT_TRUE(Recentred());
  EXPECT_TRUE(EaseReset());
  EXPECT_EQ(I32(field::kPlacePending), 0);

  for (GuestAddr k = 0; k < 16; ++k) Guest_WriteF32(stored + 4 * k, k == 13 ? 3.0f : 0.5f);
  Set(field::kPlacePending, 1);
  Camera_PushController(CameraManager(), 0);
  MarkCamera();
  EXPECT_EQ(Field_PlacePlayer(f_), 1);
  EXPECT_EQ(Controller(), "follow outside");
  // The player stands (an AI routine, movement kind 0).
  ASSERT_NE(Routine(), 0u);
  EXPECT_EQ(Guest_ReadU32(Routine() + routine::kVtable), routine::kAiVtable);
  EXPECT_EQ(Guest_ReadI32(Routine() + routine::kKind), 0);
  EXPECT_TRUE(Recentred());
  EXPECT_TRUE(EaseReset());
  EXPECT_FLOAT_EQ(Matrix()[13], 3.0f);
  EXPECT_EQ(std::memcmp(Guest_Ptr(stored), Guest_Ptr(kGuestIdentityMatrix), 64), 0);
  // Used once: the next placement goes to the door.
  Set(field::kPlacePending, 1);
  EXPECT_EQ(Field_PlacePlayer(f_), 0);
  EXPECT_EQ(Matrix()[12], 100.0f);
  // Nothing pending: only the camera.
  const GuestAddr controller = Guest_ReadU32(Guest_ReadU32(CameraManager() + camera::kControl) + camera::kActive);
  Guest_WriteF32(status_ + chara::kStatusPosition, 1.0f);
  MarkCamera();
  EXPECT_EQ(Field_PlacePlayer(f_), 0);
  EXPECT_TRUE(Recentred());
  EXPECT_TRUE(EaseReset());
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(CameraManager() + camera::kControl) + camera::kActive), controller);
  EXPECT_EQ(Guest_ReadF32(status_ + chara::kStatusPosition), 1.0f);
}

TEST_F(FieldDoorsTest, AWalkInThatNeverFinishesEndsAfterTwoSeconds) {
  Guest_WriteF32(f_ + field::kWalkInPoint, 7.0f);
  Guest_WriteF32(f_ + field::kWalkInPoint + 12, 5.0f);
  Field_BeginEntrance(f_);
  EXPECT_TRUE(RenderEffect_Host().letterbox_on);  // the bars go up
  EXPECT_EQ(Field_BeginWalkIn(f_), 1);
  // The walk-in: an AI routine walking in to the point (its fourth word 0).
  const GuestAddr walk = Routine();
  ASSERT_NE(walk, 0u);
  EXPECT_EQ(Guest_ReadU32(walk + routine::kVtable), routine::kAiVtable);
  EXPECT_EQ(Guest_ReadI32(walk + routine::kKind), 8);
  const GuestAddr move = Guest_ReadU32(walk + routine::kHeld);
  ASSERT_NE(move, 0u);
  std::vector<float> point;
  for (GuestAddr k = 0; k < 4; ++k) point.push_back(Guest_ReadF32(move + move::kWalkInPoint + 4 * k));
  EXPECT_EQ(point, (std::vector<float>{7, 0, 0, 0}));
  EXPECT_EQ(Guest_ReadU32(f_ + field::kWalkIn), walk);
  EXPECT_EQ(Guest_ReadI32(Calendar_Get() + calendar::kFrozen), 1);
  EXPECT_EQ(Field_BeginWalkIn(f_), 0);  // given already

  Letterbox(true);
  for (int call = 1; call <= 61; ++call) ASSERT_EQ(Field_StepEntrance(f_), 0) << call;
  EXPECT_TRUE(RenderEffect_Host().letterbox_on);
  EXPECT_EQ(Routine(), walk);
  EXPECT_EQ(Field_StepEntrance(f_), 0);  // the 62nd lowers the bars
  EXPECT_FALSE(RenderEffect_Host().letterbox_on);
  EXPECT_EQ(Routine(), walk);
  Letterbox(false);
  EXPECT_EQ(Field_StepEntrance(f_), 1);
  EXPECT_FALSE(RenderEffect_Host().letterbox_on);
  // The pad takes the player over.
  ASSERT_NE(Routine(), 0u);
  EXPECT_EQ(Guest_ReadU32(Routine() + routine::kVtable), routine::kPadVtable);
  EXPECT_EQ(Guest_ReadI32(Calendar_Get() + calendar::kFrozen), 0);
  EXPECT_EQ(I32(field::kEntrancePending), 0);
  EXPECT_EQ(Field_StepEntrance(f_), 0);
}

// The walk-in reads a run word after its point; whatever the heap holds
// after the record it is handed, the player walks in.
TEST_F(FieldDoorsTest, TheWalkInWalksWhateverTheHeapHoldsNearby) {
  Guest_WriteF32(f_ + field::kWalkInPoint, 7.0f);
  for (const std::uint32_t after : {32u, 48u, 64u, 0u}) {
    // A 16-byte hole before a block of `after` bytes full of ones (0: before
    // the heap's free rest).
    void* hole = Guest_Alloc(16);
    void* next = after != 0 ? Guest_Alloc(after) : nullptr;
    if (next != nullptr) std::memset(next, 0xff, after);
    Guest_Free(hole);
    Field_BeginEntrance(f_);
    ASSERT_EQ(Field_BeginWalkIn(f_), 1) << after;
    const GuestAddr move = Guest_ReadU32(Routine() + routine::kHeld);
    ASSERT_NE(move, 0u) << after;
    EXPECT_EQ(Guest_ReadF32(move + move::kWalkInPoint), 7.0f) << after;
    EXPECT_EQ(Guest_ReadI32(move + move::kWalkInRun), 0) << after;
    Guest_Free(next);
  }
}

TEST_F(FieldDoorsTest, TheEntranceEndsWhenTheWalkInFinishesOrWasNeverGiven) {
  Field_BeginEntrance(f_);
  Field_BeginWalkIn(f_);
  const GuestAddr walk = Routine();
  ASSERT_NE(walk, 0u);
  // Another routine ended.
  Guest_WriteI32(Holder() + routine::kResult, 1);
  Guest_WriteU32(Holder() + routine::kRoutine, 0x999);
  EXPECT_EQ(Field_StepEntrance(f_), 0);
  // The walk-in ended.
  Guest_WriteU32(Holder() + routine::kRoutine, walk);
  EXPECT_EQ(Field_StepEntrance(f_), 1);
  EXPECT_EQ(Guest_ReadU32(f_ + field::kWalkIn), walk);

  // No walk-in: the entrance ends at once and is marked finished.
  Set(field::kEntrancePending, 1);
  Field_BeginEntrance(f_);
  EXPECT_EQ(Field_StepEntrance(f_), 1);
  EXPECT_EQ(Guest_ReadU32(f_ + field::kWalkIn), 0x0fffffffu);

  // Inside there is neither a walk-in nor an entrance step.
  Set(field::kEntrancePending, 1);
  Field_BeginEntrance(f_);
  Guest_WriteI32(kGuestInsideWord, 1);
  EXPECT_EQ(Field_BeginWalkIn(f_), 0);
  EXPECT_EQ(Field_StepEntrance(f_), 0);
}

TEST_F(FieldDoorsTest, SignsAreLookedUpInTheAreasSixPairs) {
  for (GuestAddr k = 0; k < 6; ++k) {
    Guest_WriteI32(kGuestSignTable + 48 * 2 + 8 * k, 20 + static_cast<std::int32_t>(k));
    Guest_WriteI32(kGuestSignTable + 48 * 2 + 8 * k + 4, 500 + static_cast<std::int32_t>(k));
  }
  Guest_WriteI32(kGuestSignTable + 48 * 2 + 40, 21);  // a later pair with the same value
  struct Case {
    const char* what;
    std::uint8_t area;
    std::int32_t value, inside, want;
  };
  for (const Case& t : {Case{"first equal pair", 2, 21, 0, 501}, Case{"a later pair", 2, 24, 0, 504},
                        Case{"in no pair", 2, 30, 0, -1}, Case{"no sign cell", 2, -1, 0, -1},
                        Case{"inside", 2, 21, 1, -1}, Case{"area past the table", 11, 21, 0, -1},
                        Case{"area 255", 255, 21, 0, -1}}) {
    SCOPED_TRACE(t.what);
    Guest_WriteU8(state_ + 259, t.area);
    Guest_WriteI32(kGuestInsideWord, t.inside);
    Cell(t.value == -1 ? 0 : 0x80, t.value);
    EXPECT_EQ(Field_LookupSign(f_), t.want);
  }
}

TEST_F(FieldDoorsTest, ThePromptShowsTheAreaNameOnItsCell) {
  Message(85, u"Harbour");
  Message(318, u" - rest here");
  Cell(0x40, 0);
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 0);  // the entrance is pending
  EXPECT_EQ(Shown(), "");
  Set(field::kEntrancePending, 0);
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 1);
  EXPECT_EQ(Shown(), "Harbour - rest here 0");
  Hud_HideText(hud_);
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 0);
  EXPECT_EQ(Shown(), "");  // shown once
  Hud_ShowText(hud_, kGuestPromptBuffer, 7);
  Cell(0, 0);
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 0);
  EXPECT_EQ(Shown(), "");  // hidden off the cell

  // A name longer than the buffer is cut to it, and nothing is appended.
  Message(86, std::u16string(200, u'x'));
  Cell(0x40, 0);
  EXPECT_EQ(Field_ShowPrompt(f_, 4), 1);
  EXPECT_EQ(Shown(), std::string(127, 'x') + " 0");
  EXPECT_EQ(Guest_ReadU16(kGuestPromptBuffer + 254), 0);
}

TEST_F(FieldDoorsTest, TheDefeatMutesTheWorldAndPlaysItsTrackOnce) {
  Guest_WriteU32(status_ + chara::kStatusFoe, CharaList_GetStatus(kit_.list, kOutside));
  Guest_WriteU32(CharaList_GetStatus(kit_.list, kOutside) + chara::kStatusFoe, status_);
  Guest_WriteI32(kSoundSeLevel, 7);
  Guest_WriteI32(kSoundCurrentTrack, 4);
  EXPECT_EQ(Field_BeginDefeat(f_), 0);
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 0);
  EXPECT_EQ(I32(field::kSavedSeLevel), 7);
  // Nobody keeps a foe.
  EXPECT_EQ(CharaList_GetFoe(kit_.list, 0), 0u);
  EXPECT_EQ(CharaList_GetFoe(kit_.list, kOutside), 0u);
  EXPECT_EQ(Field_BeginDefeat(f_), 1);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  Set(field::kDefeatStage, 2);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  Set(field::kDefeatStage, 3);
  EXPECT_EQ(Field_BeginDefeat(f_), 3);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  Guest_WriteI32(kSoundCurrentTrack, 25);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  EXPECT_EQ(sounds_, (Log{"stop_streams 0", "play_bgm 25 0 16383"}));
}

TEST_F(FieldDoorsTest, BattleMusicPlaysInFreePlayWithTheSwordDrawnAndAFoe) {
  Guest_WriteI32(kSoundCurrentTrack, 4);
  const GuestAddr foe = CharaList_GetStatus(kit_.list, kOutside);
  struct Case {
    std::int32_t mode;
    std::uint32_t flags;
    GuestAddr foe;
    std::int32_t want;
  };
  for (const Case& t : {Case{1, 0x100, 0, 0}, Case{1, 0, foe, 0}, Case{0, 0x100, foe, 0}, Case{2, 0x100, foe, 0}}) {
    Set(field::kMode, t.mode);
    SetFlags(t.flags);
    Guest_WriteU32(status_ + chara::kStatusFoe, t.foe);
    EXPECT_EQ(Field_UpdateBattleMusic(f_), t.want);
  }
  EXPECT_TRUE(sounds_.empty());
  Set(field::kMode, 1);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 1);
  Guest_WriteI32(kSoundCurrentTrack, 17);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 1);
  EXPECT_EQ(sounds_, (Log{"end_bgm 4 1", "play_bgm 17 1 16383"}));
  // The foe gone, the saved track comes back.
  Guest_WriteU32(status_ + chara::kStatusFoe, 0);
  sounds_.clear();
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  EXPECT_EQ(sounds_, (Log{"end_bgm 17 1", "play_bgm 4 1 16383"}));
}

TEST_F(FieldDoorsTest, ThePeriodChangeDarkensThenFlashesTheGauges) {
  // Each step shows the gauges anew and updates the HUD once (a timed text
  // counts its frames down).
  Guest_WriteI32(hud_ + hud::kTimed, 100);
  std::int32_t shows = 0;
  auto step = [&] {
    if (Gauges() != 0) Guest_WriteI32(Gauges() + gauges::kX, -12345);
    const std::int32_t r = Field_StepPeriodChange(f_);
    if (Gauges() != 0 && Guest_ReadI32(Gauges() + gauges::kX) != -12345) ++shows;
    return r;
  };
  std::vector<std::int32_t> darkening;
  for (int call = 0; call < 9; ++call) {
    EXPECT_EQ(step(), 1) << call;
    darkening.push_back(I32(field::kDarkening));
  }
  EXPECT_EQ(darkening, (std::vector<std::int32_t>{8, 16, 24, 32, 40, 48, 56, 64, 72}));
  EXPECT_EQ(Count("stop_streams 0"), 1u);
  ASSERT_NE(Gauges(), 0u);
  EXPECT_EQ(Guest_ReadI32(Gauges() + gauges::kRing), 0);  // no flash yet
  EXPECT_EQ(step(), 1);  // the flash runs
  EXPECT_GT(Guest_ReadI32(Gauges() + gauges::kRing), 0);
  EXPECT_EQ(Count("se 42 16383"), 1u);
  Guest_WriteI32(Gauges() + gauges::kRing, 0);  // the flash ran out
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(Guest_ReadI32(Gauges() + gauges::kRing), 0);  // flashed once
  EXPECT_EQ(shows, 11);
  EXPECT_EQ(Guest_ReadI32(hud_ + hud::kTimed), 100 - 11);
  // The scene resets the overlay before the next change.
  Set(field::kOverlay, 0);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(I32(field::kDarkening), 8);
  EXPECT_EQ(Count("stop_streams 0"), 2u);
}

}  // namespace
