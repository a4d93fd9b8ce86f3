// The map-table dump over a small synthetic set of tables.
#include "launcher/map_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/game_data.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

// Writes the dump into an open_memstream buffer. fclose must come before text and size are read,
// because the stream only updates them on flush or close. The buffer it allocated is released with
// free.
std::string Dump(GuestAddr data) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  MapDump_Write(data, out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

// Feeds the bytes of a serialized table to one of the GameData parse functions, passing the
// string's size as a 32-bit length.
void Parse(void (*parse)(GuestAddr, const std::uint8_t*, std::uint32_t), GuestAddr data, const std::string& t) {
  parse(data, reinterpret_cast<const std::uint8_t*>(t.data()), static_cast<std::uint32_t>(t.size()));
}

// Builds a map record whose model and attribute names derive from name; for example, "lake" gives
// "map/lake.bin" and "lake.atr". By default there is no water, at height 0.
MapRecord Map(std::uint32_t id, const std::string& name, const std::string& water = "", float height = 0) {
  MapRecord r;
  r.id_word = id;
  r.model = "map/" + name + ".bin";
  r.attr = name + ".atr";
  r.water = water;
  r.water_height = height;
  return r;
}

class MapDumpTest : public GuestMemoryTest {
 protected:
  // GameData_Release runs first, then the base class's teardown, so each test starts from tables
  // that were released.
  void TearDown() override {
    GameData_Release();
    GuestMemoryTest::TearDown();
  }
};

TEST_F(MapDumpTest, GoldenText) {
  const GuestAddr data = GameData_Get();
  Parse(GameData_ParseMaps, data,
        MapTable(5, {Map(0, "town"), Map(5, "lake", "water/lake.bin", 1.5f), Map(2, "river", "w.bin", -0.25f)}));
  Parse(GameData_ParseAreas, data,
        AreaTable(0x00020002, {{1, 0, {{7, "door"}, {-1, ""}}}, {2, 0, {}}, {3, 0, {{3, "x"}}}, {-1, 0, {}}}));
  Parse(GameData_ParsePointSets, data, PointSetTable({{}, {}}, {{5, {}}}));
  Parse(GameData_ParseAreaTargets, data, AreaTargetTable({{}, {}, {}, {}}));
  EXPECT_EQ(Dump(data),
            "3 maps, 2 + 2 areas, 2 point sets (+1)\n"
            "1 maps whose id differs from their position in the list\n"
            "  map  1 map/lake.bin                             water water/lake.bin at 1.50\n"
            "  map  2 map/river.bin                            water w.bin at -0.25\n"
            "  [0] area  0: map  1 map/lake.bin                             (lake.atr) exits: 0\u21927(door) 1\u2192-1()\n"
            "  [0] area  1: map  2 map/river.bin                            (river.atr) exits:\n"
            "  [1] area  0: map  3 -                                        (-) exits: 0\u21923(x)\n"
            "  [1] area  1: map -1 -                                        (-) exits:\n");
}

// With nothing parsed, only the two summary lines appear, with all counts zero and no map or area
// lines.
TEST_F(MapDumpTest, EmptyTables) {
  EXPECT_EQ(Dump(GameData_Get()),
            "0 maps, 0 + 0 areas, 0 point sets (+0)\n"
            "0 maps whose id differs from their position in the list\n");
}

}  // namespace
