/*
 * Writes the guest-memory tables and vtables that host code reads at fixed image addresses, one
 * writer per table, each independent of the others. Most writers store words, floats or arrays
 * directly through the Guest_Write calls. The text writer instead keeps a file-level cursor into a
 * scratch area and detects a cleared guest memory by that area's first word. Tests call the
 * writers they need after guest memory is reset; the boot-data writer depends on the text writer
 * for its movie names.
 */
#include "support/synthetic_image.h"

#include <cmath>
#include <cstring>
#include <string>

#include "game/event/builtins_ui.h"
#include "game/ui/picker.h"
#include "guest/heap.h"

namespace qmr::test {

namespace {
// This is the next free text address, kept across calls and restarted by SyntheticImage_WriteText
// once guest memory reads as cleared.
GuestAddr g_next_text = kSyntheticScratch;
}

void SyntheticImage_WriteFrameRate(std::uint32_t fps) { Guest_WriteU32(0x2EDA00, fps); }

// The parameters and the offset are written word by word, four floats each, into their two
// separate blocks.
void SyntheticImage_WriteCharEffectBlocks(const float (&params)[4], const float (&offset)[4]) {
  for (GuestAddr i = 0; i < 4; ++i) {
    Guest_WriteF32(kCharEffect22Params + 4 * i, params[i]);
    Guest_WriteF32(kCharEffect23Offset + 4 * i, offset[i]);
  }
}

// The two header words are zeroed, and the slots follow from +8 in list order, with no count
// stored.
void SyntheticImage_WriteVtable(GuestAddr address, std::initializer_list<std::uint32_t> slots) {
  Guest_WriteU32(address, 0);
  Guest_WriteU32(address + 4, 0);
  GuestAddr slot = address + 8;
  for (std::uint32_t fn : slots) {
    Guest_WriteU32(slot, fn);
    slot += 4;
  }
}

// Guest_MakeVtable builds the vtable elsewhere; its words from the start up to the slot offset for
// this many slots are copied to `address`, and then the made block is freed.
void SyntheticImage_WriteHostVtable(GuestAddr address, std::initializer_list<GuestHostFunction> slots) {
  const GuestAddr made = Guest_MakeVtable(slots);
  for (GuestAddr k = 0; k < Guest_VtableSlotOffset(static_cast<std::uint32_t>(slots.size())); k += 4)
    Guest_WriteU32(address + k, Guest_ReadU32(made + k));
  Guest_Free(Guest_Ptr(made));
}

// Each picker's four slots are set hint, is available, destructor and current item, in that order.
void SyntheticImage_WritePickerVtables() {
  namespace pk = picker;
  SyntheticImage_WriteVtable(pk::kHeadClass, {pk::kHeadSetHint, pk::kHeadIsAvailable, pk::kHeadDtor,
                                              pk::kHeadCurrent});
  SyntheticImage_WriteVtable(pk::kClothesClass, {pk::kClothesSetHint, pk::kClothesIsAvailable, pk::kClothesDtor,
                                                 pk::kClothesCurrent});
}

// Each of the boot, front-end and gameplay scenes gets six slots, ordered as described below.
void SyntheticImage_WriteSceneVtables() {
  // Destroy, Start, Update, Draw, GetNextScene, GetNextSceneId.
  SyntheticImage_WriteVtable(0x2EBA10, {0x1DB850, 0x1DB800, 0x1DB7F0, 0x1DB7E0, 0x1DB7D0, 0x1DB7A0});
  SyntheticImage_WriteVtable(0x2ECDB0, {0x275230, 0x2751D0, 0x274BD0, 0x2744A0, 0x274490, 0x274430});
  SyntheticImage_WriteVtable(0x2ED710, {0x2B1FF0, 0x2B1B80, 0x2B10F0, 0x2ADAE0, 0x2ADA70, 0x2ADA00});
  // The memory-card screens: base, card check, save screen, load screen.
  SyntheticImage_WriteVtable(0x2ECB88, {0x264D00});
  SyntheticImage_WriteVtable(0x2ECB78, {0x260E50});
  SyntheticImage_WriteVtable(0x2ECB68, {0x25FFB0});
  SyntheticImage_WriteVtable(0x2ECAF8, {0x25DEE0});
  // The results, staff roll and attract scenes.
  SyntheticImage_WriteVtable(0x2ED5E0, {0x2A33B0, 0x2A3350, 0x2A3170, 0x2A30E0, 0x2A30A0, 0x2A3090});
  SyntheticImage_WriteVtable(0x2ED920, {0x2BBAD0, 0x2BBAB0, 0x2BBA00, 0x2BB9E0, 0x2BB9D0, 0x2BB9C0});
  SyntheticImage_WriteVtable(0x2ED960, {0x2BC000, 0x2BBFE0, 0x2BBF80, 0x2BBF60, 0x2BBF50, 0x2BBF40});
}

// Texts begin 16 bytes into the scratch area, and its first word is set to 1 as the "in use" mark.
GuestAddr SyntheticImage_WriteText(const char* text) {
  // Guest memory is cleared between tests, so the scratch area starts over
  // when its first word is 0 again.
  if (Guest_ReadU32(kSyntheticScratch) == 0) g_next_text = kSyntheticScratch + 16;
  Guest_WriteU32(kSyntheticScratch, 1);
  const GuestAddr at = g_next_text;
  // The copy includes the terminator, so strlen + 1 bytes are written.
  const std::size_t n = std::strlen(text) + 1;
  std::memcpy(Guest_Ptr(at), text, n);
  // The cursor advances by the length rounded up to 16: a 10-byte "MOVIE30_0" takes 16 bytes, and
  // a 20-byte text takes 32.
  g_next_text += static_cast<GuestAddr>((n + 15) & ~std::size_t{15});
  return at;
}

void SyntheticImage_WriteBootData() {
  // The literal's explicit \0 plus its own terminator give exactly 8 bytes.
  std::memcpy(Guest_Ptr(0x2E44C0), "REGION\0", 8);
  for (GuestAddr i = 0; i < 8; ++i) {
    // Each index i gets its own scratch text, and the 30 fps and 25 fps tables each receive eight
    // pointers.
    const std::string n30 = "MOVIE30_" + std::to_string(i), n25 = "MOVIE25_" + std::to_string(i);
    Guest_WriteU32(0x2D1B20 + 4 * i, SyntheticImage_WriteText(n30.c_str()));
    Guest_WriteU32(0x2D1B40 + 4 * i, SyntheticImage_WriteText(n25.c_str()));
  }
  // The sixteen floats 1.0 .. 16.0 fill the display matrix in order.
  for (int i = 0; i < 16; ++i) Guest_WriteF32(0x2D1A80 + 4 * static_cast<GuestAddr>(i), static_cast<float>(i + 1));
}

// Room runs from 0x2EE390 to 0x2EE398, four u16 entries. Extra thresholds are dropped and missing
// ones become 0xFFFF, so {0, 1000} writes 0, 1000, 0xFFFF, 0xFFFF.
void SyntheticImage_WriteTitleTables(const std::vector<std::uint16_t>& thresholds) {
  GuestAddr at = 0x2EE390;
  for (std::uint16_t t : thresholds) {
    if (at == 0x2EE398) break;
    Guest_WriteU16(at, t);
    at += 2;
  }
  for (; at < 0x2EE398; at += 2) Guest_WriteU16(at, 0xFFFF);
  // Item i's sprite is 15 + 3i, and its y is 200 + 200i; for i = 2 that gives sprite 21 at
  // main-menu (100, 600) and difficulty-menu (300, 600).
  for (GuestAddr i = 0; i < 4; ++i) {
    Guest_WriteI32(0x2DB010 + 4 * i, static_cast<std::int32_t>(15 + 3 * i));
    Guest_WriteI16(0x2DAFF0 + 4 * i, 100);
    Guest_WriteI16(0x2DAFF2 + 4 * i, static_cast<std::int16_t>(200 + 200 * i));
    Guest_WriteI16(0x2DB000 + 4 * i, 300);
    Guest_WriteI16(0x2DB002 + 4 * i, static_cast<std::int16_t>(200 + 200 * i));
  }
}

void SyntheticImage_WriteEyeCatchData(float k1, float k2) {
  SyntheticImage_WriteVtable(0x2ED3D0, {0x29C2F0, 0x29C2E0, 0x29BF00, 0x29BDF0});
  Guest_WriteF32(0x2EE3FC, k1);
  Guest_WriteF32(0x2EE400, k2);
  // The names fill all 8 bytes each and are copied without a terminator.
  std::memcpy(Guest_Ptr(0x2E8558), "EC_CAP2_", 8);
  std::memcpy(Guest_Ptr(0x2E8568), "EC_CAP1_", 8);
  std::memcpy(Guest_Ptr(0x2E8578), "EC_FLYER", 8);
  std::memcpy(Guest_Ptr(0x2E8588), "EC_STRK_", 8);
}

// Day i's factor is 0.1 (i + 1), so day 9 gets 1.0.
void SyntheticImage_WriteResultsTables() {
  for (GuestAddr i = 0; i < 10; ++i) Guest_WriteF32(0x2DB020 + 4 * i, 0.1f * static_cast<float>(i + 1));
  Guest_WriteF32(0x2DB050, 0.05f);
  Guest_WriteF32(0x2DB054, 0.1f);
  Guest_WriteF32(0x2DB058, 0.15f);
  Guest_WriteF32(0x2DB05C, 0.2f);
  // This ending factor starts where the title thresholds end, so the results and title writers
  // touch neighbouring words without overlapping.
  Guest_WriteF32(0x2EE398, 0.7f);
  Guest_WriteF32(0x2EE39C, 0.9f);
  // The 22 unlock thresholds run from 1000 up to 22000.
  for (GuestAddr n = 0; n < 22; ++n) Guest_WriteI32(0x2DB060 + 4 * n, static_cast<std::int32_t>(1000 * (n + 1)));
}

// Only the frame rate, the scene vtables and the boot data are written, in that order; every other
// table needs its own writer.
void SyntheticImage_WriteAll(std::uint32_t fps) {
  SyntheticImage_WriteFrameRate(fps);
  SyntheticImage_WriteSceneVtables();
  SyntheticImage_WriteBootData();
}

// Direction k lies at pi k / 6 in the x-z plane with a 16-byte stride; for example, k = 3 gives
// about (0, 0, 1, 0).
void SyntheticImage_WriteStepDirections() {
  for (GuestAddr k = 0; k < 12; ++k) {
    const double a = 3.14159265358979323846 * static_cast<double>(k) / 6.0;
    Guest_WriteF32(0x2D8580 + 16 * k, static_cast<float>(std::cos(a)));
    Guest_WriteF32(0x2D8584 + 16 * k, 0.0f);
    Guest_WriteF32(0x2D8588 + 16 * k, static_cast<float>(std::sin(a)));
    Guest_WriteF32(0x2D858C + 16 * k, 0.0f);
  }
}

// Bands are stored consecutively from 0x2DA160, however many are given.
void SyntheticImage_WriteTimeBands(std::initializer_list<std::uint32_t> bands) {
  GuestAddr a = 0x2DA160;
  for (std::uint32_t band : bands) {
    Guest_WriteU32(a, band);
    a += 4;
  }
}

// Both records get 16 words, so a value such as 0x2003 marks word 3 of the twin record.
void SyntheticImage_WriteSpawnRecords() {
  for (std::uint32_t k = 0; k < 16; ++k) {
    Guest_WriteI32(0x2D9540 + 4 * k, kSpawnRecordMark + static_cast<std::int32_t>(k));
    Guest_WriteI32(0x2D9580 + 4 * k, kTwinSpawnRecordMark + static_cast<std::int32_t>(k));
  }
}

// The first four tables start 32 bytes apart, leaving room for seven masks plus the 0xFFFFFFFF end
// mark; lists beyond the fifth are ignored.
void SyntheticImage_WriteSequenceTables(const std::vector<std::vector<std::uint32_t>>& tables) {
  static constexpr GuestAddr kTables[5] = {0x2DB7A0, 0x2DB7C0, 0x2DB7E0, 0x2DB800, 0x2DB830};
  for (std::size_t k = 0; k < tables.size() && k < 5; ++k) {
    GuestAddr a = kTables[k];
    for (std::uint32_t mask : tables[k]) {
      Guest_WriteU32(a, mask);
      a += 4;
    }
    Guest_WriteU32(a, 0xFFFFFFFFu);
  }
}

void SyntheticImage_WriteMusicTables(std::initializer_list<std::int32_t> travel,
                                     std::initializer_list<std::int32_t> areas) {
  // The travel table is only two words long before the area table begins at 0x2DB748.
  GuestAddr a = 0x2DB740;
  for (std::int32_t track : travel) {
    Guest_WriteI32(a, track);
    a += 4;
  }
  a = 0x2DB748;
  for (std::int32_t track : areas) {
    Guest_WriteI32(a, track);
    a += 4;
  }
}

void SyntheticImage_WriteLookBones(std::initializer_list<std::int32_t> bones) {
  GuestAddr a = 0x2D95C0;
  for (std::int32_t bone : bones) {
    Guest_WriteI32(a, bone);
    a += 4;
  }
}

void SyntheticImage_WriteCharaVtables() {
  // This one 17-slot list fills both the player vtable and the base vtable.
  const std::initializer_list<std::uint32_t> player = {0x269ba0, 0x269b90, 0x269b80, 0x269b70, 0x269b30, 0x269920,
                                                       0x2698f0, 0x269910, 0x269900, 0x2698b0, 0x269870, 0x269830,
                                                       0x2695e0, 0x269460, 0x269580, 0x269370, 0x2694c0};
  SyntheticImage_WriteVtable(0x2ECC90, player);
  SyntheticImage_WriteVtable(0x2EB900, player);
  SyntheticImage_WriteVtable(0x2ECC40, {0x2692d0, 0x2692c0, 0x2692b0, 0x2692a0, 0x269290, 0x269240, 0x2691b0, 0x2691f0,
                                        0x2691e0, 0x2691a0, 0x2690f0, 0x2690e0, 0x2690c0, 0x269030, 0x2690a0, 0x1cd970,
                                        0x269080});
  SyntheticImage_WriteVtable(0x2EA9C0, {0x1377F0, 0x137860});
  // The routine vtables are written here as well, so callers of this writer need no separate call.
  SyntheticImage_WriteRoutineVtables();
}

void SyntheticImage_WriteRoutineVtables() {
  // All three routine vtables share slot 1, and the base leaves slot 2 zero.
  SyntheticImage_WriteVtable(0x2EB860, {0x1c6e40, 0x1c6c50, 0});
  SyntheticImage_WriteVtable(0x2EB880, {0x1c7a20, 0x1c6c50, 0x1c7260});
  SyntheticImage_WriteVtable(0x2EB840, {0x1c6d30, 0x1c6c50, 0x1c6c60});
}

void SyntheticImage_WriteMoveVtables() {
  SyntheticImage_WriteVtable(0x2EAD40, {0x155210});
  SyntheticImage_WriteVtable(0x2EB230, {0x21acd0});
  SyntheticImage_WriteVtable(0x2EAD20, {0x155190, 0x155170, 0x155160, 0x155130, 0x155120});
  SyntheticImage_WriteVtable(0x2EC380, {0x21acd0, 0x21ac70, 0x21ac30, 0x21abf0, 0x21abe0});
  SyntheticImage_WriteVtable(0x2EC580, {0x222ba0, 0x222b40, 0x2229e0, 0x2229a0, 0x222990});
  SyntheticImage_WriteVtable(0x2EC4B0, {0x220e10, 0x220da0, 0x220d60, 0x220c50, 0x220c40});
  SyntheticImage_WriteVtable(0x2ECBC0, {0x2684d0, 0x268470, 0x268430, 0x2683f0, 0x2683e0});
  SyntheticImage_WriteVtable(0x2ECDD0, {0x275790, 0x275730, 0x275620, 0x275430, 0x275420});
  SyntheticImage_WriteVtable(0x2ECE00, {0x279d20, 0x279d10, 0x279d00, 0x279bf0, 0x279be0});
  SyntheticImage_WriteVtable(0x2ECE20, {0x279f00, 0x279ef0, 0x279ee0, 0x279e40, 0x279e30});
  SyntheticImage_WriteVtable(0x2EB250, {0x18e5d0, 0x18e5c0, 0x18e420, 0x18e260, 0x18e230});
  SyntheticImage_WriteVtable(0x2ECCE0, {0x26a0f0, 0x26a0b0, 0x26a030, 0x269c50, 0x269c40});
  SyntheticImage_WriteVtable(0x2ECD90, {0x2743b0, 0x274390, 0x274380, 0x2742f0, 0x2742e0});
}

void SyntheticImage_WritePadDirections() {
  // Each diagonal is (±s, 0, ±s) with s = sqrt(0.5), so it has unit length; entry 0 is (0, 0, 1)
  // and entry 2 is (1, 0, 0).
  const float s = std::sqrt(0.5f);
  const float table[8][4] = {{0, 0, 1, 0},  {s, 0, s, 0},   {1, 0, 0, 0},  {s, 0, -s, 0},
                             {0, 0, -1, 0}, {-s, 0, -s, 0}, {-1, 0, 0, 0}, {-s, 0, s, 0}};
  std::memcpy(Guest_Ptr(0x2D8500), table, sizeof table);
}

}  // namespace qmr::test
