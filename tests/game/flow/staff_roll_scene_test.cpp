/*
 * Tests the staff-roll and attract-demo scenes against the flow fakes, which record each call as a
 * text line. The fixture installs the fakes and the scene list, then puts a game-state record in
 * guest memory and publishes its address. Run builds a scene by id and drives start, update and
 * next-id in the order a main loop does. It then deletes the scene and checks that the guest heap
 * is back to where it started. The movie names come from the "movie " lines of the log, which is
 * cleared after each run.
 */
#include "game/flow/staff_roll_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_fakes.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/synthetic_image.h"

namespace {

class MovieScenes : public qmr::test::GuestMemoryTest {
 protected:
  // The base SetUp must run first because it provides guest memory. The fakes must be installed
  // before the scenes are registered against them.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::SyntheticImage_WriteAll(30);
    flow_fake::Install();
    flow_fake::S().log_gs_calls = false;
    Pad_GetManager();
    flow_fake::RegisterScenes();
    // The state is reached through the game-state word, so scene code that reads that word finds
    // this record. TearDown frees it before the fakes are removed.
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
  }
  void TearDown() override {
    Guest_Free(Guest_Ptr(state_));
    flow_fake::Remove();
    GuestMemoryTest::TearDown();
  }
  // Builds, starts and updates scene `id` as the main loop does; the movies
  // it played and its next id.
  std::pair<std::vector<std::string>, std::int32_t> Run(std::uint32_t id) {
    // The heap is walked before the scene exists and compared after Scene_Delete, so anything the
    // scene allocates and does not free fails the case.
    const auto before = qmr::test::WalkGuestHeap();
    const GuestAddr s = Scene_CreateById(id);
    EXPECT_NE(s, 0u);
    // Returning an empty pair when creation fails keeps the slot calls off address 0.
    if (s == 0) return {};
    EXPECT_EQ(Scene_Call(s, scene::kSlotStart), 0);
    EXPECT_EQ(Scene_Call(s, scene::kSlotUpdate), 0);
    const std::int32_t next = Scene_Call(s, scene::kSlotNextId);
    EXPECT_EQ(Scene_CallNextScene(s), 0u);
    Scene_Delete(s);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
    std::vector<std::string> movies;
    for (const std::string& line : flow_fake::S().log)
      if (line.rfind("movie ", 0) == 0) movies.push_back(line.substr(6));
    // Clearing the log keeps each Run's movie list to its own scene.
    flow_fake::S().log.clear();
    return {movies, next};
  }
  GuestAddr state_ = 0;
};

TEST_F(MovieScenes, TheStaffRollFollowsTheTotalAndTheEnding) {
  struct Case {
    std::int32_t total;
    std::int16_t ending;
    std::uint32_t offset;
  };
  // A total below 3000 gives 12 whatever the ending (2999 and 0, or -5 and 1). From 3000 up,
  // ending 1 gives 20 and 2 gives 24, while 0 and 3 give 16 and -1 gives 12. 99999 with ending 5
  // gives 24.
  for (const Case c : {Case{2999, 0, 12}, Case{3000, 0, 16}, Case{3000, 1, 20}, Case{3000, 2, 24},
                       Case{3000, 3, 16}, Case{3000, -1, 12}, Case{99999, 5, 24}, Case{-5, 1, 12}}) {
    Guest_WriteI32(state_ + 8, c.total);
    Guest_WriteI16(state_ + 2152, c.ending);
    EXPECT_EQ(StaffRoll_MovieOffset(state_), c.offset) << c.total << " " << c.ending;
  }
  // A null state address falls back to 12.
  EXPECT_EQ(StaffRoll_MovieOffset(0), 12u);
}

TEST_F(MovieScenes, TheStaffRollPlaysItsMovieAndLeadsToTheResults) {
  Guest_WriteI32(state_ + 8, 5000);
  Guest_WriteI16(state_ + 2152, 1);
  const auto [movies, next] = Run(27);
  EXPECT_EQ(movies, std::vector<std::string>{"MOVIE30_5"});  // offset 20
  EXPECT_EQ(next, 25);
}

TEST_F(MovieScenes, AttractDemosAlternateAndLeadToTheTitle) {
  std::vector<std::string> played;
  for (int i = 0; i < 3; ++i) {
    // The same id is built three times, and the movies still alternate 2, 7, 2. The choice
    // therefore survives each scene's deletion.
    const auto [movies, next] = Run(29);
    EXPECT_EQ(next, 22);
    played.insert(played.end(), movies.begin(), movies.end());
  }
  EXPECT_EQ(played, (std::vector<std::string>{"MOVIE30_2", "MOVIE30_7", "MOVIE30_2"}));
  // At 25 frames a second the other table.
  Guest_WriteU32(kGuestFrameRate, 25);
  // Only the frame rate changed, and the movie name switches from the 30 prefix to the 25 prefix.
  EXPECT_EQ(Run(29).first, std::vector<std::string>{"MOVIE25_7"});
}

TEST_F(MovieScenes, BothStopTheStreamsWhenBuiltAndShowBlankFramesAroundTheMovie) {
  // GS calls are logged here so that frame ends show up as "end" lines that can be counted.
  flow_fake::S().log_gs_calls = true;
  const GuestAddr s = Scene_CreateById(27);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Guest_ReadU32(s + scene::kVtable), kStaffRollSceneVtable);
  // Building the scene alone stops the sound streams, before any slot is called.
  EXPECT_EQ(flow_fake::Joined(), "sound_stop_streams 0\n");
  flow_fake::S().log.clear();
  Scene_Call(s, scene::kSlotUpdate);
  const std::string log = flow_fake::Joined();
  const std::size_t movie = log.find("movie ");
  ASSERT_NE(movie, std::string::npos);
  // Two calls of two blank frames each before and after.
  auto frames = [](const std::string& part) {
    int n = 0;
    // Each "end\n" counts as one finished frame. The search resumes one past each hit.
    for (std::size_t at = part.find("end\n"); at != std::string::npos; at = part.find("end\n", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(frames(log.substr(0, movie)), 4);
  EXPECT_EQ(frames(log.substr(movie)), 4);
  Scene_Delete(s);
}

}  // namespace
