#pragma once
// SwordRecord: the 256-byte record of one sword, wherever it lives (the game
// state's carried and stored swords, a character's sword holder, a dropped
// sword's copy). The first 128 bytes are a copy of the sword's template; the
// rest is the sword's life. The game state's accessors, the item database,
// the sword holders and the menus all read it through this view.
#include <cstdint>

#include "guest/guest_field.h"

struct SwordRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 256;
  // The part copied from the template.
  static constexpr std::uint32_t kTemplateSize = 128;
  // A new or reset record is zero up to here (but the title index).
  static constexpr std::uint32_t kClearedSize = 212;
  static constexpr std::int32_t kTechFlagCount = 64;

  // UTF-16, NUL-terminated, at most 43 characters.
  GuestArray<std::uint16_t, 44> name() const { return ArrayAt<std::uint16_t, 44>(0); }
  // Kept in -500..500.
  GuestField<std::int32_t> attack() const { return At<std::int32_t>(88); }
  GuestField<std::int32_t> defense() const { return At<std::int32_t>(92); }
  // Hardness stage: 0 broken, 1..5 in use.
  GuestField<std::int32_t> stage() const { return At<std::int32_t>(96); }
  // Quality counters: A the forge steps done, B kept in 1..15.
  GuestField<std::uint16_t> quality_a() const { return At<std::uint16_t>(100); }
  GuestField<std::uint16_t> quality_b() const { return At<std::uint16_t>(102); }
  // Index of its sword model entry.
  GuestField<std::int32_t> model_id() const { return At<std::int32_t>(104); }
  // The value a character takes on when it equips the sword.
  GuestField<std::int32_t> equip_value() const { return At<std::int32_t>(108); }
  // Index of its technique list, attack table and technique file.
  GuestField<std::int32_t> kind() const { return At<std::int32_t>(112); }
  // Copied into the action controller when the sword is equipped.
  GuestField<std::int32_t> style() const { return At<std::int32_t>(116); }
  // Template value the results screens read (the sword's picture).
  GuestField<std::int32_t> picture() const { return At<std::int32_t>(120); }
  // Index of its own template.
  GuestField<std::int32_t> type() const { return At<std::int32_t>(124); }
  GuestField<std::int32_t> wear() const { return At<std::int32_t>(128); }
  // 0..9999 each.
  GuestField<std::int32_t> tally() const { return At<std::int32_t>(132); }
  GuestField<std::int32_t> kills() const { return At<std::int32_t>(136); }
  // Entry of the appraisal table that names the sword, -1 none.
  GuestField<std::int32_t> title() const { return At<std::int32_t>(140); }
  // One per entry of the kind's technique list: 0 not learnt, 1 learnt, 2
  // available.
  GuestArray<std::uint8_t, kTechFlagCount> tech_flags() const { return ArrayAt<std::uint8_t, kTechFlagCount>(144); }
  // 1 once the sword was counted among the swords found (0 in a new record).
  GuestField<std::int32_t> counted() const { return At<std::int32_t>(208); }
};

inline constexpr std::uint32_t kSwordRecordSize = SwordRecord::kSize;
