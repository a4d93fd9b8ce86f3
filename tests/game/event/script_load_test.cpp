/*
 * Checks how an event script is found by name and run. A loose override, source or compiled, wins
 * over anything in the archive, and the archive's compiled form wins over its source. A broken
 * override or a compiled form the machine refuses ends the search, and included files come from
 * the script folder. Without an event machine, nothing loads or compiles. LoadAndRun captures what
 * loading logged, then runs the loaded code in the machine's root with an empty list and object,
 * and returns what the script printed.
 */
#include "game/event/script_load.h"

#include <gtest/gtest.h>

#include "game/event/event_host.h"
#include "support/capture.h"
#include "support/event_host.h"
#include "support/event_scripts.h"

namespace {

using namespace qmr::test;

class EventLoad : public EventHostTest {
 protected:
  // Loads `name` and runs it; what it printed, or "none" when nothing loaded.
  std::string LoadAndRun(const std::string& name, std::string* log = nullptr, std::string* err = nullptr) {
    CaptureOutput cap;
    std::shared_ptr<qel::Code> code = Event_LoadScript(name);
    // The log and error text are taken before the script runs, so they hold only what loading
    // wrote.
    if (log) *log = cap.out();
    if (err) *err = cap.err();
    if (!code) return "none";
    std::string printed;
    // The hook captures `printed` by reference and is set before Call, so every print the script
    // makes lands in the returned string.
    EventVm->printHook = [&](const std::string& s) { printed += s; };
    EventVm->Call(EventVm->root, code, EventVm->NewList(), EventVm->NewObject());
    return printed;
  }
};

TEST_F(EventLoad, Precedence) {
  EventScripts s;
  s.Override("a", "print(\"loose source\");")
      .Compiled("a", "print(\"archive compiled\");")
      .Source("a", "print(\"archive source\");")
      .Compiled("b", "print(\"archive compiled\");")
      .Source("b", "print(\"archive source\");")
      .OverrideCompiled("c", "print(\"loose compiled\");")
      .Compiled("c", "print(\"archive compiled\");")
      .Source("d", "print(\"archive source\");")
      .Override("broken", "print(\"x\"")
      .Compiled("broken", "print(\"archive compiled\");")
      .Raw("refused.sx", "TH00 too short")
      .Source("refused", "print(\"archive source\");");
  // Reset gives the fixture its event machine. NothingWithoutAMachine below skips it, and then no
  // script loads.
  ASSERT_TRUE(s.Open());
  Reset();
  std::string log, err;
  EXPECT_EQ(LoadAndRun("a", &log), "loose source");
  EXPECT_EQ(log, "[event] compiled script/a.qel\n");
  EXPECT_EQ(LoadAndRun("a", &log), "loose source");  // compiled again: nothing is cached
  EXPECT_EQ(log, "[event] compiled script/a.qel\n");
  EXPECT_EQ(LoadAndRun("b", &log, &err), "archive compiled");
  // An archive compiled form is used as it is: nothing is compiled, and nothing is written to
  // either stream.
  EXPECT_EQ(log, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(LoadAndRun("c"), "loose compiled");
  EXPECT_EQ(LoadAndRun("d", &log, &err), "archive source");
  EXPECT_EQ(log, "[event] compiled script/d.qel\n");
  // With no compiled form in the archive, the failed lookup of the .sx name is reported on the
  // error stream, and then the source is compiled.
  EXPECT_NE(err.find("[archive] not found: Us/script/d.sx"), std::string::npos) << err;
  // A broken override ends the search.
  EXPECT_EQ(LoadAndRun("broken", &log), "none");
  // rfind with position 0 checks that the log begins with the compile failure, which names the
  // script followed by the compiler's message.
  EXPECT_EQ(log.rfind("[event] script/broken.qel does not compile: broken:", 0), 0u) << log;
  // A compiled form the machine refuses: the source is not tried.
  EXPECT_EQ(LoadAndRun("refused", &log), "none");
  // The refused compiled form writes nothing to the log.
  EXPECT_EQ(log, "");
  EXPECT_EQ(LoadAndRun("missing", &log, &err), "none");
  // A name with no form anywhere ends with the source's .qel lookup reported as not found.
  EXPECT_NE(err.find("[archive] not found: Us/script/missing.qel"), std::string::npos) << err;
}

TEST_F(EventLoad, IncludesComeFromTheScriptFolder) {
  EventScripts s;
  // The included file is placed under lib in the script folder, and the include names it by that
  // relative path.
  s.Raw("lib/common.qel", "greeting = \"hello\";").Source("main", "#include \"lib/common.qel\"\nprint(greeting);");
  ASSERT_TRUE(s.Open());
  Reset();
  EXPECT_EQ(LoadAndRun("main"), "hello");
}

TEST_F(EventLoad, NothingWithoutAMachine) {
  EventScripts s;
  s.Override("a", "print(1);");
  ASSERT_TRUE(s.Open());
  std::string log;
  EXPECT_EQ(LoadAndRun("a", &log), "none");
  // CompileScript returns nullptr without a machine, even for source bytes that would compile.
  EXPECT_EQ(CompileScript("a", {'1', ';'}), nullptr);
}

}  // namespace
