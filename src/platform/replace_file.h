#pragma once
// Replacing a file whole, so that a crash, a power cut or a full disk at any
// moment leaves either the old file or the new one, never a short or missing
// one.
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// The steps of a replacement, in the order they run.
enum class ReplaceStep {
  kCreated,       // the temporary file exists (empty)
  kWritten,       // every byte is in it
  kSynced,        // its bytes are on the disk
  kClosed,        // it is closed
  kRenamed,       // it has taken the target's place
  kFolderSynced,  // the folder's new entry is on the disk
};

// Writes `size` bytes to a temporary file beside `path` (the target's name
// with a dot in front and ".tmp" behind, created exclusively and never through
// a link), flushes it to the disk, renames it over `path` and flushes the
// folder. On a failed step before the rename the target is untouched and the
// temporary file is removed. False (errno set) when any step failed; after a
// failed folder flush the new file is in place but may not survive a power
// cut.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size);

// The same, telling apart the one failure after which the new file is in
// place: only the folder flush after the rename failed (errno set).
enum class ReplaceResult { kFailed, kUnflushed, kDone };
ReplaceResult ReplaceFileResult(const std::string& path, const void* data, std::size_t size);

// Flushes a folder's entries (a name just made, renamed or removed in it) to
// the disk. True when done, or when the file system cannot flush a folder at
// all; false with errno set otherwise.
bool SyncFolder(const std::string& folder);

// The folder that holds `path` ("." for a bare name, "/" for a top-level
// one); trailing slashes of `path` are not a level.
std::string ParentFolder(const std::string& path);

// For tests: called after each step that succeeded; returning false makes the
// step count as failed (errno EIO). An empty function removes the hook.
using ReplaceStepHook = std::function<bool(ReplaceStep)>;
void SetReplaceStepHook(ReplaceStepHook hook);

// For tests: called with each folder SyncFolder has flushed; returning false
// makes the flush count as failed (errno EIO). An empty function removes it.
using FolderSyncHook = std::function<bool(const std::string& folder)>;
void SetFolderSyncHook(FolderSyncHook hook);

}  // namespace platform
