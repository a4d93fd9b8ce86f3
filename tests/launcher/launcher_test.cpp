/*
 * Drives launcher::Launcher_Decide through a fake LauncherHost and checks two things: the
 * LaunchOutcome it returns and the exact sequence of host calls it makes. Each test builds the
 * command line "qmr <args>", captures standard error and output around the call, and matches the
 * host's recorded call strings with ElementsAre. The fixture points QMR_DATA at a temporary folder
 * whose name holds a blank. It also removes the scripted-run variables, so the interactive path is
 * taken unless a test sets them again. The fake's scripts are consumed front first, and once empty
 * they fall back to answers that end every loop.
 */
#include "launcher/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/process.h"
#include "support/capture.h"
#include "support/current_dir.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using launcher::LaunchOutcome;
using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;
using testing::ElementsAre;
using testing::IsEmpty;
using Kind = LaunchOutcome::Kind;

// Records every call in order; answers from scripts (a Quit, a cancel and a
// failed unpacking once a script runs out, so every loop ends).
class FakeHost final : public launcher::LauncherHost {
 public:
  // One entry per host call, in call order. Extract entries show source, destination and whether
  // error boxes were asked for. Run entries wrap each argv word in brackets, so a blank inside a
  // word stays visible.
  std::vector<std::string> calls;
  // What StartVideo answers; false lets a test reach the path where no window can be opened.
  bool video = true;
  // Answers for ShowFirstRunBox, taken in turn; nullopt stands for a box that could not be shown.
  // Once the script is empty, 0 is returned, which QuitAfterAFailedChoiceStillEndsWithStatusZero
  // uses as Quit.
  std::deque<std::optional<int>> boxes;
  // Paths returned by ChooseFile in turn; once exhausted, an empty string is returned, which the
  // launcher treats as no choice.
  std::deque<std::string> choices;
  // Results of Extract in turn; once exhausted, false, so an unscripted unpacking always fails and
  // nothing is written.
  std::deque<bool> extractions;
  // Returned by ProgramPath; ARestartThatCannotBeMadeRunsTheGameHere sets it empty so that no
  // restart can be made.
  std::string program = "/self/qmr";
  // Returned by every RunAndWait call, whatever prog and argv are; nullopt means the child could
  // not be started.
  std::optional<int> child_status = 0;

  bool StartVideo() override {
    Note("video");
    return video;
  }
  std::optional<int> ShowFirstRunBox() override {
    Note("box");
    return Next(boxes, std::optional<int>(0));
  }
  std::string ChooseFile() override {
    Note("dialog");
    return Next(choices, std::string());
  }
  bool Extract(const std::string& source, const std::string& dest, bool error_boxes) override {
    Note("extract " + source + " -> " + dest + (error_boxes ? " with boxes" : ""));
    return Next(extractions, false);
  }
  void ShutDownSdl() override { Note("sdl quit"); }
  std::string ProgramPath() override {
    Note("program");
    return program;
  }
  std::optional<int> RunAndWait(const std::string& prog, const std::vector<std::string>& argv) override {
    std::string call = "run " + prog;
    for (const std::string& a : argv) call += " [" + a + "]";
    Note(call);
    return child_status;
  }

 private:
  void Note(std::string call) { calls.push_back(std::move(call)); }
  // Pops the front of a script and returns it, or `otherwise` when the script is empty; the value
  // is moved out before pop_front destroys the element.
  template <typename T>
  static T Next(std::deque<T>& script, T otherwise) {
    if (script.empty()) return otherwise;
    T v = std::move(script.front());
    script.pop_front();
    return v;
  }
};

class Launcher : public testing::Test {
 protected:
  // QMR_DATA is set before any test body runs. QMR_INPUT, QMR_TOUR and QMR_EXIT_FRAME are removed,
  // because any one of them being present makes the run scripted, and then the launcher never
  // asks.
  Launcher() {
    env_.Set("QMR_DATA", D());
    for (const char* name : {"QMR_INPUT", "QMR_TOUR", "QMR_EXIT_FRAME"}) env_.Unset(name);
  }

  // The default data folder for these tests; the blank in "da ta" checks that such a path reaches
  // the restarted program as a single argument.
  std::string D() const { return (tmp_ / "da ta").string(); }
  std::string Path(const std::string& rel) const { return (tmp_ / rel).string(); }

  // Writes the two files the launcher looks for into tmp_/rel, creating the folder if needed, and
  // returns the folder's full path.
  std::string GameDir(const std::string& rel) const {
    tmp_.Write(rel + "/VRKQ_990.17", "elf");
    tmp_.Write(rel + "/VOLUME.DAT", "vol");
    return Path(rel);
  }

  // The launcher's decision on the command line "qmr <args...>", with what
  // it printed on standard error.
  LaunchOutcome Decide(const std::vector<std::string>& args) {
    // argv[0] is "qmr", so the test's args start at argv[1], as on a real command line.
    std::vector<std::string> words{"qmr"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers stay valid because words is neither resized nor destroyed before
    // Launcher_Decide returns.
    for (std::string& w : words) argv.push_back(w.data());
    // The terminating null pointer a C argv carries; argc counts only the words, not this entry.
    argv.push_back(nullptr);
    CaptureOutput capture;
    LaunchOutcome outcome = launcher::Launcher_Decide(static_cast<int>(words.size()), argv.data(), host_);
    err_ = capture.err();
    out_ = capture.out();
    return outcome;
  }

  static void ExpectRun(const LaunchOutcome& o, const std::string& dir) {
    EXPECT_EQ(o.kind, Kind::Run);
    EXPECT_EQ(o.dir, dir);
  }
  static void ExpectEnd(const LaunchOutcome& o, Kind kind, int status) {
    EXPECT_EQ(o.kind, kind);
    EXPECT_EQ(o.status, status);
  }

  TempDir tmp_;
  ScopedEnv env_;
  FakeHost host_;
  std::string err_, out_;
};

// --- With an argument ------------------------------------------------------

TEST_F(Launcher, HelpShowsUsageWithStatusZero) {
  // Both spellings give Usage with status 0, print nothing to standard error and make no host
  // call.
  for (const char* help : {"-h", "--help"}) {
    ExpectEnd(Decide({help}), Kind::Usage, 0);
    EXPECT_EQ(err_, "") << help;
  }
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(Launcher, ADirectoryIsReturnedAsItIsWhateverItHolds) {
  // An empty directory given explicitly is still run as given; its contents are not checked in
  // this case.
  fs::create_directories(Path("empty"));
  ExpectRun(Decide({Path("empty")}), Path("empty"));
  // Only the first argument counts.
  ExpectRun(Decide({GameDir("game"), "-h"}), Path("game"));
  // A second argument is ignored even when the path does not exist.
  ExpectRun(Decide({Path("game"), "/no/such/path"}), Path("game"));
  EXPECT_EQ(err_, "");
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(Launcher, WhatIsNeitherAFolderNorAFileIsRefused) {
  // A named pipe exists but is neither a folder nor a file, so it is reported with the same words
  // as an absent path.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Two links pointing at each other: resolving either fails with a loop, and that failure is
  // reported as such rather than as missing.
  fs::create_symlink(Path("loop.b"), Path("loop.a"));
  fs::create_symlink(Path("loop.a"), Path("loop.b"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  const struct {
    std::string arg;
    const char* why;
  } cases[] = {
      {Path("missing.iso"), "no such file or directory"},
      {"-x", "no such file or directory"},
      {"--keep", "no such file or directory"},
      {Path("fifo"), "no such file or directory"},
      {Path("dangling"), "no such file or directory"},
      // There, but never reached: not called missing.
      {Path("loop.a"), "a loop of symbolic links"},
      {Path("loop.a") + "/VOLUME.DAT", "a loop of symbolic links"},
  };
  // Each case ends as Usage with status 1 and exactly one line, "[launcher] <arg>: <why>", on
  // standard error.
  for (const auto& c : cases) {
    ExpectEnd(Decide({c.arg}), Kind::Usage, 1);
    EXPECT_EQ(err_, "[launcher] " + c.arg + ": " + c.why + "\n");
  }
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(Launcher, AnImageIsNotOpenedWhenTheFolderAlreadyHoldsTheGame) {
  // D() already holds the game, so the image is not unpacked: Extract is never called and the
  // outcome is Run on D().
  GameDir("da ta");
  tmp_.Write("disc.iso", "iso");
  ExpectRun(Decide({Path("disc.iso")}), D());
  EXPECT_EQ(err_, "[launcher] " + D() + " already holds the game's files; not unpacking again\n");
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(Launcher, AFailedUnpackingOfTheArgumentEndsWithStatusOne) {
  tmp_.Write("disc.iso", "iso");
  // No extraction is scripted, so Extract returns false and the outcome is Exit with status 1. An
  // image given as an argument asks for no error boxes.
  ExpectEnd(Decide({Path("disc.iso")}), Kind::Exit, 1);
  EXPECT_THAT(host_.calls, ElementsAre("extract " + Path("disc.iso") + " -> " + D()));
}

TEST_F(Launcher, AfterUnpackingTheProgramRunsAgainOnTheFolderAndEndsWithItsStatus) {
  tmp_.Write("disc.iso", "iso");
  // The child's status is returned unchanged, including a value above 128.
  for (int child : {0, 1, 7, 128 + 9}) {
    host_.calls.clear();
    host_.extractions = {true};
    host_.child_status = child;
    ExpectEnd(Decide({Path("disc.iso")}), Kind::Exit, child);
    // SDL is down before the child starts; the folder is one argument.
    EXPECT_THAT(host_.calls, ElementsAre("extract " + Path("disc.iso") + " -> " + D(), "sdl quit", "program",
                                         "run /self/qmr [qmr] [" + D() + "]"));
  }
}

// Two ways the restart cannot happen: an empty program path, and a child that could not be
// started. Both fall back to Run on D() in this process.
TEST_F(Launcher, ARestartThatCannotBeMadeRunsTheGameHere) {
  tmp_.Write("disc.iso", "iso");
  host_.extractions = {true};
  // With an empty ProgramPath, RunAndWait is never reached.
  host_.program = "";
  ExpectRun(Decide({Path("disc.iso")}), D());
  EXPECT_THAT(host_.calls, ElementsAre("extract " + Path("disc.iso") + " -> " + D(), "sdl quit", "program"));

  host_.calls.clear();
  host_.extractions = {true};
  host_.program = "/self/qmr";
  host_.child_status = std::nullopt;  // could not be started
  ExpectRun(Decide({Path("disc.iso")}), D());
  EXPECT_EQ(host_.calls.back(), "run /self/qmr [qmr] [" + D() + "]");
}

// --- Without an argument ---------------------------------------------------

TEST_F(Launcher, TheDefaultFolderHoldingTheGameIsReturnedAsGiven) {
  // When QMR_DATA names a folder that holds the game, exactly that string is returned.
  GameDir("da ta");
  ExpectRun(Decide({}), D());

  // Relative when it came from the default.
  GameDir("extracted");
  {
    // ScopedCurrentDir makes tmp_ the current folder for this block. With QMR_DATA unset, the
    // default "extracted" is found there and returned as the relative string.
    const qmr::test::ScopedCurrentDir in(tmp_.path());
    env_.Unset("QMR_DATA");
    ExpectRun(Decide({}), "extracted");
  }
  EXPECT_EQ(err_, "");
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(Launcher, ScriptedRunsNeverAsk) {
  // Each variable alone, even with an empty value, makes the run scripted. The result is no video,
  // no box, and Usage with status 1 plus a line naming D().
  for (const char* name : {"QMR_INPUT", "QMR_TOUR", "QMR_EXIT_FRAME"}) {
    ScopedEnv scripted;
    scripted.Set(name, "");  // present is enough
    ExpectEnd(Decide({}), Kind::Usage, 1);
    EXPECT_EQ(err_, "[launcher] the game's files are not in " + D() + "\n") << name;
  }
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST_F(Launcher, WithoutVideoOrABoxTheUsageIsShown) {
  // When video fails, Usage with status 1 follows the single "video" call. A box that cannot be
  // shown gives the same result after "box".
  host_.video = false;
  ExpectEnd(Decide({}), Kind::Usage, 1);
  EXPECT_THAT(host_.calls, ElementsAre("video"));

  host_.calls.clear();
  host_.video = true;
  host_.boxes = {std::nullopt};
  ExpectEnd(Decide({}), Kind::Usage, 1);
  EXPECT_THAT(host_.calls, ElementsAre("video", "box"));
  EXPECT_EQ(err_, "");
}

TEST_F(Launcher, QuitEscapeOrClosingTheBoxEndsWithStatusZero) {
  // Each of these box answers ends with Exit 0 without opening the dialog, and D() is never
  // created.
  for (int button : {0, -1, 2}) {
    host_.calls.clear();
    host_.boxes = {button};
    ExpectEnd(Decide({}), Kind::Exit, 0);
    EXPECT_THAT(host_.calls, ElementsAre("video", "box"));
    EXPECT_EQ(err_ + out_, "");
  }
  EXPECT_FALSE(fs::exists(D()));
}

// Four rounds, each starting again at the box. An empty choice leads straight back to the box. The
// bad image and the folder without the game both go to Extract with error boxes, and both fail.
// The game folder is run in place, with no extraction.
TEST_F(Launcher, TheBoxComesBackUntilAChoiceWorks) {
  tmp_.Write("bad.iso", "not an image");
  fs::create_directories(Path("no game"));
  host_.boxes = {1, 1, 1, 1};
  host_.choices = {"", Path("bad.iso"), Path("no game"), GameDir("game")};
  ExpectEnd(Decide({}), Kind::Exit, 0);
  // A folder holding the game runs as it is: nothing is copied.
  EXPECT_THAT(host_.calls, ElementsAre("video", "box", "dialog",                                    //
                                       "box", "dialog", "extract " + Path("bad.iso") + " -> " + D() + " with boxes",
                                       "box", "dialog", "extract " + Path("no game") + " -> " + D() + " with boxes",
                                       "box", "dialog", "sdl quit", "program",
                                       "run /self/qmr [qmr] [" + Path("game") + "]"));
  EXPECT_FALSE(fs::exists(D()));
}

// The chosen image is unpacked with error boxes into D(). The restarted child's status 5 becomes
// the exit status.
TEST_F(Launcher, AnImageChosenOnAFirstRunIsUnpackedThenRun) {
  tmp_.Write("disc.iso", "iso");
  host_.boxes = {1};
  host_.choices = {Path("disc.iso")};
  host_.extractions = {true};
  host_.child_status = 5;
  ExpectEnd(Decide({}), Kind::Exit, 5);
  EXPECT_THAT(host_.calls, ElementsAre("video", "box", "dialog",
                                       "extract " + Path("disc.iso") + " -> " + D() + " with boxes", "sdl quit",
                                       "program", "run /self/qmr [qmr] [" + D() + "]"));
}

// A failed choice is followed by a second box answered 0, which ends the run with Exit 0; that box
// is the last call made.
TEST_F(Launcher, QuitAfterAFailedChoiceStillEndsWithStatusZero) {
  tmp_.Write("bad.iso", "x");
  host_.boxes = {1, 0};
  host_.choices = {Path("bad.iso")};
  ExpectEnd(Decide({}), Kind::Exit, 0);
  EXPECT_EQ(host_.calls.back(), "box");
}

}  // namespace
