/*
 * Writes disc images and archives with libarchive, lays a disc's files out on disk, and reads
 * trees back. NewWriter picks the format and opens the output. WriteArchive and WriteSparseTar
 * then write each entry header first, then data, then close. Check turns any libarchive result
 * below ARCHIVE_WARN into a std::runtime_error. ReadTree returns sorted path/contents pairs, so a
 * test can compare them directly with SmallDiscGameFiles. RunProgram runs an external tool with
 * its stdout discarded.
 */
#include "support/disc_image.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

// The process environment, passed unchanged to spawned programs.
extern char** environ;

namespace qmr::test {

namespace fs = std::filesystem;

namespace {

void Check(archive* a, int r, const char* what) {
  // Warnings pass; only failed and fatal results throw. The message is libarchive's own, or "?"
  // when it has none.
  if (r < ARCHIVE_WARN) throw std::runtime_error(std::string(what) + ": " + (archive_error_string(a) ? archive_error_string(a) : "?"));
}

archive* NewWriter(const fs::path& out, ArchiveKind kind) {
  archive* a = archive_write_new();
  switch (kind) {
    case ArchiveKind::IsoPlain:
      Check(a, archive_write_set_format_iso9660(a), "iso");
      // IsoPlain turns off the Rock Ridge and Joliet extensions, leaving plain ISO 9660 names.
      Check(a, archive_write_set_options(a, "!rockridge,!joliet"), "iso options");
      break;
    case ArchiveKind::IsoRockRidge:
      Check(a, archive_write_set_format_iso9660(a), "iso");
      break;
    case ArchiveKind::Zip:
      Check(a, archive_write_set_format_zip(a), "zip");
      break;
    case ArchiveKind::Tar:
      Check(a, archive_write_set_format_pax(a), "pax");
      break;
    case ArchiveKind::TarGz:
      Check(a, archive_write_set_format_pax(a), "pax");
      Check(a, archive_write_add_filter_gzip(a), "gzip");
      break;
    case ArchiveKind::SevenZip:
      Check(a, archive_write_set_format_7zip(a), "7z");
      break;
  }
  Check(a, archive_write_open_filename(a, out.c_str()), "open");
  return a;
}

}  // namespace

void WriteArchive(const fs::path& out, ArchiveKind kind, const std::vector<DiscFile>& files) {
  archive* a = NewWriter(out, kind);
  for (const DiscFile& f : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, f.path.c_str());
    // A fixed mtime makes every entry's header the same from run to run.
    archive_entry_set_mtime(e, 1000000000, 0);
    switch (f.kind) {
      case DiscFile::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size must be set before the header is written, so the format knows how many data
        // bytes follow.
        archive_entry_set_size(e, static_cast<la_int64_t>(f.data.size()));
        break;
      case DiscFile::Kind::Dir:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case DiscFile::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, f.link.c_str());
        break;
      case DiscFile::Kind::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_hardlink(e, f.link.c_str());
        // A hard-link entry stores no data of its own; it refers to `link` by path.
        archive_entry_set_size(e, 0);
        break;
    }
    Check(a, archive_write_header(a, e), "header");
    // Only file entries with data get a data write. A negative return from archive_write_data is
    // passed to Check as fatal, so it throws with the archive's message.
    if (f.kind == DiscFile::Kind::File && !f.data.empty())
      if (archive_write_data(a, f.data.data(), f.data.size()) < 0) Check(a, ARCHIVE_FATAL, "data");
    archive_entry_free(e);
  }
  Check(a, archive_write_close(a), "close");
  archive_write_free(a);
}

void WriteSparseTar(const fs::path& out, std::int64_t declared, bool volume) {
  archive* a = NewWriter(out, ArchiveKind::Tar);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "VRKQ_990.17");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, declared);
  // One sparse region covers bytes 0 to 512, and the rest of `declared` is a hole, so the archive
  // stays small whatever size is declared.
  archive_entry_sparse_add_entry(e, 0, 512);
  Check(a, archive_write_header(a, e), "header");
  std::string block(512, 'x');
  // Exactly the 512 stored bytes are written, matching the sparse map.
  if (archive_write_data(a, block.data(), block.size()) < 0) Check(a, ARCHIVE_FATAL, "data");
  archive_entry_free(e);
  if (volume) {
    e = archive_entry_new();
    archive_entry_set_pathname(e, "VOLUME.DAT");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 3);
    Check(a, archive_write_header(a, e), "header");
    if (archive_write_data(a, "vol", 3) < 0) Check(a, ARCHIVE_FATAL, "data");
    archive_entry_free(e);
  }
  Check(a, archive_write_close(a), "close");
  archive_write_free(a);
}

std::vector<DiscFile> SmallDisc(const std::string& boot, bool volume) {
  std::vector<DiscFile> files = {
      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\" + boot + ";1\r\nVER = 1.00\r\n"},
      {boot, std::string("\x7f" "ELF boot image", 14)},
      {"BGM/SOUND.TRS", std::string(3000, 's')},
      {"MOVIE/OPEN.PSS", "movie bytes"},
      {"MODULES/PAD.IRX", "module"},
      {"README.TXT", "not a game file"},
      {"EXTRA/NOTES.TXT", "neither"},
  };
  // VOLUME.DAT is inserted as the third entry, after SYSTEM.CNF and the boot file. It holds a
  // six-byte prefix with embedded NUL and then 5000 'v' bytes.
  if (volume) files.insert(files.begin() + 2, DiscFile{"VOLUME.DAT", std::string("VOL\0\x01\x02", 6) + std::string(5000, 'v')});
  return files;
}

std::vector<std::pair<std::string, std::string>> SmallDiscGameFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  // The default disc is used, so the boot file is "VRKQ_990.17" and VOLUME.DAT is included. Only
  // README.TXT and paths under EXTRA/ are dropped.
  for (const DiscFile& f : SmallDisc())
    if (f.path != "README.TXT" && f.path.rfind("EXTRA/", 0) != 0) files.emplace_back(f.path, f.data);
  // Sorted by path, in the same order ReadTree produces.
  std::sort(files.begin(), files.end());
  return files;
}

void WriteTree(const fs::path& dir, const std::vector<DiscFile>& disc) {
  for (const DiscFile& f : disc) {
    fs::path p = dir / f.path;
    // Parent folders are created as needed, and an existing file is truncated.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
  }
}

std::vector<std::pair<std::string, std::string>> ReadTree(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  // A missing path, or one that is not a directory, gives an empty list instead of throwing.
  if (!fs::is_directory(dir, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status looks at the link itself, so links are listed rather than followed.
    fs::file_status st = it->symlink_status();
    if (fs::is_directory(st)) continue;
    std::string rel = fs::relative(it->path(), dir).string();
    if (fs::is_symlink(st)) {
      files.emplace_back(rel, "<link>");
    } else if (fs::is_regular_file(st)) {
      std::ifstream in(it->path(), std::ios::binary);
      files.emplace_back(rel, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    } else {
      files.emplace_back(rel, "<other>");
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

int RunProgram(const std::vector<std::string>& args) {
  // posix_spawnp needs mutable char pointers, so the strings are copied and their buffers used;
  // the copy outlives the spawn call.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to /dev/null; stderr is left as it is.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child that did not exit normally, for example one killed by a signal, also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qmr::test
