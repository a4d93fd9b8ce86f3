/*
 * Tests the launcher's process-level helpers: the data-folder setting and its QMR_DATA default,
 * the check for the two game files, the usage text, and Launcher_PrepareProcess. The last is
 * checked from outside. This binary is hard-linked or copied into a folder of its own and started
 * in a child with a chosen standard output. The child re-enters through PrepareDriver.Run, which
 * prepares the process and then prints its working folder, its arguments and interleaved lines on
 * both streams. The parent compares what reached the log file, the caller's file or a
 * pseudo-terminal.
 */
#include "launcher/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::ReadFile;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

// The first expectation reads the initial value, so nothing in this process may call DataDir_Set
// before it. The second shows that DataDir_Set keeps its own copy: editing the caller's buffer
// afterwards changes nothing.
TEST(DataDir, ExtractedUntilSetThenACopy) {
  EXPECT_EQ(launcher::DataDir_Get(), "extracted");
  std::string dir = "/data/q";
  launcher::DataDir_Set(dir.c_str());
  dir[1] = 'X';
  EXPECT_EQ(launcher::DataDir_Get(), "/data/q");
}

// An unset and an empty QMR_DATA both give "extracted"; any other value is returned verbatim,
// trailing slash and blank included.
TEST(DefaultDataDir, QmrDataWhenNotEmpty) {
  ScopedEnv env;
  env.Unset("QMR_DATA");
  EXPECT_EQ(launcher::Launcher_DefaultDataDir(), "extracted");
  env.Set("QMR_DATA", "");
  EXPECT_EQ(launcher::Launcher_DefaultDataDir(), "extracted");
  env.Set("QMR_DATA", "my data/");
  EXPECT_EQ(launcher::Launcher_DefaultDataDir(), "my data/");
}

// Symbolic links to regular files count. A directory carrying the boot file's name does not.
TEST(HoldsGameFiles, BothMustBeRegularFiles) {
  TempDir dir;
  auto make = [&](const std::string& name, bool boot, bool volume) {
    fs::create_directories(dir / name);
    if (boot) dir.Write(name + "/VRKQ_990.17", "elf");
    if (volume) dir.Write(name + "/VOLUME.DAT", "vol");
    return (dir / name).string();
  };
  EXPECT_TRUE(launcher::Launcher_HoldsGameFiles(make("both", true, true)));
  EXPECT_FALSE(launcher::Launcher_HoldsGameFiles(make("no_boot", false, true)));
  EXPECT_FALSE(launcher::Launcher_HoldsGameFiles(make("no_volume", true, false)));
  EXPECT_FALSE(launcher::Launcher_HoldsGameFiles((dir / "missing").string()));

  std::string boot_dir = make("boot_is_dir", false, true);
  fs::create_directory(boot_dir + "/VRKQ_990.17");
  EXPECT_FALSE(launcher::Launcher_HoldsGameFiles(boot_dir));

  std::string links = make("links", false, false);
  fs::create_symlink(dir / "both/VRKQ_990.17", links + "/VRKQ_990.17");
  fs::create_symlink(dir / "both/VOLUME.DAT", links + "/VOLUME.DAT");
  EXPECT_TRUE(launcher::Launcher_HoldsGameFiles(links));
}

// EXPECT_EXIT runs the call in a child process and checks two things: the exit code equals the
// argument, and standard error is exactly the long text.
TEST(PrintUsage, LongTextOnStandardErrorAndExit) {
  const std::string text =
      "usage: qmr [directory with the disc's files | disc image (.iso) | archive (.zip, .7z, .rar, \xE2\x80\xA6)]\n"
      "       Without an argument the files are looked for in ./extracted (or $QMR_DATA);\n"
      "       given an image or an archive, they are unpacked there first.\n";
  EXPECT_EQ(launcher::kUsageText, text);
  EXPECT_EXIT(launcher::Launcher_PrintUsage(0), testing::ExitedWithCode(0), testing::Eq(text));
  EXPECT_EXIT(launcher::Launcher_PrintUsage(1), testing::ExitedWithCode(1), testing::Eq(text));
}

// --- The process preparation, seen from outside -------------------------
//
// This test binary doubles as the program under test: the driver case below
// runs only when QMR_TEST_PREPARE_DRIVER is set. A copy of the binary in a
// folder of its own is started from another folder, with the arguments after
// "--" standing for the program's command line (none of them may be one the
// test framework takes for its own, such as "--help").

TEST(PrepareDriver, Run) {
  // Runs only in the child that RunDetached or WithATerminalOutputGoesToIt starts with this
  // variable set.
  if (!std::getenv("QMR_TEST_PREPARE_DRIVER")) GTEST_SKIP() << "only run as a child";
  std::string raw;
  {
    // Closed again before the preparation looks at descriptor 1.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    raw.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> words;
  // /proc/self/cmdline ends each word with a NUL byte; for example, "a\0b\0" splits into "a" and
  // "b".
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    words.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  // argv[0] stays the program path, followed only by the words after "--". The gtest flags before
  // it therefore never reach Launcher_PrepareProcess.
  std::vector<char*> argv{words[0].data()};
  bool after = false;
  for (auto& w : words) {
    if (after) argv.push_back(w.data());
    if (w == "--") after = true;
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  // After this, as the parent's expectations check, the working folder is the program's folder and
  // relative arguments that name existing paths have become absolute.
  launcher::Launcher_PrepareProcess(argc, argv.data());

  // Lines alternate between the two streams, so a shared destination must show them in exactly
  // this order.
  std::printf("cwd=%s\n", fs::current_path().c_str());
  for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
  std::fputs("err 1\n", stderr);
  std::fputs("out 2\n", stdout);
  std::fputs("err 3\n", stderr);
  std::fputs("out 4\n", stdout);
  // Leave before the test framework adds its own lines.
  std::fflush(nullptr);
  // _exit ends the process without the test framework's closing output or exit handlers, after the
  // explicit flush above.
  _exit(0);
}

// How the driver's standard output is set up: closed, opened on /dev/null, or opened on a file
// chosen by the test.
enum class Stdout { Closed, DevNull, File };

struct Launch {
  fs::path program;  // the copy of this binary
  fs::path start;    // the folder it is started from
};

// A hard link is tried first; when it fails, for instance across file systems, the binary is
// copied instead.
Launch MakeLaunch(const TempDir& dir) {
  Launch l{dir / "prog" / "qmr_driver", dir / "start"};
  fs::create_directories(l.program.parent_path());
  fs::create_directories(l.start);
  std::error_code ec;
  fs::path self = platform::ExecutablePath();
  fs::create_hard_link(self, l.program, ec);
  if (ec) fs::copy_file(self, l.program);
  return l;
}

std::vector<std::string> DriverArgs(const Launch& l, const std::vector<std::string>& args) {
  // The filter selects only the driver case, and "--" marks where the program's own arguments
  // begin.
  std::vector<std::string> v{l.program.string(), "--gtest_filter=PrepareDriver.Run", "--"};
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

// Starts the driver in a new session (no controlling terminal) with standard
// output as asked; returns its exit status.
int RunDetached(const Launch& l, const std::vector<std::string>& args, Stdout out, const fs::path& out_file = {}) {
  std::vector<std::string> words = DriverArgs(l, args);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Set before fork so that the child inherits it, and removed afterwards so that later tests in
  // this process skip the driver case.
  setenv("QMR_TEST_PREPARE_DRIVER", "1", 1);
  int file_fd = -1;
  if (out == Stdout::DevNull) file_fd = open("/dev/null", O_WRONLY);
  if (out == Stdout::File) file_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = fork();
  if (pid == 0) {
    // setsid leaves the controlling terminal behind, so the driver sees neither a terminal nor, in
    // the Closed case, any standard output.
    setsid();
    // Exit codes 97 and 98 set a failed chdir or exec apart from the driver's own 0.
    if (chdir(l.start.c_str()) != 0) _exit(97);
    if (file_fd >= 0) dup2(file_fd, STDOUT_FILENO);
    else close(STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(98);
  }
  if (file_fd >= 0) close(file_fd);
  unsetenv("QMR_TEST_PREPARE_DRIVER");
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ExpectedLines(const Launch& l, const std::vector<std::string>& shown_args) {
  // The working folder is expected to be the program's folder in canonical form, followed by the
  // argument lines and the four stream lines in order.
  std::string s = "cwd=" + fs::canonical(l.program.parent_path()).string() + "\n";
  for (const auto& a : shown_args) s += "arg=" + a + "\n";
  return s + "err 1\nout 2\nerr 3\nout 4\n";
}

// A closed standard output and /dev/null are both treated as having no output. The log is written
// next to the program, replacing an earlier run's content, and never in the start folder. Existing
// relative paths are made absolute and normalized, so "sub/../sub" becomes start/sub. Missing
// files and option-like words stay as given.
TEST(PrepareProcess, WithoutOutputOrTerminalEverythingGoesToTheLogInOrder) {
  TempDir dir;
  Launch l = MakeLaunch(dir);
  dir.Write("start/game.iso", "iso");
  fs::create_directories(dir / "start/sub");
  fs::path log = l.program.parent_path() / "qmr.log";
  dir.Write("prog/qmr.log", "an older run's lines that must go\n");

  for (Stdout out : {Stdout::Closed, Stdout::DevNull}) {
    ASSERT_EQ(RunDetached(l, {"game.iso", "sub/../sub", "nothing.iso", "-x", "--keep"}, out), 0);
    std::string start = fs::canonical(l.start).string();
    EXPECT_EQ(ReadFile(log), ExpectedLines(l, {start + "/game.iso", start + "/sub", "nothing.iso", "-x", "--keep"}));
    EXPECT_FALSE(fs::exists(l.start / "qmr.log"));
  }
}

// A standard output that is a regular file is kept, and no log file is created.
TEST(PrepareProcess, OutputTheCallerProvidedIsLeftAlone) {
  TempDir dir;
  Launch l = MakeLaunch(dir);
  fs::path out = dir / "caller.txt";
  ASSERT_EQ(RunDetached(l, {}, Stdout::File, out), 0);
  std::string text = ReadFile(out);
  // Only standard output was redirected; standard error went elsewhere.
  EXPECT_THAT(text, testing::HasSubstr("cwd=" + fs::canonical(l.program.parent_path()).string() + "\n"));
  EXPECT_THAT(text, testing::HasSubstr("out 2\nout 4\n"));
  EXPECT_FALSE(fs::exists(l.program.parent_path() / "qmr.log"));
}

TEST(PrepareProcess, WithATerminalOutputGoesToIt) {
  TempDir dir;
  Launch l = MakeLaunch(dir);
  std::vector<std::string> words = DriverArgs(l, {});
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  setenv("QMR_TEST_PREPARE_DRIVER", "1", 1);
  int master = -1;
  // forkpty gives the child a pseudo-terminal as its controlling terminal and its standard
  // streams.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(l.start.c_str()) != 0) _exit(97);
    close(STDOUT_FILENO);  // the terminal is still the controlling one
    execv(argv[0], argv.data());
    _exit(98);
  }
  unsetenv("QMR_TEST_PREPARE_DRIVER");
  std::string seen;
  char buf[4096];
  for (;;) {
    // Reads everything the terminal passes on until the child is gone.
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    seen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The terminal turns "\n" into "\r\n".
  std::string expected;
  for (char c : ExpectedLines(l, {})) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_THAT(seen, testing::HasSubstr(expected));
  EXPECT_FALSE(fs::exists(l.program.parent_path() / "qmr.log"));
}

}  // namespace
