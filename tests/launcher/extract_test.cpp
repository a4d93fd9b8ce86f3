/*
 * Covers the launcher's extraction of the game's files from a disc image or archive into a
 * destination folder: entry path normalisation and selection, the disk-space check, each container
 * format, nested images, links, destination handling, refusals, and how extract_shown reports
 * progress and failure. Most tests build a source inside a TempDir and call Launcher_ExtractInto
 * through Extract, which records every progress call. They then compare the written tree, and
 * often the listing of the whole temp folder, so that stray or leftover files show up. The
 * ExtractShown fixture swaps g_show_error_box for a recorder, restores it in TearDown and shuts
 * SDL down after each test.
 */
#include "launcher/extract.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/disc_image.h"
#include "support/env.h"
#include "support/guest_elf.h"
#include "support/le_bytes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::ArchiveKind;
using qmr::test::CaptureOutput;
using qmr::test::DiscFile;
using qmr::test::ReadFile;
using qmr::test::ReadTree;
using qmr::test::ScopedEnv;
using qmr::test::SmallDisc;
using qmr::test::SmallDiscGameFiles;
using qmr::test::TempDir;
using qmr::test::WriteArchive;
using Tree = std::vector<std::pair<std::string, std::string>>;

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Source sets with lower-case names show that formats which keep a name's case still yield the
// same upper-case tree as SmallDiscGameFiles.
std::vector<DiscFile> LowerCase(std::vector<DiscFile> disc) {
  for (DiscFile& f : disc) f.path = Lower(f.path);
  return disc;
}

// One recorded call of the progress function.
struct Step {
  std::string label;
  double fraction;
};

// One extraction into <tmp>/out/D with a recording progress function.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<Step> steps;
};

// The progress function always returns true, so this helper never cancels. Each label is copied
// into a std::string as soon as it arrives.
Outcome Extract(const fs::path& source, const fs::path& dest) {
  Outcome run;
  launcher::ProgressFn progress = [&](const char* label, double fraction) {
    run.steps.push_back({label, fraction});
    return true;
  };
  run.ok = launcher::Launcher_ExtractInto(source.string(), dest.string(), progress, &run.error);
  return run;
}

// Everything below `dir`, by relative path (directories included), to show
// that nothing appeared anywhere else.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  // Directories are listed too, and the names are sorted, so two listings compare equal only when
  // exactly the same entries exist.
  for (auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

::testing::AssertionResult Monotonic(const std::vector<Step>& steps) {
  // Every fraction must lie in [0, 1] and none may fall below the one before it; an empty list
  // passes.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].fraction < 0 || steps[i].fraction > 1)
      return ::testing::AssertionFailure() << "fraction " << steps[i].fraction << " out of range";
    if (i && steps[i].fraction < steps[i - 1].fraction)
      return ::testing::AssertionFailure() << "fraction went back at step " << i;
  }
  return ::testing::AssertionSuccess();
}

// --- Entry paths ---------------------------------------------------------

TEST(ExtractPaths, Normalize) {
  // Leading "./" and "/" go, doubled and trailing slashes collapse, and the result is upper-cased.
  // A ";" suffix is dropped from the last component only, and only the final one: "x;1;2" keeps
  // "X;1". "/./x" gives "./X", so a "./" that sits behind a leading slash stays.
  struct Case {
    const char* raw;
    const char* normalised;
  } cases[] = {
      {"./SYSTEM.CNF", "SYSTEM.CNF"},   {"././bgm/a.trs", "BGM/A.TRS"}, {"/abs/x", "ABS/X"},
      {"//x//", "X"},                   {"bgm/low.trs;1", "BGM/LOW.TRS"}, {"a;1/b", "A;1/B"},
      {"x;1;2", "X;1"},                 {"./", ""},                     {"/./x", "./X"},
      {"VOLUME.DAT", "VOLUME.DAT"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::Launcher_NormalizeEntryPath(c.raw), c.normalised) << c.raw;
  EXPECT_EQ(launcher::Launcher_NormalizeEntryPath(nullptr), "");
}

TEST(ExtractPaths, Select) {
  // Only the BGM, MOVIE and MODULES folders and the top-level VOLUME.DAT, SYSTEM.CNF and boot file
  // are kept; anything else gives "". Any "..", even inside a name such as "A..B", rejects the
  // path. With a root, the path must start with the root, which is cut off; the root itself,
  // "GAME" without its slash, and paths outside the root all give "".
  struct Case {
    const char* root;
    const char* path;
    const char* selected;
  } cases[] = {
      {"", "BGM/X.TRS", "BGM/X.TRS"},          {"", "MOVIE/A/B.PSS", "MOVIE/A/B.PSS"},
      {"", "MODULES/PAD.IRX", "MODULES/PAD.IRX"}, {"", "VOLUME.DAT", "VOLUME.DAT"},
      {"", "SYSTEM.CNF", "SYSTEM.CNF"},        {"", "VRKQ_990.17", "VRKQ_990.17"},
      {"", "README.TXT", ""},                  {"", "BGMX/Y", ""},
      {"", "BGM", "BGM"},                      {"", "BGM/../X", ""},
      {"", "BGM/A..B", ""},                    {"GAME/", "GAME/BGM/X", "BGM/X"},
      {"GAME/", "GAME/", ""},                  {"GAME/", "OTHER/BGM/X", ""},
      {"GAME/", "BGM/X", ""},                  {"GAME/", "GAME", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher::Launcher_SelectEntry(c.root, c.path), c.selected) << c.root << " | " << c.path;
}

// The margin is 67108864 bytes (64 MiB): 1e9 needed against 1e9 + 67108864 free passes, one byte
// less fails, and the message rounds 1.067 GB free to "1.1 GB". Free space can be as large as
// UINT64_MAX, so INT64_MAX needed passes only with more than INT64_MAX free. A negative need
// counts as 0, so exactly the margin suffices.
TEST(ExtractSpace, NeedsSixtyFourMebibytesMore) {
  std::string error;
  const std::int64_t gb = 1000000000;
  EXPECT_TRUE(launcher::Launcher_SpaceSuffices(gb, gb + 67108864, error));
  EXPECT_FALSE(launcher::Launcher_SpaceSuffices(gb, gb + 67108863, error));
  EXPECT_EQ(error, "not enough disk space: 1.0 GB needed, 1.1 GB free");
  EXPECT_FALSE(launcher::Launcher_SpaceSuffices(INT64_MAX, INT64_MAX, error));  // the sum saturates
  EXPECT_TRUE(launcher::Launcher_SpaceSuffices(INT64_MAX, UINT64_MAX, error));
  EXPECT_TRUE(launcher::Launcher_SpaceSuffices(-5, 67108864, error));                 // negative counts as 0
}

TEST(ExtractSpace, MeasuresTheVolumeItIsGiven) {
  // The expected text is computed the same way the message reports it: f_bavail times f_frsize
  // over 1e9, with one decimal. Folders that cannot be statted are skipped, and INT64_MAX needed
  // always fails, so the error always ends with the free amount.
  for (const char* where : {"/dev/shm", "/tmp"}) {
    struct statvfs vfs {};
    if (statvfs(where, &vfs) != 0) continue;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f GB free",
                  static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) / 1e9);
    std::string error;
    EXPECT_FALSE(launcher::Launcher_CheckSpace(INT64_MAX, where, error));
    EXPECT_THAT(error, ::testing::EndsWith(expected)) << where;
  }
}

// --- Good sources ----------------------------------------------------------

TEST(Extract, EveryFormatYieldsExactlyTheGameFiles) {
  struct Case {
    ArchiveKind kind;
    const char* name;
    bool lower;
  } cases[] = {
      {ArchiveKind::IsoPlain, "disc.iso", false}, {ArchiveKind::IsoRockRidge, "disc.iso", true},
      {ArchiveKind::Zip, "disc.zip", true},       {ArchiveKind::Tar, "disc.tar", false},
      {ArchiveKind::TarGz, "disc.tar.gz", false}, {ArchiveKind::SevenZip, "disc.7z", true},
  };
  for (const auto& c : cases) {
    // Each case uses a fresh TempDir, so the listing count below holds only what this one
    // extraction left behind.
    SCOPED_TRACE(c.name);
    TempDir tmp;
    WriteArchive(tmp / c.name, c.kind, c.lower ? LowerCase(SmallDisc()) : SmallDisc());
    Outcome run = Extract(tmp / c.name, tmp / "D");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
    EXPECT_EQ(Listing(tmp.path()).size(), 1 + 1 + ReadTree(tmp / "D").size() + 3);  // source, D, files, 3 folders
    ASSERT_FALSE(run.steps.empty());
    EXPECT_TRUE(Monotonic(run.steps));
    // Whatever the format, the last progress step carries the extraction label at exactly 1.0.
    EXPECT_EQ(run.steps.back().label, "Extracting the game's files");
    EXPECT_DOUBLE_EQ(run.steps.back().fraction, 1.0);
  }
}

TEST(Extract, ImagesMadeByGenisoimage) {
  // Built by the external genisoimage, with and without Rock Ridge names, from a tree of
  // lower-case names.
  for (bool rock_ridge : {false, true}) {
    SCOPED_TRACE(rock_ridge ? "-R" : "plain");
    TempDir tmp;
    qmr::test::WriteTree(tmp / "tree", LowerCase(SmallDisc()));
    std::vector<std::string> args{"genisoimage", "-quiet", "-o", (tmp / "disc.iso").string()};
    if (rock_ridge) args.push_back("-R");
    args.push_back((tmp / "tree").string());
    ASSERT_EQ(qmr::test::RunProgram(args), 0) << "genisoimage is needed (scripts/deps.sh installs it)";
    Outcome run = Extract(tmp / "disc.iso", tmp / "D");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
  }
}

TEST(Extract, DiscImageInsideAZip) {
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoRockRidge, SmallDisc());
  // The image sits one folder deep inside the zip, beside an unrelated file, and is still found.
  WriteArchive(tmp / "disc.zip", ArchiveKind::Zip,
               {{"readme.txt", "hello"}, {"Quillmoor/quillmoor.iso", ReadFile(tmp / "disc.iso")}});
  fs::remove(tmp / "disc.iso");
  Outcome run = Extract(tmp / "disc.zip", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
  // The sorted listing starts with "D", and the image copy named D.partial.image must be gone.
  EXPECT_EQ(Listing(tmp.path()).front(), "D");  // no image copy left beside it
  EXPECT_FALSE(fs::exists(tmp / "D.partial.image"));
  EXPECT_TRUE(Monotonic(run.steps));
  // Progress is split in halves: unpacking the inner image reports up to 0.5, and extracting the
  // game's files reports from 0.5 on.
  for (const Step& s : run.steps) {
    if (s.label == "Unpacking the disc image") EXPECT_LE(s.fraction, 0.5);
    else EXPECT_GE(s.fraction, 0.5);
  }
  EXPECT_EQ(run.steps.front().label, "Unpacking the disc image");
  EXPECT_DOUBLE_EQ(run.steps.back().fraction, 1.0);
}

TEST(Extract, TwoNestedImagesEachGetTheirOwnCopy) {
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  WriteArchive(tmp / "inner.zip", ArchiveKind::Zip, {{"game.iso", ReadFile(tmp / "disc.iso")}});
  // Two levels: the outer zip holds a zip under an ".img" name, which holds the ISO. The
  // second-level copy takes the name with a "1" suffix, and both copies must be removed
  // afterwards.
  WriteArchive(tmp / "outer.zip", ArchiveKind::Zip, {{"backup.img", ReadFile(tmp / "inner.zip")}});
  Outcome run = Extract(tmp / "outer.zip", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
  EXPECT_FALSE(fs::exists(tmp / "D.partial.image"));
  EXPECT_FALSE(fs::exists(tmp / "D.partial.image1"));

  // A third level is not descended into.
  WriteArchive(tmp / "third.zip", ArchiveKind::Zip, {{"x.bin", ReadFile(tmp / "outer.zip")}});
  run = Extract(tmp / "third.zip", tmp / "E");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "Quillmoor (VRKQ-990.17) is not in it");
}

TEST(Extract, DiscInAFolderAndTheShortestBootPath) {
  TempDir tmp;
  // The boot file appears in three places. Game/ wins over the deeper backup/old/, and also over
  // Other/, whose path is just as short but comes later. Game/ becomes the root, so
  // backup/old/VOLUME.DAT is never taken either.
  std::vector<DiscFile> files;
  // A deeper copy first: the shorter path wins whatever the order.
  files.push_back({"backup/old/VRKQ_990.17", "old boot"});
  files.push_back({"backup/old/VOLUME.DAT", "old volume"});
  for (DiscFile f : SmallDisc()) {
    f.path = "Game/" + f.path;
    files.push_back(f);
  }
  files.push_back({"Other/VRKQ_990.17", "same length, later"});
  WriteArchive(tmp / "disc.zip", ArchiveKind::Zip, files);
  Outcome run = Extract(tmp / "disc.zip", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
}

TEST(Extract, UnsafeNamesAreNeverWritten) {
  TempDir tmp;
  fs::create_directories(tmp / "work/out");
  // After the game's files, so that any of them written would be the one that stays.
  std::vector<DiscFile> files = SmallDisc();
  // Paths with "..", absolute paths and a symlink pointing outside are never written.
  // "/VOLUME.DAT" does not replace the game's VOLUME.DAT, while "./SYSTEM.CNF" does and
  // "bgm/low.trs;1" lands as BGM/LOW.TRS.
  for (DiscFile f : std::vector<DiscFile>{
           {"../evil1", "e1"},
           {"BGM/../../evil2", "e2"},
           {"/abs/BGM/x", "abs"},
           {"/VOLUME.DAT", "absolute volume"},
           {"bgm/low.trs;1", "low"},
           {"./SYSTEM.CNF", "dot config"},
           {"MOVIE/link", "", DiscFile::Kind::Symlink, "/etc/passwd"},
           {"BGM/..", "dots"},
       })
    files.push_back(f);
  WriteArchive(tmp / "work/disc.zip", ArchiveKind::Zip, files);
  WriteArchive(tmp / "work/disc.tar", ArchiveKind::Tar, files);
  // Zip and tar are read by separate paths, so both get the same set of names.
  for (const char* name : {"disc.zip", "disc.tar"}) {
    SCOPED_TRACE(name);
    fs::remove_all(tmp / "work/out/D");
    Outcome run = Extract(tmp / "work" / name, tmp / "work/out/D");
    ASSERT_TRUE(run.ok) << run.error;
    Tree expected = SmallDiscGameFiles();
    for (auto& [path, data] : expected)
      if (path == "SYSTEM.CNF") data = "dot config";  // the later of two alike stays
    expected.emplace_back("BGM/LOW.TRS", "low");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ReadTree(tmp / "work/out/D"), expected);
    // After the files inside out/D are dropped, only the two sources and the folders leading to D
    // may remain.
    std::vector<std::string> outside = Listing(tmp.path());
    outside.erase(std::remove_if(outside.begin(), outside.end(),
                                 [](const std::string& p) { return p.rfind("work/out/D/", 0) == 0; }),
                  outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"work", "work/disc.tar", "work/disc.zip", "work/out", "work/out/D"}));
  }
}

TEST(Extract, HardLinksGetTheirTargetsBytes) {
  TempDir tmp;
  std::vector<DiscFile> files = SmallDisc();
  // A tar hard link carries no bytes of its own, so its contents must come from its target. That
  // target can be one the selection skips, as README.TXT is.
  files.push_back({"BGM/COPY.TRS", "", DiscFile::Kind::Hardlink, "VOLUME.DAT"});  // target written
  files.push_back({"MOVIE/README.PSS", "", DiscFile::Kind::Hardlink, "README.TXT"});  // target not unpacked
  WriteArchive(tmp / "disc.tar", ArchiveKind::Tar, files);
  Outcome run = Extract(tmp / "disc.tar", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  Tree expected = SmallDiscGameFiles();
  for (const auto& [path, data] : SmallDiscGameFiles())
    if (path == "VOLUME.DAT") expected.emplace_back("BGM/COPY.TRS", data);
  expected.emplace_back("MOVIE/README.PSS", "not a game file");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ReadTree(tmp / "D"), expected);

  // A link whose target is nowhere in the archive is refused, not written empty.
  files = SmallDisc();
  files.push_back({"BGM/GHOST.TRS", "", DiscFile::Kind::Hardlink, "NOWHERE"});
  WriteArchive(tmp / "ghost.tar", ArchiveKind::Tar, files);
  run = Extract(tmp / "ghost.tar", tmp / "E");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "the file is damaged: no data for the link NOWHERE");
  EXPECT_FALSE(fs::exists(tmp / "E"));
  EXPECT_FALSE(fs::exists(tmp / "E.partial"));
}

TEST(Extract, FilesSharingDataInAnImageAreAllWritten) {
  TempDir tmp;
  qmr::test::WriteTree(tmp / "tree", SmallDisc());
  // genisoimage stores hard-linked files once; the reader reports the later
  // ones as links without a size.
  fs::create_hard_link(tmp / "tree/VOLUME.DAT", tmp / "tree/BGM/SAME.TRS");
  fs::create_hard_link(tmp / "tree/README.TXT", tmp / "tree/MOVIE/SAME.PSS");
  ASSERT_EQ(qmr::test::RunProgram({"genisoimage", "-quiet", "-R", "-o", (tmp / "disc.iso").string(),
                                   (tmp / "tree").string()}), 0);
  Outcome run = Extract(tmp / "disc.iso", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadFile(tmp / "D/BGM/SAME.TRS"), ReadFile(tmp / "tree/VOLUME.DAT"));
  EXPECT_EQ(ReadFile(tmp / "D/VOLUME.DAT"), ReadFile(tmp / "tree/VOLUME.DAT"));
  // MOVIE/SAME.PSS gets README.TXT's bytes even though README.TXT itself is not extracted.
  EXPECT_EQ(ReadFile(tmp / "D/MOVIE/SAME.PSS"), "not a game file");
}

// --- Destination -----------------------------------------------------------

TEST(Extract, EmptyDestinationIsReplacedAndLeftoversGo) {
  // An existing but empty D is replaced. A D.partial left from an earlier run is cleared first, so
  // its STALE file does not reach the result, which must equal the game files exactly.
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  fs::create_directories(tmp / "D");
  tmp.Write("D.partial/STALE", "from an interrupted run");
  tmp.Write("D.partial.image", "stale image copy");
  Outcome run = Extract(tmp / "disc.iso", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
  EXPECT_FALSE(fs::exists(tmp / "D.partial"));
}

TEST(Extract, TrailingSeparatorsOnTheDestination) {
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  // Trailing separators must not put the partial folder inside D; the partial name is built from D
  // itself.
  Outcome run = Extract(tmp / "disc.iso", (tmp / "D").string() + "//");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadTree(tmp / "D"), SmallDiscGameFiles());
  EXPECT_FALSE(fs::exists(tmp / "D.partial"));
}

TEST(Extract, PlantedLinkForTheImageCopyIsNotFollowed) {
  TempDir tmp;
  tmp.Write("victim", "must stay");
  // A symlink sits where the image copy will be written. The copy must not write through it to the
  // victim, and afterwards nothing is left at that name, not even a dangling link.
  fs::create_symlink(tmp / "victim", tmp / "D.partial.image");
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  WriteArchive(tmp / "disc.zip", ArchiveKind::Zip, {{"disc.iso", ReadFile(tmp / "disc.iso")}});
  Outcome run = Extract(tmp / "disc.zip", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(ReadFile(tmp / "victim"), "must stay");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "D.partial.image")));
}

// --- Refusals --------------------------------------------------------------

struct Refusal {
  const char* what;
  std::function<void(const TempDir&, const fs::path&)> make;  // writes the source
  std::string error;                                          // exact, or a prefix ending in '*'
};

// The small disc packed as `kind` and cut to the length `keep` gives.
void WriteCut(const TempDir& tmp, const fs::path& src, ArchiveKind kind,
              const std::function<std::size_t(const std::string&)>& keep) {
  WriteArchive(tmp / "whole", kind, SmallDisc());
  const std::string bytes = ReadFile(tmp / "whole");
  fs::remove(tmp / "whole");
  tmp.Write(src.filename().string(), bytes.substr(0, keep(bytes)));
}

void WriteRandom(const fs::path& p, std::size_t n) {
  // A fixed seed gives the same bytes on every run, so the expected message stays stable.
  std::mt19937 gen(1234);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(Extract, RefusalsLeaveNothingBehind) {
  std::vector<Refusal> refusals = {
      {"random bytes", [](const TempDir&, const fs::path& src) { WriteRandom(src, 5000); },
       "cannot read it: Unrecognized archive format"},
      {"missing source", [](const TempDir&, const fs::path&) {}, "there is no such file"},
      {"a folder", [](const TempDir&, const fs::path& src) { fs::create_directories(src / "BGM"); },
       "there is no such file"},
      {"another disc",
       [](const TempDir&, const fs::path& src) { WriteArchive(src, ArchiveKind::IsoPlain, SmallDisc("SLUS_209.46")); },
       "this is a different game or release (SLUS_209.46); the North American disc, VRKQ-990.17, is needed"},
      {"no VOLUME.DAT",
       [](const TempDir&, const fs::path& src) {
         WriteArchive(src, ArchiveKind::IsoPlain, SmallDisc("VRKQ_990.17", false));
       },
       "the disc's files are incomplete (no VOLUME.DAT)"},
      {"unrelated files",
       [](const TempDir&, const fs::path& src) {
         WriteArchive(src, ArchiveKind::Zip, {{"notes.txt", "a"}, {"photos/cat.jpg", "b"}});
       },
       "Quillmoor (VRKQ-990.17) is not in it"},
      {"only folders and links",
       [](const TempDir&, const fs::path& src) {
         WriteArchive(src, ArchiveKind::Tar,
                      {{"BGM", "", DiscFile::Kind::Dir}, {"VRKQ_990.17", "", DiscFile::Kind::Symlink, "/bin/sh"}});
       },
       "Quillmoor (VRKQ-990.17) is not in it"},
      // Damage met before the disc is found is what the note names, not the
      // disc's absence.
      {"a tar cut inside the boot file's header",
       [](const TempDir& tmp, const fs::path& src) {
         WriteCut(tmp, src, ArchiveKind::Tar, [](const std::string& b) { return b.find("VRKQ_990.17") + 100; });
       },
       "the file is damaged: *"},
      {"a zip cut after its first file",
       [](const TempDir& tmp, const fs::path& src) {
         WriteCut(tmp, src, ArchiveKind::Zip, [](const std::string& b) { return b.find("VRKQ_990.17") + 4; });
       },
       "the file is damaged: *"},
      // An image that lost its end may show no files at all: its volume
      // descriptor tells.
      {"an ISO image cut short",
       [](const TempDir& tmp, const fs::path& src) {
         WriteCut(tmp, src, ArchiveKind::IsoPlain, [](const std::string&) { return std::size_t{40000}; });
       },
       "the file is damaged: the image is cut short (40000 of *"},
      {"10 TB sparse file",
       [](const TempDir&, const fs::path& src) { qmr::test::WriteSparseTar(src, 10000000000000LL); },
       "not enough disk space: 10000.0 GB needed, *"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    TempDir tmp;
    fs::path src = tmp / "source";
    r.make(tmp, src);
    // Comparing listings taken before and after shows that a refusal creates nothing, neither D
    // nor any partial folder or image copy.
    std::vector<std::string> before = Listing(tmp.path());
    Outcome run = Extract(src, tmp / "D");
    EXPECT_FALSE(run.ok);
    // A trailing '*' makes the expected text a prefix.
    if (r.error.back() == '*') EXPECT_THAT(run.error, ::testing::StartsWith(r.error.substr(0, r.error.size() - 1)));
    else EXPECT_EQ(run.error, r.error);
    EXPECT_EQ(Listing(tmp.path()), before);
  }
}

// The files are unpacked into D.partial and then moved onto D. A D with the user's file in it
// makes that move fail with "Directory not empty"; D keeps its contents and the partial folder is
// removed.
TEST(Extract, NonEmptyDestinationStaysUntouched) {
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  tmp.Write("D/mine.txt", "the user's");
  Outcome run = Extract(tmp / "disc.iso", tmp / "D");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "cannot move the files to " + (tmp / "D").string() + ": Directory not empty");
  EXPECT_EQ(ReadTree(tmp / "D"), (Tree{{"mine.txt", "the user's"}}));
  EXPECT_FALSE(fs::exists(tmp / "D.partial"));
}

TEST(Extract, DamageAfterTheGameFilesIsNotSuccess) {
  TempDir tmp;
  WriteArchive(tmp / "disc.tar", ArchiveKind::Tar, SmallDisc());
  // Break the header of BGM/SOUND.TRS, which comes after the boot file and
  // VOLUME.DAT: its checksum no longer matches.
  std::string bytes = ReadFile(tmp / "disc.tar");
  std::size_t at = bytes.find("BGM/SOUND.TRS");
  ASSERT_NE(at, std::string::npos);
  // Changing a byte in the header makes the tar reader report damage, even though the boot file
  // and VOLUME.DAT have already been found. The whole run must still fail and leave nothing.
  bytes[at + 100] ^= 0x55;  // inside the mode field
  tmp.Write("broken.tar", bytes);
  Outcome run = Extract(tmp / "broken.tar", tmp / "D");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "the file is damaged: Damaged tar archive");
  EXPECT_FALSE(fs::exists(tmp / "D"));
  EXPECT_FALSE(fs::exists(tmp / "D.partial"));
}

TEST(Extract, MoreDataThanDeclaredIsDamage) {
  TempDir tmp;
  std::vector<DiscFile> disc = SmallDisc();
  disc.push_back({"BGM/BIG.TRS", std::string(3000000, 'a')});
  WriteArchive(tmp / "disc.zip", ArchiveKind::Zip, disc);
  // Claim 10 bytes for the 3 MB entry in its local and central headers.
  std::string zip = ReadFile(tmp / "disc.zip");
  // Reads the 16-bit little-endian name length at len_at and compares that many bytes at name_off
  // with the entry's name.
  auto name_at = [&](std::size_t at, std::size_t len_at, std::size_t name_off) {
    std::size_t n = static_cast<unsigned char>(zip[at + len_at]) | static_cast<unsigned char>(zip[at + len_at + 1]) << 8;
    return zip.compare(at + name_off, n, "BGM/BIG.TRS") == 0;
  };
  int patched = 0;
  // In each local header, the name length is at offset 26, the name at 30 and the uncompressed
  // size at 22. In each central directory header they are at 28, 46 and 24. Both copies must be
  // patched, which the count of two checks.
  for (std::size_t at = zip.find("PK\3\4"); at != std::string::npos; at = zip.find("PK\3\4", at + 1))
    if (name_at(at, 26, 30)) qmr::test::PutAt<std::uint32_t>(zip, at + 22, 10), ++patched;
  for (std::size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 1))
    if (name_at(at, 28, 46)) qmr::test::PutAt<std::uint32_t>(zip, at + 24, 10), ++patched;
  ASSERT_EQ(patched, 2);
  tmp.Write("lying.zip", zip);
  Outcome run = Extract(tmp / "lying.zip", tmp / "D");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "the file is damaged: BGM/BIG.TRS holds more data than its size says");
  EXPECT_FALSE(fs::exists(tmp / "D.partial"));
}

TEST(Extract, SparseEntriesKeepTheirLength) {
  TempDir tmp;
  // The boot file is a tar sparse entry of 3 MiB + 5 bytes whose first 512 bytes are 'x'. The
  // holes must come out as zero bytes at the full length.
  qmr::test::WriteSparseTar(tmp / "sparse.tar", 3 * 1048576 + 5, true);
  Outcome run = Extract(tmp / "sparse.tar", tmp / "D");
  ASSERT_TRUE(run.ok) << run.error;
  std::string boot = ReadFile(tmp / "D/VRKQ_990.17");
  ASSERT_EQ(boot.size(), 3u * 1048576 + 5);
  EXPECT_EQ(boot.substr(0, 512), std::string(512, 'x'));
  EXPECT_EQ(boot.find_first_not_of('\0', 512), std::string::npos);
  EXPECT_EQ(ReadFile(tmp / "D/VOLUME.DAT"), "vol");
  EXPECT_TRUE(Monotonic(run.steps));
}

TEST(Extract, CancellingStopsAndCleansUp) {
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  std::string error;
  int calls = 0;
  bool ok = launcher::Launcher_ExtractInto(
      (tmp / "disc.iso").string(), (tmp / "D").string(), [&](const char*, double) { return ++calls < 2; }, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Listing(tmp.path()), (std::vector<std::string>{"disc.iso"}));
}

// --- What the user sees ------------------------------------------------------

std::vector<std::pair<std::string, std::string>>* g_boxes = nullptr;

// A plain function pointer cannot capture the fixture, so the recorder reaches the current test's
// vector through g_boxes, which SetUp points at boxes_.
void RecordBox(const char* title, const char* text) { g_boxes->emplace_back(title, text); }

class ExtractShown : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes = &boxes_;
    saved_ = launcher::g_show_error_box;
    launcher::g_show_error_box = RecordBox;
  }
  void TearDown() override {
    launcher::g_show_error_box = saved_;
    // SDL is shut down after each test, so the next one starts with its own video driver setting.
    SDL_Quit();
  }
  std::vector<std::pair<std::string, std::string>> boxes_;
  launcher::ErrorBoxFn saved_ = nullptr;
  ScopedEnv env_;
};

TEST_F(ExtractShown, WithoutADisplayTheConsoleLineShowsEveryPercent) {
  // An unknown video driver means no window can open, so progress goes to stderr as one line
  // rewritten with "\r" for each percent. The 5 MiB file produces several chunks, hence at least
  // five updates.
  env_.Set("SDL_VIDEODRIVER", "none-such");
  TempDir tmp;
  std::vector<DiscFile> disc = SmallDisc();
  disc.push_back({"BGM/BIG.TRS", std::string(5 * 1048576, 'b')});  // several chunks
  WriteArchive(tmp / "disc.tar", ArchiveKind::Tar, disc);
  CaptureOutput cap;
  ASSERT_TRUE(launcher::extract_shown((tmp / "disc.tar").string(), (tmp / "D").string(), true));
  std::string err = cap.err();
  EXPECT_THAT(err, ::testing::StartsWith("\r[launcher] Extracting the game's files\xE2\x80\xA6 "));
  EXPECT_THAT(err, ::testing::EndsWith("\xE2\x80\xA6 100%\n[launcher] the game's files are in " + (tmp / "D").string() + "\n"));
  // Every percentage once, rising.
  int last = -1, lines = 0;
  for (std::size_t at = err.find("\xE2\x80\xA6 "); at != std::string::npos; at = err.find("\xE2\x80\xA6 ", at + 1)) {
    // The percentage starts 4 bytes past the marker found: its 3 bytes plus the space.
    int p = std::atoi(err.c_str() + at + 4);
    EXPECT_GT(p, last);
    last = p;
    ++lines;
  }
  EXPECT_GE(lines, 5);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ExtractShown, FailureIsPrintedAndBoxed) {
  env_.Set("SDL_VIDEODRIVER", "none-such");
  TempDir tmp;
  CaptureOutput cap;
  std::string src = (tmp / "nothing.iso").string();
  EXPECT_FALSE(launcher::extract_shown(src, (tmp / "D").string(), true));
  // The failure line starts with a newline to end the progress line. With boxes enabled exactly
  // one box appears; with them off, none is added.
  EXPECT_EQ(cap.err(), "\n[launcher] " + src + ": there is no such file\n");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "Quillmoor");
  EXPECT_EQ(boxes_[0].second, "That file could not be used:\n\nthere is no such file");

  EXPECT_FALSE(launcher::extract_shown(src, (tmp / "D").string(), false));
  EXPECT_EQ(boxes_.size(), 1u);  // boxes off
}

TEST_F(ExtractShown, EscapeInTheWindowCancelsWithoutABox) {
  // The dummy driver gives a window. The Escape key queued before the call is read as a cancel,
  // which prints "cancelled", shows no box and leaves only the source.
  env_.Set("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  TempDir tmp;
  WriteArchive(tmp / "disc.iso", ArchiveKind::IsoPlain, SmallDisc());
  SDL_Event escape{};
  escape.type = SDL_KEYDOWN;
  escape.key.keysym.sym = SDLK_ESCAPE;
  ASSERT_EQ(SDL_PushEvent(&escape), 1);
  CaptureOutput cap;
  std::string src = (tmp / "disc.iso").string();
  EXPECT_FALSE(launcher::extract_shown(src, (tmp / "D").string(), true));
  EXPECT_THAT(cap.err(), ::testing::EndsWith("\n[launcher] " + src + ": cancelled\n"));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Listing(tmp.path()), (std::vector<std::string>{"disc.iso"}));
}

TEST_F(ExtractShown, WithAWindowTheConsoleLineShowsTenths) {
  // When a window is shown, the console line moves only in tenths, so every printed percentage is
  // a multiple of 10. The 30 MiB file gives enough steps for this to show, and 100% is still
  // printed.
  env_.Set("SDL_VIDEODRIVER", "dummy");
  TempDir tmp;
  std::vector<DiscFile> disc = SmallDisc();
  disc.push_back({"BGM/BIG.TRS", std::string(30 * 1048576, 'b')});
  WriteArchive(tmp / "disc.tar", ArchiveKind::Tar, disc);
  CaptureOutput cap;
  ASSERT_TRUE(launcher::extract_shown((tmp / "disc.tar").string(), (tmp / "D").string(), true));
  std::string err = cap.err();
  for (std::size_t at = err.find("\xE2\x80\xA6 "); at != std::string::npos; at = err.find("\xE2\x80\xA6 ", at + 1))
    EXPECT_EQ(std::atoi(err.c_str() + at + 4) % 10, 0);
  EXPECT_THAT(err, ::testing::HasSubstr("\xE2\x80\xA6 100%"));
}

}  // namespace
