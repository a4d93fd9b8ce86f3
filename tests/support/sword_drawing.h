#pragma once
// Sword models that really draw: one model pack holding every part the model
// entries of ModelEntry name (held parts 100..105, placed parts 200..203) and
// one texture set, for an item database made with ItemDbAsset; and the sword
// parts a headless world frame drew, read back. Free of gtest.
#include <cstdint>
#include <string>
#include <vector>

#include "guest/memory.h"
#include "support/archive_writer.h"
#include "support/item_builders.h"

namespace qmr::test {

// Every part is one bone, (0, SwordPartBone(held, k), 0), with a triangle at
// the bone's origin; its corners are (0, 0, 0), (0, n, 0) and (0, 0, 1) of
// the bone, n telling the part apart (held part k: 1 + k, placed part k:
// 11 + k).
float SwordPartBone(bool held, std::int32_t part);

// Adds "Us/sword/pack.bin" and "Us/sword/tex.bin" to the archive.
void AddSwordModelFiles(ArchiveWriter& w);
// Names them as the database's pack 0 and texture 0.
void UseSwordModelFiles(ItemDbSpec& spec);

// A sword part drawn since BeginWorldFrame: held or placed, which part of its
// list, and the matrix it was drawn at (the bone's times the one given when
// the bone was applied): its position and its rows 1 and 2.
struct DrawnSwordPart {
  bool held = false;
  std::int32_t part = -1;
  float at[3] = {}, row1[3] = {}, row2[3] = {};
};
// The sword parts drawn, in order.
std::vector<DrawnSwordPart> DrawnSwordParts();

}  // namespace qmr::test
