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

// For tests: called after each step that succeeded; returning false makes the
// step count as failed (errno EIO). An empty function removes the hook.
using ReplaceStepHook = std::function<bool(ReplaceStep)>;
void SetReplaceStepHook(ReplaceStepHook hook);

}  // namespace platform
