#pragma once
// CharaStatus: the 224-byte status record of one character id, kept by the
// actor table and never freed. The calendar, the crowd spawner, the
// conversations, effects, event scripts and the scenes read and write it by
// id whether or not the character is on the map. Its pointer words lead into
// the character's own objects while the character is built and are 0
// otherwise, so every reader tests them before following them.
#include <cstdint>

#include "game/world/bones.h"
#include "guest/guest_field.h"

struct MapAttrRecord;

struct CharaStatus : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 0xe0;

  GuestField<std::int32_t> id() const { return At<std::int32_t>(0x00); }
  // Template word 1: the model a character loaded by an event is made with.
  GuestField<std::int32_t> model() const { return At<std::int32_t>(0x04); }
  GuestField<std::int32_t> template_word2() const { return At<std::int32_t>(0x08); }
  // Not zero: hits from its own team deal no damage; its equipped sword gets
  // no random spread and its dropped sword does.
  GuestField<std::int32_t> special() const { return At<std::int32_t>(0x0c); }
  // Not zero: hits deal the character no damage.
  GuestField<std::int32_t> no_damage() const { return At<std::int32_t>(0x10); }
  // 1 when the template's eighth optional word is not -1.
  GuestField<std::int32_t> has_word8() const { return At<std::int32_t>(0x14); }
  // A word behaviour plans set and test (their status field 1).
  GuestField<std::int32_t> plan_word() const { return At<std::int32_t>(0x18); }
  // The crowd spawner selects templates by it.
  GuestField<std::int32_t> group() const { return At<std::int32_t>(0x1c); }
  GuestField<std::int32_t> drop_level() const { return At<std::int32_t>(0x20); }
  // Template word 5; the sound front end takes it for the voice type.
  GuestField<std::int32_t> voice_type() const { return At<std::int32_t>(0x24); }
  // Row of the item drops in the drop table, negative for none.
  GuestField<std::int32_t> drop_row() const { return At<std::int32_t>(0x28); }
  // Four more words behaviour plans set and test (their status fields 3..6).
  GuestArray<std::int32_t, 4> plan_words() const { return ArrayAt<std::int32_t, 4>(0x2c); }
  // Head height above the position, written each frame by the map step.
  GuestField<float> head_height() const { return At<float>(0x3c); }
  GuestField<std::int16_t> hp() const { return At<std::int16_t>(0x40); }
  GuestField<std::int16_t> hp_max() const { return At<std::int16_t>(0x42); }
  // Kind of the sword worn.
  GuestField<std::int16_t> sword_kind() const { return At<std::int16_t>(0x44); }
  GuestField<std::int16_t> team() const { return At<std::int16_t>(0x46); }
  // Damage never takes the hit points below it; -1 none.
  GuestField<std::int16_t> hp_floor() const { return At<std::int16_t>(0x48); }
  // World matrix, by rows: right, up, facing, position (x, y, z, 1).
  GuestArray<float, 16> matrix() const { return ArrayAt<float, 16>(0x50); }
  GuestArray<float, 4> right() const { return ArrayAt<float, 4>(0x50); }
  GuestArray<float, 4> up() const { return ArrayAt<float, 4>(0x60); }
  GuestArray<float, 4> facing() const { return ArrayAt<float, 4>(0x70); }
  GuestArray<float, 4> position() const { return ArrayAt<float, 4>(0x80); }
  GuestArray<float, 4> scale() const { return ArrayAt<float, 4>(0x90); }
  // The display name, a GString embedded here (UTF-16).
  GuestAddr name() const { return addr() + 0xa0; }
  GuestPtrField<GuestVtable> vtable() const { return PtrAt<GuestVtable>(0xac); }

  // Pointer words into the character's objects (0 while it is not built).
  // The name's characters.
  GuestPtrField<GuestField<std::uint16_t>> name_chars() const { return PtrAt<GuestField<std::uint16_t>>(0xb0); }
  // The action number now playing (CharaBody +0x00).
  GuestPtrField<GuestField<std::int32_t>> body_action() const { return PtrAt<GuestField<std::int32_t>>(0xb4); }
  // The skeleton pose.
  GuestPtrField<BoneSet> bone_set() const { return PtrAt<BoneSet>(0xb8); }
  // The character's ground-cell record (Chara +0x150).
  GuestPtrField<MapAttrRecord> chara_cell() const { return PtrAt<MapAttrRecord>(0xbc); }
  // The foe: the status of the character this one fights (0 none).
  GuestPtrField<CharaStatus> foe() const { return PtrAt<CharaStatus>(0xc0); }
  // The character's active word (Chara +0x78).
  GuestPtrField<GuestField<std::int32_t>> chara_active() const { return PtrAt<GuestField<std::int32_t>>(0xc4); }
  // The posture flags (CharaBody +0x08; 0x100 sword drawn).
  GuestPtrField<GuestField<std::uint32_t>> body_posture() const { return PtrAt<GuestField<std::uint32_t>>(0xc8); }
  // The act word (CharaBody +0x0c).
  GuestPtrField<GuestField<std::uint32_t>> body_act() const { return PtrAt<GuestField<std::uint32_t>>(0xcc); }
  // The action clock (CharaBody +0x20) the calendar adds to the period clock.
  GuestPtrField<GuestField<std::int32_t>> body_clock() const { return PtrAt<GuestField<std::int32_t>>(0xd0); }
  // The target flags (CharaBody +0x10).
  GuestPtrField<GuestField<std::uint32_t>> body_target() const { return PtrAt<GuestField<std::uint32_t>>(0xd4); }
  // The status of the living character this one's sword struck last (0 none).
  GuestPtrField<CharaStatus> engaged() const { return PtrAt<CharaStatus>(0xd8); }
};
