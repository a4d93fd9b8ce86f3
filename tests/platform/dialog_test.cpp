/*
 * Tests OpenFileDialog by putting fake zenity and kdialog scripts on PATH. Each script records its
 * arguments and then prints a path or exits as told. The tests check which program is asked first
 * and each program's argument format, including the upper-case twin added for each pattern. They
 * also check how exit codes and output map to Chosen, Cancelled or Unavailable.
 */
#include "platform/dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/env.h"
#include "support/temp_dir.h"

namespace {

using platform::FileChoice;
using qmr::test::ReadFile;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;
using testing::ElementsAre;
using Outcome = FileChoice::Outcome;

// The "*.*" filter reaches both programs as plain "*".
const std::vector<platform::FileFilter> kFilters{{"Images", {"*.iso", "*.7z"}}, {"All files", {"*.*"}}};

// A folder that is all of PATH, where stand-ins for the dialog programs
// write their arguments one a line and answer as told.
class Dialogs : public testing::Test {
 protected:
  // PATH holds only the temporary bin folder, so only programs installed by a test can be found.
  Dialogs() { env_.Set("PATH", (dir_ / "bin").string()); }

  // The script writes each argument on its own line to name.args, then runs answer as its last
  // command.
  void Install(const std::string& name, const std::string& answer) {
    std::filesystem::path p = dir_.Write("bin/" + name,
                                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                             (dir_ / (name + ".args")).string() + "'\n" + answer + "\n");
    // Mode 0755 lets the PATH lookup execute the script.
    chmod(p.c_str(), 0755);
  }
  // The tests expect an empty string for a program that never ran.
  std::string Args(const std::string& name) { return ReadFile(dir_ / (name + ".args")); }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(Dialogs, ZenityIsAskedFirst) {
  Install("zenity", "printf '/home/u/my disc.ISO\\n'");
  Install("kdialog", "exit 1");
  FileChoice c = platform::OpenFileDialog("Pick one", kFilters);
  EXPECT_EQ(c.outcome, Outcome::Chosen);
  EXPECT_EQ(c.path, "/home/u/my disc.ISO");
  // Each pattern gains an upper-case twin, so *.iso becomes *.iso *.ISO; the title is joined to
  // its option with "=".
  EXPECT_EQ(Args("zenity"),
            "--file-selection\n--title=Pick one\n--file-filter=Images | *.iso *.ISO *.7z *.7Z\n--file-filter=All files | *\n");
  EXPECT_EQ(Args("kdialog"), "");
}

TEST_F(Dialogs, KdialogWhenThereIsNoZenity) {
  Install("kdialog", "printf '/d/x.7z\\n'");
  FileChoice c = platform::OpenFileDialog("Pick one", kFilters);
  EXPECT_EQ(c.outcome, Outcome::Chosen);
  EXPECT_EQ(c.path, "/d/x.7z");
  // kdialog takes the title as a separate argument, an empty argument after --getopenfilename, and
  // one "patterns|name" line per filter.
  EXPECT_EQ(Args("kdialog"), "--title\nPick one\n--getopenfilename\n\n*.iso *.ISO *.7z *.7Z|Images\n*|All files\n");
}

TEST_F(Dialogs, CancelledOrEmptyIsNoChoice) {
  // A nonzero exit cancels even after a path was printed, and an exit of 0 with no output or a
  // blank line also counts as no choice.
  for (const char* answer : {"exit 1", "printf '/x.iso\\n'; exit 1", "exit 0", "printf '\\n'", "exit 5"}) {
    Install("zenity", answer);
    FileChoice c = platform::OpenFileDialog("t", kFilters);
    EXPECT_EQ(c.outcome, Outcome::Cancelled) << answer;
    EXPECT_EQ(c.path, "") << answer;
  }
}

TEST_F(Dialogs, NeitherProgramIsUnavailable) {
  // No script is installed, so neither program is on PATH.
  EXPECT_EQ(platform::OpenFileDialog("t", kFilters).outcome, Outcome::Unavailable);
}

TEST_F(Dialogs, TheArgumentsOfBothProgramsForTheGame) {
  const std::vector<platform::FileFilter> filters{
      {"Disc images and archives", {"*.iso", "*.img", "*.bin", "*.zip", "*.7z", "*.rar", "*.gz", "*.xz", "*.zst", "*.tar"}},
      {"All files", {"*.*"}}};
  // The returned list starts with the program name itself.
  EXPECT_THAT(platform::ZenityArguments("Quillmoor: choose your disc image", filters),
              ElementsAre("zenity", "--file-selection", "--title=Quillmoor: choose your disc image",
                          "--file-filter=Disc images and archives | *.iso *.ISO *.img *.IMG *.bin *.BIN *.zip *.ZIP "
                          "*.7z *.7Z *.rar *.RAR *.gz *.GZ *.xz *.XZ *.zst *.ZST *.tar *.TAR",
                          "--file-filter=All files | *"));
}

}  // namespace
