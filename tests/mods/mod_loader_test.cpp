/*
 * Drives the mod loader against mod folders built in a fresh temporary directory, which becomes
 * the current directory for each test, and compares the captured "[mods]" lines exactly. The
 * fixture clears the environment variables that decide loading and resets the loader before and
 * after each test, so no mod carries over. Mods_LoadAll reports folders in byte order of their
 * names, and later tests check the environment switches, the files/ overrides and the texture pack
 * state. The library tests copy prebuilt shared objects into mod folders, then check the hook
 * registered at kHooked, the frame callbacks, and that a refusing library leaves no hook or lookup
 * entry behind.
 */
#include "mods/mod_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/archive.h"
#include "guest/call.h"
#include "guest/registry.h"
#include "hal/gs/texture_pack.h"
#include "support/capture.h"
#include "support/current_dir.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::ScopedCurrentDir;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

// Works in a fresh folder: the default mods folder is relative.
// A guest address the test mods hook.
constexpr std::uint32_t kHooked = 0x123450;

class ModLoaderTest : public ::testing::Test {
 protected:
  ModLoaderTest() {
    // Each of QMR_TOUR, QMR_INPUT and QMR_EXIT_FRAME stops loading when set, even to an empty
    // value, unless QMR_MODS is "1", so a value left in the shell would silently empty every
    // expected output.
    env_.Unset("QMR_MODS").Unset("QMR_INPUT").Unset("QMR_TOUR").Unset("QMR_EXIT_FRAME");
    Mods_ResetForTest();
  }
  ~ModLoaderTest() override {
    // The hooked test address belongs to no unit of the program.
    Guest_Unregister(kHooked);
    Mods_ResetForTest();
  }

  // A mod folder with its mod.ini.
  void Mod(const std::string& folder, const std::string& ini) { dir_.Write(folder + "/mod.ini", ini); }

  // Copies a test library into a mod folder under `name`.
  void Library(const std::string& folder, const char* lib, const std::string& name) {
    // copy_file fails when the target already exists and does not create missing folders, so each
    // target name is used once and its folder must be made first, by Mod or create_directories.
    std::filesystem::copy_file(std::string(QMR_TEST_MOD_LIBS) + "/" + lib + ".so",
                               dir_ / ("mods/" + folder + "/" + name));
  }

  // Members are built in declaration order, so cwd_ can take dir_.path(); they are destroyed in
  // reverse, so the old current directory is restored before the temporary folder is removed.
  TempDir dir_;
  ScopedEnv env_;
  ScopedCurrentDir cwd_{dir_.path()};
};

// The cases show the folder rule: with nothing set "mods" is read; QMR_MODS "0" or empty loads
// nothing; any other value is a folder path, so "00" names a folder rather than meaning zero, and
// a missing folder prints nothing.
TEST_F(ModLoaderTest, WhichFolderIsLoaded) {
  Mod("mods/a", "");
  Mod("00/b", "");
  Mod("elsewhere/c", "");
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    const char* loaded;  // the one line printed, or "" for none
  };
  const Case cases[] = {
      {{}, "[mods] a: nothing to load (no library, no files/, no textures/)\n"},
      {{{"QMR_TOUR", "1"}}, ""},
      {{{"QMR_INPUT", ""}}, ""},
      {{{"QMR_EXIT_FRAME", "5"}}, ""},
      {{{"QMR_TOUR", "1"}, {"QMR_MODS", "1"}},
       "[mods] a: nothing to load (no library, no files/, no textures/)\n"},
      {{{"QMR_MODS", "0"}}, ""},
      {{{"QMR_MODS", ""}}, ""},
      {{{"QMR_MODS", "00"}}, "[mods] b: nothing to load (no library, no files/, no textures/)\n"},
      {{{"QMR_MODS", "elsewhere"}},
       "[mods] c: nothing to load (no library, no files/, no textures/)\n"},
      {{{"QMR_MODS", "missing"}}, ""},
  };
  // Each case gets its own ScopedEnv, so its variables are undone before the next case, and `what`
  // names the failing case in the message.
  for (const Case& c : cases) {
    ScopedEnv env;
    std::string what;
    for (const auto& [name, value] : c.env) {
      env.Set(name, value);
      what += name + "=" + value + " ";
    }
    CaptureOutput out;
    Mods_LoadAll();
    EXPECT_EQ(out.out(), c.loaded) << what;
  }
}

// A mods folder, mod folder, mod.ini, texture folder or texture that is
// there but cannot be read is said so, in its name; only what is simply
// missing stays silent. (An unreadable folder cannot be made where tests run as root: link
// loops, files and FIFOs in the folders' places stand for it.)
TEST_F(ModLoaderTest, WhatCannotBeReadIsSaidNotSkipped) {
  namespace fs = std::filesystem;
  // Two links that point at each other can never resolve, which stands in for an unreadable mods
  // folder.
  fs::create_symlink("loop.b", dir_ / "loop.a");
  fs::create_symlink("loop.a", dir_ / "loop.b");
  dir_.Write("plain", "a file");
  // The FIFO takes a folder's place; if it cannot be made, every later expectation would be
  // meaningless, hence ASSERT.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_ / "bad/inilooped");
  fs::create_symlink("mod.ini", dir_ / "bad/inilooped/mod.ini");
  fs::create_directories(dir_ / "bad/inifolder/mod.ini");
  // A folder with no mod.ini, like the dangling link below, is simply missing and prints nothing
  // in the "bad" case.
  fs::create_directories(dir_ / "bad/nomod");
  Mod("bad/texloop", "");
  fs::create_symlink("textures", dir_ / "bad/texloop/textures");
  Mod("bad/texfile", "");
  dir_.Write("bad/texfile/textures", "not a folder");
  fs::create_symlink("modloop", dir_ / "bad/modloop");
  fs::create_symlink("nowhere", dir_ / "bad/dangling");
  // A texture folder whose only texture cannot be read (a FIFO).
  Mod("bad/texfifo", "");
  fs::create_directories(dir_ / "bad/texfifo/textures");
  // A texture that is a FIFO is reported by the texture loader, counts toward 0 textures, and
  // changes the summary wording to "no readable textures/".
  ASSERT_EQ(mkfifo((dir_ / "bad/texfifo/textures/1-2.dds").c_str(), 0600), 0);
  const struct {
    const char* mods;
    const char* said;
  } cases[] = {
      {"missing", ""},
      {"loop.a", "[mods] loop.a: a loop of symbolic links\n"},
      {"plain", "[mods] plain: not a folder\n"},
      {"fifo", "[mods] fifo: not a folder\n"},
      {"bad",
       "[mods] inifolder: its mod.ini: not a file\n"
       "[mods] inilooped: its mod.ini: a loop of symbolic links\n"
       "[mods] modloop: a loop of symbolic links\n"
       "[textures] bad/texfifo/textures/1-2.dds: not a file\n"
       "[mods] texfifo: 0 replacement textures\n"
       "[mods] texfifo: nothing to load (no library, no files/, no readable textures/)\n"
       "[mods] texfile: bad/texfile/textures: not a folder\n"
       "[mods] texfile: nothing to load (no library, no files/, no readable textures/)\n"
       "[mods] texloop: bad/texloop/textures: a loop of symbolic links\n"
       "[mods] texloop: nothing to load (no library, no files/, no readable textures/)\n"},
  };
  // In the "bad" case nomod and dangling stay silent, and the rest print in byte order: inifolder,
  // inilooped, modloop, texfifo, texfile, texloop.
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("QMR_MODS", c.mods);
    CaptureOutput out;
    Mods_LoadAll();
    EXPECT_EQ(out.out(), c.said) << c.mods;
  }
}

// Byte order puts "Zeta" first because 'Z' (0x5A) sorts before 'a' (0x61). The hidden folder, the
// folder without mod.ini and the plain file.ini print nothing; "enabled = yes" prints off just as
// "enabled = 0" does.
TEST_F(ModLoaderTest, FoldersInByteOrderWithTheirMessages) {
  Mod("mods/alpha", "[mod]\nname = Alpha Mod\n");
  dir_.Write("mods/alpha/files/x.txt", "a");
  Mod("mods/Zeta", "# only comments\n; here\n");
  Mod("mods/off", "[mod]\nenabled = 0\n");
  Mod("mods/junk", "[mod]\nenabled = yes\n");
  Mod("mods/.hidden", "");
  dir_.Write("mods/no_ini/readme.txt", "");
  dir_.Write("mods/file.ini", "");
  // A named library that is absent is reported with its path, and the mod then falls through to
  // the nothing-to-load line.
  Mod("mods/named", "[mod]\nlibrary = named.so\n");
  Mod("mods/escape", "[mod]\nlibrary = ../../x.so\n");
  Mod("mods/dots", "[mod]\nlibrary = ..\n");
  dir_.Write("mods/broken/broken.so", "not a library");
  Mod("mods/broken", "");
  CaptureOutput out;
  Mods_LoadAll();
  EXPECT_EQ(out.out(),
            "[mods] Zeta: nothing to load (no library, no files/, no textures/)\n"
            "[mods] alpha: loaded (Alpha Mod)\n"
            "[mods] broken: the library could not be loaded\n"
            "[mods] dots: the library name leads outside the mod's folder\n"
            "[mods] escape: the library name leads outside the mod's folder\n"
            "[mods] junk: off\n"
            "[mods] named: mods/named/named.so is not there (not built?)\n"
            "[mods] named: nothing to load (no library, no files/, no textures/)\n"
            "[mods] off: off\n");
  // Mods_FindFolder also finds mods that loaded nothing, but not those that were off, refused or
  // broken; the lookup is exact, so "Alpha" and the prefix "alph" give "".
  EXPECT_STREQ(Mods_FindFolder("Zeta"), "mods/Zeta");
  EXPECT_STREQ(Mods_FindFolder("alpha"), "mods/alpha");
  EXPECT_STREQ(Mods_FindFolder("named"), "mods/named");
  for (const char* missing : {"broken", "escape", "off", "Alpha", "alph", "no_ini", ".hidden"}) {
    EXPECT_STREQ(Mods_FindFolder(missing), "") << missing;
  }
}

TEST_F(ModLoaderTest, EnvironmentDecidesOverTheFile) {
  Mod("mods/my-mod", "[mod]\nenabled = 0\n");
  Mod("mods/lighting", "[mod]\nenabled = 1\n");
  Mod("mods/spaced", "[mod]\nenabled = 0\n");
  // The folder name is upper-cased into the variable name, with '-' kept. The environment
  // overrides the file both ways: "yes" turns lighting off despite enabled = 1, while "  -3x"
  // turns spaced on despite enabled = 0.
  env_.Set("QMR_MOD_MY-MOD", "1").Set("QMR_MOD_LIGHTING", "yes").Set("QMR_MOD_SPACED", "  -3x");
  CaptureOutput out;
  Mods_LoadAll();
  EXPECT_EQ(out.out(),
            "[mods] lighting: off\n"
            "[mods] my-mod: nothing to load (no library, no files/, no textures/)\n"
            "[mods] spaced: nothing to load (no library, no files/, no textures/)\n");
  EXPECT_STREQ(Mods_FindFolder("Lighting"), "");
}

// The cases show that a set QMR_MOD_<FOLDER>_ON replaces settings.on entirely. For example, "OFF"
// over setting "0" leaves the pack on, and an empty value over "off" also leaves it on; only
// lowercase "off", "no" and setting "0" switch it off here.
TEST_F(ModLoaderTest, TexturePackSwitchFromTheLastPack) {
  struct Case {
    const char* env;      // QMR_MOD_<FOLDER>_ON, or null
    const char* setting;  // settings.on, or null
    bool on;
  };
  const Case cases[] = {
      {nullptr, nullptr, true}, {nullptr, "0", false}, {"OFF", "0", true}, {"off", nullptr, false},
      {"no", nullptr, false},   {"false", nullptr, true}, {"", "off", true},  {nullptr, "yes", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // n is incremented after naming the folder, so the variable below uses n - 1 to name the same
    // pack, for example PACK3 for pack3.
    const std::string folder = "pack" + std::to_string(n++);
    Mod("mods/" + folder,
        c.setting != nullptr ? std::string("[settings]\non = ") + c.setting + "\n" : "");
    dir_.Write("mods/" + folder + "/textures/sub/1-2.dds", "x");
    ScopedEnv env;
    if (c.env != nullptr) env.Set("QMR_MOD_" + std::string("PACK") + std::to_string(n - 1) + "_ON", c.env);
    // Start from the other state, so a switch left alone shows.
    TexPack_SetEnabled(!c.on);
    CaptureOutput out;
    Mods_LoadOne("mods", folder);
    // With no [mod] name the loaded line repeats the folder name.
    EXPECT_EQ(out.out(), "[mods] " + folder + ": 1 replacement textures\n[mods] " + folder +
                             ": loaded (" + folder + ")\n");
    EXPECT_EQ(TexPack_IsActive(), c.on) << folder;
    // Each pack that has textures replaces the recorded folder, so the last of the eight leaves
    // "mods/pack7".
    EXPECT_EQ(std::string(TexPack_GetFolder()), "mods/" + folder);
  }
  // An empty pack counts for nothing and leaves folder and switch alone.
  Mod("mods/empty", "[mod]\ntextures = art\n");
  dir_.Write("mods/empty/art/readme.txt", "");
  CaptureOutput out;
  Mods_LoadOne("mods", "empty");
  EXPECT_EQ(out.out(),
            "[mods] empty: 0 replacement textures\n"
            "[mods] empty: nothing to load (no library, no files/, no textures/)\n");
  EXPECT_EQ(std::string(TexPack_GetFolder()), "mods/pack7");
}

// Both mods override Common/x.txt; b loads after a in byte order and wins, while a file only a
// provides is still served.
TEST_F(ModLoaderTest, LaterFilesFolderWins) {
  Mod("mods/a", "");
  Mod("mods/b", "");
  dir_.Write("mods/a/files/Common/x.txt", "from a");
  dir_.Write("mods/b/files/Common/x.txt", "from b");
  dir_.Write("mods/a/files/Common/only_a.txt", "only a");
  CaptureOutput out;
  Mods_LoadAll();
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(Archive_ReadOverrideOnly("Common/x.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "from b");
  ASSERT_TRUE(Archive_ReadOverrideOnly("Common/only_a.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "only a");
}

// ---- Libraries -------------------------------------------------------------

int g_original_calls = 0;

// Original(5, 2.5f, 7) returns 5 + 25 + 7 = 37; the hooked call below returns 1037 with one
// counted call, so the hook passes through to this function and adds 1000 to its result.
std::int32_t Original(std::int32_t a, float b, std::int32_t c) {
  ++g_original_calls;
  return a + static_cast<std::int32_t>(b * 10.0f) + c;
}

TEST_F(ModLoaderTest, LibraryUsesTheTable) {
  g_original_calls = 0;
  // Original must be registered before loading, so the mod's hook at the same address finds
  // something to pass through to.
  Guest_Register(kHooked, GuestFn(&Original), "Original");
  Mod("mods/full", "[mod]\nname = Full Mod\n[settings]\nColour = Red\nhook_address = 0x123450\n");
  Library("full", "full_mod", "full.so");
  // The mods folder by its own path: a library the process loaded before by
  // the same relative path would be that one again, its frames counted on.
  const std::string mods = (dir_ / "mods").string();
  env_.Set("QMR_MODS", mods);
  CaptureOutput out;
  Mods_LoadAll();
  EXPECT_EQ(out.out(), "[mod full] " + std::string(1023, 'x') +
                           "\n"
                           "[mod full] version 11 folder " + mods + "/full\n"
                           "[mod full] colour=Red missing=none\n"
                           "[mods] full: loaded (Full Mod)\n");
  // Given an absolute QMR_MODS, the recorded folder is that path joined with the folder name.
  EXPECT_EQ(std::string(Mods_FindFolder("full")), mods + "/full");

  // The hook has no adaptor: the mod's function, declared like the calls
  // made, gets their arguments directly.
  const GuestFunctionEntry* entry = Guest_FindEntry(kHooked);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name, "mod hook");
  EXPECT_EQ(entry->adaptor, nullptr);
  EXPECT_EQ((GuestCall<std::int32_t(std::int32_t, float, std::int32_t)>(kHooked, 5, 2.5f, 7)),
            1037);
  EXPECT_EQ(g_original_calls, 1);

  Mods_RunFrameCallbacks();
  Mods_RunFrameCallbacks();
  // The offset 18 is the length of "loaded (Full Mod)\n", so only output printed after the load is
  // compared: one hooked call, then two frame callbacks counting 1 and 2.
  EXPECT_EQ(out.out().substr(out.out().find("loaded (Full Mod)\n") + 18),
            "[mod full] hooked 5 2.50 7\n"
            "[mod full] frame 1 tick\n"
            "[mod full] frame 2 tick\n");
}

// A relative name may descend into a subfolder; an absolute path, any ".." step, even one that
// resolves into another mod's folder, a backslash step or a drive prefix is refused. "..x.so" has
// no such step and is only looked up.
TEST_F(ModLoaderTest, ALibraryNameMayNameASubFolderButNeverLeaveTheModsFolder) {
  Mod("mods/a_sub", "[mod]\nlibrary = bin/a_sub.so\n");
  std::filesystem::create_directories(dir_ / "mods/a_sub/bin");
  // The library itself loads, so the report is the missing entry point rather than a load failure.
  Library("a_sub", "no_entry_mod", "bin/a_sub.so");  // loaded: it only lacks its entry
  Mod("mods/b_absolute", "[mod]\nlibrary = " + (dir_ / "mods/a_sub/bin/a_sub.so").string() + "\n");
  Mod("mods/c_up_inside", "[mod]\nlibrary = bin/../../a_sub/bin/a_sub.so\n");
  Mod("mods/d_backslash", "[mod]\nlibrary = ..\\x.so\n");
  Mod("mods/e_dotted", "[mod]\nlibrary = ..x.so\n");  // a name, not a step
  Mod("mods/f_drive", "[mod]\nlibrary = C:/x.so\n");
  CaptureOutput out;
  Mods_LoadAll();
  EXPECT_EQ(out.out(),
            "[mods] a_sub: no qmr_mod_init in its library\n"
            "[mods] b_absolute: the library name leads outside the mod's folder\n"
            "[mods] c_up_inside: the library name leads outside the mod's folder\n"
            "[mods] d_backslash: the library name leads outside the mod's folder\n"
            "[mods] e_dotted: mods/e_dotted/..x.so is not there (not built?)\n"
            "[mods] e_dotted: nothing to load (no library, no files/, no textures/)\n"
            "[mods] f_drive: the library name leads outside the mod's folder\n");
}

TEST_F(ModLoaderTest, EnvironmentOverridesALibrarySetting) {
  Mod("mods/full", "[settings]\ncolour = Red\n");
  Library("full", "full_mod", "full.so");
  // An empty environment value replaces the file's colour with "", and MISSING supplies a setting
  // the ini never had.
  env_.Set("QMR_MOD_FULL_COLOUR", "").Set("QMR_MOD_FULL_MISSING", "Blue");
  CaptureOutput out;
  Mods_LoadAll();
  EXPECT_NE(out.out().find("[mod full] colour= missing=Blue\n"), std::string::npos) << out.out();
}

TEST_F(ModLoaderTest, RefusingLibraryLeavesNothingRegistered) {
  Guest_Register(kHooked, GuestFn(&Original), "Original");
  // The entry is copied by value, so it can be compared after loading even if the registry entry
  // is replaced.
  const GuestFunctionEntry before = *Guest_FindEntry(kHooked);
  constexpr std::uint32_t kUnused = 0x123460;
  Mod("mods/refusing", "[mod]\nlibrary = lib.so\n[settings]\nhook_address = 0x123450\n");
  Library("refusing", "refusing_mod", "lib.so");
  dir_.Write("mods/refusing/files/Common/r.txt", "still here");
  // refusing2 asks for kUnused instead, checking that a refused hook at a fresh address leaves no
  // entry at all.
  Mod("mods/refusing2", "[settings]\nhook_address = 0x123460\n");
  Library("refusing2", "refusing_mod", "refusing2.so");
  Mod("mods/silent", "");
  Library("silent", "no_entry_mod", "silent.so");
  CaptureOutput out;
  Mods_LoadAll();
  EXPECT_EQ(out.out(),
            "[mods] refusing: its qmr_mod_init refused\n"
            "[mods] refusing2: its qmr_mod_init refused\n"
            "[mods] silent: no qmr_mod_init in its library\n");
  Mods_RunFrameCallbacks();
  // Any frame callback a refused library added would print "callback ran" here.
  EXPECT_EQ(out.out().find("callback ran"), std::string::npos);
  const GuestFunctionEntry* after = Guest_FindEntry(kHooked);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->fn, before.fn);
  EXPECT_EQ(after->adaptor, before.adaptor);
  EXPECT_STREQ(after->name, "Original");
  EXPECT_EQ(Guest_FindEntry(kUnused), nullptr);
  for (const char* name : {"refusing", "refusing2", "silent"}) {
    EXPECT_STREQ(Mods_FindFolder(name), "") << name;
  }
  // What was loaded before the library stays in force.
  std::vector<std::uint8_t> bytes;
  // The files/ override loaded before the library was refused is kept, even though the mod is not
  // found by name.
  ASSERT_TRUE(Archive_ReadOverrideOnly("Common/r.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "still here");
}

TEST(ModFrameCallbacks, OneAddedDuringTheWalkRunsFromTheNextFrame) {
  Mods_ResetForTest();
  // Static locals let the captureless lambdas below, which convert to plain function pointers,
  // reach them.
  static std::vector<int> ran;
  static int added = 0;
  Mods_AddFrameCallback(
      [](void*) {
        ran.push_back(1);
        // added guards the burst, so only the first run adds callbacks; the second run then sees 1
        // + 64 = 65 entries.
        if (added++ == 0) {
          // Enough to move the list.
          for (int i = 0; i < 64; ++i) Mods_AddFrameCallback([](void*) { ran.push_back(2); }, nullptr);
        }
      },
      nullptr);
  Mods_RunFrameCallbacks();
  // Callbacks added while the list is being walked do not run in that same frame.
  EXPECT_EQ(ran, (std::vector<int>{1}));
  ran.clear();
  Mods_RunFrameCallbacks();
  EXPECT_EQ(ran.size(), 65u);
  // This test has no fixture, so it resets the loader itself at start and end so its 65 callbacks
  // do not reach other tests.
  Mods_ResetForTest();
}

}  // namespace
