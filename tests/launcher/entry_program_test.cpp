// The built program started on a synthetic data folder: a small ELF image
// holding the asset-name table and a VOLUME.DAT with the game's tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/game_data.h"
#include "support/data_folder.h"
#include "support/display.h"
#include "support/env.h"
#include "support/event_scripts.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/motion_builders.h"
#include "support/program_run.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"
#include "support/viewer_files.h"
#include "support/world_image.h"

namespace {

namespace fs = std::filesystem;
using namespace qmr::test;

// The exact line the program prints to stderr after it refuses its input; the refusal tests
// compare the whole of stderr against a message followed by this line.
const std::string kShortUsage = "usage: qmr [directory with the disc's files | disc image | archive]\n";

// Gives each test its own copy of the built program in a temporary folder and a known set of QMR_
// environment variables, so that one test's settings do not carry into the next.
class EntryProgramTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    fs::create_directories(dir_ / "prog");
    std::error_code ec;
    // A hard link is tried first and the error code is captured rather than thrown, so that a
    // failed link, such as one across file systems, falls through to a plain copy.
    fs::create_hard_link(QMR_PROGRAM, program(), ec);
    if (ec) fs::copy_file(QMR_PROGRAM, program());
    // Every mode-selecting variable is cleared, so each test turns on only the mode it sets
    // itself.
    env_.Unset("QMR_DATA").Unset("QMR_INPUT").Unset("QMR_TOUR").Unset("QMR_EXIT_FRAME").Unset("QMR_MODEL_VIEW")
        .Unset("QMR_MAP_VIEW").Unset("QMR_RUN_SCRIPT").Unset("QMR_DUMP_MAPS").Unset("QMR_VIDEO");
  }
  fs::path program() const { return dir_ / "prog/qmr"; }
  // Canonical form so that the folder paths the program prints in its messages match the paths the
  // tests build from data(); canonical needs dir_ to exist, which it does by now.
  fs::path data() const { return fs::canonical(dir_.path()) / "data"; }

  // The five tables under their asset ids.
  ArchiveWriter GameTables() {
    // The town record keeps its default id_word, while the lake gets id 1 and a water surface at
    // height 2.0. The dump test expects the lake line to read "water lake_w.bin at 2.00".
    MapRecord town, lake;
    town.model = "map/town.bin";
    town.attr = "town.atr";
    lake.id_word = 1;
    lake.model = "map/lake.bin";
    lake.attr = "lake.atr";
    lake.water = "lake_w.bin";
    lake.water_height = 2.0f;
    ArchiveWriter w;
    // Archive entries carry a "Us/" prefix that the names passed to DataFolder_NameAsset below
    // leave off. The area table holds one area on map 1 with a single exit 0 named "gate", which
    // the dump prints as "exits: 0→0(gate)".
    w.Add("Us/data/maps.bin", MapTable(5, {town, lake}))
        .Add("Us/data/areas.bin", AreaTable(0x00010001, {{1, 0, {{0, "gate"}}}}))
        .Add("Us/data/points.bin", PointSetTable({{}}))
        .Add("Us/data/groups.bin", PointGroupTable({}))
        .Add("Us/data/targets.bin", AreaTargetTable({{}}));
    const char* names[] = {"data/maps.bin", "data/areas.bin", "data/points.bin", "data/groups.bin",
                           "data/targets.bin"};
    const std::uint32_t ids[] = {kMapTableAsset, kAreaTableAsset, kPointSetAsset, kPointGroupAsset,
                                 kAreaTargetAsset};
    // Ids and names pair by position, so both arrays must keep the same five entries in the same
    // order.
    for (int i = 0; i < 5; ++i) DataFolder_NameAsset(ids[i], names[i]);
    return w;
  }

  // Shutting the renderer down unloads the GL driver, whose start-up
  // allocations then show as leaks of an unknown module.
  void LeaksOfTheGlDriverAreNotOurs() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appends to any options already set, keeping them; when the variable is unset the result
    // starts with a bare ":" separator.
    env_.Set("ASAN_OPTIONS", std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0");
  }

  // The data folder is the program's only argument.
  ProgramResult Run() { return RunProgram(program().string(), {data().string()}); }

  TempDir dir_;
  ScopedEnv env_;
};

// QMR_DUMP_MAPS prints the tables and exits with status 0. The counts follow from GameTables: two
// map records, one area and one empty point set.
TEST_F(EntryProgramTest, MapDumpPrintsTheTablesAndExitsZero) {
  QMR_SKIP_WITHOUT_DISPLAY();
  DataFolder_Write(data(), GameTables());
  env_.Set("QMR_DUMP_MAPS", "1");
  LeaksOfTheGlDriverAreNotOurs();
  const ProgramResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 maps, 1 + 0 areas, 1 point sets (+0)\n"
                       "0 maps whose id differs from their position in the list\n"
                       "  map  1 map/lake.bin                             water lake_w.bin at 2.00\n"
                       "  [0] area  0: map  1 map/lake.bin                             (lake.atr) exits: 0\u21920(gate)\n"),
            std::string::npos)
      << r.out << r.err;
}

TEST_F(EntryProgramTest, TheMainLoopBootsAndRunsUntilTheExitFrame) {
  QMR_SKIP_WITHOUT_DISPLAY();
  // A renderer starts, so a display is needed. The expected output shows it initialised at 640x448
  // and stopping at the frame QMR_EXIT_FRAME names.
  SyntheticImage_WriteAll(30);
  DataFolder_Write(data(), GameTables());
  env_.Set("QMR_EXIT_FRAME", "5").Set("QMR_FAST", "1");
  LeaksOfTheGlDriverAreNotOurs();
  const ProgramResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[GS] init 640x448\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[GS] exit at frame 5\n"), std::string::npos) << r.out << r.err;
}

// The compiled script prints its message, then calls Event.Go, which is not available. The run
// reports "not there: Go()" and still finishes with status 0 after 0 frames.
TEST_F(EntryProgramTest, TheScriptRunHarnessRunsACompiledScript) {
  QMR_SKIP_WITHOUT_DISPLAY();
  ArchiveWriter archive = GameTables();
  const std::vector<std::uint8_t> image = CompiledScript("print(\"from the archive\"); Event.Go();");
  archive.Add("Us/script/demo.sx", std::string(image.begin(), image.end()));
  DataFolder_Write(data(), archive);
  env_.Set("QMR_RUN_SCRIPT", "demo.sx");
  LeaksOfTheGlDriverAreNotOurs();
  const ProgramResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("from the archive\n[script] not there: Go()\n[script] demo.sx: finished after 0 frames\n"
                       "[script] root now has: Camera "),
            std::string::npos)
      << r.out << r.err;
}

// The model has one bone, one strip of three vertices and is padded to 64 bytes. The motion pack
// holds one motion, id 7, ending at frame 4, and the character list maps id 11 "ann" to the
// model's path. The viewer's first lines report exactly these counts.
TEST_F(EntryProgramTest, TheModelViewerShowsACharacterUntilTheExitFrame) {
  QMR_SKIP_WITHOUT_DISPLAY();
  WriteModelVtables();  // the game's model code the viewer runs over each model
  VifStream strip;
  strip.Batch(std::vector<VifVertex>(3));
  const std::vector<std::uint8_t> body = ModelFileBuilder(0).Bone(BoneSpec{}).Mesh(MeshOf(strip)).PadTo(64).Build();
  MotionSpec walk;
  walk.end_frame = 4;
  walk.bones = {std::nullopt};
  const std::vector<std::uint8_t> list = CharaListFile({{11, "ann", "Common/chara/ann.mdl", "", ""}});
  const std::vector<std::uint8_t> pack = MotionPackFile({{7, MotionBlob(walk)}});
  ArchiveWriter archive = GameTables();
  archive.Add("Common/chara/list", std::string(list.begin(), list.end()))
      .Add("Common/chara/ann.mdl", std::string(body.begin(), body.end()))
      .Add("Common/motion/ka08.mtp", std::string(pack.begin(), pack.end()));
  DataFolder_Write(data(), archive);
  env_.Set("QMR_MODEL_VIEW", "ann").Set("QMR_EXIT_FRAME", "3").Set("QMR_FAST", "1");
  LeaksOfTheGlDriverAreNotOurs();
  const ProgramResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[viewer] Common/motion/ka08.mtp: 1 motions\n[viewer] 11 ann: 1 bones, 1 strips, 3 vertices\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("[GS] exit at frame 3\n"), std::string::npos) << r.out << r.err;
  // Nothing from the viewer may reach stderr, so a model or motion it complains about fails the
  // test.
  EXPECT_EQ(r.err.find("[viewer]"), std::string::npos) << r.err;
}

// Forty 'x' bytes under the boot file's name are no ELF image. The run ends with status 1, that
// message plus the usage line on stderr, and nothing on stdout.
TEST_F(EntryProgramTest, AnImageThatIsNoElfEndsWithTheShortUsage) {
  DataFolder_Write(data(), GameTables());
  std::ofstream(data() / "VRKQ_990.17", std::ios::binary | std::ios::trunc) << std::string(40, 'x');
  const ProgramResult r = Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[guest] " + (data() / "VRKQ_990.17").string() + " is not an ELF file\n" + kShortUsage);
  EXPECT_EQ(r.out, "");
}

// DataFolder_Write first lays down a good VOLUME.DAT; it is then overwritten with the same archive
// whose first byte has every bit flipped, so only the magic is wrong.
TEST_F(EntryProgramTest, AnArchiveWithABadMagicEndsWithTheShortUsage) {
  DataFolder_Write(data(), GameTables());
  std::string archive = GameTables().Build();
  archive[0] ^= 0xFF;
  std::ofstream(data() / "VOLUME.DAT", std::ios::binary | std::ios::trunc) << archive;
  const ProgramResult r = Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[archive] " + (data() / "VOLUME.DAT").string() + " is not a FADEBABE archive\n" + kShortUsage);
}

}  // namespace
