// The qelrun program run as a child process on small scripts written here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qel/compile.h"
#include "qel/value.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::ProgramResult;
using qmr::test::RunProgram;
using qmr::test::TempDir;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr char kUsage[] = "usage: qelrun script.qel|script.sx [-I dir] [--frames n] [--call Name] [--quiet]\n";

std::string Report(const char* how, long frames, const char* seconds) {
  return std::string("[qelrun] ") + how + " after " + std::to_string(frames) + " frames (" + seconds + " s)\n";
}

std::string Finished(long frames, const char* seconds) { return Report("finished", frames, seconds); }
std::string StillRunning(long frames, const char* seconds) { return Report("still running", frames, seconds); }

// The frame count of the report line in `err`; -1 without one.
long FramesIn(const std::string& err) {
  const std::size_t at = err.find(" after ");
  if (at == std::string::npos) return -1;
  return std::strtol(err.c_str() + at + 7, nullptr, 10);
}

// The ".sx" image of a source text, as the compiler and Serialize make it.
std::string CompiledImage(const std::string& source) {
  qel::CompileResult r = qel::Compile({source.begin(), source.end()}, "lib", nullptr);
  EXPECT_TRUE(r.ok) << r.error;
  std::vector<std::uint8_t> image = qel::CodeBuffer::Serialize(r.code);
  return std::string(image.begin(), image.end());
}

class Qelrun : public ::testing::Test {
 protected:
  // Runs qelrun in the scratch folder.
  ProgramResult Run(const std::vector<std::string>& args) { return RunProgram(QELRUN_PATH, args, dir.path()); }
  void Write(const std::string& rel, const std::string& text) { dir.Write(rel, text); }

  TempDir dir;
};

TEST_F(Qelrun, UsageWithoutAScriptPath) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--quiet"}, {"--quiet", "--quiet"}}) {
    ProgramResult r = Run(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Qelrun, AnOptionWithoutItsValueIsTheScriptPath) {
  Write("main.qel", "print(1);");
  for (const char* option : {"--frames", "--call", "-I"}) {
    ProgramResult r = Run({"main.qel", option});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, std::string("qelrun: no script ") + option + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Options are whole arguments, spelled exactly: anything else is a path.
  ProgramResult r = Run({"main.qel", "--Quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qelrun: no script --Quiet\n");
}

TEST_F(Qelrun, PrintsGoToStandardOutputAndTheReportToStandardError) {
  Write("main.qel", "print(\"hello\");");
  ProgramResult r = Run({"main.qel"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\n");
  // Ended within its first frame: no frame counts.
  EXPECT_EQ(r.err, Finished(0, "0.0"));
}

TEST_F(Qelrun, ReportsTheFramesAfterWhichThreadsRemained) {
  Write("second.qel", "Wait(30);");
  Write("frames.qel", "Wait(45);");
  Write("seconds.qel", "Wait(2.5);");
  ProgramResult r = Run({"second"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Finished(30, "1.0"));
  r = Run({"frames.qel"});
  EXPECT_EQ(r.err, Finished(45, "1.5"));
  r = Run({"seconds"});
  EXPECT_EQ(r.err, Finished(75, "2.5"));
}

TEST_F(Qelrun, StillRunningWhenTheFrameBudgetIsSpent) {
  Write("loop.qel", "print(\"start\"); while (1) { Wait(1); }");
  struct Case {
    const char* frames;
    long ran;
    const char* seconds;
  };
  for (const Case& c : {Case{"5", 5, "0.2"}, Case{"0", 0, "0.0"}, Case{"-4", 0, "0.0"}, Case{"abc", 0, "0.0"},
                        Case{"  +7x", 7, "0.2"}}) {
    ProgramResult r = Run({"loop", "--frames", c.frames});
    EXPECT_EQ(r.status, 3) << c.frames;
    EXPECT_EQ(r.err, StillRunning(c.ran, c.seconds)) << c.frames;
    // No frame ran at all for a budget of 0 or less: the script printed nothing.
    EXPECT_EQ(r.out, c.ran > 0 ? "start\n" : "") << c.frames;
  }
  ProgramResult r = Run({"loop"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, StillRunning(18000, "600.0"));
}

TEST_F(Qelrun, ALastFramesOptionWins) {
  Write("loop.qel", "while (1) { Wait(1); }");
  ProgramResult r = Run({"--frames", "9", "loop", "--frames", "3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, StillRunning(3, "0.1"));
}

TEST_F(Qelrun, CallsAPlainOrDottedNameAfterTheScript) {
  Write("main.qel",
        "Go = def { print(\"go\"); };\n"
        "Lib = new object; Lib.tag = 7;\n"
        "Lib.Show = def { print(\"show\", this.tag); };\n"
        "Lib.Later = def { Wait(4); };\n"
        "print(\"top\");\n");
  ProgramResult alone = Run({"main"});
  ASSERT_EQ(alone.status, 0);
  const long base = FramesIn(alone.err);

  ProgramResult r = Run({"main", "--call", "Go"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "top\ngo\n");
  EXPECT_EQ(FramesIn(r.err), base);

  // Self is the object that holds the function.
  r = Run({"main", "--call", "Lib.Show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "top\nshow7\n");

  // The frames go on counting through the called function's run...
  r = Run({"main", "--call", "Lib.Later"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FramesIn(r.err), base + 4);
  EXPECT_THAT(r.err, HasSubstr("[qelrun] finished after"));

  // ...and the budget is shared by both runs.
  r = Run({"main", "--call", "Lib.Later", "--frames", std::to_string(base + 2)});
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.err, HasSubstr("[qelrun] still running after"));
  EXPECT_EQ(FramesIn(r.err), base + 2);
}

TEST_F(Qelrun, CallOfANameTheScriptDoesNotDefine) {
  Write("main.qel", "Lib = new object; print(\"ran\");");
  for (const char* name : {"Missing", "Lib.Missing", "Nope.Go", "Lib..X"}) {
    ProgramResult r = Run({"main", "--call", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "ran\n");
    // The lookup does not go through the missing-name hook, and no report follows.
    EXPECT_EQ(r.err, std::string("qelrun: the script defines no ") + name + "\n");
  }
}

TEST_F(Qelrun, ACompileErrorIsOneLineAndStatusOne) {
  Write("bad.qel", "print(\"a\");\nprint(\n");
  ProgramResult r = Run({"bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, MatchesRegex("qelrun: bad\\.qel:[0-9]+: [^\n]+\n"));
}

TEST_F(Qelrun, ARunTimeErrorIsRepeatedAtTheEndEvenWhenQuiet) {
  Write("main.qel", "print(\"before\"); o = new object; o.me = o; print(\"after\");");
  ProgramResult r = Run({"main"});
  // The error aborts the thread: the run has still finished.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_THAT(r.err, MatchesRegex("\\[script\\] ERROR : op_setattr: recurse error  \\[main @[0-9]+\\]\n"
                                  "qelrun: op_setattr: recurse error  \\[main @[0-9]+\\]\n"
                                  "\\[qelrun\\] finished after [0-9]+ frames \\([0-9.]+ s\\)\n"));
  r = Run({"--quiet", "main"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, MatchesRegex("\\[script\\] ERROR : [^\n]*\nqelrun: [^\n]*\n"));
}

TEST_F(Qelrun, MissingNamesAreReportedOnceAndAnswerZero) {
  Write("main.qel",
        "print(Foo()); Foo(); x = Bar; y = Bar; print(Foo);\n"
        "o = new object; o.Thing.Deep = 3; print(o.Thing.Deep);\n");
  ProgramResult r = Run({"main"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n\n3\n");
  EXPECT_EQ(r.err.substr(0, r.err.find("[qelrun] finished")),
            "[qelrun] not supplied: Foo()\n"
            "[qelrun] not supplied: Bar\n"
            "[qelrun] not supplied: Thing\n");
  r = Run({"main", "--quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n\n3\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Qelrun, QuietStillTellsStillRunningByItsStatus) {
  Write("loop.qel", "while (1) { Wait(1); }");
  ProgramResult r = Run({"loop", "--quiet", "--frames", "3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
}

TEST_F(Qelrun, ScriptNamesAreFoundWithoutAsciiCase) {
  Write("MAIN.QEL", "print(\"upper\");");
  Write("lib/Tool.Qel", "print(\"tool\");");
  Write("scripts/main.qel", "print(\"scripts\");");
  ProgramResult r = Run({"main"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "upper\n");
  // -I folders are searched after the script's own folder.
  r = Run({"-I", "lib", "tool"});
  EXPECT_EQ(r.out, "tool\n");
  // A path with folders and its extension is used as it is...
  r = Run({"scripts/main.qel"});
  EXPECT_EQ(r.out, "scripts\n");
  // ...and without the extension it is searched below its own folder.
  r = Run({"scripts/main"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qelrun: no script scripts/main\n");
  // A name with the extension is not matched without case in the working folder.
  r = Run({"main.qel"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qelrun: no script main.qel\n");
}

TEST_F(Qelrun, IncludesAreFoundWithoutAsciiCase) {
  Write("src/main.qel", "#include \"parts/Helper.qel\"\nprint(helper, shared);\n");
  Write("src/PARTS/helper.QEL", "helper = 5;\n#include \"common.qel\"\n");
  Write("inc/Common.qel", "shared = 6;\n");
  ProgramResult r = Run({"src/main.qel", "-I", "inc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "56\n");

  // Without the folder that holds it, the include fails as a compile error.
  r = Run({"src/main.qel"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, MatchesRegex("qelrun: [^\n]*: cannot include\n"));
}

TEST_F(Qelrun, RequireRunsTheScriptToItsEndOnTheSameThread) {
  Write("main.qel",
        "print(\"a\"); Require(\"lib\"); print(\"c\"); Require(\"LIB\");\n"
        "Require(\"nothing\"); Require(3); print(\"d\");\n");
  Write("lib.qel", "Wait(3); print(\"b\");");
  ProgramResult r = Run({"main"});
  EXPECT_EQ(r.status, 0);
  // Each Require loads and runs the script again, waits included.
  EXPECT_EQ(r.out, "a\nb\nc\nb\nd\n");
  EXPECT_THAT(r.err, HasSubstr("qelrun: no script nothing\n"));
}

TEST_F(Qelrun, RunsACompiledImage) {
  Write("wait.sx", CompiledImage("Wait(2);"));
  ProgramResult r = Run({"wait.sx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Finished(2, "0.1"));
  Write("prog.sx", CompiledImage("print(\"compiled\");"));
  r = Run({"prog.sx"});
  EXPECT_EQ(r.out, "compiled\n");
  // A bare name finds the image when there is no source...
  r = Run({"PROG"});
  EXPECT_EQ(r.out, "compiled\n");
  // ...and the source when there is one.
  Write("prog.qel", "print(\"source\");");
  r = Run({"prog"});
  EXPECT_EQ(r.out, "source\n");
}

TEST_F(Qelrun, AMalformedImageIsRefusedWithoutAMessage) {
  const std::string good = CompiledImage("print(1);");
  for (const std::string& image : {std::string("TH0"), std::string("XH00") + good.substr(4), good.substr(0, 21)}) {
    Write("bad.sx", image);
    ProgramResult r = Run({"bad.sx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

// A symbol of the game: one of its namespaces, or a host function named
// Class_Method as the game's are.
bool IsGameSymbol(const std::string& symbol) {
  for (const char* ns : {"launcher::", "hal::", "platform::", "game_state::", "guest_detail::", "pad_record::",
                         "pad_repeat::"})
    if (symbol.rfind(ns, 0) == 0) return true;
  auto word = [&](std::size_t i) {
    while (i < symbol.size() && std::isalnum(static_cast<unsigned char>(symbol[i]))) ++i;
    return i;
  };
  if (symbol.empty() || !std::isupper(static_cast<unsigned char>(symbol[0]))) return false;
  const std::size_t us = word(0);
  if (us >= symbol.size() || symbol[us] != '_' || us + 1 >= symbol.size() ||
      !std::isupper(static_cast<unsigned char>(symbol[us + 1])))
    return false;
  const std::size_t end = word(us + 1);
  return end < symbol.size() && symbol[end] == '(';
}

TEST(QelrunProgram, HoldsNoGameCode) {
  EXPECT_TRUE(IsGameSymbol("Guest_Register(unsigned int)"));
  EXPECT_TRUE(IsGameSymbol("launcher::DataDir_Get()"));
  EXPECT_FALSE(IsGameSymbol("qel::VM::VM()"));

  ProgramResult r = RunProgram("nm", {"-C", "--defined-only", QELRUN_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("qel::VM::VM()"));
  EXPECT_THAT(r.out, HasSubstr("qelrun::load("));
  std::istringstream lines(r.out);
  // nm lines: address, kind, then the symbol.
  for (std::string line; std::getline(lines, line);) {
    const std::size_t kind = line.find(' ');
    const std::size_t name = kind == std::string::npos ? kind : line.find(' ', kind + 1);
    if (name == std::string::npos) continue;
    EXPECT_FALSE(IsGameSymbol(line.substr(name + 1))) << line;
  }
}

}  // namespace
