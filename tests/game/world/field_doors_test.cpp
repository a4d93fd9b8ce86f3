#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "files/message_table.h"
#include "game/world/calendar.h"
#include "game/world/field.h"
#include "game/world/point_lights.h"
#include "game/world/stage.h"
#include "game/world/world_calls.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/map_attr_builder.h"
#include "support/platform_calls.h"
#include "support/world_image.h"

namespace {

using Log = std::vector<std::string>;

// What the recording fakes saw and answer.
struct Fakes {
  Log log;
  std::int32_t flags = 0, cell8 = -1, cell4 = -1, cell80 = -1, flag40 = 0, talking = 0;
  GuestAddr foe = 0, done = 0, routine = 0x123450;
  std::int32_t letterbox = 0, flashing = 1;
  GuestAddr status = 0, matrix = 0;
  std::vector<float> walk_block;  // the walk-in routine's parameter block
};
Fakes* g = nullptr;

std::string N(std::int64_t v) { return std::to_string(v); }
void Rec(const std::string& line) { g->log.push_back(line); }
std::string Text(GuestAddr text) {
  std::string s;
  for (char16_t u : qmr::test::GuestText(text)) s.push_back(static_cast<char>(u));
  return s;
}

void InstallFakes() {
  WorldCalls& c = World_Calls();
  c.item_db_get = [] { return GuestAddr{0x1e00000}; };
  c.sword_choice_reset = [] { Rec("sword_choice_reset"); };
  c.gs_begin_frame = [](GuestAddr) { Rec("begin_frame"); };
  c.gs_end_frame = [](GuestAddr, std::uint32_t) {
    Rec("end_frame");
    return std::int32_t{0};
  };
  c.show_blank_frames = [] { Rec("blank_frames"); };
  c.hud_show_text = [](GuestAddr, GuestAddr text, std::int32_t kind) { Rec("show_text " + Text(text) + " " + N(kind)); };
  c.hud_hide_text = [](GuestAddr) { Rec("hide_text"); };
  c.hud_flash_gauges = [](GuestAddr) { Rec("flash"); };
  c.hud_is_gauges_flashing = [](GuestAddr) { return g->flashing; };
  c.hud_show_gauges = [](GuestAddr, GuestAddr) { Rec("gauges"); };
  c.hud_update = [](GuestAddr) { Rec("hud_update"); };
  c.camera_recentre = [](GuestAddr) {
    Rec("recentre");
    return std::int32_t{0};
  };
  c.camera_reset_ease = [](GuestAddr) { Rec("reset_ease"); };
  c.follow_cam_init = [](GuestAddr block, GuestAddr, GuestAddr params) {
    Rec(params == kGuestFollowCamInside ? "follow_cam inside" : "follow_cam outside");
    return block;
  };
  c.camera_push_controller = [](GuestAddr, GuestAddr controller) {
    Rec("push");
    Guest_Free(Guest_Ptr(controller));
  };
  c.volumes_clear_all = [](GuestAddr) { Rec("clear_contacts"); };
  c.objects_clear = [](GuestAddr) { Rec("objects_clear"); };
  c.objects_clear_keep = [](GuestAddr) { Rec("objects_clear_keep"); };
  c.objects_load_map = [](GuestAddr, std::int32_t map) { Rec("objects_load " + N(map)); };
  c.drops_clear = [](GuestAddr) { Rec("drops_clear"); };
  c.drops_change_map = [](GuestAddr, std::int32_t to, std::int32_t from) {
    Rec("drops_change " + N(to) + " " + N(from));
  };
  c.talk_is_talking = [](GuestAddr, std::int32_t) { return g->talking; };
  c.chara_list_get_status = [](GuestAddr, std::int32_t id) { return id == 0 ? g->status : GuestAddr{0}; };
  c.chara_list_get_body_flags = [](GuestAddr, std::int32_t) { return g->flags; };
  c.chara_list_get_cell_value8 = [](GuestAddr, std::int32_t) { return g->cell8; };
  c.chara_list_get_player_cell_value4 = [](GuestAddr) { return g->cell4; };
  c.chara_list_get_player_cell_value80 = [](GuestAddr) { return g->cell80; };
  c.chara_list_get_player_cell_flag40 = [](GuestAddr) { return g->flag40; };
  c.chara_list_reset_all_cells = [](GuestAddr) { Rec("reset_cells"); };
  c.chara_list_update_all_presence = [](GuestAddr, std::int32_t inside, std::int32_t room) {
    Rec("presence " + N(inside) + " " + N(room));
  };
  c.chara_list_clear_all_holding = [](GuestAddr) { Rec("clear_holding"); };
  c.chara_list_clear_look_points = [](GuestAddr) { Rec("clear_look"); };
  c.chara_list_clear_all_foes = [](GuestAddr) { Rec("clear_foes"); };
  c.chara_list_set_idle_action = [](GuestAddr, std::int32_t) { Rec("idle"); };
  c.chara_list_reset_pose = [](GuestAddr, std::int32_t) { Rec("reset_pose"); };
  c.chara_list_sheathe_sword = [](GuestAddr, std::int32_t, std::int32_t) {
    Rec("sheathe");
    g->flags &= ~0x100;
  };
  c.chara_list_is_routine_done = [](GuestAddr, std::int32_t) { return g->done; };
  c.chara_list_pause_routine = [](GuestAddr, std::int32_t) { Rec("pause"); };
  c.chara_list_resume_routine = [](GuestAddr, std::int32_t) { Rec("resume"); };
  c.chara_list_set_routine = [](GuestAddr, std::int32_t id, std::int32_t kind, std::int32_t a, std::uint32_t b) {
    Rec("routine " + N(id) + " " + N(kind) + " " + N(a) + (b != 0 ? " block" : ""));
    if (kind == 2 && a == 8 && b != 0)
      g->walk_block = {Guest_ReadF32(b), Guest_ReadF32(b + 4), Guest_ReadF32(b + 8), Guest_ReadF32(b + 12)};
    return static_cast<std::int32_t>(g->routine);
  };
  c.chara_list_get_foe = [](GuestAddr, std::int32_t) { return g->foe; };
  c.chara_list_get_matrix = [](GuestAddr, std::int32_t) { return g->matrix; };
  c.chara_list_set_matrix = [](GuestAddr, std::int32_t, GuestAddr m) {
    Rec("set_matrix");
    std::memmove(Guest_Ptr(g->matrix), Guest_Ptr(m), 64);
  };
  c.chara_list_set_position = [](GuestAddr, std::int32_t, GuestAddr p) {
    Rec("set_position");
    std::memmove(Guest_Ptr(g->matrix + 48), Guest_Ptr(p), 16);
  };
  c.render_effect_request = [](GuestAddr, std::uint32_t effect, std::uint32_t argument, std::uint32_t) {
    Rec("effect " + N(effect) + " " + N(argument));
    return GuestAddr{0};
  };
  c.render_effect_get_state = [](GuestAddr, std::int32_t effect) { return effect == 8 ? g->letterbox : 0; };
}

// The sound layer's calls go into the same log.
void RecSound(const qmr::test::SoundCall& c) {
  const auto& a = c.args;
  if (c.name == "stop_streams") Rec("stop_streams " + N(a.at(0)));
  else if (c.name == "play_bgm") Rec("play_bgm " + N(a.at(0)) + " " + N(a.at(1)) + " " + N(a.at(3)));
  else if (c.name == "end_bgm") Rec("end_bgm " + N(a.at(0)) + " " + N(a.at(1)));
  else if (c.name == "play_se") Rec("se " + N(a.at(0)) + " " + N(a.at(2)));
  else Rec(c.Text());
}

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

constexpr GuestAddr kTexts = 0x3e0000;  // 64 texts below the archive's names

class FieldDoorsTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g = &fakes_;
    World_ResetCalls();
    InstallFakes();
    sound_.on_call = &RecSound;
    Lights_ResetForTest();
    qmr::test::WriteWorldConstants();
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestEventSystemWord, 1);
    Guest_WriteU32(kGuestHudManagerWord, Alloc(84));
    Guest_WriteU32(kGuestEffectManagerWord, Alloc(128));
    Guest_WriteU32(kGuestDisplayWord, Alloc(1408));
    state_ = Alloc(kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    // Area 0 (map 1): exit 0 leads to map 5, exit 1 to map 6 with an event,
    // exit 2 nowhere. Area 1 is map 2.
    qmr::test::ArchiveWriter w;
    w.Add("Us/tables/areas.bin",
          qmr::test::AreaTable(0x00010002, {{1, 0, {{5, ""}, {6, "EvDoor"}, {-1, ""}}}, {2, 0, {}}}));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kAreaTableAsset, "tables/areas.bin");
    messages_ = MessageTable_Get()->messages;

    fakes_.status = Alloc(224);
    const GuestAddr body = Alloc(496);
    Guest_WriteU32(fakes_.status + 204, body);
    Guest_WriteU32(body + 12, 0x10000);  // free to walk
    fakes_.matrix = Alloc(64);
    for (GuestAddr k = 0; k < 4; ++k) Guest_WriteF32(fakes_.matrix + 20 * k, 1.0f);

    f_ = Field_InitDefault(Alloc(field::kSize));
    Guest_WriteU32(f_ + field::kStage, Stage_Init(Alloc(kStageSize)));
    Guest_WriteU32(f_ + field::kCamera, Alloc(field::kCameraSize));
    for (std::uint32_t slot : {field::kCharaList, field::kObjects, field::kVolumes, field::kTalk})
      Guest_WriteU32(f_ + slot, Alloc(16));  // the fakes never look inside
    fakes_.log.clear();
  }
  void TearDown() override {
    MessageTable_Get()->messages = messages_;
    Calendar_Free();
    World_ResetCalls();
    Lights_ResetForTest();
    GameData_Release();
    g = nullptr;
    GuestMemoryTest::TearDown();
  }
  void Message(std::int32_t n, std::u16string_view text) {
    MessageTable_Get()->messages[n] = qmr::test::PutGuestText(kTexts + 0x400 * static_cast<GuestAddr>(n % 64), text);
  }
  std::int32_t I32(std::uint32_t at) const { return Guest_ReadI32(f_ + at); }
  void Set(std::uint32_t at, std::int32_t v) { Guest_WriteI32(f_ + at, v); }
  // A grid with door 2's points: door point id 10, walk-in point id 11.
  void UseGridWithDoor() {
    Guest_WriteI32(kGuestDoorPointTable + 0, 10);
    Guest_WriteI32(kGuestDoorPointTable + 4, 11);
    Guest_WriteI32(kGuestDoorPointTable + 16, 10);
    Guest_WriteI32(kGuestDoorPointTable + 20, 11);
    Guest_WriteI32(kGuestDoorPointTable + 24, 10);
    Guest_WriteI32(kGuestDoorPointTable + 28, 99);  // door 3: no walk-in point
    grid_ = qmr::test::LoadGuestGrid(qmr::test::MapAttrBuilder(2, 2)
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
  bool Saw(const std::string& line) const {
    for (const std::string& l : fakes_.log)
      if (l == line) return true;
    return false;
  }
  std::size_t Count(const std::string& line) const {
    std::size_t n = 0;
    for (const std::string& l : fakes_.log) n += l == line;
    return n;
  }

  Fakes fakes_;
  qmr::test::SoundRecorder sound_;
  qmr::test::GameArchive archive_;
  std::map<std::int32_t, GuestAddr> messages_;
  qmr::test::GuestGrid grid_;
  GuestAddr state_ = 0, f_ = 0;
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
  struct Case {
    std::int32_t map, result, area;
  };
  for (const Case& t : {Case{9, 3, 3}, Case{50, 4, 4}, Case{2, 0, 0}, Case{11, 0xffff, 6}, Case{8, 0xffff, 6}}) {
    SCOPED_TRACE(t.map);
    Guest_WriteU8(state_ + 259, 6);
    Set(field::kLocation, 0);
    fakes_.log.clear();
    EXPECT_EQ(Field_EnterMap(f_, t.map), t.result);
    EXPECT_EQ(Guest_ReadU8(state_ + 259), t.area);
    EXPECT_EQ(fakes_.log, (Log{"begin_frame", "end_frame", "begin_frame", "end_frame", "drops_clear",
                               "sword_choice_reset", "objects_clear", "objects_load " + N(t.map)}));
    EXPECT_EQ(I32(field::kLocation), -1);
    const GuestAddr stage = Guest_ReadU32(f_ + field::kStage);
    EXPECT_EQ(Guest_ReadI32(stage + stage::kOutsideNumber), t.map);
    EXPECT_EQ(Guest_ReadI32(stage + stage::kOutsideStep), 0);
    EXPECT_NE(Guest_ReadU32(stage + stage::kOutsideMap), 0u);
  }
}

TEST_F(FieldDoorsTest, AnExitUnderThePlayerLeadsIntoItsInterior) {
  fakes_.cell8 = 0;
  EXPECT_EQ(Field_TryExit(f_, -1), 8);
  EXPECT_EQ(I32(field::kLocation), 0);
  EXPECT_EQ(I32(field::kExitNumber), 0);
  EXPECT_EQ(I32(field::kInteriorMap), 5);
  EXPECT_EQ(I32(field::kPlacePending), 1);
  const GuestAddr stage = Guest_ReadU32(f_ + field::kStage);
  EXPECT_EQ(Guest_ReadI32(stage + stage::kInsideNumber), 5);
  EXPECT_EQ(Guest_ReadI32(stage + stage::kInsideStep), 0);
  EXPECT_EQ(fakes_.log, (Log{"resume", "drops_change 5 1"}));
  EXPECT_EQ(Field_InteriorEvent(f_), 0u);  // not inside yet

  // An exit with an event holds the player for it; inside, its name is asked.
  fakes_.log.clear();
  EXPECT_EQ(Field_TryExit(f_, 1), 8);
  EXPECT_EQ(fakes_.log, (Log{"pause", "drops_change 6 1"}));
  Guest_WriteI32(kGuestInsideWord, 1);
  const GuestAddr name = Field_InteriorEvent(f_);
  ASSERT_NE(name, 0u);
  EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(name)), "EvDoor");
}

TEST_F(FieldDoorsTest, WithTheSwordDrawnAnExitShowsItsNoteOnceAndStays) {
  Message(314, u"Sheathe first");
  fakes_.cell8 = 0;
  fakes_.flags = 0x100;
  EXPECT_EQ(Field_TryExit(f_, -1), 0);
  EXPECT_EQ(Field_TryExit(f_, -1), 0);
  EXPECT_EQ(fakes_.log, (Log{"show_text Sheathe first 7"}));
  EXPECT_EQ(I32(field::kExitNote), 1);
  EXPECT_EQ(I32(field::kInteriorMap), -1);
  // Once sheathed, the same exit leads in and the note goes.
  fakes_.flags = 0;
  fakes_.log.clear();
  EXPECT_EQ(Field_TryExit(f_, -1), 8);
  EXPECT_EQ(fakes_.log.front(), "hide_text");
  EXPECT_EQ(I32(field::kExitNote), 0);

  // Under the letterbox the note is taken as shown without a text.
  fakes_.flags = 0x100;
  fakes_.letterbox = 1;
  fakes_.log.clear();
  EXPECT_EQ(Field_TryExit(f_, -1), 0);
  EXPECT_TRUE(fakes_.log.empty());
  EXPECT_EQ(I32(field::kExitNote), 1);
}

TEST_F(FieldDoorsTest, NoExitIsTakenWhileThePlayerCannotLeave) {
  struct Case {
    const char* what;
    void (*arrange)(Fakes&);
    bool note_stays;
  };
  const Case cases[] = {
      {"no player", [](Fakes& k) { k.status = 0; }, false},
      {"down", [](Fakes& k) { k.flags = 0x200; }, false},
      {"busy", [](Fakes& k) { Guest_WriteU32(Guest_ReadU32(k.status + 204) + 12, 0x7000); }, false},
      {"no body", [](Fakes& k) { Guest_WriteU32(k.status + 204, 0); }, false},
      {"body outside guest memory", [](Fakes& k) { Guest_WriteU32(k.status + 204, 0xfffffff8u); }, false},
      {"talking", [](Fakes& k) { k.talking = 1; }, false},
      {"talking with the sword drawn", [](Fakes& k) { k.talking = 1;
         k.flags = 0x100; }, true},
      {"no exit cell", [](Fakes& k) { k.cell8 = -1; }, false},
      {"an exit without a target", [](Fakes& k) { k.cell8 = 2; }, true},
  };
  const GuestAddr status = fakes_.status, body = Guest_ReadU32(status + 204);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fakes_.status = status;
    Guest_WriteU32(status + 204, body);
    Guest_WriteU32(body + 12, 0x10000);
    fakes_.cell8 = 0;
    fakes_.flags = 0;
    fakes_.talking = 0;
    t.arrange(fakes_);
    Set(field::kExitNote, 1);
    fakes_.log.clear();
    EXPECT_EQ(Field_TryExit(f_, -1), 0);
    EXPECT_EQ(I32(field::kExitNote), t.note_stays ? 1 : 0);
    EXPECT_EQ(fakes_.log, t.note_stays ? Log{} : Log{"hide_text"});
    EXPECT_EQ(I32(field::kInteriorMap), -1);
  }
  // A given exit without a target is not taken either.
  EXPECT_EQ(Field_TryExit(f_, 2), 0);
  EXPECT_EQ(I32(field::kInteriorMap), -1);
}

TEST_F(FieldDoorsTest, DoorsReportTheirSideAndAClosedDoorItsNoteOnce) {
  Message(313, u"Locked");
  fakes_.cell4 = 0xffffff;
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(fakes_.log, (Log{"show_text Locked 7"}));
  fakes_.cell4 = -1;
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(fakes_.log, (Log{"show_text Locked 7", "hide_text"}));
  // Under the letterbox no note is shown, nor taken as shown.
  fakes_.letterbox = 1;
  fakes_.cell4 = 0xffffff;
  EXPECT_EQ(Field_CheckDoor(f_), 0);
  EXPECT_EQ(I32(field::kDoorNote), 0);

  fakes_.cell4 = 3;
  EXPECT_EQ(Field_CheckDoor(f_), 2);
  EXPECT_EQ(I32(field::kDoorValue), 3);
  Guest_WriteI32(kGuestInsideWord, 1);
  EXPECT_EQ(Field_CheckDoor(f_), 1);
  fakes_.flags = 0x200;
  EXPECT_EQ(Field_CheckDoor(f_), 0);
}

TEST_F(FieldDoorsTest, GoingInShowsTheRoomsCharactersAndGoingOutPlacesThePlayerAtTheDoor) {
  UseGridWithDoor();
  Set(field::kLocation, 0);
  Set(field::kExitNumber, 4);
  Set(field::kInteriorMap, 5);
  fakes_.flags = 0x100 | 6 | 8;
  Field_ToggleInside(f_, 0);
  EXPECT_EQ(Guest_ReadI32(kGuestInsideWord), 1);
  EXPECT_EQ(Guest_ReadF32(f_ + field::kWindFactor), 0.1f);
  EXPECT_EQ(Guest_ReadI16(fakes_.status + 72), -1);
  EXPECT_EQ(fakes_.log, (Log{"blank_frames", "reset_cells", "presence 1 4", "clear_holding", "objects_clear_keep",
                             "objects_load 5", "idle", "clear_look", "sheathe", "reset_pose", "reset_pose",
                             "clear_contacts"}));

  // Going out at door value 1: door 2's points.
  fakes_.flags = 0;
  Guest_WriteF32(f_ + field::kWindStrength, 0.03f);
  Set(field::kDoorValue, 1);
  fakes_.log.clear();
  Field_ToggleInside(f_, 0);
  EXPECT_EQ(Guest_ReadI32(kGuestInsideWord), 0);
  EXPECT_EQ(Guest_ReadF32(f_ + field::kWindFactor), 1.0f);
  EXPECT_EQ(Guest_ReadF32(f_ + field::kWindStrength), 0.0f);
  EXPECT_EQ(fakes_.log, (Log{"blank_frames", "reset_cells", "presence 0 -1", "set_position", "follow_cam outside",
                             "push", "set_matrix", "clear_holding", "objects_clear_keep", "objects_load 1",
                             "drops_change 1 5", "resume", "idle", "clear_look", "clear_contacts"}));

  // With the flag, room -1's characters show and the exit is forgotten.
  fakes_.log.clear();
  Field_ToggleInside(f_, 1);
  EXPECT_EQ(fakes_.log[2], "presence 1 -1");
  EXPECT_EQ(I32(field::kExitNumber), -1);
}

TEST_F(FieldDoorsTest, ThePlayerIsPutAtTheDoorFacingTheWalkInPoint) {
  UseGridWithDoor();
  Field_PlaceAtDoor(f_, 2);
  EXPECT_EQ(fakes_.log, (Log{"set_position", "follow_cam outside", "push", "set_matrix"}));
  const std::vector<float> want = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 0, 200, 1};
  for (GuestAddr k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(Guest_ReadF32(fakes_.matrix + 4 * k), want[k]) << k;
  EXPECT_FLOAT_EQ(Guest_ReadF32(f_ + field::kWalkInPoint), 200.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f_ + field::kWalkInPoint + 8), 200.0f);

  // Doors that give nothing to read leave the player where he is.
  for (std::int32_t door : {3, -1, 0x1000000, 0x7fffffff}) {
    SCOPED_TRACE(door);
    fakes_.log.clear();
    Field_PlaceAtDoor(f_, door);
    EXPECT_TRUE(fakes_.log.empty());
  }
}

TEST_F(FieldDoorsTest, AStoredMatrixPlacesThePlayerOnce) {
  UseGridWithDoor();
  const GuestAddr stored = state_ + game_state::kMatrix;
  // A stored matrix at the origin is ignored: door 0.
  Field_PlacePlayer(f_);
  EXPECT_EQ(fakes_.log, (Log{"set_position", "follow_cam outside", "push", "set_matrix", "recentre", "reset_ease"}));
  EXPECT_EQ(I32(field::kPlacePending), 0);

  for (GuestAddr k = 0; k < 16; ++k) Guest_WriteF32(stored + 4 * k, k == 13 ? 3.0f : 0.5f);
  Set(field::kPlacePending, 1);
  fakes_.log.clear();
  EXPECT_EQ(Field_PlacePlayer(f_), 1);
  EXPECT_EQ(fakes_.log, (Log{"follow_cam outside", "push", "set_matrix", "routine 0 2 0", "recentre", "reset_ease"}));
  EXPECT_FLOAT_EQ(Guest_ReadF32(fakes_.matrix + 52), 3.0f);
  EXPECT_EQ(std::memcmp(Guest_Ptr(stored), Guest_Ptr(kGuestNewGameMatrix), 64), 0);
  // Used once: the next placement goes to the door.
  Set(field::kPlacePending, 1);
  EXPECT_EQ(Field_PlacePlayer(f_), 0);
  // Nothing pending: only the camera.
  fakes_.log.clear();
  EXPECT_EQ(Field_PlacePlayer(f_), 0);
  EXPECT_EQ(fakes_.log, (Log{"recentre", "reset_ease"}));
}

TEST_F(FieldDoorsTest, AWalkInThatNeverFinishesEndsAfterTwoSeconds) {
  Guest_WriteF32(f_ + field::kWalkInPoint, 7.0f);
  Guest_WriteF32(f_ + field::kWalkInPoint + 12, 5.0f);
  Field_BeginEntrance(f_);
  EXPECT_EQ(fakes_.log, (Log{"effect 8 1"}));
  EXPECT_EQ(Field_BeginWalkIn(f_), 1);
  EXPECT_EQ(fakes_.walk_block, (std::vector<float>{7, 0, 0, 0}));
  EXPECT_EQ(Guest_ReadU32(f_ + field::kWalkIn), fakes_.routine);
  EXPECT_EQ(Guest_ReadI32(Calendar_Get() + calendar::kFrozen), 1);
  EXPECT_EQ(Field_BeginWalkIn(f_), 0);  // given already

  fakes_.letterbox = 1;
  fakes_.log.clear();
  for (int call = 1; call <= 61; ++call) ASSERT_EQ(Field_StepEntrance(f_), 0) << call;
  EXPECT_TRUE(fakes_.log.empty());
  EXPECT_EQ(Field_StepEntrance(f_), 0);  // the 62nd lowers the bars
  EXPECT_EQ(fakes_.log, (Log{"effect 8 0"}));
  fakes_.letterbox = 0;
  fakes_.log.clear();
  EXPECT_EQ(Field_StepEntrance(f_), 1);
  EXPECT_EQ(fakes_.log, (Log{"effect 8 0", "routine 0 0 " + N(Guest_ReadU32(f_ + field::kCamera) + 16)}));
  EXPECT_EQ(Guest_ReadI32(Calendar_Get() + calendar::kFrozen), 0);
  EXPECT_EQ(I32(field::kEntrancePending), 0);
  EXPECT_EQ(Field_StepEntrance(f_), 0);
}

TEST_F(FieldDoorsTest, TheEntranceEndsWhenTheWalkInFinishesOrWasNeverGiven) {
  Field_BeginEntrance(f_);
  Field_BeginWalkIn(f_);
  fakes_.done = 0x999;  // another routine ended
  EXPECT_EQ(Field_StepEntrance(f_), 0);
  fakes_.done = fakes_.routine;
  EXPECT_EQ(Field_StepEntrance(f_), 1);
  EXPECT_EQ(Guest_ReadU32(f_ + field::kWalkIn), fakes_.routine);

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
    fakes_.cell80 = t.value;
    EXPECT_EQ(Field_LookupSign(f_), t.want);
  }
}

TEST_F(FieldDoorsTest, ThePromptShowsTheAreaNameOnItsCell) {
  Message(85, u"Harbour");
  Message(318, u" - rest here");
  fakes_.flag40 = 1;
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 0);  // the entrance is pending
  Set(field::kEntrancePending, 0);
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 1);
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 0);
  fakes_.flag40 = 0;
  EXPECT_EQ(Field_ShowPrompt(f_, 3), 0);
  EXPECT_EQ(fakes_.log, (Log{"show_text Harbour - rest here 7", "hide_text"}));

  // A name longer than the buffer is cut to it, and nothing is appended.
  Message(86, std::u16string(200, u'x'));
  fakes_.flag40 = 1;
  fakes_.log.clear();
  EXPECT_EQ(Field_ShowPrompt(f_, 4), 1);
  EXPECT_EQ(fakes_.log, (Log{"show_text " + std::string(127, 'x') + " 7"}));
  EXPECT_EQ(Guest_ReadU16(kGuestPromptBuffer + 254), 0);
}

TEST_F(FieldDoorsTest, TheDefeatMutesTheWorldAndPlaysItsTrackOnce) {
  Guest_WriteI32(kSoundSeLevel, 7);
  Guest_WriteI32(kSoundCurrentTrack, 4);
  EXPECT_EQ(Field_BeginDefeat(f_), 0);
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 0);
  EXPECT_EQ(I32(field::kSavedSeLevel), 7);
  EXPECT_EQ(Field_BeginDefeat(f_), 1);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  Set(field::kDefeatStage, 2);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  Set(field::kDefeatStage, 3);
  EXPECT_EQ(Field_BeginDefeat(f_), 3);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  Guest_WriteI32(kSoundCurrentTrack, 25);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  EXPECT_EQ(fakes_.log, (Log{"clear_foes", "stop_streams 0", "play_bgm 25 0 16383"}));
}

TEST_F(FieldDoorsTest, BattleMusicPlaysInFreePlayWithTheSwordDrawnAndAFoe) {
  Guest_WriteI32(kSoundCurrentTrack, 4);
  struct Case {
    std::int32_t mode, flags;
    GuestAddr foe;
    std::int32_t want;
  };
  for (const Case& t : {Case{1, 0x100, 0, 0}, Case{1, 0, 0x55, 0}, Case{0, 0x100, 0x55, 0}, Case{2, 0x100, 0x55, 0}}) {
    Set(field::kMode, t.mode);
    fakes_.flags = t.flags;
    fakes_.foe = t.foe;
    EXPECT_EQ(Field_UpdateBattleMusic(f_), t.want);
  }
  EXPECT_TRUE(fakes_.log.empty());
  Set(field::kMode, 1);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 1);
  Guest_WriteI32(kSoundCurrentTrack, 17);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 1);
  EXPECT_EQ(fakes_.log, (Log{"end_bgm 4 1", "play_bgm 17 1 16383"}));
  // The foe gone, the saved track comes back.
  fakes_.foe = 0;
  fakes_.log.clear();
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  EXPECT_EQ(Field_UpdateBattleMusic(f_), 0);
  EXPECT_EQ(fakes_.log, (Log{"end_bgm 17 1", "play_bgm 4 1 16383"}));
}

TEST_F(FieldDoorsTest, ThePeriodChangeDarkensThenFlashesTheGauges) {
  std::vector<std::int32_t> darkening;
  for (int call = 0; call < 9; ++call) {
    EXPECT_EQ(Field_StepPeriodChange(f_), 1) << call;
    darkening.push_back(I32(field::kDarkening));
  }
  EXPECT_EQ(darkening, (std::vector<std::int32_t>{8, 16, 24, 32, 40, 48, 56, 64, 72}));
  EXPECT_EQ(Count("stop_streams 0"), 1u);
  EXPECT_FALSE(Saw("flash"));
  EXPECT_EQ(Field_StepPeriodChange(f_), 1);  // the flash runs
  EXPECT_EQ(Count("flash"), 1u);
  EXPECT_EQ(Count("se 42 16383"), 1u);
  fakes_.flashing = 0;
  EXPECT_EQ(Field_StepPeriodChange(f_), 0);
  EXPECT_EQ(Count("flash"), 1u);
  EXPECT_EQ(Count("gauges"), 11u);
  EXPECT_EQ(Count("hud_update"), 11u);
  // The scene resets the overlay before the next change.
  Set(field::kOverlay, 0);
  EXPECT_EQ(Field_StepPeriodChange(f_), 1);
  EXPECT_EQ(I32(field::kDarkening), 8);
  EXPECT_EQ(Count("stop_streams 0"), 2u);
}

}  // namespace
