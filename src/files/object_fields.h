#pragma once
// Field access and record handling shared by the game library's file
// objects (ParamFile, TextFile), which may live in guest or host memory.
#include <cstdint>
#include <cstring>

#include "files/data_file.h"
#include "guest/heap.h"

namespace file_object {

inline std::uint32_t U32(const void* obj, std::uint32_t offset) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(obj) + offset, 4);
  return v;
}
inline std::int32_t I32(const void* obj, std::uint32_t offset) { return static_cast<std::int32_t>(U32(obj, offset)); }
inline void Set(void* obj, std::uint32_t offset, std::uint32_t v) {
  std::memcpy(static_cast<std::uint8_t*>(obj) + offset, &v, 4);
}
inline void Clear(void* obj, std::uint32_t from, std::uint32_t to) {
  std::memset(static_cast<std::uint8_t*>(obj) + from, 0, to - from);
}

// Deletes the record held at `offset` and puts a fresh one there; 0 (and the
// word 0) when the heap cannot supply it.
inline GuestAddr ReplaceRecord(void* obj, std::uint32_t offset) {
  DataFile_Delete(U32(obj, offset), 1);
  const GuestAddr record = Guest_Addr(Host_Malloc(kDataFileSize));
  if (record != 0) DataFile_Init(record);
  Set(obj, offset, record);
  return record;
}

}  // namespace file_object
