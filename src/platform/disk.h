#pragma once
// Disk operations the disc extraction needs.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes an unprivileged user may still write on the volume that holds
// `path`; nothing when the volume cannot be asked.
std::optional<std::uint64_t> AvailableBytes(const std::string& path);

// Opens `path` for writing, created with mode 0644 when missing and emptied
// when present. The last component is never followed as a link; with
// `exclusive` the file must not exist yet. A descriptor, or -1 with errno set.
int CreateFileForWriting(const std::string& path, bool exclusive);

// Writes all of `data`, retrying partial writes; false with errno set when the
// disk refuses (full disk, say).
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace platform
