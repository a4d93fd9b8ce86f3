/*
 * Tests the process-wide texture-pack table. The cases cover how replacement file names become
 * keys, how a folder walk fills the table and reports entries it cannot use, how the on/off switch
 * hides the pack and counts changes, and how lookups load each DDS once and trace every request.
 * Fixture cases reset the table before and after, because every scan adds to shared state. The DDS
 * cases call Dds_Load and Dds_Parse directly on files in a temporary folder, and CapturingTextures
 * records what reaches the renderer.
 */
#include "hal/gs/texture_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/dds_writer.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "support/texture_capture.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::CapturingTextures;
using qmr::test::DdsChainBytes;
using qmr::test::DdsFile;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

// Names are hex parts joined by dashes with a case-blind .dds ending; a missing middle part keys
// as 0. The last part takes at most eight digits, and 0000BEEF keys as 0x3eef, so only its low 14
// bits are kept.
TEST(TexturePackNames, KeysFromFileNames) {
  struct Case {
    const char* name;
    bool accepted;
    TexPackKey key;
  };
  const Case cases[] = {
      {"ABCDEF0123456789-0000BEEF.DDS", true, {0xabcdef0123456789ull, 0, 0x3eef}},
      {"1-0-2a45.dds", true, {1, 0, 0x2a45}},
      {"1-2a45.dds", true, {1, 0, 0x2a45}},
      {"a-B-C.dDs", true, {0xa, 0xb, 0xc}},
      {"1-2-3-x.dds", false, {}},
      {"1-2-123456789.dds", false, {}},
      {"1-123456789.dds", false, {}},
      {"grass.dds", false, {}},
      {"1-2a45.png", false, {}},
      {"1-2a45.dds.bak", false, {}},
      {"1-2a45", false, {}},
      {".dds", false, {}},
  };
  for (const Case& c : cases) {
    // Seeding every field with 9 shows that an accepted parse writes all three fields, the
    // defaulted middle one included.
    TexPackKey key{9, 9, 9};
    EXPECT_EQ(TexPack_ParseFileName(c.name, &key), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(key, c.key) << c.name;
    }
  }
}

// The pack table is the process's: each case starts with none and leaves none.
class TexturePackTest : public ::testing::Test {
 protected:
  // Resetting in both places keeps a failed case from leaving entries or switch state for the next
  // one.
  void SetUp() override { TexPack_ResetForTest(); }
  void TearDown() override { TexPack_ResetForTest(); }
};
using TexturePackScan = TexturePackTest;
using TexturePackSwitch = TexturePackTest;
using TexturePackLookup = TexturePackTest;

TEST_F(TexturePackScan, SharedKeyTakesTheLaterFileAndCountsBoth) {
  TempDir dir;
  dir.Write("pack/a/1-0-2a45.dds", "first");
  dir.Write("pack/b/1-2a45.dds", "second");
  dir.Write("pack/b/deep/er/2-3-4.DDS", "x");
  dir.Write("pack/grass.dds", "x");
  dir.Write("pack/1-2-3-x.dds", "x");
  dir.Write("pack/readme.txt", "x");
  EXPECT_FALSE(TexPack_IsInstalled());
  // Three names parse, and the two that share key 1-0-2a45 are both counted. The folder, the text
  // file and the malformed name add nothing.
  EXPECT_EQ(TexPack_Scan((dir / "pack").string()), 3);
  // A missing folder scans to 0 but leaves the earlier entries installed.
  EXPECT_EQ(TexPack_Scan((dir / "missing").string()), 0);
  EXPECT_TRUE(TexPack_IsInstalled());
  EXPECT_TRUE(TexPack_IsActive());

  // The file met later in the walk (b after a) gives the path.
  CaptureOutput out;
  // Lookups mask the high bits of the third word, so 0xc000 | 0x2a45 finds the 2a45 entry. The
  // file holds "second", which is no DDS, so the lookup returns 0 and prints the note.
  EXPECT_EQ(TexPack_Lookup(1, 0, 0xc000 | 0x2a45), 0u);
  EXPECT_EQ(out.out(), "[textures] not a DDS: " + (dir / "pack/b/1-2a45.dds").string() + "\n");
}

// The . and .. links lead back into folders already entered, so their files are not counted twice;
// the link to elsewhere adds 3-4.dds, making 2.
TEST_F(TexturePackScan, LinkedFoldersAreFollowedButEnteredOnce) {
  TempDir dir;
  dir.Write("pack/sub/1-2.dds", "x");
  dir.Write("elsewhere/3-4.dds", "x");
  ASSERT_EQ(::symlink(".", (dir / "pack/self").c_str()), 0);
  ASSERT_EQ(::symlink("..", (dir / "pack/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "pack/linked").c_str()), 0);
  // A dangling link and a fifo carry no replacement name, so they are passed over without a note.
  ASSERT_EQ(::symlink("nowhere", (dir / "pack/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "pack/fifo").c_str(), 0600), 0);
  // A loop of links is passed over with a word; the walk goes on.
  ASSERT_EQ(::symlink("loop.b", (dir / "pack/loop.a").c_str()), 0);
  ASSERT_EQ(::symlink("loop.a", (dir / "pack/loop.b").c_str()), 0);
  CaptureOutput out;
  bool whole = false;
  EXPECT_EQ(TexPack_Scan((dir / "pack").string(), &whole), 2);
  // The loop links are named loop.a and loop.b, not like replacements, so their notes do not make
  // the pack less than whole.
  EXPECT_TRUE(whole);
  const std::string loop = (dir / "pack/loop.").string();
  EXPECT_EQ(out.out(), "[textures] " + loop + "a: a loop of symbolic links\n[textures] " + loop +
                           "b: a loop of symbolic links\n");
}

// A replacement's name on something that is no file is said, and the pack
// is not whole; a folder of such a name is still walked.
TEST_F(TexturePackScan, AReplacementThatIsNoFileIsSaid) {
  TempDir dir;
  // A folder named like a replacement is reported as not a file, yet its 9-a.dds is still counted,
  // which gives the result of 1.
  dir.Write("pack/7-8.dds/9-a.dds", "x");
  ASSERT_EQ(::symlink("/dev/null", (dir / "pack/1-1.dds").c_str()), 0);
  ASSERT_EQ(::symlink("2-2.dds", (dir / "pack/2-2.dds").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "pack/5-6.dds").c_str(), 0600), 0);
  CaptureOutput out;
  bool whole = true;
  // Three replacement names point at a device, a self-loop and a fifo; each gets a note and clears
  // whole. The expected notes come in name order.
  EXPECT_EQ(TexPack_Scan((dir / "pack").string(), &whole), 1);
  EXPECT_FALSE(whole);
  const std::string pack = (dir / "pack").string() + "/";
  EXPECT_EQ(out.out(), "[textures] " + pack + "1-1.dds: not a file\n" +  //
                           "[textures] " + pack + "2-2.dds: a loop of symbolic links\n" +
                           "[textures] " + pack + "5-6.dds: not a file\n" +  //
                           "[textures] " + pack + "7-8.dds: not a file\n");
}

TEST_F(TexturePackScan, AFolderThatCannotBeReadIsSaid) {
  TempDir dir;
  ASSERT_EQ(::symlink("loop.b", (dir / "loop.a").c_str()), 0);
  ASSERT_EQ(::symlink("loop.a", (dir / "loop.b").c_str()), 0);
  CaptureOutput out;
  bool whole = true;
  // The root itself cannot be entered, so nothing is counted and the scan is not whole.
  EXPECT_EQ(TexPack_Scan((dir / "loop.a").string(), &whole), 0);
  EXPECT_FALSE(whole);
  EXPECT_EQ(out.out(), "[textures] " + (dir / "loop.a").string() + ": a loop of symbolic links\n");
}

TEST_F(TexturePackSwitch, OffHidesThePackAndCountsChanges) {
  TempDir dir;
  dir.Write("pack/1-2.dds", "x");
  ASSERT_EQ(TexPack_Scan((dir / "pack").string()), 1);
  ScopedEnv env;
  env.Set("QMR_TRACE_TEXTURES", "1");
  // The generation counts real changes of the switch; setting it to its current value leaves the
  // count alone.
  EXPECT_EQ(TexPack_GetGeneration(), 0u);
  TexPack_SetEnabled(true);
  EXPECT_EQ(TexPack_GetGeneration(), 0u);
  TexPack_SetEnabled(false);
  // A second disable changes nothing, so the count rises only once, to 1.
  TexPack_SetEnabled(false);
  EXPECT_EQ(TexPack_GetGeneration(), 1u);
  EXPECT_FALSE(TexPack_IsActive());
  EXPECT_TRUE(TexPack_IsInstalled());
  {
    CaptureOutput out;
    // While off, a lookup returns 0 and prints nothing, even with tracing asked for.
    EXPECT_EQ(TexPack_Lookup(1, 0, 2), 0u);
    EXPECT_EQ(out.out(), "");
  }
  TexPack_SetEnabled(true);
  EXPECT_EQ(TexPack_GetGeneration(), 2u);
  EXPECT_TRUE(TexPack_IsActive());
}

TEST_F(TexturePackLookup, TraceShowsTheWordAsPassed) {
  TempDir dir;
  CapturingTextures textures;
  const std::string data(DdsChainBytes(4, 4, 1, 8), '\x11');
  dir.Write("pack/abc-0-2a45.dds", DdsFile("DXT1", 4, 4, 1, data));
  ASSERT_EQ(TexPack_Scan((dir / "pack").string()), 1);
  ScopedEnv env;
  // An empty value still turns tracing on here, so the variable's presence is what counts.
  env.Set("QMR_TRACE_TEXTURES", "");
  TexPack_ResetTraceForTest();  // an earlier lookup of the process decided it
  CaptureOutput out;
  // The trace prints the third word as passed, in eight hex digits, though the high bits are
  // masked for the match.
  const std::uint32_t id = TexPack_Lookup(0xabc, 0, 0xffffea45);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(TexPack_Lookup(0xabc, 0, 0x2a45), id);
  // A different middle key misses, and the trace marks the miss with a dash.
  EXPECT_EQ(TexPack_Lookup(0xabc, 1, 0x2a45), 0u);
  EXPECT_EQ(out.out(),
            "[textures] abc-0-ffffea45 replaced\n"
            "[textures] abc-0-00002a45 replaced\n"
            "[textures] abc-1-00002a45 -\n");
  // Both hits return the same id and the renderer received a single texture, so the file was read
  // and uploaded once.
  EXPECT_EQ(textures.compressed.size(), 1u);  // read once
  EXPECT_TRUE(TexPack_IsReplacementTexture(id));
  EXPECT_FALSE(TexPack_IsReplacementTexture(0));
  EXPECT_FALSE(TexPack_IsReplacementTexture(id + 1));
  TexPack_ResetTraceForTest();  // later lookups read the switch as they find it
}

TEST_F(TexturePackLookup, BadFilesSpeakOnceAndStayTried) {
  TempDir dir;
  CapturingTextures textures;
  dir.Write("pack/1-1.dds", std::string(100, 'D'));
  dir.Write("pack/2-1.dds", DdsFile("ATI2", 4, 4, 1, std::string(16, '\0')));
  // An 8 x 8 DXT1 level needs four 8-byte blocks, or 32 bytes, so 8 bytes give no level. The
  // expected output holds no note for this file.
  dir.Write("pack/3-1.dds", DdsFile("DXT1", 8, 8, 1, std::string(8, '\0')));  // short
  dir.Write("pack/4-1.dds", "x");
  dir.Write("pack/5-1.dds", "x");
  ASSERT_EQ(TexPack_Scan((dir / "pack").string()), 5);
  // Files that went after the scan: the note says why they cannot be read,
  // not that they are no DDS.
  const std::string folder = (dir / "pack/4-1.dds").string(), looped = (dir / "pack/5-1.dds").string();
  // The path is swapped for a folder after the scan, so the failure shows only at lookup time.
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  std::filesystem::remove(looped);
  ASSERT_EQ(::symlink("5-1.dds", looped.c_str()), 0);
  CaptureOutput out;
  // In the second round each key stays at 0 with no further output: a failed entry is remembered
  // as tried and not read again.
  for (int round = 0; round < 2; ++round) {
    for (std::uint64_t key = 1; key <= 5; ++key) EXPECT_EQ(TexPack_Lookup(key, 0, 1), 0u) << key;
  }
  EXPECT_EQ(out.out(), "[textures] not a DDS: " + (dir / "pack/1-1.dds").string() + "\n" +
                           "[textures] " + (dir / "pack/2-1.dds").string() +
                           ": only DXT1 / DXT3 / DXT5 are read\n" + "[textures] " + folder + ": not a file\n" +
                           "[textures] " + looped + ": a loop of symbolic links\n");
  // None of the five files reached the renderer.
  EXPECT_TRUE(textures.compressed.empty());
}

// 256 x 128 DXT1 is 64 x 32 blocks of 8 bytes, 16384 bytes, and each level quarters that.
TEST(DdsLoad, LevelsOfAFullChainReachTheRenderer) {
  TempDir dir;
  CapturingTextures textures;
  const std::size_t bytes = DdsChainBytes(256, 128, 9, 8);
  const auto path = dir.Write("t.dds", DdsFile("DXT1", 256, 128, 9, std::string(bytes, '\x5a')));
  const std::uint32_t id = Dds_Load(path.string());
  ASSERT_EQ(textures.compressed.count(id), 1u);
  const auto& made = textures.compressed.at(id);
  EXPECT_EQ(made.format, 0);
  std::vector<std::size_t> sizes;
  std::vector<std::pair<int, int>> sides;
  for (const auto& level : made.levels) {
    sizes.push_back(level.bytes.size());
    sides.emplace_back(level.width, level.height);
  }
  // Below 4 x 4 a level still takes one whole block, so the last three levels are 8 bytes each.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{16384, 4096, 1024, 256, 64, 16, 8, 8, 8}));
  EXPECT_EQ(sides.back(), (std::pair<int, int>{1, 1}));
  // Level 7 is 2 x 1 because each side halves on its own and stops at 1.
  EXPECT_EQ(sides[7], (std::pair<int, int>{2, 1}));
}

// DXT1 uploads as format 0 and DXT5 as format 2. The first byte of each 16-byte DXT5 block holds
// one alpha end point and the second the other.
TEST(DdsLoad, Dxt5AlphaEndPointsWidenToFullScale) {
  TempDir dir;
  CapturingTextures textures;
  std::string data(32, '\x77');
  data[0] = static_cast<char>(128);
  data[1] = static_cast<char>(127);
  data[16] = static_cast<char>(200);
  data[17] = static_cast<char>(150);
  const auto path = dir.Write("t.dds", DdsFile("DXT5", 8, 4, 1, data));
  const std::uint32_t id = Dds_Load(path.string());
  ASSERT_EQ(textures.compressed.count(id), 1u);
  const auto& level = textures.compressed.at(id).levels.at(0);
  EXPECT_EQ(textures.compressed.at(id).format, 2);
  ASSERT_EQ(level.bytes.size(), 32u);
  // In both pairs the first end point stays above the second after widening (128, 127 to 255, 253
  // and 200, 150 to 255, 254), so each block keeps its alpha mode.
  EXPECT_EQ(level.bytes[0], 255);
  EXPECT_EQ(level.bytes[1], 253);
  EXPECT_EQ(level.bytes[2], 0x77);  // the alpha indices are left alone
  EXPECT_EQ(level.bytes[16], 255);
  EXPECT_EQ(level.bytes[17], 254);
}

TEST(DdsParse, HeaderTable) {
  struct Case {
    const char* what;
    std::string file;
    DdsResult result;
    std::size_t levels;
  };
  const std::string chain = std::string(DdsChainBytes(256, 128, 9, 8), '\0');
  // 16 x 16 DXT1 takes 128 bytes, then 32 for 8 x 8; the 7 bytes left are short of the 8 that 4 x
  // 4 needs, so two levels are kept. Sides must run from 1 to 16384, and 16384 x 1 rounds up to
  // 4096 one-row blocks, or 32768 bytes. Files under 128 bytes, a wrong magic or a bad side give
  // kNotDds, an unknown code gives kUnsupported, and a file too short for its first level gives
  // kNoLevels.
  const Case cases[] = {
      {"mip count 0 is one level", DdsFile("DXT3", 8, 8, 0, std::string(64, '\0')), DdsResult::kOk,
       1},
      {"third level cut short", DdsFile("DXT1", 16, 16, 5, std::string(128 + 32 + 7, '\0')),
       DdsResult::kOk, 2},
      {"a huge mip count stops at the sides' levels", DdsFile("DXT1", 256, 128, 0xffffffffu, chain),
       DdsResult::kOk, 9},
      {"too short for the first level", DdsFile("DXT1", 8, 8, 1, std::string(31, '\0')),
       DdsResult::kNoLevels, 0},
      {"sides of 0xffffffff", DdsFile("DXT1", 0xffffffffu, 0xffffffffu, 1, chain),
       DdsResult::kNotDds, 0},
      {"a side of 16385", DdsFile("DXT5", 16385, 4, 1, chain), DdsResult::kNotDds, 0},
      {"a side of 0", DdsFile("DXT5", 4, 0, 1, chain), DdsResult::kNotDds, 0},
      {"sides of 16384 and 1", DdsFile("DXT1", 16384, 1, 1, std::string(32768, '\0')),
       DdsResult::kOk, 1},
      {"127 bytes", DdsFile("DXT1", 4, 4, 1, "").substr(0, 127), DdsResult::kNotDds, 0},
      {"wrong magic", "XDS " + DdsFile("DXT1", 4, 4, 1, std::string(8, '\0')).substr(4),
       DdsResult::kNotDds, 0},
      {"another code", DdsFile("DX10", 4, 4, 1, std::string(8, '\0')), DdsResult::kUnsupported,
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.file.begin(), c.file.end());
    DdsImage image;
    // Every case starts from a fresh image, so the level count is only what this parse produced.
    EXPECT_EQ(Dds_Parse(bytes, &image), c.result) << c.what;
    EXPECT_EQ(image.levels.size(), c.levels) << c.what;
  }
}

}  // namespace
