/*
 * Tests that adding a sword drop to the item database's drop list happens only for a record whose
 * model exists. The fixture builds an item database with one four-part model and keeps an identity
 * matrix in guest memory. It counts drops by walking the database's list, and TearDown clears the
 * drops before freeing the database.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/chara/item_db.h"
#include "game/world/drops.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"

namespace {

using namespace qmr::test;

class MenuDropTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ItemDbSpec spec;
    spec.models = {ModelEntry({.parts = {0, 1, 2, 3}})};
    // Four parts, one for each index (0 to 3) that the single model lists.
    for (int k = 0; k < 4; ++k) spec.parts.push_back(qmr::test::SwordPart({0.0f, 0.0f, 0.0f}, 0.1f));
    const std::string asset = ItemDbAsset(spec);
    db_ = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
    ASSERT_NE(db_, 0u);
    matrix_ = Guest_Addr(Guest_Alloc(64));
    // Writes 1.0 where i % 5 == 0, that is, at indices 0, 5, 10 and 15: the diagonal of a 4x4
    // matrix, giving the identity.
    for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(matrix_ + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  }
  void TearDown() override {
    Drops_Clear(db_);
    ItemDb_Free(db_);
    GuestMemoryTest::TearDown();
  }
  GuestAddr Record(std::int32_t model_id) {
    const GuestAddr r = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    SwordRecord_Init(r);
    Guest_WriteI32(r + sword::kModelId, model_id);
    return r;
  }
  std::size_t DropCount() const {
    std::size_t n = 0;
    const GuestAddr list = db_ + item_db::kDrops;
    // Counts nodes from the first up to the list's end marker, so an empty list counts 0.
    for (GuestAddr node = GList_First(list); node != GList_End(list); node = GList_NodeNext(node)) ++n;
    return n;
  }

  SoundRecorder quiet_;  // the drops' sounds stay silent
  GuestAddr db_ = 0, matrix_ = 0;
};

// The pause menu's drop (the swords page's row 1) lands the sword in the world.
TEST_F(MenuDropTest, TheMenuDropPutsTheSwordIntoTheWorld) {
  Drops_AddSword(db_, Record(0), matrix_);
  EXPECT_EQ(DropCount(), 1u);
  // A record whose model is unknown makes no drop.
  Drops_AddSword(db_, Record(7), matrix_);
  EXPECT_EQ(DropCount(), 1u);
}

}  // namespace
