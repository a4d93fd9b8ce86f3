/*
 * These tests cover Ini_Read, which merges an ini file into a map keyed "section.key", and
 * ModIni_WriteSettings, which rewrites key/value pairs in one named section in place. Table cases
 * give input text with its expected map or rewritten file, written through a fresh TempDir each
 * time. Separate tests cover files that are missing, a folder or a FIFO; a replace step forced to
 * fail through platform's hook; and a symlinked file, which must keep its link and its mode.
 */
#include "mods/mod_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/replace_file.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::ReadFile;
using qmr::test::TempDir;
using Map = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(IniRead, LinesTable) {
  struct Case {
    const char* what;
    std::string text;
    Map expected;
  };
  // "a=" plus 1021 x's fills exactly 1023 bytes, so the read ends there and "b=2" becomes a line
  // of its own.
  const Case cases[] = {
      {"comments cut values", "[mod]\nurl = a#b\nname = x;y\n# all gone = 1\n",
       {{"mod.url", "a"}, {"mod.name", "x"}}},
      {"sections and keys lower-case, values keep case", "[ Settings ]\n\tShadows = On \r\n",
       {{"settings.shadows", "On"}}},
      {"the key ends at the first =", "[s]\na = b = c\nempty =\n", {{"s.a", "b = c"}, {"s.empty", ""}}},
      {"before any section and after []", "x = 1\n[s]\n[]\ny=2\n", {{".x", "1"}, {".y", "2"}}},
      {"later lines win, others ignored", "[s]\nk = 1\njust words\n[s\nk = 2\n",
       {{"s.k", "2"}}},
      {"quotes are part of the value", "[s]\nq = \"a b\"\n", {{"s.q", "\"a b\""}}},
      {"a long line is read in pieces of 1023 bytes",
       "[s]\na=" + std::string(1021, 'x') + "b=2\n",
       {{"s.a", std::string(1021, 'x')}, {"s.b", "2"}}},
      {"no line break at the end", "[s]\nk = v", {{"s.k", "v"}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir.Write("mod.ini", c.text);
    Map read;
    EXPECT_TRUE(Ini_Read(path.c_str(), read)) << c.what;
    EXPECT_EQ(read, c.expected) << c.what;
  }
}

// Reading merges: a key already in the map is overwritten, and other entries stay.
TEST(IniRead, AddsToTheMapAndLeavesItAloneWhenThereIsNoFile) {
  TempDir dir;
  const auto path = dir.Write("mod.ini", "[mod]\nname = new\n");
  Map read{{"mod.name", "old"}, {"keep", "1"}};
  EXPECT_TRUE(Ini_Read(path.c_str(), read));
  EXPECT_EQ(read, (Map{{"mod.name", "new"}, {"keep", "1"}}));
  EXPECT_FALSE(Ini_Read((dir / "missing.ini").c_str(), read));
  // A folder, a missing file and a FIFO all return false and leave the map as it was.
  EXPECT_FALSE(Ini_Read(dir.path().c_str(), read));  // a folder
  // A FIFO would block start-up: it is not read at all.
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  EXPECT_FALSE(Ini_Read((dir / "fifo.ini").c_str(), read));
  EXPECT_EQ(read, (Map{{"mod.name", "new"}, {"keep", "1"}}));
}

TEST(IniWrite, RewriteTable) {
  struct Case {
    const char* what;
    std::string before;
    Pairs pairs;
    std::string after;
  };
  // Sections and keys match case-sensitively here, unlike when reading. A replaced line is written
  // as "key = value", losing its indentation and trailing comment.
  const Case cases[] = {
      {"a key of the section is replaced", "[settings]\nfps = display\n", {{"fps", "60"}},
       "[settings]\nfps = 60\n"},
      {"[Settings] is another section", "[Settings]\nfps = 1\n", {{"fps", "60"}},
       "[Settings]\nfps = 1\n[settings]\nfps = 60\n"},
      {"Shadows is another key", "[settings]\nShadows = 1\n", {{"shadows", "0"}},
       "[settings]\nShadows = 1\nshadows = 0\n"},
      {"a missing section goes at the end", "[mod]\nname = x", {{"a", "1"}, {"b", "2"}},
       "[mod]\nname = x\n[settings]\na = 1\nb = 2\n"},
      {"a section of comments only counts as missing", "[settings]\n# shadows = 1\n",
       {{"shadows", "1"}}, "[settings]\n# shadows = 1\n[settings]\nshadows = 1\n"},
      {"new keys after the last entry, before comments and blanks",
       "; top\n[settings]\n  a = 1 ; note\nb=2\n\n# end\n[other]\na = 3\n",
       {{"a", "5"}, {"d", "4"}},
       "; top\n[settings]\na = 5\nb=2\nd = 4\n\n# end\n[other]\na = 3\n"},
      {"the later of two pairs wins every line", "[settings]\na = 0\nx = 1\na = 0\n",
       {{"a", "1"}, {"a", "2"}}, "[settings]\na = 2\nx = 1\na = 2\n"},
      {"nothing to add leaves the rest", "[settings]\n\n\tk\t= 1\n", {{"k", "2"}},
       "[settings]\n\nk = 2\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir.Write("mod.ini", c.before);
    EXPECT_TRUE(ModIni_WriteSettings(path.string(), c.pairs, "settings")) << c.what;
    EXPECT_EQ(ReadFile(path), c.after) << c.what;
  }
}

TEST(IniWrite, MissingFileStaysMissing) {
  TempDir dir;
  // The writer does not create a file that is not there.
  EXPECT_FALSE(ModIni_WriteSettings((dir / "mod.ini").string(), {{"a", "1"}}, "settings"));
  EXPECT_FALSE(std::filesystem::exists(dir / "mod.ini"));
}

TEST(IniWrite, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir.Write("mod.ini", "[settings]\na = 1\n");
  // Making the kWritten step fail lets the test check that the original file survives and no
  // temporary file is left beside it.
  platform::SetReplaceStepHook([](platform::ReplaceStep step) {
    return step != platform::ReplaceStep::kWritten;
  });
  EXPECT_FALSE(ModIni_WriteSettings(path.string(), {{"a", "2"}}, "settings"));
  // The hook is cleared so later tests replace files normally.
  platform::SetReplaceStepHook({});
  EXPECT_EQ(ReadFile(path), "[settings]\na = 1\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(IniWrite, LinkedFileIsRewrittenWhereItLivesWithItsMode) {
  TempDir dir;
  const auto real = dir.Write("shared/lighting.ini", "[settings]\na = 1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "mods/lighting");
  const auto link = dir / "mods/lighting/mod.ini";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The link stays a link, the target is rewritten, and the target keeps its 0600 mode.
  EXPECT_TRUE(ModIni_WriteSettings(link.string(), {{"a", "2"}}, "settings"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "[settings]\na = 2\n");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
