#pragma once
// Townspeople for tests: a writer of behaviour tasks, and a small stand-in
// for the talk registry that keeps the records in a GMap by character id and
// drives them in the reactions' frame order over the characters of a
// FighterKit, with a real talk manager. Free of gtest.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guest/memory.h"
#include "support/fighter_kit.h"

namespace qmr::test {

struct TaskEntry {
  std::int32_t command = 0;
  float seconds = 0.0f;
  std::int32_t a = 0, b = 0;
  std::array<std::int32_t, 5> p = {-1, -1, -1, -1, -1};
  std::array<std::int32_t, 5> kinds = {};
  std::string data;            // written as it is; the reader moves on by its length rounded down to 4
  std::int32_t number = -2;    // -2: the entry's index
  std::int32_t data_length = -2;  // -2: data.size()
};

// Eleven plans, empty unless given.
class TaskWriter {
 public:
  TaskWriter& Plan(std::int32_t state, std::vector<TaskEntry> entries);
  // The plan's count word when it should differ from the number of entries.
  TaskWriter& Count(std::int32_t state, std::int32_t n);
  std::vector<std::uint8_t> Bytes() const;
  // A guest block holding the bytes (the caller frees it).
  GuestAddr Place() const;

 private:
  std::array<std::vector<TaskEntry>, 11> plans_;
  std::array<std::int32_t, 11> counts_ = {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
};

// Bytes of guest memory holding `bytes` (a heap block; the caller frees it).
GuestAddr PlaceBytes(const std::vector<std::uint8_t>& bytes);

struct NpcTown {
  // The characters' list (every line clear unless a grid is set), an empty
  // map of records, an empty talk manager and the default target codes of
  // the image's table.
  void Start(std::array<std::int32_t, 5> default_codes = {0, 0, 0, 0, 0});
  // Character `id` talks with `other`: a line between them in the talk
  // manager (either may be outside the list), noted in `talking`.
  void Talk(std::int32_t id, std::int32_t other);
  // Every character of the list, and each added later, was last struck by
  // `id` (its talk target).
  void StruckBy(std::int32_t id);
  // A character at (x, 0, z) facing +z.
  GuestAddr Add(std::int32_t id, float x, float z, std::uint32_t body_flags = 0, std::int16_t team = 0);
  // Gives character `id` a behaviour record made from the task (cast: ids
  // for the parameters of kind 1); its active word stays as it is.
  GuestAddr Give(std::int32_t id, const TaskWriter& task, const std::vector<std::int32_t>& cast = {});
  GuestAddr Record(std::int32_t id) const;
  // One frame of every record in id order: the entries Step started, by id.
  // `switched` gains the characters whose state the reactions changed with
  // the registry's handling ("id:state").
  std::map<std::int32_t, GuestAddr> Frame();
  // Frees every record.
  void Clear();

  GuestAddr Chara(std::int32_t id) const;
  GuestAddr Status(std::int32_t id) const;
  GuestAddr Body(std::int32_t id) const;
  void Place(std::int32_t id, float x, float z);
  void Face(std::int32_t id, float fx, float fz);
  void SetFlags(std::int32_t id, std::uint32_t flags);

  FighterKit kit;
  GuestAddr map = 0, talk = 0;
  std::vector<std::string> switched;
  std::map<std::int32_t, std::int32_t> talking;  // id -> the other party, as Talk put them
  GuestAddr attacker = 0;                         // the record StruckBy names, 0 none
};

}  // namespace qmr::test
