/*
 * Runs named scripts from an archive through hle_run_script and checks its exit status and printed
 * report. SetUp compiles four small sources into archive entries and adds one raw, uncompiled
 * text. Run captures stdout and stderr around each call so tests can compare them whole.
 */
#include "game/event/run_script.h"

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/event_scripts.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

std::string Image(std::string_view source) {
  const std::vector<std::uint8_t> v = CompiledScript(source);
  // An empty image means the source failed to compile, and the source is printed with the failure.
  EXPECT_FALSE(v.empty()) << source;
  return {v.begin(), v.end()};
}

class RunScript : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    scripts_.Raw("quick.sx", Image("print(\"hi\");"))
        .Raw("forever.sx", Image("while (1) { }"))
        .Raw("threads.sx", Image("StartThread(this, def () { var i = 0; while (i < 3000) { i += 1; } }, []);"))
        .Raw("names.sx", Image("Character.Load(1); Camera.Load(2); var v = Missing; var w = Flag.Inner;"
                               "Character.Load(3); print(v, Pause(5));"))
        .Raw("plain.qel", "print(1);");
    ASSERT_TRUE(scripts_.Open());
  }
  int Run(const char* name) {
    CaptureOutput cap;
    const int status = hle_run_script(name);
    out_ = cap.out();
    err_ = cap.err();
    return status;
  }
  EventScripts scripts_;
  std::string out_, err_;
};

// These are the names the script root holds after a run, sorted and each preceded by a space,
// appended after "root now has:".
const std::string kRootAfter =
    " Camera CharModelID CharaID Character Effect EffectCinescoID Event Flag GetThreadHandle Item List Locator Map "
    "MapID MotionID Rand SetValue Sound StartThread System UI Weapon __for __if __switch __while at print\n";

TEST_F(RunScript, FinishedAndStillRunning) {
  EXPECT_EQ(Run("quick.sx"), 0);
  EXPECT_EQ(out_, "hi\n[script] quick.sx: finished after 0 frames\n[script] root now has:" + kRootAfter);
  EXPECT_EQ(err_, "");
  // A script that never ends is stopped at 600 frames and still counts as success, status 0.
  EXPECT_EQ(Run("forever.sx"), 0);
  EXPECT_EQ(out_, "[script] forever.sx: still running after 600 frames\n"
                  "[script] root now has:" + kRootAfter);
}

TEST_F(RunScript, ThreadsTheScriptStartsKeepItGoing) {
  EXPECT_EQ(Run("threads.sx"), 0);
  EXPECT_NE(out_.find("[script] threads.sx: finished after "), std::string::npos) << out_;
  // The started thread's 3000-step loop keeps the run going past frame 0.
  EXPECT_EQ(out_.find("after 0 frames"), std::string::npos) << out_;
}

TEST_F(RunScript, MissingNamesOncePerProcess) {
  EXPECT_EQ(Run("names.sx"), 0);
  EXPECT_EQ(out_.substr(0, out_.find("[script] names.sx")),
            "[script] not there: Load()\n[script] not there: Missing\n[script] not there: Inner\n"
            "[script] not there: Pause()\n0\n");
  // A missing plain name is kept on the root after the run.
  EXPECT_NE(out_.find(" MapID Missing MotionID "), std::string::npos) << out_;  // kept on the root
  EXPECT_EQ(Run("names.sx"), 0);
  EXPECT_EQ(out_.find("not there"), std::string::npos) << out_;  // a second run is silent
}

TEST_F(RunScript, ScriptsThatCannotRun) {
  // A failed run returns 1, prints nothing to stdout, and the archive lookup is under Us/script/.
  EXPECT_EQ(Run("quick"), 1);  // the name must carry the extension
  EXPECT_EQ(err_, "[archive] not found: Us/script/quick\n[script] script/quick is not in the archive\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Run("plain.qel"), 1);
  EXPECT_EQ(err_, "[script] script/plain.qel is not a compiled script\n");
  EXPECT_EQ(out_, "");
}

}  // namespace
