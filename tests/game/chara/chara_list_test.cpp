#include "game/chara/chara_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/world/actor_table.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "native/chara_model.h"
#include "support/capture.h"
#include "support/chara_kit.h"

namespace {

using namespace qmr::test;
using namespace chara;
using namespace chara_list;

// Character file 9 has no files entry: its model cannot be read.
constexpr std::int32_t kNoModel = 9;

class CharaListTest : public CharaTest {
 protected:
  void SetUp() override {
    CharaTest::SetUp();
    CharaModels_ResetForTest();
    list_ = Guest_Addr(Guest_Alloc(kSize));
    CharaList_Init(list_);
  }
  void TearDown() override {
    CharaList_Dtor(list_, 1);
    CharaModels_ResetForTest();
    CharaTest::TearDown();
  }
  // The archive gives character file 0 a native model (with `data`'s sets).
  void OpenWithModel(CharaKitData data = {}) {
    AddOneBoneBody(data, 0);
    Open(data);
  }
  GuestAddr Add(std::int32_t id, std::int32_t motions = 0, std::int32_t file = 0) {
    return GList_NodeValue(CharaList_Add(list_, id, -1, file, motions));
  }
  // Whether the native loader was asked for the character's model: its first
  // step attaches the model of the character's file, read or not.
  static bool Asked(GuestAddr c) {
    const auto it = NativeCharaTable().find(c);
    return it != NativeCharaTable().end() && it->second.model != nullptr;
  }
  // Whether that model was read (it has a body).
  static bool Read(GuestAddr c) { return Asked(c) && NativeCharaTable().at(c).model->body_loaded != 0; }
  // A character of the id, loaded and ready.
  GuestAddr Ready(std::int32_t id) {
    const GuestAddr c = Add(id);
    Guest_WriteI32(c + kSwordSet, -1);
    Guest_WriteI32(c + kReady, 1);
    return c;
  }
  // Body set 0 in the actor table already, so that the body step finds it.
  static void HaveBodySet() {
    const std::string bytes = PlainModelSet();
    const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size())));
    std::memcpy(Guest_Ptr(data), bytes.data(), bytes.size());
    ASSERT_NE(ActorTable_AddModel(ActorTable_Get(), 0, data), 0u);
    Guest_Free(Guest_Ptr(data));
  }
  std::int32_t State() const { return Guest_ReadI32(list_ + kState); }
  std::int32_t Count(std::uint32_t at) const { return Guest_ReadI32(list_ + at); }
  GuestAddr list_ = 0;
};

TEST_F(CharaListTest, TheLoadMachineEndsReadyOnlyWhenTheModelStepsSucceed) {
  // The loader reads a model whole at its first step, so a later step fails
  // only for a model that cannot be read: those cases enter the machine at
  // the state that starts that step (the steps before taken as done). The
  // loader counts the steps it did in the word the body set's step rewrites
  // (-1: not read, the body set came after).
  struct Case {
    const char* what;
    std::int32_t file, motions, from_state;
    std::int32_t ready;
    bool read;
    std::int32_t counted;
  };
  const Case cases[] = {
      {"all steps", 0, 0, 0, 1, true, -1},
      {"no body set", 0, 9, 0, 0, true, 3},
      {"first start fails", kNoModel, 0, 0, 0, false, 0},
      {"second start fails", kNoModel, 0, 1, 0, false, 0},
      {"third start fails", kNoModel, 0, 2, 0, false, 0},
  };
  OpenWithModel();
  HaveBodySet();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const GuestAddr c = Add(4, k.motions, k.file);
    CharaList_QueueLoad(list_, 4);
    Guest_WriteI32(list_ + kState, k.from_state);
    {
      CaptureOutput quiet;
      EXPECT_EQ(CharaList_LoadStep(list_, c), 1);  // runs on as far as it can
    }
    EXPECT_EQ(Guest_ReadI32(c + kReady), k.ready);
    EXPECT_TRUE(Asked(c));
    EXPECT_EQ(Read(c), k.read);
    // A failed model step ends the machine: the body set is never started.
    if (k.counted != -1) {
      EXPECT_EQ(Guest_ReadI32(c + kLoadStage), k.counted);
    }
    CharaList_Remove(list_, 4);
  }
}

// A character whose model cannot be loaded is never ready; once its load has
// ended nobody waits on it: the list counts it settled and says so once.
TEST_F(CharaListTest, ACharacterThatCannotLoadIsNotWaitedOn) {
  Ready(3);
  Add(4, 0, kNoModel);
  CharaList_QueueLoad(list_, 4);
  EXPECT_EQ(CharaList_IsSettled(list_, 4), 0);  // queued: still loading
  EXPECT_EQ(CharaList_AllReady(list_), 0);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 10 && CharaList_IsSettled(list_, 4) == 0; ++i) CharaList_Update(list_, 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(CharaList_IsReady(list_, 4), 0);
  EXPECT_EQ(CharaList_IsSettled(list_, 4), 1);
  EXPECT_EQ(CharaList_IsSettled(list_, 3), 1);
  EXPECT_EQ(CharaList_IsSettled(list_, 9), 0);  // absent
  EXPECT_EQ(CharaList_AllReady(list_), 1);
  EXPECT_EQ(out, "[chara] character 4 could not be loaded; the scene goes on without it\n");
}

TEST_F(CharaListTest, AFailedBodySetStillMakesTheCharacterReadyThroughTheSwordStep) {
  OpenWithModel({.sets = {{"m/cut.bin", std::string(8, '\0')}}});  // four bytes of size: refused
  const GuestAddr c = Add(6, 0);
  CharaList_QueueLoad(list_, 6);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CharaList_LoadStep(list_, c), 1);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Read(c));
  EXPECT_EQ(Guest_ReadI32(c + kReady), 1);
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(c + kBody) + body::kBaseSet), 0u);
}

TEST_F(CharaListTest, StepLoadingWaitsForThePlayerAndAppliesAPendingStateOnce) {
  EXPECT_EQ(CharaList_StepLoading(list_), 1);  // no player waiting
  Add(3);
  CharaList_QueueLoad(list_, 3);
  EXPECT_EQ(CharaList_StepLoading(list_), 1);  // others do not hold the frame
  const GuestAddr player = Add(0);
  CharaList_QueueLoad(list_, 0);
  Guest_WriteI32(list_ + kState, 2);  // the queue's head was mid-way
  Guest_WriteI32(list_ + kPending, 5);
  EXPECT_EQ(CharaList_StepLoading(list_), 1);
  EXPECT_FALSE(Asked(player));  // state 5 on: no model step
  EXPECT_EQ(Guest_ReadI32(player + kReady), 1);
  EXPECT_EQ(State(), 2);  // the state found before is back
  EXPECT_EQ(Guest_ReadI32(list_ + kPending), -1);
  EXPECT_EQ(Guest_ReadI32(list_ + kSaved), -1);
  EXPECT_EQ(Count(kQueue), 1);
}

TEST_F(CharaListTest, UpdateStepsTheQueuesAndTheSecondQueueLetsEachEntryGoAtOnce) {
  OpenWithModel();
  HaveBodySet();
  const GuestAddr a = Add(3), b = Add(4);
  CharaList_QueueLoad(list_, 3);
  CharaList_QueueLoad(list_, 4);
  CharaList_Update(list_, 0);  // technique loads not settled: the queues wait
  EXPECT_EQ(Count(kQueue), 2);
  CharaList_Update(list_, 1);
  CharaList_Update(list_, 1);
  EXPECT_EQ(Guest_ReadI32(a + kReady) + Guest_ReadI32(b + kReady), 2);
  EXPECT_EQ(Count(kQueue), 0);
  EXPECT_EQ(Count(kSecondQueue), 2);
  // The head starts step 5, which the native loader does not do (it counts
  // no step): the head leaves at once.
  const std::int32_t counted = Guest_ReadI32(a + kLoadStage);
  CharaList_Update(list_, 1);
  EXPECT_EQ(Count(kSecondQueue), 1);
  EXPECT_EQ(Guest_ReadI32(a + kLoadStage), counted);
  EXPECT_EQ(Guest_ReadI32(list_ + kSecondBusy), 0);
  EXPECT_EQ(State(), 0);
}

TEST_F(CharaListTest, RemovingTheEntryBeingLoadedLetsTheNextStartAfresh) {
  OpenWithModel();
  HaveBodySet();
  Add(3);
  const GuestAddr next = Add(4);
  CharaList_QueueLoad(list_, 3);
  CharaList_QueueLoad(list_, 4);
  Guest_WriteI32(list_ + kState, 3);  // 3 is mid-way through its model steps
  CharaList_Remove(list_, 3);
  EXPECT_EQ(State(), 0);
  EXPECT_FALSE(Asked(next));
  CharaList_Update(list_, 1);
  EXPECT_TRUE(Read(next));  // the next one starts with its model
  EXPECT_EQ(Guest_ReadI32(next + kReady), 1);
  // The second queue's head (4) is being loaded when it goes: the queue is no
  // longer busy, and the first queue steps again.
  ASSERT_EQ(Count(kSecondQueue), 1);
  Guest_WriteI32(list_ + kSecondBusy, 1);
  Guest_WriteI32(list_ + kState, 1);
  const GuestAddr late = Add(5);
  CharaList_QueueLoad(list_, 5);
  CharaList_Remove(list_, 4);
  EXPECT_EQ(Guest_ReadI32(list_ + kSecondBusy), 0);
  EXPECT_EQ(State(), 0);
  CharaList_Update(list_, 1);
  EXPECT_EQ(Guest_ReadI32(late + kReady), 1);
}

TEST_F(CharaListTest, StepMapHidesACharacterAtTheCameraOutsideEventScenes) {
  const GuestAddr c = Ready(3);
  const GuestAddr point = Guest_Addr(Guest_Alloc(16));
  Guest_WriteF32(point, 0.3f);
  const GuestAddr grid = Guest_Addr(Guest_Alloc(16));
  ::testing::internal::CaptureStdout();
  for (const auto& [event, visible] : {std::pair{0, 0}, {1, 1}}) {
    Guest_WriteI32(list_ + kEventScene, event);
    CharaList_StepMap(list_, grid, point);
    EXPECT_EQ(Guest_ReadU8(c + kVisible), visible);
    EXPECT_FLOAT_EQ(Guest_ReadF32(c + kCameraDistance), 0.3f);
  }
  ::testing::internal::GetCapturedStdout();
  Guest_WriteU8(c + kVisible, 0);
  CharaList_StepMap(list_, 0, point);  // no map: only marked visible
  EXPECT_EQ(Guest_ReadU8(c + kVisible), 1);
  Guest_Free(Guest_Ptr(point));
  Guest_Free(Guest_Ptr(grid));
}

TEST_F(CharaListTest, CullKeepsThePlayersFoeAndHidesOthersTooNear) {
  const GuestAddr player = Ready(0), foe = Ready(3), other = Ready(4), idle = Ready(5);
  CharaList_Add(list_, 9, -1, 0, 0);
  // A null node, as a failed allocation leaves.
  GList_Insert(list_ + kAll, GList_End(list_ + kAll), 0);
  Guest_WriteU32(Guest_ReadU32(player + kStatus) + kStatusFoe, Guest_ReadU32(foe + kStatus));
  Guest_WriteF32(player + kCameraDistance, 6.0f);
  Guest_WriteF32(foe + kCameraDistance, 1.0f);
  Guest_WriteF32(other + kCameraDistance, 1.0f);
  Guest_WriteI32(idle + kActive, 0);
  GuestAddr volumes[4];
  for (int k = 0; k < 4; ++k) volumes[k] = Guest_Addr(Guest_Alloc(416));
  const GuestAddr charas[4] = {player, foe, other, idle};
  for (int k = 0; k < 4; ++k) Guest_WriteU32(charas[k] + kBodyVolume, volumes[k]);
  CharaList_Cull(list_, 1);
  EXPECT_EQ(CharaList_IsDrawn(list_, 0), 1);
  EXPECT_EQ(CharaList_IsDrawn(list_, 3), 1);
  EXPECT_EQ(CharaList_IsDrawn(list_, 4), 0);
  EXPECT_EQ(CharaList_IsDrawn(list_, 5), 0);
  EXPECT_EQ(CharaList_IsDrawn(list_, 9), 0);  // not ready
  EXPECT_EQ(Guest_ReadI32(volumes[0] + 404), 0);
  EXPECT_EQ(Guest_ReadI32(volumes[2] + 404), 1);
  EXPECT_EQ(Guest_ReadI32(volumes[3] + 404), 1);
  Guest_WriteI32(list_ + kEventScene, 1);
  CharaList_Cull(list_, 0);
  EXPECT_EQ(CharaList_IsDrawn(list_, 4), 1);
  EXPECT_EQ(Guest_ReadI32(volumes[2] + 404), 1);  // drawn in an event scene: no pushing
  EXPECT_EQ(Guest_ReadI32(list_ + kDrawn), 3);
  // Fewer drawn than the frame before: the list holds just them.
  Guest_WriteI32(other + kActive, 0);
  CharaList_Cull(list_, 0);
  EXPECT_EQ(Guest_ReadI32(list_ + kDrawn), 2);
  EXPECT_EQ(CharaList_IsDrawn(list_, 0), 1);
  EXPECT_EQ(CharaList_IsDrawn(list_, 3), 1);
  EXPECT_EQ(CharaList_IsDrawn(list_, 4), 0);
  for (int k = 0; k < 4; ++k) {
    Guest_WriteU32(charas[k] + kBodyVolume, 0);
    Guest_Free(Guest_Ptr(volumes[k]));
  }
}

TEST_F(CharaListTest, ByIdMembersAnswerTheirFixedResultsForAnAbsentId) {
  Ready(2);
  const GuestAddr out = Guest_Addr(Guest_Alloc(32));
  EXPECT_EQ(CharaList_Find(list_, 7), 0u);
  EXPECT_EQ(CharaList_GetIdAt(list_, 1), -1);
  EXPECT_EQ(CharaList_ChangeId(list_, 7, 8), 0);
  EXPECT_EQ(CharaList_GetStatus(list_, 7), 0u);
  EXPECT_EQ(CharaList_GetMatrix(list_, 7), 0x2d1a80u);
  EXPECT_EQ(CharaList_GetPosition(list_, 7), 0x306900u);
  EXPECT_EQ(CharaList_IsActive(list_, 7), 0);
  EXPECT_EQ(CharaList_GetPartner(list_, 7), -1);
  EXPECT_EQ(CharaList_GetPartnerState(list_, 7), 0);
  EXPECT_EQ(CharaList_GetBehaviourWord(list_, 7), 0);
  EXPECT_EQ(CharaList_GetLastAttacker(list_, 7), 0u);
  EXPECT_EQ(CharaList_IsLookPointSet(list_, 7), 0);
  EXPECT_EQ(CharaList_IsAlive(list_, 7), 0);
  EXPECT_EQ(CharaList_GetBodyFlags(list_, 7), 0);
  EXPECT_EQ(CharaList_IsMotionDone(list_, 7), 0);
  EXPECT_EQ(CharaList_GetMotionFrame(list_, 7), 0);
  EXPECT_EQ(CharaList_DropHeld(list_, 7), 0);
  EXPECT_EQ(CharaList_SetHolding(list_, 1, 7), 0);
  EXPECT_EQ(CharaList_GetModelPoints(list_, 7, out, out + 16), 0);
  EXPECT_EQ(CharaList_CanPlayerChangeSword(list_), 0);
  EXPECT_EQ(CharaList_GetCellValue8(list_, 7), -1);
  EXPECT_EQ(CharaList_GetPlayerCellValue80(list_), -1);
  EXPECT_EQ(CharaList_GetPlayerCellFlag40(list_), 0);
  EXPECT_EQ(CharaList_GetPlayerCellValue4(list_), -1);
  EXPECT_EQ(CharaList_GetFoe(list_, 7), 0u);
  EXPECT_EQ(CharaList_SetRoutine(list_, 7, 2, 0, 0), 0);
  EXPECT_EQ(CharaList_IsRoutineDone(list_, 7), 0u);
  EXPECT_EQ(CharaList_IsRoutinePaused(list_, 7), 0);
  EXPECT_EQ(CharaList_IsSwordBroken(list_, 7), -1);
  EXPECT_EQ(CharaList_IsSwordBroken(list_, 2), -1);  // no sword
  EXPECT_EQ(CharaList_EquipPlayerSword(list_, 0, out), 1);
  EXPECT_EQ(CharaList_EquipSword(list_, 7, 0, 0), 1);
  EXPECT_EQ(CharaList_IsReady(list_, 7), 0);
  EXPECT_EQ(CharaList_IsPlayerReady(list_), 0);
  EXPECT_EQ(CharaList_IsDrawn(list_, 7), 0);
  // Setters of an absent id change nothing and fault on nothing.
  CharaList_SetActive(list_, 7, 0);
  CharaList_SetPosition(list_, 7, out);
  CharaList_SetFoe(list_, 7, 2, 0);
  CharaList_Wink(list_, 7);
  CharaList_RemoveVolumes(list_, 0, 7);
  EXPECT_EQ(CharaList_IsActive(list_, 2), 1);
  Guest_Free(Guest_Ptr(out));
}

TEST_F(CharaListTest, TheFirstCharacterOfAnIdIsTheOneEveryMemberReaches) {
  const GuestAddr first = Ready(3), second = Ready(3);
  CharaList_SetPartner(list_, 3, 9);
  CharaList_SetBehaviourWord(list_, 3, 4);
  EXPECT_EQ(Guest_ReadI32(first + kPartner), 9);
  EXPECT_EQ(Guest_ReadI32(second + kPartner), -1);
  EXPECT_EQ(CharaList_GetStatus(list_, 3), Guest_ReadU32(first + kStatus));
  EXPECT_EQ(CharaList_GetIdAt(list_, 1), 3);
  EXPECT_EQ(CharaList_ChangeId(list_, 3, 8), 1);
  EXPECT_EQ(Guest_ReadI32(first + kId), 8);
  EXPECT_EQ(CharaList_Find(list_, 3), second);
}

TEST_F(CharaListTest, PresenceLeavesThePlayerAloneAndFollowsTheInterior) {
  const GuestAddr player = Ready(0), inside = Ready(3), outside = Ready(4);
  CharaList_SetInside(list_, 3, 1);
  CharaList_SetInterior(list_, 3, 6);
  CharaList_UpdateAllPresence(list_, 1, 6);
  EXPECT_EQ(Guest_ReadI32(player + kActive), 1);
  EXPECT_EQ(Guest_ReadI32(inside + kActive), 1);
  EXPECT_EQ(Guest_ReadI32(outside + kActive), 0);
  CharaList_UpdatePresence(list_, 0, 0, -1);
  CharaList_UpdatePresence(list_, 4, 0, -1);
  EXPECT_EQ(Guest_ReadI32(player + kActive), 1);
  EXPECT_EQ(Guest_ReadI32(outside + kActive), 1);
}

TEST_F(CharaListTest, FoeRoutineAndMotionFrameAccessors) {
  const GuestAddr c = Ready(3);
  const GuestAddr body = Guest_ReadU32(c + kBody);
  const std::uint32_t modes[] = {0x10000000, 0x20000000};
  std::memcpy(Guest_Ptr(kFoeModes), modes, sizeof modes);
  Guest_WriteU32(body + body::kTarget, 0x30000001);
  Guest_WriteU32(Guest_ReadU32(c + kStatus) + kStatusFoe, 0x1234);
  CharaList_SetFoe(list_, 3, 9, 1);  // foe absent: cleared, mode still set
  EXPECT_EQ(CharaList_GetFoe(list_, 3), 0u);
  EXPECT_EQ(Guest_ReadU32(body + body::kTarget), 0x20000001u);
  Ready(9);
  CharaList_SetFoe(list_, 3, 9, 0);
  EXPECT_EQ(CharaList_GetFoe(list_, 3), CharaList_GetStatus(list_, 9));
  CharaList_ClearAllFoes(list_);
  EXPECT_EQ(CharaList_GetFoe(list_, 3), 0u);
  EXPECT_EQ(Guest_ReadU32(body + body::kTarget), 0u);

  const GuestAddr holder = Guest_ReadU32(c + kHolder);
  Guest_WriteU32(holder + 12, 0x5550);
  EXPECT_EQ(CharaList_IsRoutineDone(list_, 3), 0u);
  Guest_WriteI32(holder, 1);
  EXPECT_EQ(CharaList_IsRoutineDone(list_, 3), 0x5550u);
  CharaList_PauseRoutine(list_, 3);
  EXPECT_EQ(CharaList_IsRoutinePaused(list_, 3), 1);
  CharaList_ResumeRoutine(list_, 3);
  EXPECT_EQ(CharaList_IsRoutinePaused(list_, 3), 0);
  Guest_WriteU32(holder + 12, 0);

  const GuestAddr player = Guest_ReadU32(body + body::kPlayer);
  struct Case {
    float frame;
    std::int32_t want;
  };
  for (const Case& k : {Case{12.9f, 12}, {-3.5f, -3}, {std::numeric_limits<float>::quiet_NaN(), 0},
                        {3e9f, std::numeric_limits<std::int32_t>::max()},
                        {-3e9f, std::numeric_limits<std::int32_t>::min()}}) {
    Guest_WriteF32(player + motion::kFrame, k.frame);
    EXPECT_EQ(CharaList_GetMotionFrame(list_, 3), k.want) << k.frame;
  }
}

TEST_F(CharaListTest, EquippingThePlayersSwordReloadsItsSwordMotionsThroughTheQueue) {
  const GuestAddr player = Ready(0);
  const GuestAddr holder = Guest_Addr(Guest_Alloc(28));
  const GuestAddr record = Guest_Addr(Guest_Alloc(256));
  Guest_WriteI32(record + 108, 2);
  Guest_WriteU32(holder + 4, record);
  Guest_WriteU32(player + kSwords, holder);
  Guest_WriteI32(player + kSwordSet, 1);  // a set in use: changing it reloads
  Add(4);
  CharaList_QueueLoad(list_, 4);  // the queue is not empty: the state waits in +8
  ::testing::internal::CaptureStdout();
  CharaList_EquipPlayerSword(list_, 0, record);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Guest_ReadI32(list_ + kPending), 4);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Guest_ReadI32(player + kReady), 0);
  EXPECT_EQ(Guest_ReadI32(player + kSwordSet), 2);
  EXPECT_EQ(Count(kQueue), 2);
  Guest_WriteU32(player + kSwords, 0);
  Guest_Free(Guest_Ptr(holder));
}

TEST_F(CharaListTest, DestroyingTheListDestroysEveryCharacter) {
  CharaStatus_Get(ActorTable_Get(), 3);
  CharaStatus_Get(ActorTable_Get(), 0);
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr list = Guest_Addr(Guest_Alloc(kSize));
  CharaList_Init(list);
  CharaList_Add(list, 0, -1, 0, 0);
  CharaList_Add(list, 3, -1, 0, 0);
  CharaList_QueueLoad(list, 3);
  CharaList_Remove(list, 0);
  CharaList_Dtor(list, 1);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

}  // namespace
