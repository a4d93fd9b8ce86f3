// The built program itself, started as a user would start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/process.h"
#include "support/disc_image.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::ReadFile;
using qmr::test::ReadTree;
using qmr::test::TempDir;

const std::string kShortUsage = "usage: qmr [directory with the disc's files | disc image | archive]\n";

struct Result {
  int status = -1;
  std::string out, err;
};

// A copy of qmr in a folder of its own (so "extracted" is that folder's),
// started from `start` with `args` and the environment changed by `env`
// ("NAME=value" sets, "NAME" unsets).
class Program {
 public:
  Program() {
    fs::create_directories(dir_ / "prog");
    fs::create_directories(dir_ / "start");
    std::error_code ec;
    fs::create_hard_link(QMR_PROGRAM, path(), ec);
    if (ec) fs::copy_file(QMR_PROGRAM, path());
  }

  fs::path path() const { return dir_ / "prog/qmr"; }
  const TempDir& dir() const { return dir_; }

  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    std::vector<std::string> words{path().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      for (const std::string& e : env) {
        std::size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir((dir_ / "start").c_str()) != 0) _exit(97);
      execv(argv[0], argv.data());
      _exit(98);
    }
    Result r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

 private:
  TempDir dir_;
};

// Headless, no scripted run and no data folder unless a test asks.
const std::vector<std::string> kQuiet{"SDL_VIDEODRIVER=dummy", "QMR_DATA", "QMR_INPUT", "QMR_TOUR", "QMR_EXIT_FRAME"};

std::vector<std::string> With(std::vector<std::string> env) {
  env.insert(env.begin(), kQuiet.begin(), kQuiet.end());
  return env;
}

TEST(Program, HelpPrintsTheLongUsageWithStatusZero) {
  Program qmr;
  for (const char* help : {"--help", "-h"}) {
    Result r = qmr.Run({help}, kQuiet);
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, launcher::kUsageText) << help;
    EXPECT_EQ(r.out, "") << help;
  }
}

TEST(Program, AMissingPathIsNamed) {
  Program qmr;
  Result r = qmr.Run({"/no/such/path"}, kQuiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("[launcher] /no/such/path: no such file or directory\n") + launcher::kUsageText);
}

TEST(Program, AScriptedRunWithoutTheGameNeverAsks) {
  Program qmr;
  for (const char* var : {"QMR_INPUT=", "QMR_TOUR=1", "QMR_EXIT_FRAME=10"}) {
    // No dummy driver here: a display, if there is one, must still not be used.
    Result r = qmr.Run({}, {"QMR_DATA", "QMR_INPUT", "QMR_TOUR", "QMR_EXIT_FRAME", var});
    EXPECT_EQ(r.status, 1) << var;
    EXPECT_EQ(r.err, std::string("[launcher] the game's files are not in extracted\n") + launcher::kUsageText);
  }
}

TEST(Program, AnImageIsUnpackedOnceAndRunByAFreshCopyOnTheFolder) {
  Program qmr;
  const TempDir& tmp = qmr.dir();
  qmr::test::WriteTree(tmp / "tree", qmr::test::SmallDisc());
  ASSERT_EQ(qmr::test::RunProgram({"genisoimage", "-quiet", "-o", (tmp / "start/disc.iso").string(),
                                   (tmp / "tree").string()}),
            0)
      << "genisoimage is needed (scripts/deps.sh installs it)";
  // Blanks and quotes: the restarted copy must still get the folder whole.
  const std::string data = (tmp / "game \"da ta\"").string();

  // A relative argument is found from the folder the program was started in.
  Result first = qmr.Run({"disc.iso"}, With({"QMR_DATA=" + data}));
  EXPECT_NE(first.err.find("[launcher] the game's files are in " + data + "\n"), std::string::npos) << first.err;
  // The copy found the game's folder as its argument and went on to the
  // entry, whose short usage line and status the first run ends with.
  EXPECT_EQ(first.err.substr(first.err.size() - std::min(first.err.size(), kShortUsage.size())), kShortUsage);
  EXPECT_EQ(first.err.find("no such file"), std::string::npos) << first.err;
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(ReadTree(data), qmr::test::SmallDiscGameFiles());

  // Unpacking again would fail on this file; it is not even opened.
  qmr.dir().Write("start/disc.iso", "not an image");
  Result second = qmr.Run({"disc.iso"}, With({"QMR_DATA=" + data}));
  // The small disc's boot file is no ELF image: the entry stops there.
  EXPECT_EQ(second.err, "[launcher] " + data + " already holds the game's files; not unpacking again\n[guest] " +
                            data + "/VRKQ_990.17 is not an ELF file\n" + kShortUsage);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(ReadTree(data), qmr::test::SmallDiscGameFiles());
}

TEST(Program, AFailedUnpackingEndsWithStatusOne) {
  Program qmr;
  qmr.dir().Write("start/disc.iso", "not an image");
  Result r = qmr.Run({"disc.iso"}, kQuiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[launcher] " + fs::canonical(qmr.dir() / "start/disc.iso").string() + ": "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("usage"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(qmr.path().parent_path() / "extracted"));
}

}  // namespace
