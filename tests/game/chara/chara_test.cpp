/*
 * Tests the character class through the guest memory harness: each case builds player or other
 * characters with the fixture's Make, calls their constructors, update, load, draw, cull and sword
 * methods, and checks what they leave in guest memory or in the recorded world frame. Before each
 * case the fixture resets the native model, light and view state and opens a fresh world frame.
 * After each case it destroys every character still listed in made_, so a case that destroys one
 * itself must clear that list first. Small helpers follow the character's status and body pointers
 * and hang a bone set on the status.
 */
#include "game/chara/chara.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/world/actor_table.h"
#include "game/world/point_lights.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "native/chara_model.h"
#include "native/light.h"
#include "native/view.h"
#include "support/capture.h"
#include "support/chara_kit.h"
#include "support/motion_builders.h"
#include "support/world_frame.h"

namespace {

using namespace qmr::test;
using namespace chara;

// A draw's vertices: position, texture coordinates, colour.
std::vector<std::array<float, 9>> Vertices(const RecordedDraw& d) {
  std::vector<std::array<float, 9>> out;
  // Flattening each vertex into a plain array lets whole draws be compared with ==, which the
  // shadow case relies on for exact equality.
  for (const hal::gs::GlVertex3D& v : d.vertices) out.push_back({v.x, v.y, v.z, v.u, v.v, v.r, v.g, v.b, v.a});
  return out;
}

// Lines of the frame that start with `prefix`.
std::size_t Lines(const std::string& prefix) {
  std::size_t n = 0;
  // rfind with a start position of 0 can only match at the front, so this is a starts-with test
  // counting one per matching line.
  for (const std::string& line : WorldFrameLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}
// A character's model draw opens a lit view; its shadow is drawn into a target.
std::size_t ModelDraws() { return Lines("view 3 "); }
// Counts are of frame lines, so each view or target opened adds one whatever it then draws.
std::size_t Shadows() { return Lines("target "); }

class CharaClassTest : public CharaTest {
 protected:
  // The native resets run after the base setup and before BeginWorldFrame, so no model, light,
  // view or frame line from an earlier case survives into this one.
  void SetUp() override {
    CharaTest::SetUp();
    CharaModels_ResetForTest();
    Light_ResetForTest();
    Lights_ResetForTest();
    View_ResetForTest();
    BeginWorldFrame();
  }
  void TearDown() override {
    // The flag 1 is passed to every destructor call in this file; a character destroyed inside a
    // case must not stay listed here or it would be destroyed twice.
    for (GuestAddr c : made_) Chara_Dtor(c, 1);
    CharaModels_ResetForTest();
    Light_ResetForTest();
    Lights_ResetForTest();
    View_ResetForTest();
    CharaTest::TearDown();
  }
  // Ids 0 and 1 get the player's size and constructor and every other id the others'; file and
  // motions default to 0 and params to -1.
  GuestAddr Make(std::int32_t id, std::int32_t file = 0, std::int32_t motions = 0, std::int32_t params = -1) {
    const bool player = id == 0 || id == 1;
    const GuestAddr c = Guest_Addr(Guest_Alloc(player ? kPlayerSize : kOtherSize));
    // The constructors take params before file and motions, unlike Make's own parameter order.
    player ? CharaPlayer_Ctor(c, id, params, file, motions) : CharaOther_Ctor(c, id, params, file, motions);
    made_.push_back(c);
    return c;
  }
  // Runs the native loader's model steps 0 to 2 of the character.
  static void LoadModel(GuestAddr c) {
    // The captured output keeps the loader's messages out of the test log.
    CaptureOutput quiet;
    // ASSERT_EQ inside a void helper returns only from the helper; the failing step number is
    // streamed with the message.
    for (std::int32_t step = 0; step < 3; ++step) ASSERT_EQ(Chara_StartMotionSetLoad(c, step), 1) << step;
  }
  static GuestAddr StatusOf(GuestAddr c) { return Guest_ReadU32(c + kStatus); }
  static GuestAddr BodyOf(GuestAddr c) { return Guest_ReadU32(c + kBody); }
  // A bone set of `count` bones for the character's status.
  static GuestAddr GiveBones(GuestAddr c, std::int32_t count) {
    const GuestAddr set = MakeBoneSet(count);
    // The set goes straight into the status; the destruction case shows the destructor frees it
    // and zeroes the slot.
    Guest_WriteU32(StatusOf(c) + kStatusBones, set);
    return set;
  }
  std::vector<GuestAddr> made_;
};

TEST_F(CharaClassTest, FadeInStartsAtZeroForThePlayerAndEightForOthersAndStopsAboveTheGroundColour) {
  struct Case {
    std::int32_t id;
    std::uint32_t fps;
    float first, step, last;
  };
  // Worked ends: player 0 + 8 × 16 = 128; other at 30 fps 8 + 8 × 16 = 136, since 120 is still
  // short of 128; at 25 fps the step is 13.33 and 8 + 9 × 13.33 = 128.
  for (const Case& k : {Case{0, 30, 0.0f, 16.0f, 128.0f}, Case{5, 30, 8.0f, 16.0f, 136.0f},
                        // Below 30 frames a second the step is a fraction, not 0.
                        Case{5, 25, 8.0f, 16.0f * 25.0f / 30.0f, 8.0f + 9 * 16.0f * 25.0f / 30.0f}}) {
    SCOPED_TRACE(k.id);
    // The frame rate is written before the character is made, and every update in the case runs at
    // that rate.
    Guest_WriteI32(kGuestFrameRate, static_cast<std::int32_t>(k.fps));
    const GuestAddr c = Make(k.id);
    EXPECT_FLOAT_EQ(Guest_ReadF32(c + kTint), k.first);
    EXPECT_FLOAT_EQ(Guest_ReadF32(c + kTintAlpha), 1.0f);
    Chara_Update(c);  // not ready: nothing moves
    EXPECT_FLOAT_EQ(Guest_ReadF32(c + kTint), k.first);
    Guest_WriteI32(c + kReady, 1);
    Chara_Update(c);
    // After the first ready update the component at +8 has already moved by exactly one step.
    EXPECT_FLOAT_EQ(Guest_ReadF32(c + kTint + 8), k.first + k.step);
    // Twenty more updates are more than the nine steps any case needs, so the tint must have
    // stopped by now.
    for (int frame = 0; frame < 20; ++frame) Chara_Update(c);
    EXPECT_NEAR(Guest_ReadF32(c + kTint), k.last, 1e-3f);
    EXPECT_NEAR(Guest_ReadF32(c + kTint + 4), k.last, 1e-3f);
  }
}

TEST_F(CharaClassTest, ConstructionTakesTheTemplateTheFileEntryAndLinksTheStatus) {
  // File entries are keyed by id word 3 and 4, and template 9 carries the hit points, sword kind
  // and name copied into the status.
  Open({.files = {{.id_word = 3, .label = "three", .kind = -1, .p0 = 2.75f, .p1 = -1.5f},
                  {.id_word = 4, .label = "four", .kind = 7}},
        .templates = {{.id = 9, .hit_points = 40, .sword_kind = 2, .team = 1, .name = u"Edda"}}});
  struct Case {
    std::int32_t file, motions, want;
  };
  // Without a kind in the file entry (or without an entry) the body set is 0.
  for (const Case& k : {Case{3, -1, 0}, Case{4, -1, 7}, Case{12, -1, 0}, Case{4, 5, 5}}) {
    // A motions argument other than -1 wins over the entry's kind: file 4 with motions 5 gives 5,
    // not 7.
    const GuestAddr c = Make(7, k.file, k.motions);
    EXPECT_EQ(Guest_ReadI32(c + kBodySet), k.want) << k.file;
  }
  // The fourth argument, params 9, picks the template; file 3 supplies the two parameters checked
  // below.
  const GuestAddr c = Make(8, 3, 0, 9);
  const GuestAddr status = StatusOf(c);
  EXPECT_EQ(Guest_ReadI32(status), 8);  // the id stays its own
  EXPECT_EQ(Guest_ReadI16(status + kStatusHp), 40);
  EXPECT_EQ(Guest_ReadI16(status + kStatusSwordKind), 2);
  // The status points back into the character at its active and cell fields; destruction zeroes
  // the active link.
  EXPECT_EQ(Guest_ReadU32(status + kStatusActive), c + kActive);
  EXPECT_EQ(Guest_ReadU32(status + kStatusCell), c + kCell);
  const GuestAddr chars = Guest_ReadU32(status + kStatusNameChars);
  ASSERT_NE(chars, 0u);
  EXPECT_EQ(Guest_ReadU32(c + kVtable), kOtherVtable);
  // The file's 2.75 and -1.5 arrive as 2.0 and -1.0, so parameters are truncated toward zero.
  EXPECT_FLOAT_EQ(Guest_ReadF32(c + kParam0), 2.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(c + kParam1), -1.0f);
  EXPECT_EQ(Guest_ReadI32(c + kInterior), -1);
  EXPECT_EQ(Guest_ReadU32(c + kCellFlags), 2u);
  EXPECT_EQ(Guest_ReadU32(Make(1) + kVtable), kPlayerVtable);
}

TEST_F(CharaClassTest, DestructionFreesEverythingTheCharacterMadeAndUnlinksItsStatus) {
  Open({.sets = {{"m/body.bin", PlainModelSet()}}});
  // Fetching status 6 before the heap snapshot keeps whatever that lookup allocates out of the
  // comparison.
  CharaStatus_Get(ActorTable_Get(), 6);
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr c = Make(6, 0, 0);
  // The case destroys the character itself, so teardown must not see it.
  made_.clear();
  GiveBones(c, 30);
  ASSERT_EQ(Chara_StartMotionSetLoad(c, 3), 1);
  ASSERT_EQ(Chara_PollMotionSetLoad(c, 3), 1);
  // The first start reads the file; this second one takes the table's copy and adds a second model
  // reference.
  ASSERT_EQ(Chara_StartMotionSetLoad(c, 3), 1);  // the table's own copy, a second reference
  Chara_MakeVolumeOwners(c);
  const GuestAddr status = StatusOf(c);
  Chara_Dtor(c, 1);
  EXPECT_EQ(Guest_ReadU32(status + kStatusBones), 0u);
  EXPECT_EQ(Guest_ReadU32(status + kStatusActive), 0u);
  // The destructor dropped one reference; releasing the other by hand must bring the heap back to
  // the snapshot.
  EXPECT_EQ(ActorTable_HasModel(ActorTable_Get(), 0), 1);  // one reference left of two
  ActorTable_ReleaseModel(ActorTable_Get(), 0);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(CharaClassTest, RegistersItsThirtyTwoSlotsAndALaterRegistrationReplacesOne) {
  // Rows come in pairs, a player slot then the others' slot; a function shared by both kinds
  // appears under the same name twice.
  const std::pair<std::uint32_t, const char*> rows[] = {
      {0x269ba0, "CharaPlayer_Dtor"},      {0x2692d0, "CharaOther_Dtor"},     {0x269b90, "Chara_BeginFrame"},
      {0x2692c0, "Chara_BeginFrame"},      {0x269b80, "Chara_Update"},        {0x2692b0, "Chara_Update"},
      {0x269b70, "Chara_StepMap"},         {0x2692a0, "Chara_StepMap"},       {0x269b30, "CharaPlayer_Draw"},
      {0x269290, "Chara_Draw"},            {0x269920, "CharaPlayer_Cull"},    {0x269240, "CharaOther_Cull"},
      {0x2698f0, "Chara_Nop"},             {0x2691b0, "Chara_Nop"},           {0x269910, "Chara_Zero"},
      {0x269900, "Chara_Nop"},             {0x2698b0, "CharaPlayer_StepFlags"}, {0x2691a0, "Chara_StepFlags"},
      {0x269460, "Chara_UnloadSword"},     {0x269030, "Chara_UnloadSword"},   {0x269870, "CharaPlayer_OnDamage"},
      {0x2690f0, "CharaOther_OnDamage"},   {0x269830, "CharaPlayer_OnGuard"}, {0x2690e0, "Chara_OnGuard"},
      {0x2695e0, "CharaPlayer_OnHit"},     {0x2690c0, "Chara_OnHit"},         {0x269580, "CharaPlayer_TryParry"},
      {0x2690a0, "Chara_TryParry"},        {0x269370, "CharaPlayer_ArmAttack"}, {0x1cd970, "Chara_ArmAttack"},
      {0x2694c0, "CharaPlayer_WearSword"}, {0x269080, "Chara_WearSword"}};
  for (const auto& [address, name] : rows) {
    const GuestFunctionEntry* e = Guest_FindEntry(address);
    ASSERT_NE(e, nullptr) << std::hex << address;
    EXPECT_STREQ(e->name, name);
  }
  // The swords' unit registers the others' +36 and +40.
  for (const auto& [address, name] :
       {std::pair<std::uint32_t, const char*>{0x2691f0, "CharaOther_SwordLeft"}, {0x2691e0, "CharaOther_SwordGone"}}) {
    const GuestFunctionEntry* e = Guest_FindEntry(address);
    ASSERT_NE(e, nullptr) << std::hex << address;
    EXPECT_STREQ(e->name, name);
  }
  const GuestAddr c = Make(4);
  {
    CaptureOutput out;  // the stand-in says once that stepping is not built
    // The virtual call goes through the vtable word at kVtable and the step-map slot, reaching
    // whatever is registered at that slot's address.
    EXPECT_EQ((GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_Ptr(c), kVtable, kSlotStepMap, c, 0)), 0);
  }
  // The hook is a captureless lambda turned into a plain function pointer with +, so its counter
  // has to be static.
  static int hooked = 0;
  // Registering again at the same address replaces the entry, so the same virtual call now reaches
  // the hook, which returns 1 on its first call.
  Guest_Register(0x2692a0, GuestFn(+[](GuestAddr) { return ++hooked; }), "hook");
  EXPECT_EQ((GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_Ptr(c), kVtable, kSlotStepMap, c, 0)), 1);
}

TEST_F(CharaClassTest, MotionSetsLoadFromTheirFilesOrTheTablesCopyAndAFailedSetIsRefusedWithALine) {
  std::string cut = PlainModelSet(64);
  // Cutting 40 bytes leaves a length field that promises more data than the file holds.
  cut.resize(cut.size() - 40);  // the model's length runs past the file
  CharaKitData data{.sets = {{"m/body.bin", PlainModelSet()}, {"m/sword.bin", PlainModelSet()}, {"m/cut.bin", cut}, {"m/none.bin", ""}}};
  AddOneBoneBody(data, 0);
  Open(data);
  const GuestAddr c = Make(5, 0, 0);
  GiveBones(c, 30);
  const GuestAddr body = BodyOf(c);
  // Native model steps go to the native loader; 7 and out of range do nothing.
  {
    CaptureOutput quiet;
    EXPECT_EQ(Chara_StartMotionSetLoad(c, 1), 1);
  }
  // Step 7, steps past the table and negative steps are refused with 0 and touch no state.
  EXPECT_EQ(Chara_StartMotionSetLoad(c, 7), 0);
  EXPECT_EQ(Chara_StartMotionSetLoad(c, 10), 0);
  EXPECT_EQ(Chara_StartMotionSetLoad(c, -1), 0);
  EXPECT_EQ(Guest_ReadI32(c + kLoadStage), 1);  // the loader did step 1, and only that
  EXPECT_EQ(Chara_PollMotionSetLoad(c, 1), 1);  // nothing pending

  // Step 3 opens the body's base set from its file and records the file's full size.
  ASSERT_EQ(Chara_StartMotionSetLoad(c, 3), 1);
  EXPECT_NE(Guest_ReadU32(c + kLoadFile), 0u);
  EXPECT_EQ(Guest_ReadI32(c + kFileSize), static_cast<std::int32_t>(PlainModelSet().size()));
  // Polling finishes the load and hands the set to the body, but the character stays not ready
  // until the sword set is done.
  EXPECT_EQ(Chara_PollMotionSetLoad(c, 3), 1);
  EXPECT_NE(Guest_ReadU32(body + body::kBaseSet), 0u);
  EXPECT_EQ(Guest_ReadI32(c + kLoadStage), 3);
  EXPECT_EQ(Guest_ReadI32(c + kReady), 0);

  // The sword set: -1 makes the character ready at once.
  EXPECT_EQ(Chara_StartMotionSetLoad(c, 4), 1);
  EXPECT_EQ(Guest_ReadI32(c + kReady), 1);
  // Clearing ready and choosing sword set 1 makes the next step 4 actually load a file.
  Guest_WriteI32(c + kReady, 0);
  Guest_WriteI32(c + kSwordSet, 1);
  ASSERT_EQ(Chara_StartMotionSetLoad(c, 4), 1);
  EXPECT_EQ(Chara_PollMotionSetLoad(c, 4), 1);
  EXPECT_EQ(Guest_ReadI32(c + kReady), 1);
  EXPECT_EQ(Guest_ReadI32(c + kSwordSetLoaded), 1);
  EXPECT_NE(Guest_ReadU32(body + body::kWeaponSet), 0u);

  // No name: nothing starts. A set that does not fit its file: refused.
  Guest_WriteI32(c + kBodySet, 9);
  // Body set 9 has no file name, so the start fails with 0 and nothing is left pending.
  EXPECT_EQ(Chara_StartMotionSetLoad(c, 3), 0);
  Guest_WriteI32(c + kBodySet, 2);
  // Set 2 starts fine; its failure only shows at the poll, which answers -1 and prints a line
  // naming the set and the character.
  ASSERT_EQ(Chara_StartMotionSetLoad(c, 3), 1);
  {
    CaptureOutput out;
    EXPECT_EQ(Chara_PollMotionSetLoad(c, 3), -1);
    EXPECT_NE(out.err().find("[chara] motion set 2 of character 5 could not be registered"), std::string::npos);
  }
  // After the refusal neither the body's base set nor the load buffer is kept.
  EXPECT_EQ(Guest_ReadU32(body + body::kBaseSet), 0u);
  EXPECT_EQ(Guest_ReadU32(c + kLoadBuffer), 0u);
  Guest_WriteI32(c + kBodySet, 0);
  Guest_WriteI32(c + kSwordSet, 1);
}

TEST_F(CharaClassTest, WearTitlesTwentyFourToTwentyEightLowerThePlayersWearAndABrokenSwordIsCounted) {
  const GuestAddr c = Make(0);
  // The holder is zeroed so every field but the record pointer at +4 starts at 0.
  const GuestAddr holder = Guest_Addr(Guest_Alloc(swords::kSize));
  std::memset(Guest_Ptr(holder), 0, swords::kSize);
  const GuestAddr record = SwordRecord_Init(Guest_Addr(Guest_Alloc(kSwordRecordSize)));
  Guest_WriteU32(holder + 4, record);
  Guest_WriteU32(c + kSwords, holder);
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  std::memset(Guest_Ptr(state), 0, kGameStateSize);
  // The game state is published through the guest's state word so the broken-sword counter can be
  // read afterwards.
  Guest_WriteU32(kGuestGameStateWord, state);
  // From wear 0 and an amount of 100: titles 23 and 29 take the full 100, title 24 only 90 and
  // title 28 only 50.
  for (const auto& [title, want] : {std::pair{23, 100}, {24, 90}, {28, 50}, {29, 100}}) {
    Guest_WriteI32(record + 140, title);
    Guest_WriteI32(record + sword::kStage, 3);
    Guest_WriteI32(record + swords::kWear, 0);
    EXPECT_EQ(CharaPlayer_WearSword(c, 100), 0);
    EXPECT_EQ(Guest_ReadI32(record + swords::kWear), want) << title;
  }
  // One wear short of breaking: the player's sword breaks and is counted.
  const auto nearly_broken = [&] {
    Guest_WriteI32(record + sword::kStage, 1);
    // Stage 1 with wear 599 breaks on any further wear, dropping the stage to 0.
    Guest_WriteI32(record + swords::kWear, 599);
  };
  nearly_broken();
  CharaPlayer_WearSword(c, 10);
  EXPECT_EQ(Guest_ReadI32(record + sword::kStage), 0);
  nearly_broken();
  Chara_WearSword(c, 10);  // others count nothing
  EXPECT_EQ(Guest_ReadI32(record + sword::kStage), 0);
  // Only the player's break raised the counter, so it reads 1 after two broken swords.
  EXPECT_EQ(Guest_ReadI16(state + kStateBrokenSwords), 1);
  // The holder is detached before it is freed, so the character points at no freed memory when
  // teardown destroys it.
  Guest_WriteU32(c + kSwords, 0);
  Guest_Free(Guest_Ptr(holder));
  Guest_Free(Guest_Ptr(record));
  Guest_Free(Guest_Ptr(state));
}

TEST_F(CharaClassTest, DrawPosesAndSwingsEvenWithoutTheModelAndThePlayerStillDrawsItsShadow) {
  CharaKitData data;
  AddOneBoneBody(data, 0);
  Open(data);
  const GuestAddr player = Make(0), other = Make(3);
  for (const GuestAddr c : {player, other}) {
    GiveBones(c, 30);
    Guest_WriteF32(StatusOf(c) + kStatusPosition, 4.0f);
    LoadModel(c);
  }
  EXPECT_EQ(CharaPlayer_Draw(player, 1, 0), 0);  // not ready: nothing
  EXPECT_TRUE(WorldFrameLines().empty());
  Guest_WriteI32(player + kReady, 1);
  Guest_WriteI32(other + kReady, 1);
  // A height of 1 gives the shadow strength 0.8 / (1 + 1) = 0.4 checked below.
  Guest_WriteF32(player + kHeight, 1.0f);
  BeginWorldFrame();
  EXPECT_EQ(CharaPlayer_Draw(player, 0, 0), 0);
  // The bone array sits at +4 of the bone set; bone 0's word at +48 takes the status position.
  const GuestAddr bones = Guest_ReadU32(Guest_ReadU32(StatusOf(player) + kStatusBones) + 4);
  EXPECT_FLOAT_EQ(Guest_ReadF32(bones + 48), 4.0f);  // posed at the status matrix
  EXPECT_EQ(ModelDraws(), 0u);
  // One shadow, of strength 0.8 / (1 + 1): the ground quad is the frame's last draw.
  EXPECT_EQ(Shadows(), 1u);
  ASSERT_FALSE(WorldFrameDraws().empty());
  const auto shadow = Vertices(WorldFrameDraws().back());
  // Draws only the shadow into a fresh frame and returns the last draw's vertices, or none when
  // nothing was drawn.
  const auto alone = [&](float strength) {
    BeginWorldFrame();
    Chara_DrawShadow(player, strength);
    return WorldFrameDraws().empty() ? std::vector<std::array<float, 9>>{} : Vertices(WorldFrameDraws().back());
  };
  // The full draw's shadow matches a lone shadow of 0.4 exactly and differs from one of 0.5.
  EXPECT_EQ(shadow, alone(0.4f));
  EXPECT_NE(shadow, alone(0.5f));
  BeginWorldFrame();
  EXPECT_EQ(Chara_Draw(other, 0, 0), 1);
  EXPECT_EQ(ModelDraws(), 0u);
  EXPECT_EQ(Shadows(), 0u);  // the others draw no shadow
  // Detail: 2 from a distance of 12, else 0 with the word at +0, else +176;
  // the model is drawn once each time.
  for (const auto& [distance, zero, want] : {std::tuple{12.0f, 0, 2}, {11.0f, 1, 0}, {11.0f, 0, 1}}) {
    Guest_WriteF32(other + kCameraDistance, distance);
    Guest_WriteI32(other + kDetailZero, zero);
    EXPECT_EQ(Chara_DrawDetail(other), want);
    BeginWorldFrame();
    // Each pass runs in a fresh frame so exactly one model view is counted.
    Chara_Draw(other, 1, 0);
    EXPECT_EQ(ModelDraws(), 1u);
    EXPECT_EQ(Shadows(), 0u);
  }
}

TEST_F(CharaClassTest, CullAnswersReadyUnlessHiddenOrTooNear) {
  const GuestAddr player = Make(0), other = Make(2);
  // A camera distance of 1.0 is compared against the threshold given to the others' cull.
  Guest_WriteF32(other + kCameraDistance, 1.0f);
  EXPECT_EQ(CharaPlayer_Cull(player), 0);  // not ready
  Guest_WriteI32(player + kReady, 1);
  Guest_WriteI32(other + kReady, 1);
  EXPECT_EQ(CharaPlayer_Cull(player), 1);
  // With flag 1 the distance counts: 1.0 is nearer than 5.0 and culls, but not nearer than 0.5.
  EXPECT_EQ(CharaOther_Cull(other, 0, 5.0f), 1);
  EXPECT_EQ(CharaOther_Cull(other, 1, 5.0f), 0);
  EXPECT_EQ(CharaOther_Cull(other, 1, 0.5f), 1);
  // A visible byte of 0 culls both kinds even with a threshold of 0.
  Guest_WriteU8(other + kVisible, 0);
  Guest_WriteU8(player + kVisible, 0);
  EXPECT_EQ(CharaOther_Cull(other, 0, 0.0f), 0);
  EXPECT_EQ(CharaPlayer_Cull(player), 0);
}

TEST_F(CharaClassTest, FixedBonesAreReadOnlyFromASkeletonThatHasThem) {
  const GuestAddr c = Make(4);
  Guest_WriteI32(c + kReady, 1);
  const GuestAddr a = Guest_Addr(Guest_Alloc(32));
  GiveBones(c, 5);
  // Five bones are too few for the fixed points, so the call answers 0 and writes nothing.
  EXPECT_EQ(Chara_GetModelPoints(c, a, a + 16), 0);
  // The glance after sheathing needs bones 9 and 20: skipped, nothing read.
  Guest_WriteI16(StatusOf(c) + kStatusHp, 10);
  Guest_WriteU32(c + kLook, Guest_Addr(Guest_Alloc(64)));
  Guest_WriteI32(c + kGlance, 2);
  Chara_Update(c);
  // The glance stays at 2 because its bones 9 and 20 lie outside the five-bone skeleton.
  EXPECT_EQ(Guest_ReadI32(c + kGlance), 2);
  Guest_Free(Guest_Ptr(Guest_ReadU32(c + kLook)));
  Guest_WriteU32(c + kLook, 0);
  // GiveBones does not free the set it replaces, so the small set and its bone array are freed
  // here first.
  const GuestAddr set = Guest_ReadU32(StatusOf(c) + kStatusBones);
  Guest_Free(Guest_Ptr(Guest_ReadU32(set + 4)));
  Guest_Free(Guest_Ptr(set));
  const GuestAddr full = GiveBones(c, 30);
  // Bones are 160 bytes apart; bone 6's word at +48 is the value the second point must receive.
  Guest_WriteF32(Guest_ReadU32(full + 4) + 6 * 160 + 48, 2.5f);
  EXPECT_EQ(Chara_GetModelPoints(c, a, a + 16), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(a + 16), 2.5f);
  Guest_Free(Guest_Ptr(a));
}

TEST_F(CharaClassTest, ACharacterWithoutBodyOrHolderIsSteppedWithoutThem) {
  const GuestAddr c = Make(4);
  // With the body destroyed and its pointer zeroed, every call below must skip body work instead
  // of reading through it.
  CharaBody_Dtor(BodyOf(c), 1);
  Guest_WriteU32(c + kBody, 0);
  Guest_WriteI32(c + kReady, 1);
  Chara_BeginFrame(c);
  Chara_Update(c);
  Chara_UpdateBusy(c);
  Chara_RevertBlocked(c);
  Chara_RecoilIfParried(c);
  Chara_MakeVolumeOwners(c);
  // No body means no body volume owner is made.
  EXPECT_EQ(Guest_ReadU32(c + kBodyOwner), 0u);
  const GuestAddr request = Guest_Addr(Guest_Alloc(24));
  EXPECT_EQ(Chara_PlayMotion(c, request), 0);
  Guest_Free(Guest_Ptr(request));
}

TEST_F(CharaClassTest, BusyRevertAndSwordSetters) {
  const GuestAddr c = Make(4);
  const GuestAddr body = BodyOf(c), status = StatusOf(c);
  // Posture 0x20 alone is not busy; adding 0x08, or 0x01 on its own, marks the body busy in the
  // word at +4.
  for (const auto& [flags, busy] : {std::pair{0x20u, 0}, {0x28u, 1}, {0x1u, 1}}) {
    Guest_WriteU32(body + body::kPosture, flags);
    Chara_UpdateBusy(c);
    EXPECT_EQ(Guest_ReadI32(body + 4), busy) << flags;
  }
  const GuestAddr volume = Guest_Addr(Guest_Alloc(416));
  Guest_WriteU32(c + kBodyVolume, volume);
  Guest_WriteF32(body + body::kFrameStart, 1.0f);
  Guest_WriteF32(body + body::kFrameStart + 8, 3.0f);
  Guest_WriteF32(status + kStatusPosition, 9.0f);
  // While the volume word at +372 is 0 the position is left alone; once set, x and z return to the
  // body's frame start.
  Chara_RevertBlocked(c);
  EXPECT_FLOAT_EQ(Guest_ReadF32(status + kStatusPosition), 9.0f);
  Guest_WriteU32(volume + 372, 1);
  Chara_RevertBlocked(c);
  EXPECT_FLOAT_EQ(Guest_ReadF32(status + kStatusPosition), 1.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(status + kStatusPosition + 8), 3.0f);
  // The volume is detached before it is freed so later calls find no pointer to it.
  Guest_WriteU32(c + kBodyVolume, 0);
  Guest_Free(Guest_Ptr(volume));

  // Without a sword holder a copied sword keeps or clears the sets alone.
  const GuestAddr sword = Guest_Addr(Guest_Alloc(256));
  Guest_WriteI32(sword + 116, 3);
  Guest_WriteI32(sword + 124, 6);
  Guest_WriteI32(c + kSwordSet, 12);
  // Copying saves the current set 12 as the old set, clears the current one to -1, and takes the
  // style from +116 and the kind from +124.
  EXPECT_EQ(Chara_CopySword(c, sword, 1), 12);
  EXPECT_EQ(Guest_ReadI32(c + kOldSwordSet), 12);
  EXPECT_EQ(Guest_ReadI32(c + kSwordSet), -1);
  EXPECT_EQ(Guest_ReadI32(body + body::kSwordStyle), 3);
  EXPECT_EQ(Guest_ReadI16(status + kStatusSwordKind), 6);
  EXPECT_EQ(Chara_SetSword(c, sword), 0);  // the old set was -1
  Guest_WriteI32(c + kSwordSet, 12);
  // With an old set of 12 and the sword drawn, setting the sword answers 1 and clears the drawn
  // flag.
  Guest_WriteU32(body + body::kPosture, body::kSwordDrawn | body::kStanding);
  EXPECT_EQ(Chara_SetSword(c, sword), 1);
  EXPECT_EQ(Guest_ReadU32(body + body::kPosture) & body::kSwordDrawn, 0u);
  Guest_Free(Guest_Ptr(sword));
  // The sword set is returned to -1 before teardown destroys the character.
  Guest_WriteI32(c + kSwordSet, -1);
}

}  // namespace
