#include "game/ui/items_page.h"

#include <algorithm>

#include "game/chara/item_db.h"
#include "game/event/builtins_chara.h"
#include "game/ui/image_bank.h"
#include "game/ui/menu_text.h"

namespace {

namespace ie = item_effect;

enum class Nibble { kNone, kImmediate, kSword, kUnusable };

Nibble ClassOf(std::uint32_t n) {
  if (n == 0) return Nibble::kNone;
  if ((n >= 1 && n <= 4) || (n >= 9 && n <= 12)) return Nibble::kImmediate;
  if (n >= 6 && n <= 8) return Nibble::kSword;
  return Nibble::kUnusable;
}

// Clamp that gives the floor when a damaged record has its ceiling below it.
std::int32_t Clamp(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(std::max<std::int64_t>(lo, std::min<std::int64_t>(v, hi)));
}

void AddU16(GuestAddr at, std::int64_t n) {
  if (n <= 0) return;
  Guest_WriteU16(at, static_cast<std::uint16_t>(std::min<std::int64_t>(Guest_ReadU16(at) + n, 0xffff)));
}

std::int32_t I16(GuestAddr at) { return static_cast<std::int16_t>(Guest_ReadU16(at)); }
void SetI16(GuestAddr at, std::int32_t v) { Guest_WriteU16(at, static_cast<std::uint16_t>(v)); }

// The game state's hp goes to `hp` (at most its maximum); a drop counts as hp lost.
void SetStateHp(GuestAddr state, std::int32_t hp) {
  const std::int32_t old = I16(state + ie::kHp);
  const std::int32_t now = std::min(hp, I16(state + ie::kHpMax));
  SetI16(state + ie::kHp, now);
  AddU16(state + ie::kHpLost, static_cast<std::int64_t>(old) - now);
}

bool Hp(GuestAddr state, GuestAddr status, std::int32_t a) {
  if (status == 0) return false;
  const std::int32_t hp = I16(status + chara_status::kHp);
  const std::int32_t max = I16(status + chara_status::kHpMax);
  if (hp == 0 || (a > 0 && hp >= max) || (a < 0 && hp <= 1)) return false;
  const std::int32_t now = Clamp(static_cast<std::int64_t>(hp) + a, 1, max);
  SetI16(status + chara_status::kHp, now);
  if (a > 0) AddU16(state + ie::kHealed, a);
  SetStateHp(state, now);
  return true;
}

bool HpMax(GuestAddr state, GuestAddr status, std::int32_t a) {
  if (status == 0) return false;
  const std::int32_t max = I16(status + chara_status::kHpMax);
  if ((a > 0 && max > 1999) || (a < 0 && max <= 1)) return false;
  const std::int32_t now = Clamp(static_cast<std::int64_t>(max) + a, 1, 2000);
  SetI16(status + chara_status::kHpMax, now);
  SetI16(state + ie::kHpMax, now);
  const std::int32_t hp = std::min(I16(status + chara_status::kHp), now);
  SetI16(status + chara_status::kHp, hp);
  SetStateHp(state, hp);
  return true;
}

bool Counter(GuestAddr state, std::int32_t a) {
  const std::int32_t c = I16(state + ie::kCounter);
  const std::int32_t max = I16(state + ie::kCounterMax);
  if ((a > 0 && c >= max) || (a < 0 && c <= 1)) return false;
  SetI16(state + ie::kCounter, Clamp(static_cast<std::int64_t>(c) + a, 1, max));
  return true;
}

bool CounterMax(GuestAddr state, std::int32_t a) {
  const std::int32_t c = I16(state + ie::kCounter);
  const std::int32_t max = I16(state + ie::kCounterMax);
  if ((a > 0 && max > 14) || (a < 0 && max <= 1)) return false;
  const std::int32_t now = Clamp(static_cast<std::int64_t>(max) + a, 1, 15);
  SetI16(state + ie::kCounterMax, now);
  SetI16(state + ie::kCounter, std::min({c, max, now}));
  return true;
}

bool SwordValue(GuestAddr bank, GuestAddr sword, std::uint32_t field, std::int32_t a) {
  if (sword == 0) return false;
  if (Guest_ReadU16(sword + sword::kQualityA) >= Guest_ReadU16(sword + sword::kQualityB) + 5) {
    if (bank != 0) Guest_WriteU32(bank + image_bank::kUser, ui::MessageText(ie::kQualityMessage));
    return false;
  }
  const auto v = static_cast<std::int32_t>(Guest_ReadU32(sword + field));
  if (v > 499) return false;
  Guest_WriteU32(sword + field, static_cast<std::uint32_t>(
                                    static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(v) + a, 500))));
  return true;
}

}  // namespace

ItemUse Item_Classify(std::uint8_t kinds) {
  const Nibble lo = ClassOf(kinds & 0xfu), hi = ClassOf(kinds >> 4u);
  if ((lo == Nibble::kImmediate && (hi == Nibble::kImmediate || hi == Nibble::kNone)) ||
      (lo == Nibble::kNone && hi == Nibble::kImmediate)) {
    return ItemUse::kImmediate;
  }
  if ((lo == Nibble::kSword && (hi == Nibble::kSword || hi == Nibble::kNone)) ||
      (lo == Nibble::kNone && hi == Nibble::kSword)) {
    return ItemUse::kSword;
  }
  return ItemUse::kNone;
}

bool Item_ApplyEffect(GuestAddr bank, std::int32_t kind, std::int32_t amount, GuestAddr state,
                      GuestAddr status, GuestAddr sword) {
  switch (kind) {
    case 1: return Hp(state, status, amount);
    case 2: return HpMax(state, status, amount);
    case 3: return Counter(state, amount);
    case 4: return CounterMax(state, amount);
    case 6: return SwordValue(bank, sword, sword::kAttack, amount);
    case 7: return SwordValue(bank, sword, sword::kDefense, amount);
    // Learning is the swords page's own step, never an effect applied here.
    case 8: return false;
    case 9:
    case 10:
    case 11:
      if (Guest_ReadU32(state + ie::kCondition) != 0) return false;
      Guest_WriteU32(state + ie::kCondition, static_cast<std::uint32_t>(kind - 8));
      return true;
    default: return true;
  }
}

void Item_CountUse(GuestAddr state, std::int32_t item) {
  if (item != ie::kItem22) return;
  const std::uint16_t n = Guest_ReadU16(state + ie::kItem22Uses);
  if (n <= 998) Guest_WriteU16(state + ie::kItem22Uses, static_cast<std::uint16_t>(n + 1));
}
