#pragma once
// Disc images and archives for extraction tests, written with libarchive's
// writer so entry names are stored exactly as given (including "../x" and
// "/abs/x", which packing tools refuse to store), and a runner for the real
// packing tools where a test wants their output.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qmr::test {

struct DiscFile {
  enum class Kind { File, Dir, Symlink, Hardlink };
  std::string path;  // stored byte for byte
  std::string data;
  Kind kind = Kind::File;
  std::string link;  // target of a symlink or hard link
};

enum class ArchiveKind {
  IsoPlain,      // ISO 9660 only: upper-case names with ";1"
  IsoRockRidge,  // with Rock Ridge and Joliet: names as given
  Zip,
  Tar,           // pax
  TarGz,
  SevenZip,
};

// Writes `files` in order into a new archive at `out`.
void WriteArchive(const std::filesystem::path& out, ArchiveKind kind, const std::vector<DiscFile>& files);

// A pax tar whose entry "VRKQ_990.17" is sparse: `declared` bytes long, of
// which only the first 512 ('x') are stored; with `volume`, a small
// "VOLUME.DAT" follows.
void WriteSparseTar(const std::filesystem::path& out, std::int64_t declared, bool volume = false);

// The files of a small disc: the boot file, VOLUME.DAT, SYSTEM.CNF and one
// file in each of BGM, MOVIE and MODULES, plus files the game does not use.
// `boot` names the boot file (another disc's, say); `volume` false leaves out
// VOLUME.DAT.
std::vector<DiscFile> SmallDisc(const std::string& boot = "VRKQ_990.17", bool volume = true);

// The game's files of SmallDisc, by the relative path they are unpacked to.
std::vector<std::pair<std::string, std::string>> SmallDiscGameFiles();

// Writes the files of `disc` into the folder `dir`.
void WriteTree(const std::filesystem::path& dir, const std::vector<DiscFile>& disc);

// Every regular file below `dir`, by relative path, with its contents;
// links and other kinds are listed with the contents "<link>" / "<other>".
std::vector<std::pair<std::string, std::string>> ReadTree(const std::filesystem::path& dir);

// Runs a program (found on PATH) with an argument vector and waits; its
// exit status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace qmr::test
