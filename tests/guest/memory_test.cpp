// Guest memory and loading the game's executable image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "guest/heap.h"
#include "guest/memory.h"
#include "support/capture.h"
#include "support/fresh_process.h"
#include "support/guest_elf.h"
#include "support/guest_memory.h"
#include "support/le_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace qmr::test;

// What a load returned together with everything it wrote to standard output and standard error, so
// tests can compare the loader's messages exactly.
struct LoadResult {
  bool ok;
  std::string out, err;
};

// The capture is read while it is still alive, inside the return statement, so the strings hold
// only what Guest_LoadElf itself printed.
LoadResult Load(const std::string& path) {
  CaptureOutput cap;
  bool ok = Guest_LoadElf(path);
  return {ok, cap.out(), cap.err()};
}

// Every call writes under the same file name, so repeated calls in one TempDir replace the
// previous image, and NotElf can build the expected message from that fixed path.
LoadResult LoadBytes(const TempDir& dir, const std::string& bytes) {
  return Load(dir.Write("VRKQ_990.17", bytes).string());
}

std::string NotElf(const TempDir& dir) { return "[guest] " + (dir / "VRKQ_990.17").string() + " is not an ELF file\n"; }

// Copies n guest bytes into a std::string, so embedded zero bytes take part in comparisons.
std::string Bytes(GuestAddr a, std::size_t n) { return std::string(static_cast<const char*>(Guest_Ptr(a)), n); }

TEST(GuestImage, ShortFilesAreNotElf) {
  TempDir dir;
  const std::string full = MakeGuestElf({});
  // Every prefix from 0 to 51 bytes is shorter than the 52-byte header and is refused with the
  // same message; the full 52 bytes, a header with no program headers, loads.
  for (std::size_t n = 0; n <= 51; ++n) {
    LoadResult r = LoadBytes(dir, full.substr(0, n));
    EXPECT_FALSE(r.ok) << n;
    EXPECT_EQ(r.err, NotElf(dir)) << n;
  }
  // None of the refused prefixes leaves guest memory marked ready.
  EXPECT_FALSE(Guest_IsReady());
  EXPECT_TRUE(LoadBytes(dir, full).ok);  // 52 bytes: a header and nothing else
}

TEST(GuestImage, WrongMagicIsNotElf) {
  TempDir dir;
  // The literals are split after "\x7f" because E is a hex digit and would otherwise be read into
  // the escape; each case changes one byte of the magic or its order.
  for (const char* magic : {"\x7f" "ELG", "\x7e" "ELF", "\x7f" "elf", "ELF\x7f"}) {
    std::string img = MakeGuestElf({});
    img.replace(0, 4, magic, 4);
    LoadResult r = LoadBytes(dir, img);
    EXPECT_FALSE(r.ok) << magic;
    EXPECT_EQ(r.err, NotElf(dir)) << magic;
  }
}

TEST(GuestImage, NoProgramHeadersStillStartsTheHeap) {
  TempDir dir;
  LoadResult r = LoadBytes(dir, MakeGuestElf({}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Guest_IsReady());
  // With no segments the heap still gets its first header at 0x400000: a free block of 0x1AFFFF0
  // bytes with the in-use word 0, so the first payload is 0x400010.
  EXPECT_EQ(Guest_ReadU32(0x400000), 0x1AFFFF0u);
  EXPECT_EQ(Guest_ReadU32(0x400004), 0u);
  EXPECT_EQ(Guest_Addr(Guest_Alloc(16)), 0x400010u);
}

TEST(GuestImage, LoadsSegmentsAndLeavesTheRestZero) {
  ResetGuestMemory();  // as the program starts: earlier cases wrote here
  TempDir dir;
  std::string img = MakeGuestElf({
      {.vaddr = 0x100000, .data = "text"},
      {.type = 4, .vaddr = 0x10, .data = "note"},                 // not loadable: skipped anywhere
      {.vaddr = 0x50, .data = "", .mem_size = 0},                 // nothing in memory: skipped anywhere
      {.vaddr = 0x200000, .data = "data", .mem_size = 0x20},      // the rest of memsz stays zero
      {.vaddr = 0x3FFFF0, .data = "end of the image"},            // ends exactly at 0x400000
  });
  LoadResult r = LoadBytes(dir, img);
  ASSERT_TRUE(r.ok) << r.err;
  // Only the three loadable, non-empty segments print a line; the note and the zero-size segment
  // are skipped silently, which is why their low addresses cause no range error.
  EXPECT_EQ(r.out,
            "[guest] loaded 0x4 bytes at 0x100000 (0x4 in memory)\n"
            "[guest] loaded 0x4 bytes at 0x200000 (0x20 in memory)\n"
            "[guest] loaded 0x10 bytes at 0x3ffff0 (0x10 in memory)\n");
  EXPECT_EQ(r.err, "");
  // The fifth byte is read to show nothing past the four file bytes was copied.
  EXPECT_EQ(Bytes(0x100000, 5), std::string("text\0", 5));
  EXPECT_EQ(Bytes(0x200000, 0x20), "data" + std::string(0x1C, '\0'));
  EXPECT_EQ(Bytes(0x3FFFF0, 16), "end of the image");
  EXPECT_TRUE(Guest_IsReady());
}

TEST(GuestImage, SegmentsOutOfRangeAreRefusedByIndex) {
  struct Case {
    const char* what;
    ElfSegment seg;
  };
  const Case cases[] = {
      {"one byte past the image", {.vaddr = 0x3FFFF1, .data = "end of the image"}},
      {"memory size past the image", {.vaddr = 0x3FFF00, .data = "x", .mem_size = 0x101}},
      {"file size past the image, memory size inside", {.vaddr = 0x3FFFF8, .data = "0123456789abcdef", .mem_size = 8}},
      {"below the image", {.vaddr = 0xFFFFF, .data = "x"}},
      {"address plus memory size wraps", {.vaddr = 0x100000, .data = "x", .mem_size = 0xFFFFFFFF}},
      {"file data past the end of the file", {.vaddr = 0x100000, .data = "x", .file_size = 2}},
      {"file offset plus size wraps", {.vaddr = 0x100000, .data = "x", .offset = 0xFFFFFF00, .file_size = 0x200}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The segment index counts every program header, including the non-loadable one at index 1, so
    // the bad segment is reported as 2 while segment 0 has already been copied and printed.
    LoadResult r = LoadBytes(dir, MakeGuestElf({{.vaddr = 0x300000, .data = "kept"}, {.type = 2, .vaddr = 0}, c.seg}));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.err, "[guest] segment 2 out of range\n") << c.what;
    EXPECT_EQ(r.out, "[guest] loaded 0x4 bytes at 0x300000 (0x4 in memory)\n") << c.what;
    EXPECT_EQ(Bytes(0x300000, 4), "kept");  // copied before the refusal, stays
    // A refused segment leaves memory not ready even though earlier bytes stay in place.
    EXPECT_FALSE(Guest_IsReady()) << c.what;
  }
}

TEST(GuestImage, ProgramHeaderTableMustLieInsideTheFile) {
  struct Case {
    const char* what;
    std::uint32_t table;
    std::uint16_t entry_size;
    std::uint16_t count;
  };
  const Case cases[] = {
      {"table starts past the end", 0xFFFFFFF0, 32, 1},
      {"last entry crosses the end", 52, 32, 3},
      {"entries too small to hold a program header", 52, 16, 1},
      {"entry size zero", 52, 0, 1},
      {"huge count", 52, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string img = MakeGuestElf({{.vaddr = 0x100000, .data = "x"}, {.vaddr = 0x100010, .data = "y"}});
    // Offsets 28, 42 and 44 are the ELF32 header's program-header table offset, entry size and
    // entry count.
    PutAt<std::uint32_t>(img, 28, c.table);
    PutAt<std::uint16_t>(img, 42, c.entry_size);
    PutAt<std::uint16_t>(img, 44, c.count);
    LoadResult r = LoadBytes(dir, img);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.err, NotElf(dir)) << c.what;
    // No "loaded" line appears, so the table is checked as a whole before any segment is copied.
    EXPECT_EQ(r.out, "") << c.what;  // refused before anything is copied
  }
  // A count of zero needs no table at all.
  TempDir dir;
  std::string img = MakeGuestElf({});
  // The offset and entry size would fail the checks above, but with a count of zero they are never
  // looked at.
  PutAt<std::uint32_t>(img, 28, 0xFFFFFFFF);
  PutAt<std::uint16_t>(img, 42, 0);
  EXPECT_TRUE(LoadBytes(dir, img).ok);
}

TEST(GuestImage, PathsThatAreNotReadableFiles) {
  TempDir dir;
  LoadResult missing = Load((dir / "VRKQ_990.17").string());
  EXPECT_FALSE(missing.ok);
  // A missing file is reported without a reason, unlike the folder cases in the next test.
  EXPECT_EQ(missing.err, "[guest] cannot open " + (dir / "VRKQ_990.17").string() + "\n");

  // A directory opens but is refused as not being an ELF file.
  LoadResult folder = Load(dir.str());
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.err, "[guest] " + dir.str() + " is not an ELF file\n");

  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so the test finishing at
  // all shows the loader does not wait on it.
  LoadResult pipe = Load(fifo);  // must not wait for a writer
  EXPECT_FALSE(pipe.ok);
  EXPECT_EQ(pipe.err, "[guest] " + fifo + " is not an ELF file\n");
  EXPECT_FALSE(Guest_IsReady());
}

// A data folder that cannot be read is said with the reason. (An unreadable
// folder cannot be made where tests run as root: a loop of links and a file
// in the folder's place stand for it.)
TEST(GuestImage, AFolderThatCannotBeReadGivesTheReason) {
  TempDir dir;
  // A link named looped that points to itself makes any path through it fail with ELOOP; the
  // regular file "plain" used as a folder gives ENOTDIR.
  ASSERT_EQ(symlink("looped", (dir / "looped").c_str()), 0);
  dir.Write("plain", "a file");
  for (const auto& [folder, err] : {std::pair<const char*, int>{"looped", ELOOP}, {"plain", ENOTDIR}}) {
    const std::string image = (dir / folder / "VRKQ_990.17").string();
    LoadResult r = Load(image);
    EXPECT_FALSE(r.ok) << folder;
    EXPECT_EQ(r.err, "[guest] cannot open " + image + ": " + std::strerror(err) + "\n") << folder;
  }
  EXPECT_FALSE(Guest_IsReady());
}

TEST(GuestImage, FixedWordsAndRangesAreMappedAndWritable) {
  TempDir dir;
  ASSERT_TRUE(LoadBytes(dir, MakeGuestElf({})).ok);
  // For each fixed range the whole span counts as inside, one byte more does not, and the last
  // word can be written and read back.
  for (const auto& r : GuestMemory::kRanges) {
    EXPECT_TRUE(Guest_InRange(r.start, r.end - r.start));
    EXPECT_FALSE(Guest_InRange(r.start, r.end - r.start + 1));
    Guest_WriteU32(r.end - 4, 0xA5A5A5A5);
    EXPECT_EQ(Guest_ReadU32(r.end - 4), 0xA5A5A5A5u);
  }
  EXPECT_FALSE(Guest_InRange(0, 4));
  // An address near the top of 32 bits with a length that would wrap past zero is refused.
  EXPECT_FALSE(Guest_InRange(0xFFFFFFFC, 8));
  EXPECT_EQ(Guest_ReadU32(kGuestFrameTimer), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestSeedWord), 0u);
  // Misaligned accessors round-trip every width.
  Guest_WriteU64(0x70000001, 0x0123456789ABCDEFull);
  EXPECT_EQ(Guest_ReadU64(0x70000001), 0x0123456789ABCDEFull);
  EXPECT_EQ(Guest_ReadU16(0x70000003), 0x89ABu);
  EXPECT_EQ(Guest_ReadI16(0x70000004), static_cast<std::int16_t>(0x6789));
  EXPECT_EQ(Guest_ReadI8(0x70000002), static_cast<std::int8_t>(0xCD));
  Guest_WriteF32(0x70000009, -1.5f);
  EXPECT_EQ(Guest_ReadF32(0x70000009), -1.5f);
}

TEST(GuestImage, OccupiedFixedAddressIsNamed) {
  const FreshProcessDeathTests fresh;  // nothing mapped yet
  // A page mapped first at 0x12000000 blocks one guest range; the only stderr line is the map
  // failure, so loading stops there before the file is opened, and exit codes 2 and 3 separate a
  // failed setup from a wrong result.
  EXPECT_EXIT(
      {
        void* taken = mmap(reinterpret_cast<void*>(0x12000000), 0x1000, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (taken == MAP_FAILED) std::_Exit(2);
        bool ok = Guest_LoadElf("/nonexistent");
        // The ranges before the failing one stay mapped.
        Guest_WriteU32(0x100000, 1);
        Guest_WriteU32(0x10000000, 1);
        std::_Exit(ok || Guest_IsReady() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "^\\[guest\\] cannot map 0x10000 bytes at 0x12000000\n$");
}

// Runs a program with an argument vector, its standard output into `out`.
int RunProgram(const std::vector<std::string>& args, const std::string& out) {
  // The child sends only standard output to the file; standard error is inherited, and 127 marks a
  // failed open or exec.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(127);
    dup2(fd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork, a failed wait or a death by signal all come back as -1, never as an exit code.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GuestImage, ImageFromTheSystemToolchainLandsWhereItsHeadersSay) {
  ResetGuestMemory();  // as the program starts: earlier cases wrote here
  TempDir dir;
  dir.Write("image.s",
            ".text\n.globl _start\n_start:\n  movl $0x12345678, %eax\n  ret\n"
            ".data\nmsg: .ascii \"bytes of the image's data\"\n"
            ".bss\nbuf: .space 0x1000\n");
  const std::string log = (dir / "log").string();
  const std::string obj = (dir / "image.o").string(), exe = (dir / "VRKQ_990.17").string();
  ASSERT_EQ(RunProgram({"as", "--32", "-o", obj, (dir / "image.s").string()}, log), 0) << ReadFile(log);
  // -N links text and data without page alignment, so the image stays small, and -Ttext puts the
  // code at 0x100000 inside the guest image range.
  ASSERT_EQ(RunProgram({"ld", "-m", "elf_i386", "-N", "-Ttext=0x100000", "-o", exe, obj}, log), 0) << ReadFile(log);
  ASSERT_EQ(RunProgram({"readelf", "-lW", exe}, log), 0);

  struct Seg {
    unsigned offset, vaddr, file_size, mem_size;
  };
  std::vector<Seg> loads;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    Seg s{};
    unsigned paddr = 0;
    // readelf prints each LOAD row as offset, virtual address, physical address, file size and
    // memory size; the physical address is read only to reach the two sizes after it.
    if (std::sscanf(line.c_str(), " LOAD 0x%x 0x%x 0x%x 0x%x 0x%x", &s.offset, &s.vaddr, &paddr, &s.file_size,
                    &s.mem_size) == 5)
      loads.push_back(s);
  }
  ASSERT_FALSE(loads.empty()) << ReadFile(log);

  LoadResult r = Load(exe);
  ASSERT_TRUE(r.ok) << r.err;
  const std::string file = ReadFile(exe);
  std::string expected_out;
  bool saw_bss = false;
  // For every LOAD segment the expected message is built in the same format the loader prints, the
  // file bytes must appear at the segment's address and the rest up to its memory size must be
  // zero.
  for (const Seg& s : loads) {
    char line[128];
    std::snprintf(line, sizeof line, "[guest] loaded %#x bytes at %#x (%#x in memory)\n", s.file_size, s.vaddr,
                  s.mem_size);
    expected_out += line;
    EXPECT_EQ(Bytes(s.vaddr, s.file_size), file.substr(s.offset, s.file_size));
    EXPECT_EQ(Bytes(s.vaddr + s.file_size, s.mem_size - s.file_size), std::string(s.mem_size - s.file_size, '\0'));
    saw_bss |= s.mem_size > s.file_size;
  }
  // The .bss buffer guarantees at least one segment has more memory than file bytes, so the
  // zero-fill check is not vacuous.
  EXPECT_TRUE(saw_bss);
  EXPECT_EQ(r.out, expected_out);
  // 0xB8 is the opcode that moves a 32-bit immediate into eax, and the immediate follows in
  // little-endian order.
  EXPECT_EQ(Guest_ReadU8(0x100000), 0xB8);  // movl $imm, %eax
  EXPECT_EQ(Guest_ReadU32(0x100001), 0x12345678u);
}

}  // namespace
