/*
 * MotionInfoBytes writes the seven-word MotionInfo head, appends each record that is present and
 * stores that record's offset in the head. RegisterBodyMotions feeds the motions through
 * MotionTableAsset into the actor table. It then builds in guest memory a set of (action, motion
 * id) pairs behind a cell and returns the cell. MakeChainNode builds a 0x14-byte technique node
 * with an array of child pointers.
 */
#include "support/body_builders.h"

#include "game/world/actor_table.h"
#include "guest/heap.h"
#include "support/actor_builders.h"

namespace qmr::test {

std::string MotionInfoBytes(const InfoSpec& spec) {
  std::string tail;
  std::uint32_t words[6] = {};
  auto place = [&](const std::string& bytes) {
    // Offsets count from the start of the block, and the head takes 0x1c bytes. The 12-byte frames
    // record therefore sits at 0x1c and an attack record at 0x28.
    const auto at = static_cast<std::uint32_t>(0x1c + tail.size());
    tail += bytes;
    return at;
  };
  std::string frames;
  for (std::int32_t v : {spec.start, spec.end, spec.blend}) PutI32(frames, v);
  // The frames record is always written, so word 0 is never 0.
  words[0] = place(frames);
  if (spec.attack) {
    std::string a;
    for (std::int32_t v : *spec.attack) PutI32(a, v);
    // The blow words extend the attack record; without an attack they are dropped.
    if (spec.blow)
      for (std::int32_t v : *spec.blow) PutI32(a, v);
    words[1] = place(a);
  }
  auto cues = [&](const std::vector<std::pair<std::int32_t, std::int32_t>>& list) {
    std::string c;
    PutI32(c, static_cast<std::int32_t>(list.size()));
    for (const auto& [value, frame] : list) {
      PutI32(c, value);
      PutI32(c, frame);
    }
    return place(c);
  };
  // Records that are absent leave their head word at 0.
  if (!spec.cue_a.empty()) words[2] = cues(spec.cue_a);
  if (!spec.cue_b.empty()) words[3] = cues(spec.cue_b);
  if (spec.cancel) {
    std::string c;
    PutI32(c, spec.cancel->first);
    PutI32(c, spec.cancel->second);
    words[4] = place(c);
  }
  if (spec.transitions) {
    std::string t;
    PutI32(t, static_cast<std::int32_t>(spec.transitions->size()));
    for (const auto& e : *spec.transitions)
      for (std::int32_t v : e) PutI32(t, v);
    words[5] = place(t);
  }
  return MotionInfoBlock(words, spec.flags, tail);
}

GuestAddr RegisterBodyMotions(const std::vector<BodyMotion>& motions) {
  std::vector<MotionRecordSpec> records;
  for (const auto& m : motions) records.push_back({m.motion_id, MotionBlob(m.motion), MotionInfoBytes(m.info)});
  const std::string asset = MotionTableAsset(records);
  ActorTable_ParseMotionTable(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
  ActorTable_Get();
  const auto n = static_cast<std::uint32_t>(motions.size());
  // Eight bytes per motion hold the action and then the motion id, in the order given.
  const GuestAddr pairs = Guest_Addr(Guest_Alloc(8 * n));
  for (std::uint32_t i = 0; i < n; ++i) {
    Guest_WriteI32(pairs + 8 * i, motions[i].action);
    Guest_WriteI32(pairs + 8 * i + 4, motions[i].motion_id);
  }
  // The set holds the count and then the address of the pairs. The cell holds the set's address.
  const GuestAddr set = Guest_Addr(Guest_Alloc(8));
  Guest_WriteI32(set, static_cast<std::int32_t>(n));
  Guest_WriteU32(set + 4, pairs);
  const GuestAddr cell = Guest_Addr(Guest_Alloc(4));
  Guest_WriteU32(cell, set);
  return cell;
}

GuestAddr MakeChainNode(std::int32_t action, std::int32_t key, std::array<std::uint8_t, 4> codes,
                        const std::vector<GuestAddr>& children) {
  // The node holds the action at +0, the key at +4, the code bytes at +8, the child count at +0xc
  // and the child array at +0x10. Without children, +0x10 is left unwritten.
  const GuestAddr node = Guest_Addr(Guest_Alloc(0x14));
  Guest_WriteI32(node, action);
  Guest_WriteI32(node + 4, key);
  for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteU8(node + 8 + k, codes[k]);
  Guest_WriteI32(node + 0xc, static_cast<std::int32_t>(children.size()));
  if (!children.empty()) {
    const GuestAddr array = Guest_Addr(Guest_Alloc(4 * static_cast<std::uint32_t>(children.size())));
    for (std::uint32_t i = 0; i < children.size(); ++i) Guest_WriteU32(array + 4 * i, children[i]);
    Guest_WriteU32(node + 0x10, array);
  }
  return node;
}

}  // namespace qmr::test
