/*
 * Tests Event_ReadInclude, which reads files from the archive's script folder by name for the
 * script compiler's #include lines. SetUp writes a small archive, including entries whose paths
 * point outside Us/script, and opens it. Read fills the output with stale bytes first, so a miss
 * is shown to leave it empty.
 */
#include "game/event/script_include.h"

#include <gtest/gtest.h>

#include "files/archive.h"
#include "qel/compile.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using namespace qmr::test;

class EventInclude : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveWriter w;
    w.Add("Us/script/lib", "x = 1\n");
    // The LZSS-packed entry holds a deliberate syntax error, so the compile test can check how
    // errors in included files are reported.
    w.Add("Us/script/sub/common.qel", "y = (2;\n", Packing::kLzss);
    w.Add("Us/script/../secret", "leaked");
    w.Add("Us/secret", "leaked");
    CaptureOutput cap;
    ASSERT_TRUE(Archive_Open(dir_.Write("VOLUME.DAT", w.Build()).string()));
  }
  static std::string Read(const std::string& name, bool* found) {
    // Starting from "stale" shows that a miss clears the output rather than leaving old bytes.
    std::vector<std::uint8_t> out{'s', 't', 'a', 'l', 'e'};
    CaptureOutput cap;  // the archive reports missing names itself
    *found = Event_ReadInclude(name, &out);
    return {out.begin(), out.end()};
  }
  TempDir dir_;
};

TEST_F(EventInclude, ReadsScriptFolderFilesAsNamed) {
  bool found = false;
  EXPECT_EQ(Read("lib", &found), "x = 1\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(Read("sub/common.qel", &found), "y = (2;\n");  // no extension added
  EXPECT_TRUE(found);
  EXPECT_EQ(Read("missing", &found), "");
  EXPECT_FALSE(found);
}

// Safety: a name is never turned into a path outside the script folder, even
// where the archive would answer for it.
TEST_F(EventInclude, NamesThatLeaveTheScriptFolderAreNotFound) {
  for (const std::string& name :
       {std::string("../secret"), std::string("sub/../../secret"), std::string("..\\secret"),
        std::string("/secret"), std::string("\\secret"), std::string("C:secret"),
        std::string("c:/secret"), std::string("lib\0x", 5), std::string("")}) {
    bool found = true;
    EXPECT_EQ(Read(name, &found), "") << name;
    EXPECT_FALSE(found) << name;
  }
  bool found = false;
  // This name is not refused as an escape. It is simply absent from the archive.
  Read("a..b/..c", &found);  // dots inside a component are harmless
  EXPECT_FALSE(found);
}

TEST_F(EventInclude, ServesTheCompilersIncludeLines) {
  qel::IncludeLoader loader = Event_ReadInclude;
  std::string ok = "#include \"lib\"\nprint(x)";
  qel::CompileResult r = qel::Compile({ok.begin(), ok.end()}, "StartUp2", &loader);
  EXPECT_TRUE(r.ok) << r.error;
  std::string bad = "#include \"sub/common.qel\"\n";
  r = qel::Compile({bad.begin(), bad.end()}, "StartUp2", &loader);
  // Errors inside an included file carry the include name and its own line number.
  EXPECT_EQ(r.error, "sub/common.qel:1: ')' expected");
  std::string escape = "#include \"../secret\"\n";
  r = qel::Compile({escape.begin(), escape.end()}, "StartUp2", &loader);
  // A refused name stops compilation with "cannot include" under that name.
  EXPECT_EQ(r.error, "../secret: cannot include");
}

}  // namespace
