// The game archive: keys and their hash, opening, reading stored and packed
// entries, override directories and asset ids.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/archive.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/temp_dir.h"

namespace {

using namespace qmr::test;

using Bytes = std::vector<std::uint8_t>;

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What a call printed, taken after the capture ends so that failing checks
// are not swallowed with it.
struct Printed {
  std::string out, err;
};
template <typename F>
Printed PrintedBy(F f) {
  CaptureOutput cap;
  f();
  return {cap.out(), cap.err()};
}

// A read with `out` holding stale bytes first, as a reused vector would.
struct ReadResult {
  bool ok;
  std::string data;
  std::string err;
};
ReadResult Read(std::string_view name) {
  Bytes out(7, 'x');
  bool ok = false;
  const Printed p = PrintedBy([&] { ok = Archive_Read(name, out); });
  return {ok, S(out), p.err};
}

class Archive : public ::testing::Test {
 protected:
  // Writes the archive and opens it.
  void Open(const ArchiveWriter& w) { Open(w.Build()); }
  void Open(const std::string& file) {
    path_ = dir_.Write("VOLUME.DAT", file).string();
    bool ok = false;
    const Printed p = PrintedBy([&] { ok = Archive_Open(path_); });
    ASSERT_TRUE(ok) << p.err;
  }
  TempDir dir_;
  std::string path_;
};

TEST(ArchiveKey, HashIgnoresCaseAndSeparators) {
  const struct {
    const char* key;
    std::uint32_t hash;
  } cases[] = {
      {"", 0},
      {"A", 65},
      {"a", 65},
      {"ab", 65 * 19 + 66},
      {"a/b", (65 * 19 + 92) * 19 + 66},
      {"A\\B", (65 * 19 + 92) * 19 + 66},
      {"\x80", 0xFFFFFF80u},        // bytes from 0x80 count as negative
      {"\xE0", 0xFFFFFFE0u},        // and are not upper-cased
      {"a\xFF", 65 * 19 - 1},
      {"{`", 123 * 19 + 96},        // neighbours of the letters stay as they are
  };
  for (const auto& c : cases) EXPECT_EQ(Archive_HashKey(c.key), c.hash) << c.key;

  const std::uint32_t h = Archive_HashKey("Us/ui/a.bin");
  for (const char* same : {"US\\UI\\A.BIN", "us/UI\\a.Bin", "Us\\ui/a.bin"}) EXPECT_EQ(Archive_HashKey(same), h) << same;
  // 32-bit wrap on long keys.
  std::uint32_t want = 0;
  for (int i = 0; i < 40; ++i) want = want * 19 + 'Z';
  EXPECT_EQ(Archive_HashKey(std::string(40, 'z')), want);
}

TEST(ArchiveKey, RegionPrefix) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"common/maps/x.bin", "common/maps/x.bin"},
      {"COMMON/x", "COMMON/x"},
      {"Common", "Us/Common"},  // no slash: not the common folder
      {"us/a.bin", "us/a.bin"},  // already prefixed, in another case
      {"US/a.bin", "US/a.bin"},
      {"Us", "Us/Us"},
      {"ui/a.bin", "Us/ui/a.bin"},
      {"ui\\a.bin", "Us/ui\\a.bin"},
      {"", "Us/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Archive_MakeKey(c.name), c.key) << c.name;
  EXPECT_EQ(Archive_MakeKeyNormalized("ui\\sub\\A.bin"), "Us/ui/sub/A.bin");
  EXPECT_EQ(Archive_MakeKeyNormalized("COMMON\\x"), "Us/COMMON/x");  // "COMMON\" is not "Common/"

  Archive_SetRegionPrefix("Jp/");
  EXPECT_EQ(Archive_MakeKey("Us/a.bin"), "Jp/Us/a.bin");
  EXPECT_EQ(Archive_MakeKey("jp/a.bin"), "jp/a.bin");
  EXPECT_EQ(Archive_MakeKey("Common/a.bin"), "Common/a.bin");
  Archive_SetRegionPrefix("");
  EXPECT_EQ(Archive_MakeKey("a.bin"), "a.bin");
  Archive_SetRegionPrefix("Us/");  // the process's other tests read with the game's own prefix
}

TEST_F(Archive, OpenFailures) {
  const std::string good = ArchiveWriter().Add("Us/a", "abc").Build();
  std::string wrong_magic = good;
  wrong_magic[3] = '\xBF';
  std::string short_table = good;
  short_table.resize(kArchiveTableOffset + 23);
  // 0x0AAAAAAB entries of 24 bytes wrap to 8 bytes in 32 bits; the file
  // holds far fewer.
  std::string wrapping = good;
  PutBE32(wrapping, kArchiveCountOffset, 0x0AAAAAABu);

  const std::string missing = (dir_ / "none.dat").string();
  const struct {
    const char* what;
    std::string path;
    std::string err;
  } cases[] = {
      {"missing", missing, "[archive] cannot open " + missing + "\n"},
      {"a directory", dir_.str(), "[archive] cannot open " + dir_.str() + "\n"},
      {"empty", dir_.Write("e.dat", "").string(), "is not a FADEBABE archive\n"},
      {"19 bytes", dir_.Write("h.dat", good.substr(0, 19)).string(), "is not a FADEBABE archive\n"},
      {"wrong magic", dir_.Write("m.dat", wrong_magic).string(), "is not a FADEBABE archive\n"},
      {"short table", dir_.Write("t.dat", short_table).string(),
       "is damaged: its table of 1 entries runs past the end of the file\n"},
      {"count that wraps", dir_.Write("w.dat", wrapping).string(),
       "is damaged: its table of 178956971 entries runs past the end of the file\n"},
  };
  for (const auto& c : cases) {
    bool ok = true;
    const Printed p = PrintedBy([&] { ok = Archive_Open(c.path); });
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(p.out, "") << c.what;
    EXPECT_NE(p.err.find(c.err), std::string::npos) << c.what << ": " << p.err;
    EXPECT_EQ(p.err.rfind("[archive] ", 0), 0u) << c.what;
  }
  // A failed open leaves no archive behind.
  EXPECT_EQ(Read("a").err, "[archive] not found: Us/a\n");
}

TEST_F(Archive, ReadsStoredAndPackedEntries) {
  std::string text;
  for (int i = 0; text.size() < 50000; ++i) text += "line " + std::to_string(i % 97) + " of the town's ledger\n";
  std::string noise(30000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);

  ArchiveWriter w;
  w.Add("Us/stored.bin", text, Packing::kStored)
      .Add("Us/lzss.bin", text, Packing::kLzss)
      .Add("Us/lzo1.txt", text, Packing::kLzo1x1)
      .Add("Us/lzo999.txt", text, Packing::kLzo1x999)
      .Add("Us/lzo1.rnd", noise, Packing::kLzo1x1)
      .Add("Us/lzo999.rnd", noise, Packing::kLzo1x999)
      .Add("Common/empty", "", Packing::kStored)
      .Add("Common/empty.lzss", "", Packing::kLzss)
      .Add("Common/empty.lzo", "", Packing::kLzo1x1);
  bool opened = false;
  const Printed p = PrintedBy([&] { opened = Archive_Open(w.Write(dir_ / "VOLUME.DAT").string()); });
  ASSERT_TRUE(opened);
  EXPECT_EQ(p.out, "[archive] 9 entries\n");
  EXPECT_EQ(p.err, "");

  for (const char* name : {"stored.bin", "lzss.bin", "lzo1.txt", "lzo999.txt"}) {
    const ReadResult r = Read(name);
    EXPECT_TRUE(r.ok) << name << r.err;
    EXPECT_TRUE(r.data == text) << name;
  }
  for (const char* name : {"lzo1.rnd", "lzo999.rnd"}) {
    const ReadResult r = Read(name);
    EXPECT_TRUE(r.ok) << name << r.err;
    EXPECT_TRUE(r.data == noise) << name;
  }
  for (const char* name : {"Common/empty", "common/EMPTY.lzss", "COMMON/empty.LZO"}) {
    const ReadResult r = Read(name);
    EXPECT_TRUE(r.ok) << name << r.err;
    EXPECT_EQ(r.data, "") << name;
  }
}

TEST_F(Archive, LookupByHash) {
  ArchiveWriter w;
  const std::uint32_t h = Archive_HashKey("Us/twin.bin");
  w.Add("Us/a/b.bin", "found")
      .AddPacked(h, 0, 5, "first")
      .Add("Us/other.bin", "other")
      .AddPacked(h, 0, 6, "second");
  Open(w);
  for (const char* name : {"Us/a/b.bin", "US/a\\b.bin", "a/b.bin", "A\\B.bin"}) {
    const ReadResult r = Read(name);
    EXPECT_TRUE(r.ok) << name;
    EXPECT_EQ(r.data, "found") << name;
  }
  // As keys, separators never count; as names, only "Us/" in any case is the
  // region prefix, so "us\\..." is prefixed once more.
  const ArchiveEntry* e = Archive_FindEntry("Us/a/b.bin");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Archive_FindEntry("us\\A\\B.BIN"), e);
  EXPECT_EQ(Archive_MakeKey("us\\A\\B.BIN"), "Us/us\\A\\B.BIN");
  // Two entries with one hash: the earlier one, every time.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Read("twin.bin").data, "first");

  const ReadResult missing = Read("ui/none.bin");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.data, "");  // the stale bytes are gone
  EXPECT_EQ(missing.err, "[archive] not found: Us/ui/none.bin\n");
}

TEST_F(Archive, StoredEntriesAreCutOrPadded) {
  ArchiveWriter w;
  w.AddPacked(Archive_HashKey("Us/pad"), 0, 6, "abc")
      .AddPacked(Archive_HashKey("Us/cut"), 0, 2, "abcdef")
      .AddPacked(Archive_HashKey("Us/both"), kArchiveLzo1x | kArchiveLzss, 3,
                 PackLzo1x("xyz"))  // LZO1X wins when both flags are set
      .AddPacked(Archive_HashKey("Us/lzss"), kArchiveLzss | 1, 4, std::string("\x01" "a\xEE\xF0", 4));
  w.SetDataBase(300);  // data well after the table: offsets count from the base
  Open(w);
  EXPECT_EQ(Read("pad").data, std::string("abc\0\0\0", 6));
  EXPECT_EQ(Read("cut").data, "ab");
  EXPECT_EQ(Read("both").data, "xyz");
  EXPECT_EQ(Read("lzss").data, "aaaa");
}

TEST_F(Archive, DamagedEntries) {
  const std::string lzo = PackLzo1x("hello, hello, hello, hello");
  ArchiveWriter w;
  w.AddPacked(Archive_HashKey("Us/short"), kArchiveLzo1x, 27, lzo)  // one byte more than it holds
      .AddPacked(Archive_HashKey("Us/nolzo"), kArchiveLzo1x, 0, "")
      .AddEntry({Archive_HashKey("Us/backwards"), 10, 5, 0, 4, 0})
      .AddEntry({Archive_HashKey("Us/pastend"), 0, 5, 0, 100000, 0})
      .AddEntry({Archive_HashKey("Us/far"), 0x7FFFFFFFu, 5, 0, 0x80000000u, 0});
  Open(w);

  // An LZO fault fails the read and keeps what was decoded before it.
  ReadResult r = Read("short");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.data, "hello, hello, hello, hello");
  EXPECT_EQ(r.err, "[archive] LZO error in Us/short\n");
  r = Read("nolzo");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "[archive] LZO error in Us/nolzo\n");

  // Packed data that cannot be read whole: silent, nothing left in `out`.
  for (const char* name : {"backwards", "pastend", "far"}) {
    r = Read(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.data, "") << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

// A damaged size field must not make a read allocate, pad or reserve up to
// it: the entry is refused by name before anything is made for it, however
// it is packed.
TEST_F(Archive, SizesNoFileOfTheGameCanHaveAreRefused) {
  const std::string lzo = PackLzo1x("hello, hello, hello, hello");
  const std::uint32_t past = kArchiveMaxFileSize + 1;
  ArchiveWriter w;
  w.AddPacked(Archive_HashKey("Us/stored"), 0, 0xFFFFFFF0u, "abc")
      .AddPacked(Archive_HashKey("Us/lzss"), kArchiveLzss, 0xFFFFFFF0u, PackLzss("abc"))
      .AddPacked(Archive_HashKey("Us/lzo"), kArchiveLzo1x, 0xFFFFFFFFu, lzo)
      .AddPacked(Archive_HashKey("Us/past"), 0, past, "abc")
      .AddPacked(Archive_HashKey("Us/edge"), 0, kArchiveMaxFileSize, "abc");
  Open(w);
  const struct {
    const char* name;
    std::uint32_t size;
  } refused[] = {{"stored", 0xFFFFFFF0u}, {"lzss", 0xFFFFFFF0u}, {"lzo", 0xFFFFFFFFu}, {"past", past}};
  for (const auto& c : refused) {
    const ReadResult r = Read(c.name);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.data, "") << c.name;
    EXPECT_EQ(r.err, "[archive] Us/" + std::string(c.name) + " is damaged: it claims " + std::to_string(c.size) +
                         " bytes, more than guest memory holds\n");
  }
  // The largest size guest memory can hold is still read, padded as stored.
  const ReadResult edge = Read("edge");
  EXPECT_TRUE(edge.ok) << edge.err;
  EXPECT_EQ(edge.data.size(), kArchiveMaxFileSize);
  EXPECT_EQ(edge.data.substr(0, 4), std::string("abc\0", 4));
}

TEST(ArchiveClosed, NothingIsFoundWithoutAnArchive) {
  const ReadResult r = Read("a.bin");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.data, "");
  EXPECT_EQ(r.err, "[archive] not found: Us/a.bin\n");
}

class ArchiveOverride : public Archive {
 protected:
  void SetUp() override {
    ArchiveWriter w;
    w.Add("Us/x.bin", "from the archive").Add("Us/only.bin", "archive only");
    Open(w);
  }
  std::string Mod(const std::string& name) { return (dir_ / name).string(); }
};

TEST_F(ArchiveOverride, LooseFilesComeFirst) {
  dir_.Write("modA/Us/x.bin", "mod A");
  dir_.Write("modB/us/x.bin", "mod B");  // found through the lower-cased key
  dir_.Write("modB/Us/sub/Y.bin", "mod B, exact case");
  dir_.Write("modB/us/sub/y.bin", "mod B, lower case");
  dir_.Write("modA/Us/empty.bin", "");

  EXPECT_EQ(Read("x.bin").data, "from the archive");
  Archive_AddOverrideDir(Mod("modA"));
  EXPECT_EQ(Read("x.bin").data, "mod A");
  Archive_AddOverrideDir(Mod("modB"));
  EXPECT_EQ(Read("X.bin").data, "mod B");  // the folder added last wins
  Archive_AddOverrideDir(Mod("modA"));     // listed already: no change of order
  EXPECT_EQ(Read("x.bin").data, "mod B");
  EXPECT_EQ(Read("sub\\Y.bin").data, "mod B, exact case");

  const ReadResult empty = Read("empty.bin");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.data, "");
  EXPECT_EQ(empty.err, "");

  Bytes out(3, 'x');
  EXPECT_TRUE(Archive_ReadOverrideOnly("x.bin", out));
  EXPECT_EQ(S(out), "mod B");
  Printed p = PrintedBy([&] { EXPECT_FALSE(Archive_ReadOverrideOnly("only.bin", out)); });
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(p.err, "");
  EXPECT_TRUE(Archive_ReadOverride("Us\\x.bin", out));
  EXPECT_EQ(S(out), "mod B");
}

TEST_F(ArchiveOverride, OnlyRegularFilesInsideTheFolder) {
  std::filesystem::create_directories(dir_ / "modA/Us/x.bin");       // a directory, not a file
  std::filesystem::create_directories(dir_ / "modA/us");
  ASSERT_EQ(mkfifo((dir_ / "modA/us/x.bin").c_str(), 0600), 0);      // a FIFO never blocks the read
  dir_.Write("secret.bin", "outside the mod");
  dir_.Write("modA/Us/ok.bin", "inside");
  Archive_AddOverrideDir(Mod("modA"));

  EXPECT_EQ(Read("x.bin").data, "from the archive");
  const std::string escapes[] = {"Us/../../secret.bin", "Common/../../secret.bin", "us\\..\\..\\secret.bin"};
  for (const std::string& name : escapes) {
    const ReadResult r = Read(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.data, "") << name;
  }
  Bytes out;
  const std::string keys[] = {(dir_ / "secret.bin").string(),
                              "\\secret.bin", "C:secret.bin", std::string("Us/ok.bin\0x", 11)};
  for (const std::string& key : keys) EXPECT_FALSE(Archive_ReadOverride(key, out)) << key;
  EXPECT_TRUE(Archive_ReadOverride("Us/ok.bin", out));
  EXPECT_TRUE(Archive_ReadOverride("Us/./ok.bin", out));  // "." stays inside
  EXPECT_TRUE(Archive_ReadOverride("Us/sub/../ok.bin", out) == false);
}

class ArchiveAsset : public Archive {
 protected:
  void SetUp() override {
    ResetGuestMemory();
    ArchiveWriter w;
    w.Add("Common/font.bin", "glyphs", Packing::kLzss);
    Open(w);
    std::memcpy(Guest_Ptr(0x300000), "Common/font.bin", 16);
    Guest_WriteU32(kArchiveAssetTable + 4 * 5, 0x300000);
  }
};

TEST_F(ArchiveAsset, ReadsThroughTheNameTable) {
  Bytes out;
  EXPECT_TRUE(Archive_ReadAsset(5, out));
  EXPECT_EQ(S(out), "glyphs");
  EXPECT_STREQ(Archive_AssetName(5), "Common/font.bin");
  EXPECT_EQ(Archive_AssetName(0), nullptr);
}

TEST_F(ArchiveAsset, BadIds) {
  Guest_WriteU32(kArchiveAssetTable + 4 * 6, 0x50000000);  // not guest memory
  Guest_WriteU32(kArchiveAssetTable + 4 * 7, kGuestMainEnd - 4);
  std::memset(Guest_Ptr(kGuestMainEnd - 4), 'a', 4);       // no end inside guest memory
  const struct {
    std::uint32_t id;
    const char* err;
  } cases[] = {
      {141, "[archive] bad asset id 0x8d\n"},
      {0xFFFFFFFFu, "[archive] bad asset id 0xffffffff\n"},
      {0, "[archive] bad asset id 0\n"},
      {6, "[archive] bad asset id 0x6\n"},
      {7, "[archive] bad asset id 0x7\n"},
  };
  for (const auto& c : cases) {
    Bytes out(3, 'x');
    bool ok = true;
    const Printed p = PrintedBy([&] { ok = Archive_ReadAsset(c.id, out); });
    EXPECT_FALSE(ok) << c.id;
    EXPECT_TRUE(out.empty()) << c.id;
    EXPECT_EQ(p.err, c.err) << c.id;
  }
}

}  // namespace
