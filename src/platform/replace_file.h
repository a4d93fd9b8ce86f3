#pragma once
// Replacing a file whole, so that a crash, a power cut or a full disk at any
// moment leaves either the old file or the new one, never a short or missing
// one.
#include <sys/types.h>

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
  kLinked,        // a kept name made by a hard link (no replacement) is in place
};

// Writes `size` bytes to a temporary file beside `path`, flushes it to the
// disk, renames it over `path` and flushes the folder. On a failed step before
// the rename the target is untouched and the temporary file is removed. False
// (errno set) when any step failed; after a failed folder flush the new file
// is in place but may not survive a power cut.
//
// The temporary file is this writer's own: the target's name with a dot in
// front and the process id, a count and ".tmp" behind, created exclusively,
// never through a link, and locked (flock) while it is written. Two
// processes replacing one file at once each rename a whole file of their
// own, so the target ends as one or the other. What stopped writers left
// beside the target is removed first, a folder when it is empty: a name
// whose process is not here (or the earlier builds' ".name.tmp" over a
// minute old) and whose lock is free, since a writer in another pid
// namespace has an id that means nothing here but holds its lock all the
// same. Whatever cannot go is stepped around, never a failure.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size);

// The same, telling apart the one failure after which the new file is in
// place: only the folder flush after the rename failed (errno set).
enum class ReplaceResult { kFailed, kUnflushed, kDone };
ReplaceResult ReplaceFileResult(const std::string& path, const void* data, std::size_t size);

// Makes `to` a second name of the file `from` names, replacing `to` whole: a
// hard link made under a temporary name and renamed over `to`, so that no
// second copy of the bytes is needed. Where the file system has no hard
// links (link fails with EPERM, EXDEV, ENOTSUP or EMLINK) and `copy` is not
// null, `to` is replaced with those `size` bytes instead (ReplaceFile).
enum class LinkResult { kFailed, kLinked, kCopied };
LinkResult ReplaceWithLink(const std::string& from, const std::string& to, const void* copy, std::size_t size);

// Gives the file `from` names the name `to` as well, never replacing anything
// at `to` (fails with EEXIST when it is taken) and never following a link at
// either: a hard link; where there are no links, a copy of `from` written
// under a temporary name, flushed and then named `to`; when `from` cannot be
// read (or is over 64 MiB), `from` itself renamed to `to`.
enum class KeepResult { kFailed, kLinked, kCopied, kMoved };
KeepResult KeepUnderNewName(const std::string& from, const std::string& to);

// Copies the file `from` names to the new name `to`, never replacing
// anything at `to` (fails with EEXIST when it is taken) and never through a
// link at either: written under a temporary name, flushed and then named
// `to`, so that the two are two files. False with errno set when it cannot
// (`from` unreadable, or over 64 MiB: EFBIG).
bool CopyUnderNewName(const std::string& from, const std::string& to);

// Writes `size` bytes as a new file named `path`, never replacing anything
// there (fails with EEXIST when it is taken): under a temporary name, flushed
// and then named. False with errno set when it cannot.
bool WriteUnderNewName(const std::string& path, const void* data, std::size_t size);

// Puts `size` bytes in the place of the file `path` names, only while that
// is still the file judged before (`dev`, `ino`), which the caller has kept
// under another name: it leaves this one. The bytes are written under a
// temporary name and flushed first; then the two change places in one step
// (RENAME_EXCHANGE), and another writer's file found in the place goes back,
// untouched. Where the file system cannot exchange, the new file replaces
// the judged one by one rename once a look has found it still there: the
// caller holds the folder's lock (FolderLock) so that no cooperating writer
// acts between the two. Either way the name never stands empty. Nothing is
// put in when the place holds another file or none (kNotThatFile); kFailed
// with errno set when a step failed. The step hook runs after the temporary
// file's steps, after the exchange or rename (kRenamed) and after the flush.
enum class SwapResult { kFailed, kDone, kNotThatFile };
SwapResult ReplaceJudgedFile(const std::string& path, const void* data, std::size_t size, dev_t dev, ino_t ino);

// Removes what stopped writers of a replacement of `path` left beside it (as
// ReplaceFile does first), never a live writer's file.
void ClearStaleTemporariesOf(const std::string& path);

// Whether two paths are names of one file (links at them not followed).
bool SameFile(const std::string& a, const std::string& b);

// Flushes a folder's entries (a name just made, renamed or removed in it) to
// the disk. True when done, or when the file system cannot flush a folder at
// all; false with errno set otherwise.
bool SyncFolder(const std::string& folder);

// The folder that holds `path` ("." for a bare name, "/" for a top-level
// one); trailing slashes of `path` are not a level.
std::string ParentFolder(const std::string& path);

// For tests: called after each step that succeeded (those of ReplaceFile, of
// ReplaceJudgedFile, and of KeepUnderNewName's link or copy); returning false
// makes a step before the file is in place count as failed (errno EIO). An
// empty function removes the hook.
using ReplaceStepHook = std::function<bool(ReplaceStep)>;
void SetReplaceStepHook(ReplaceStepHook hook);

// For tests: while set, every hard link is refused with EPERM, as on a file
// system that has none (a FAT card folder).
void SetNoHardLinks(bool none);

// For tests: while set, ReplaceJudgedFile finds no RENAME_EXCHANGE, as on a
// file system without it.
void SetNoRenameExchange(bool none);

// For tests: called with the path ReplaceJudgedFile is about to put its new
// file in, once that is written and before the judged file leaves (another
// writer may act there). An empty function removes it.
using BeforeSwapHook = std::function<void(const std::string& path)>;
void SetBeforeSwapHook(BeforeSwapHook hook);

// For tests: called with each folder SyncFolder has flushed; returning false
// makes the flush count as failed (errno EIO). An empty function removes it.
using FolderSyncHook = std::function<bool(const std::string& folder)>;
void SetFolderSyncHook(FolderSyncHook hook);

}  // namespace platform
