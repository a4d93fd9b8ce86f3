/*
 * Writes the HUD's image data into guest memory: vtables through SyntheticImage_WriteVtable, gauge
 * and balloon tables through plain guest writes. HudImage_WriteAll runs the three writers in turn.
 * HudSheet builds a BPM sheet of identical cells over a pattern texture, and LoadHudSheet loads it
 * as a sprite set.
 */
#include "support/hud_image.h"

#include "game/ui/hud_objects.h"
#include "support/synthetic_image.h"
#include "support/texture_builders.h"

namespace qmr::test {

void HudImage_WriteVtables() {
  SyntheticImage_WriteVtable(0x2EC470, {0x21F7D0, 0x21F5D0, 0x21F2F0, 0x21ED50});
  SyntheticImage_WriteVtable(0x2EC450, {0x21EAC0, 0x21F5D0, 0x21EC80, 0x21EC00});
  SyntheticImage_WriteVtable(0x2EC430, {0x21EA20, 0x21E230, 0x21E9A0, 0x21E260});
  SyntheticImage_WriteVtable(0x2EC5D0, {0x227430, 0x227280, 0x226C90, 0x226B50});
  SyntheticImage_WriteVtable(0x2EC830, {0x242480, 0x242470, 0x2423D0, 0x242060});
  SyntheticImage_WriteVtable(0x2EC850, {0x242D20, 0x242C20, 0x242BB0, 0x242A60});
  SyntheticImage_WriteVtable(0x2EC8A0, {0x245F50, 0x245EB0, 0x245E10, 0x245CB0});
  SyntheticImage_WriteVtable(0x2ECF80, {0x2832A0, 0x283270, 0x283260, 0x282FA0});
}

void HudImage_WriteGaugeTables() {
  using namespace hud_objects;
  for (GuestAddr table : {kGaugeBackgrounds, kGaugePeriods, kGaugeEffects, kGaugeLife, kGaugeThird, kGaugeSecond}) {
    // Each entry is 6 bytes and is written only if it ends at or before kGaugePeriodCounts, so a
    // table that starts close to it gets fewer than six entries. For example, a table 20 bytes
    // below it gets entries 0 to 2, which end at 6, 12 and 18; entry 3 would end at 24.
    for (int i = 0; i < 6 && table + 6 * static_cast<GuestAddr>(i) + 6 <= kGaugePeriodCounts; ++i) {
      const GuestAddr at = table + 6 * static_cast<GuestAddr>(i);
      Guest_WriteU16(at, static_cast<std::uint16_t>(20 + i));
      Guest_WriteI16(at + 2, static_cast<std::int16_t>(16 * i));
      Guest_WriteI16(at + 4, 0);
    }
  }
  // Five 32-bit period counts, holding 1 to 5.
  for (int p = 0; p < 5; ++p) Guest_WriteI32(kGaugePeriodCounts + 4 * static_cast<GuestAddr>(p), p + 1);
}

void HudImage_WriteBalloons() {
  for (GuestAddr table : {hud_objects::kBalloonOther, hud_objects::kBalloonStyle1}) {
    for (GuestAddr v = 0; v < 6; ++v) {
      // Six 8-byte pairs per table: the first word is 10v - 25 (-25, -15, ... 25) and the second
      // is -20. Six 32-bit words follow from +96.
      Guest_WriteI32(table + 8 * v, static_cast<std::int32_t>(10 * v) - 25);
      Guest_WriteI32(table + 8 * v + 4, -20);
      Guest_WriteI32(table + 96 + 4 * v, static_cast<std::int32_t>(0x80404040u));
    }
  }
}

void HudImage_WriteAll() {
  HudImage_WriteVtables();
  HudImage_WriteGaugeTables();
  HudImage_WriteBalloons();
}

std::vector<std::uint8_t> HudSheet(int cells) {
  // Every cell gets the same spec {0, 0, 8, 8, 0, 0}.
  std::vector<SpriteSpec> sprites(static_cast<std::size_t>(cells), SpriteSpec{0, 0, 8, 8, 0, 0});
  return BuildBpm(sprites, PatternTextureBlock(1));
}

GuestAddr LoadHudSheet(int cells) { return LoadSpriteSet(HudSheet(cells)); }

}  // namespace qmr::test
