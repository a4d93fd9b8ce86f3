#pragma once
// The console's I/O processor file interface over the directory that stands
// for the disc, and the rule that turns a console disc path
// ("cdrom0:\BGM\SOUND.TRS;1") into a host path under the data directory.
#include <cstdint>
#include <string>
#include <string_view>

// Called when an asynchronous read has been done, with the caller's pointer.
using IopCompletionFn = void (*)(void* user);

// Stores the directory that holds the disc's files and prints
// "[IOP] game root: <dir>".
void Iop_SetGameRoot(std::string_view dir);

// Opens game root + "/" + name for reading; a descriptor, or -1 after
// "[IOP] open failed: <path>". Names that climb out of the root with ".."
// and anything but a regular file are refused.
int Iop_Open(std::string_view name);
int Iop_Close(int fd);
// Bytes read or written, or -1.
std::int64_t Iop_Read(int fd, void* buffer, std::uint32_t count);
std::int64_t Iop_Write(int fd, const void* data, std::uint32_t count);
// origin: 0 start, 1 current, 2 end; the new position or -1.
std::int64_t Iop_Seek(int fd, std::int64_t offset, int origin);
std::int64_t Iop_Tell(int fd);

// Reads count bytes at offset of `path` into `buffer` at once (nothing when
// the file does not open) and queues `done(user)` for Iop_RunCompletions.
void Iop_ReadAsync(std::string_view path, std::uint32_t offset, void* buffer, std::uint32_t count,
                   IopCompletionFn done, void* user);

// Runs the completions queued before the call, in order. Completions they
// queue in turn wait for the next call.
void Iop_RunCompletions();

// Always idle: both words 0, result 0.
int Iop_GetStatus(int ignored, std::int32_t* out_a, std::int32_t* out_b);

// Console disc path to host path: the device ("cdrom0:") and the version
// suffix (";1") go, backslashes become '/', and the rest is placed under the
// data directory with one '/' between. A path that climbs out with ".." is
// refused: "[IOP] open failed: <path>" and an empty result, which opens
// nothing.
std::string DiscPath_ToHost(std::string_view disc_path);
