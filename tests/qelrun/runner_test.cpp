// The runner's built-ins, missing-name hook, script search and frame loop,
// in process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "qel/compile.h"
#include "qel/vm.h"
#include "qelrun/builtins.h"
#include "qelrun/frames.h"
#include "qelrun/load.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::CaptureOutput;
using qmr::test::TempDir;
using Lines = std::vector<std::string>;

// Fixture that resets the runner's global step allowance and quiet flag, installs the built-ins
// into a fresh VM and collects printed lines, since tests change those globals.
class Runner : public ::testing::Test {
 protected:
  Runner() {
    qelrun::steps_per_frame = qelrun::kDefaultStepsPerFrame;
    qelrun::quiet_flag = false;
    qelrun::builtins(vm);
    // Prints are kept as lines in `printed` rather than written out, so tests compare them
    // directly.
    vm.printHook = [this](const std::string& s) { printed.push_back(s); };
  }
  // Starts `source` as the runner starts a script.
  void Start(const std::string& source) {
    // The source is compiled, serialized and loaded back, so a started script also passes through
    // Serialize and LoadCompiled.
    qel::CompileResult r = qel::Compile({source.begin(), source.end()}, "t", nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    vm.StartThread(vm.root, vm.LoadCompiled(qel::CodeBuffer::Serialize(r.code), "t"), vm.NewList(), vm.root);
  }
  // Runs the runner's frame loop up to `budget` frames; true when no thread is left.
  bool Run(int budget) {
    // `frames` keeps counting across Run calls within one test.
    qelrun::run_frames(vm, frames, budget);
    return vm.threads.empty();
  }
  // Calls root built-in `name` on a thread of its own and counts the frames
  // it yields before the thread ends, at most `limit`. Each frame gives the
  // thread steps enough for anything but a yield.
  int Yields(const char* name, std::vector<qel::Ref> args, int limit = 1000) {
    auto list = vm.NewList();
    list->elements = std::move(args);
    vm.StartThread(vm.root, qel::VM::GetAttr(vm.root, name), list, vm.NewObject());
    int n = 0;
    while (!vm.RunThreads(100000) && n < limit) ++n;
    return n;
  }
  // A condition that answers `answers` in turn (the last one from then on).
  qel::Ref Condition(std::vector<qel::Ref> answers) {
    return std::make_shared<qel::Native>(
        [this, answers](qel::Frame& f) {
          // The call count picks the answer, held at the last index: answers {no, no, yes} give
          // no, no, yes, yes, and so on.
          f.thread->result = answers[std::min(calls++, answers.size() - 1)];
          return 0;
        },
        nullptr);
  }

  qel::VM vm;
  int frames = 0;
  Lines printed;
  // Counts condition calls across the test; a test resets it by hand between uses.
  std::size_t calls = 0;
};

TEST_F(Runner, WaitYieldsItsCountOfFramesOrSeconds) {
  struct Case {
    const char* what;
    qel::Ref arg;
    int yields;
  };
  // 0.5 s yields 15 frames, which is 30 frames per second; 0.01 s comes to 0.3 of a frame and
  // yields none, and negative or NaN waits yield none either.
  for (const Case& c : {Case{"3", vm.NewInt(3), 3}, Case{"0", vm.NewInt(0), 0}, Case{"-2", vm.NewInt(-2), 0},
                        Case{"0.5 s", vm.NewFloat(0.5f), 15}, Case{"0.01 s", vm.NewFloat(0.01f), 0},
                        Case{"-1.0 s", vm.NewFloat(-1.0f), 0},
                        // Held to the int range rather than overflowing.
                        Case{"1e30 s", vm.NewFloat(1e30f), 200}, Case{"nan s", vm.NewFloat(std::nanf("")), 0}}) {
    // Drops any thread a previous case left behind, so each case counts only its own.
    vm.threads.clear();
    EXPECT_EQ(Yields("Wait", {c.arg}, 200), c.yields) << c.what;
  }
}

TEST_F(Runner, WaitWithoutANumberDoesNotWaitButResetsTheAllowance) {
  // Neither no argument nor a string is a number: Wait returns at once and sets the allowance to
  // 10, whatever it was before.
  for (std::vector<qel::Ref> args : {std::vector<qel::Ref>{}, std::vector<qel::Ref>{vm.NewString(u"3")}}) {
    qelrun::steps_per_frame = 55;
    EXPECT_EQ(Yields("Wait", args), 0);
    EXPECT_EQ(qelrun::steps_per_frame, 10);
  }
}

TEST_F(Runner, RapidSetsTheStepAllowanceOfEveryThread) {
  struct Case {
    std::vector<qel::Ref> args;
    int steps;
  };
  // An Int argument sets the allowance to that value, negative ones included; no argument or any
  // other type sets 100.
  for (const Case& c : {Case{{vm.NewInt(7)}, 7}, Case{{}, 100}, Case{{vm.NewFloat(2.5f)}, 100},
                        Case{{vm.NewString(u"9")}, 100}, Case{{vm.NewInt(-3)}, -3}}) {
    qelrun::steps_per_frame = 10;
    EXPECT_EQ(Yields("Rapid", c.args), 0);
    EXPECT_EQ(qelrun::steps_per_frame, c.steps) << c.args.size();
  }
}

TEST_F(Runner, RapidZeroStopsEveryThreadUntilTheBudgetIsSpent) {
  // With an allowance of 0 no thread advances, so the print is never reached and the loop spends
  // its whole budget.
  Start("Rapid(0); print(\"stuck\");");
  EXPECT_FALSE(Run(40));
  EXPECT_EQ(frames, 40);
  EXPECT_TRUE(printed.empty());
}

TEST_F(Runner, WaitForPollsItsConditionEveryEighthFrame) {
  qel::Ref no = vm.NewInt(0), yes = vm.NewInt(1);
  // The condition is polled at once, then after 8 and 16 yielded frames, so answers no, no, yes
  // give 16 yields and 3 calls.
  EXPECT_EQ(Yields("WaitFor", {Condition({no, no, yes})}), 16);
  EXPECT_EQ(calls, 3u);
  calls = 0;
  // A condition that is true at the first poll returns without yielding.
  EXPECT_EQ(Yields("WaitFor", {Condition({yes})}), 0);
  EXPECT_EQ(calls, 1u);
  // With no condition at all, WaitFor returns at once.
  EXPECT_EQ(Yields("WaitFor", {}), 0);
}

TEST_F(Runner, WaitForConditionMayReturnItsValue) {
  // `return` in the condition ends the condition, not the WaitFor around it.
  Start("polls = 0; ready = def { polls += 1; return polls == 3; };\n"
        "WaitFor(ready); print(polls);");
  // `ready` answers false, false, then true, so WaitFor sits through two polls and `polls` ends at
  // 3.
  EXPECT_TRUE(Run(1000));
  EXPECT_EQ(printed, Lines{"3"});
}

TEST_F(Runner, WaitForAbortsTheThreadOnANonIntCondition) {
  // A Float, a String and a body with no return are all refused; the thread ends before its print,
  // and Run still finds no thread left.
  for (const char* cond : {"def { return 1.5; }", "def { return \"yes\"; }", "def { }"}) {
    printed.clear();
    Start(std::string("WaitFor(") + cond + "); print(\"after\");");
    EXPECT_TRUE(Run(1000)) << cond;
    EXPECT_TRUE(printed.empty()) << cond;
  }
}

TEST_F(Runner, RequireRunsTheScriptOnTheCallingThread) {
  TempDir dir;
  dir.Write("Lib.qel", "print(\"lib\"); Wait(2); print(\"lib end\");");
  // include_dirs is a runner global, so each test that loads scripts sets it itself.
  qelrun::include_dirs = {dir.path()};
  Start("Require(\"lib\"); print(\"after\");");
  // Lib's Wait(2) suspends the calling thread: for two frames that one thread stays alive and no
  // second thread appears.
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FALSE(vm.RunThreads(1000)) << frame;
    EXPECT_EQ(vm.threads.size(), 1u);
  }
  // In the third frame the library finishes and the caller goes on to "after" on the same thread.
  EXPECT_TRUE(vm.RunThreads(1000));
  EXPECT_EQ(printed, (Lines{"lib", "lib end", "after"}));
}

TEST_F(Runner, StartScriptRunsTheScriptOnANewThreadFromTheNextFrame) {
  TempDir dir;
  dir.Write("other.qel", "print(\"other\");");
  qelrun::include_dirs = {dir.path()};
  CaptureOutput cap;
  // A missing name prints "no script" to standard error; the non-string argument prints nothing
  // there.
  Start("StartScript(\"other\"); StartScript(\"none\"); StartScript(4); print(\"main\");");
  // The first frame runs only the main script; the started thread runs from the next frame.
  EXPECT_FALSE(vm.RunThreads(1000));
  EXPECT_EQ(printed, Lines{"main"});
  EXPECT_TRUE(vm.RunThreads(1000));
  EXPECT_EQ(printed, (Lines{"main", "other"}));
  EXPECT_EQ(cap.err(), "qelrun: no script none\n");
}

TEST_F(Runner, MissingNamesAreReportedOnceAndFilledIn) {
  CaptureOutput cap;
  qel::Ref owner = vm.NewObject();
  // The hook is called directly with an owner, a name and whether the name is being called.
  qelrun::missing_name_hook hook{&vm};

  // A value lookup creates an object, stores it on the owner under the name and reports it once.
  qel::Ref v = hook(owner, "Thing", false);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Type(), qel::Type::Obj);
  EXPECT_EQ(qel::VM::GetAttr(owner, "Thing"), v);  // a later lookup finds it
  // A null owner still gets a value, reported under its bare name.
  EXPECT_TRUE(hook(nullptr, "Loose", false));

  // A call of an already reported name returns a Native without storing it or reporting it again.
  qel::Ref call = hook(owner, "Thing", true);  // reported already, as a value
  ASSERT_TRUE(qel::Is(call, qel::Type::Native));
  EXPECT_EQ(qel::VM::GetAttr(owner, "Thing"), v);  // calls are not stored

  hook(owner, "Act", true);
  // Calls are reported with "()" appended, and Thing appears only once despite two lookups.
  EXPECT_EQ(cap.err(),
            "[qelrun] not supplied: Thing\n"
            "[qelrun] not supplied: Loose\n"
            "[qelrun] not supplied: Act()\n");

  qelrun::quiet_flag = true;
  hook(owner, "Silent", true);
  EXPECT_EQ(cap.err().find("Silent"), std::string::npos);
}

TEST_F(Runner, AMissingCallAnswersIntZero) {
  qelrun::quiet_flag = true;
  // Missing(1, 2) answers Int 0, so r + 5 is 5; Unknown.Deeper() also answers 0, and print joins
  // its arguments into "50".
  Start("r = Missing(1, 2); print(r + 5, Unknown.Deeper());");
  EXPECT_TRUE(Run(1000));
  EXPECT_EQ(printed, Lines{"50"});
}

// Reads like atoi: leading whitespace and a sign are taken, reading stops at the first non-digit,
// no digits gives 0, "0x" is not read as hex, and results are held to INT_MIN..INT_MAX.
TEST(ReadFrameCount, ReadsLikeAtoiAndHoldsToTheIntRange) {
  struct Case {
    const char* text;
    int value;
  };
  for (const Case& c : {Case{"12", 12}, Case{" \t-5", -5}, Case{"+8z", 8}, Case{"x9", 0}, Case{"", 0},
                        Case{"99999999999999999999", INT_MAX}, Case{"-99999999999999999999", INT_MIN},
                        Case{"0x10", 0}}) {
    EXPECT_EQ(qelrun::read_frame_count(c.text), c.value) << c.text;
  }
}

// Each component is matched against its folder's listing ignoring ASCII case; when any component
// has no match, the result is the plain join of base and rel, even for the components that did
// match.
TEST(ResolveNoCase, MatchesEachComponentWithoutAsciiCase) {
  TempDir dir;
  dir.Write("Scripts/Event/Start.QEL", "x");
  dir.Write("Scripts/\xC3\x84rger.qel", "x");
  const fs::path b = dir.path();
  struct Case {
    const char* rel;
    fs::path want;
  };
  for (const Case& c : {Case{"scripts/event/start.qel", b / "Scripts/Event/Start.QEL"},
                        Case{"SCRIPTS/Event/start.qel", b / "Scripts/Event/Start.QEL"},
                        Case{"Scripts/\xC3\x84rger.QEL", b / "Scripts/\xC3\x84rger.qel"},
                        // Only ASCII letters fold: the rest must match exactly.
                        Case{"scripts/\xC3\xA4rger.qel", b / "scripts/\xC3\xA4rger.qel"},
                        Case{"scripts/missing/start.qel", b / "scripts/missing/start.qel"}}) {
    EXPECT_EQ(qelrun::resolve_no_case(b, c.rel), c.want) << c.rel;
  }
  // A base that cannot be listed: the plain join.
  EXPECT_EQ(qelrun::resolve_no_case(b / "none", "A/b"), b / "none" / "A/b");
}

// Tries name plus extension in each include_dirs folder in order, matching without case; a folder
// that does not exist is passed over.
TEST(FindScriptFile, NameWithTheExtensionFirstThenTheFolders) {
  TempDir dir;
  dir.Write("one/LIB.QEL", "x");
  dir.Write("two/lib.qel", "x");
  dir.Write("two/lib.qel.qel", "x");
  qelrun::include_dirs = {dir / "none", dir / "one", dir / "two"};
  fs::path p;
  ASSERT_TRUE(qelrun::find_script_file("Lib", ".qel", p));
  // "none" does not exist and is skipped, and folder "one" wins over "two".
  EXPECT_EQ(p, dir / "one/LIB.QEL");
  // A name with the extension is taken as it stands when it exists...
  const std::string given = (dir / "two/lib.qel").string();
  ASSERT_TRUE(qelrun::find_script_file(given, ".qel", p));
  EXPECT_EQ(p, given);
  // ...else the folders are searched with the extension appended again.
  ASSERT_TRUE(qelrun::find_script_file("lib.qel", ".qel", p));
  // "lib.qel" plus ".qel" is "lib.qel.qel", which only folder "two" holds.
  EXPECT_EQ(p, dir / "two/lib.qel.qel");
  EXPECT_FALSE(qelrun::find_script_file("Lib", ".sx", p));
}

TEST(ReadWholeFile, BytesUnchangedAndFailures) {
  TempDir dir;
  const std::string bytes("a\r\nb\0c\x1a", 7);
  const fs::path file = dir.Write("f.bin", bytes);
  // The vector starts non-empty to show that a successful read replaces its contents.
  std::vector<std::uint8_t> out{9, 9};
  ASSERT_TRUE(qelrun::read_whole_file(file, out));
  // Carriage return, line feed, a zero byte and the 0x1a byte all come back unchanged: there is no
  // text-mode translation.
  EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
  // A missing file and a folder fail and leave the vector alone.
  EXPECT_FALSE(qelrun::read_whole_file(dir / "missing", out));
  EXPECT_FALSE(qelrun::read_whole_file(dir.path(), out));
  // The size is still 7, from the successful read.
  EXPECT_EQ(out.size(), bytes.size());
}

TEST(LoadInclude, OwnFolderThenTheSearchFolders) {
  TempDir dir;
  dir.Write("own/Part.qel", "own");
  dir.Write("inc/part.qel", "inc");
  dir.Write("inc/Other.qel", "other");
  qelrun::include_dirs = {dir / "inc"};
  // The loader is built with the including script's folder, which is searched before include_dirs.
  qelrun::load_include loader{dir / "own"};
  std::vector<std::uint8_t> out;
  // PART.qel matches own/Part.qel, which shadows inc/part.qel.
  ASSERT_TRUE(loader("PART.qel", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "own");
  ASSERT_TRUE(loader("other.QEL", &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "other");
  // The name is used as written: no extension is added.
  EXPECT_FALSE(loader("other", &out));
}

TEST(Load, NamesTheCodeAsAskedAndReportsFailures) {
  TempDir dir;
  dir.Write("ok.qel", "print(1);");
  dir.Write("bad.qel", "print(");
  qelrun::include_dirs = {dir.path()};
  qel::VM vm;
  CaptureOutput cap;
  // load searches for the name as for a script but names the buffer exactly as asked, "OK" rather
  // than "ok.qel".
  std::shared_ptr<qel::Code> code = qelrun::load(vm, "OK");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->buffer->name, "OK");
  EXPECT_FALSE(qelrun::load(vm, "bad"));
  EXPECT_FALSE(qelrun::load(vm, "gone"));
  // A compile error prints file, line and message, and a missing script prints "no script"; both
  // loads return null.
  EXPECT_THAT(cap.err(), ::testing::MatchesRegex("qelrun: bad\\.qel:[0-9]+: [^\n]*\nqelrun: no script gone\n"));
}

}  // namespace
