/*
 * Builds behaviour-task blobs and drives behaviour records over a FighterKit's character list in
 * guest memory. TaskWriter holds eleven plans plus optional count words and writes them as
 * little-endian words; PlaceBytes copies any such bytes into a guest heap block. NpcTown::Start
 * must run first: it starts the kit, makes the GMap of records keyed by character id and the talk
 * manager, and writes the default target codes. Give turns a TaskWriter into a record with
 * NpcBehaviour_Ctor and files it in the map; Frame walks the map in id order, running each
 * record's reactions, checks and Step against the list; Clear destroys every record.
 */
#include "support/npc_kit.h"

#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/npc_behaviour.h"
#include "game/ui/talk.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "support/le_bytes.h"

namespace qmr::test {

// plans_.at throws std::out_of_range for a state outside 0..10 rather than writing past the array;
// the entries replace any plan given earlier for that state.
TaskWriter& TaskWriter::Plan(std::int32_t state, std::vector<TaskEntry> entries) {
  plans_.at(static_cast<std::size_t>(state)) = std::move(entries);
  return *this;
}

// The count word is written as given, so a count of 3 over two entries hands the reader a plan
// whose count and entries disagree.
TaskWriter& TaskWriter::Count(std::int32_t state, std::int32_t n) {
  counts_.at(static_cast<std::size_t>(state)) = n;
  return *this;
}

// Layout: one leading word, then for states 0..10 in order a count word and each entry as number,
// command, seconds (f32), a, b, data length, the raw data bytes, then five (kind, p) word pairs.
// Every override left at -2 falls back to its derived value, so an unnumbered third entry is
// written with number 2.
std::vector<std::uint8_t> TaskWriter::Bytes() const {
  std::vector<std::uint8_t> out;
  PutI32(out, 0x7A5C);  // skipped
  for (std::size_t s = 0; s < plans_.size(); ++s) {
    const auto& plan = plans_[s];
    // An empty plan with no count override writes 0 and no entries.
    PutI32(out, counts_[s] != -2 ? counts_[s] : static_cast<std::int32_t>(plan.size()));
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const TaskEntry& e = plan[i];
      PutI32(out, e.number != -2 ? e.number : static_cast<std::int32_t>(i));
      PutI32(out, e.command);
      PutF32(out, e.seconds);
      PutI32(out, e.a);
      PutI32(out, e.b);
      // The length word and the data actually written can differ when data_length is set; the data
      // goes out unpadded, e.g. 6 bytes for a 6-byte string.
      PutI32(out, e.data_length != -2 ? e.data_length : static_cast<std::int32_t>(e.data.size()));
      out.insert(out.end(), e.data.begin(), e.data.end());
      // kinds and p are interleaved by index: kinds[0], p[0], kinds[1], p[1] and so on.
      for (int k = 0; k < 5; ++k) {
        PutI32(out, e.kinds[static_cast<std::size_t>(k)]);
        PutI32(out, e.p[static_cast<std::size_t>(k)]);
      }
    }
  }
  return out;
}

// Allocates exactly bytes.size() guest bytes; the copy is skipped when the address is 0 or there
// is nothing to copy, and the address is returned either way.
GuestAddr PlaceBytes(const std::vector<std::uint8_t>& bytes) {
  const GuestAddr at = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size())));
  if (at != 0 && !bytes.empty()) std::memcpy(Guest_Ptr(at), bytes.data(), bytes.size());
  return at;
}

// Each call writes the bytes afresh into a new block.
GuestAddr TaskWriter::Place() const { return PlaceBytes(Bytes()); }

// The kit starts before anything reads its list, the five codes fill consecutive 32-bit words from
// npc::kDefaultCodes, and the talk block is zeroed before Talk_Init. The host-side vectors, map
// and last-struck record are reset, so a restarted town keeps nothing of an earlier run.
void NpcTown::Start(std::array<std::int32_t, 5> default_codes) {
  kit.Start();
  map = Guest_Addr(Guest_Alloc(kGMapSize));
  GMap_Init(map);
  for (std::uint32_t k = 0; k < 5; ++k) Guest_WriteI32(npc::kDefaultCodes + 4 * k, default_codes[k]);
  talk = Guest_Addr(Guest_Alloc(talk::kManagerSize));
  std::memset(Guest_Ptr(talk), 0, talk::kManagerSize);
  Talk_Init(talk);
  switched.clear();
  talking.clear();
  attacker = 0;
}

// A status record of the id: the listed character's, else a record of the
// id alone.
static GuestAddr StatusOrRecord(const NpcTown& town, std::int32_t id) {
  // The fallback block holds the id alone and is not freed here.
  if (const GuestAddr s = town.Status(id)) return s;
  const GuestAddr r = Guest_Addr(Guest_Alloc(4));
  Guest_WriteI32(r, id);
  return r;
}

void NpcTown::Talk(std::int32_t id, std::int32_t other) {
  // Both ids go through StatusOrRecord, so either may be missing from the list; a later call for
  // the same id replaces its entry in talking.
  Talk_AddLine(talk, StatusOrRecord(*this, id), StatusOrRecord(*this, other), 0, 0, -1, -1);
  talking[id] = other;
}

// Each call allocates a new 4-byte record holding id and points the last-struck word of every
// listed character at it; the member keeps the address so Add gives characters added later the
// same record.
void NpcTown::StruckBy(std::int32_t id) {
  attacker = Guest_Addr(Guest_Alloc(4));
  Guest_WriteI32(attacker, id);
  for (GuestAddr n = GList_First(kit.list + chara_list::kAll); n != GList_End(kit.list + chara_list::kAll);
       n = GList_NodeNext(n))
    Guest_WriteU32(GList_NodeValue(n) + chara::kLastAttacker, attacker);
}

GuestAddr NpcTown::Add(std::int32_t id, float x, float z, std::uint32_t body_flags, std::int16_t team) {
  const GuestAddr s = kit.Add(id, team, x, z, 0, body_flags);
  Face(id, 0.0f, 1.0f);
  // The last-struck word gets the town's current record, 0 while StruckBy has not run.
  Guest_WriteU32(Chara(id) + chara::kLastAttacker, attacker);
  return s;
}

// The blob and the id list are freed as soon as NpcBehaviour_Ctor returns; cast ids are inserted
// at the list end, so their order is kept.
GuestAddr NpcTown::Give(std::int32_t id, const TaskWriter& task, const std::vector<std::int32_t>& cast) {
  const std::vector<std::uint8_t> bytes = task.Bytes();
  const GuestAddr blob = PlaceBytes(bytes);
  const GuestAddr ids = Guest_Addr(Guest_Alloc(kGListSize));
  GList_Init(ids);
  for (std::int32_t v : cast) GList_Insert(ids, GList_End(ids), static_cast<std::uint32_t>(v));
  const GuestAddr r = Guest_Addr(Guest_Alloc(npc::kSize));
  NpcBehaviour_Ctor(r, blob, static_cast<std::int32_t>(bytes.size()), ids);
  GList_Clear(ids);
  Guest_Free(Guest_Ptr(ids));
  Guest_Free(Guest_Ptr(blob));
  // The active word the registry hands over at the first frame stays 1.
  Guest_WriteI32(r + npc::kActiveValue, 1);
  // The record address is the map value under id; Record, Frame and Clear read it back from there.
  GMap_InsertInt(map, id, static_cast<std::int32_t>(r));
  return r;
}

GuestAddr NpcTown::Record(std::int32_t id) const {
  const GuestAddr node = GMap_Find(map, id);
  // 0 when id has no record.
  return node != GMap_End(map) ? Guest_ReadU32(GMap_NodeValue(node)) : 0;
}

std::map<std::int32_t, GuestAddr> NpcTown::Frame() {
  std::map<std::int32_t, GuestAddr> started;
  const GuestAddr list = kit.list;
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map); n = GMap_Next(n)) {
    const std::int32_t id = GMap_NodeKey(n);
    const GuestAddr r = Guest_ReadU32(GMap_NodeValue(n));
    const GuestAddr c = CharaList_Find(list, id);
    if (c == 0 || r == 0) continue;
    // A pending request copies the record's active value into the character's active word and
    // clears the request, so it applies once.
    if (Guest_ReadI32(r + npc::kActiveRequest) != 0) {
      Guest_WriteI32(c + chara::kActive, Guest_ReadI32(r + npc::kActiveValue));
      Guest_WriteI32(r + npc::kActiveRequest, 0);
    }
    NpcBehaviour_StepWeapon(r, c);
    // ReactDown sits outside the condition, so it runs for every record reaching this point even
    // with reactions off; only its result is then ignored.
    const bool down = NpcBehaviour_ReactDown(r, list, c) != 0;
    // The || chain stops at the first reaction returning nonzero, so the later ones do not run
    // that frame. The state is read afterwards: id 7 moved to state 3 gives "7:3".
    if (Guest_ReadI32(r + npc::kReactionsOff) == 0 &&
        (down || NpcBehaviour_ReactFlag10000(r, list, c) != 0 || NpcBehaviour_ReactState6(r, list, c) != 0 ||
         NpcBehaviour_ReactState5(r, list, c) != 0 || NpcBehaviour_ReactPartner(r, list, c) != 0 ||
         NpcBehaviour_ReactState3(r, list, c) != 0 || NpcBehaviour_ReactState2(r, map, list, talk, c) != 0 ||
         NpcBehaviour_ReactStruck(r, list, c) != 0))
      switched.push_back(std::to_string(id) + ":" + std::to_string(Guest_ReadI32(r + npc::kState)));
    // These checks run every frame whether or not a reaction fired.
    NpcBehaviour_CheckNotice(r, map, list, talk, c);
    NpcBehaviour_CheckHpLow(r, list);
    NpcBehaviour_CheckHpLowInStance(r, list);
    NpcBehaviour_CheckStruck(r, list);
    NpcBehaviour_CheckTalkState(r, map);
    NpcBehaviour_CheckFoeChanged(r, list);
    // Only nonzero Step results enter the returned map.
    if (const GuestAddr e = NpcBehaviour_Step(r, id, map, list)) started[id] = e;
  }
  return started;
}

// Each record is destroyed while the map's nodes are still valid, then the map is emptied; the
// list and talk manager stay as they are.
void NpcTown::Clear() {
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map); n = GMap_Next(n))
    NpcBehaviour_Dtor(Guest_ReadU32(GMap_NodeValue(n)), 1);
  GMap_Clear(map);
}

GuestAddr NpcTown::Chara(std::int32_t id) const { return CharaList_Find(kit.list, id); }
GuestAddr NpcTown::Status(std::int32_t id) const { return CharaList_GetStatus(kit.list, id); }
GuestAddr NpcTown::Body(std::int32_t id) const {
  const GuestAddr c = Chara(id);
  // 0 when the id is not in the list.
  return c != 0 ? Guest_ReadU32(c + chara::kBody) : 0;
}

void NpcTown::Place(std::int32_t id, float x, float z) {
  const GuestAddr s = Status(id);
  // x goes to the position's first float and z 8 bytes on; y at offset 4 is left as it was.
  Guest_WriteF32(s + chara::kStatusPosition, x);
  Guest_WriteF32(s + chara::kStatusPosition + 8, z);
}

void NpcTown::Face(std::int32_t id, float fx, float fz) {
  const GuestAddr s = Status(id);
  // fx and fz are floats 8 and 10 of the status matrix, at byte offsets 32 and 40.
  Guest_WriteF32(s + chara::kStatusMatrix + 32, fx);
  Guest_WriteF32(s + chara::kStatusMatrix + 40, fz);
}

// The whole posture word is replaced, not or-ed.
void NpcTown::SetFlags(std::int32_t id, std::uint32_t flags) { Guest_WriteU32(Body(id) + body::kPosture, flags); }

}  // namespace qmr::test
