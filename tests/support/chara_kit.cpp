/*
 * Sets up the character tests. SetUp writes the frame rate, an identity matrix and the character
 * vtables, then registers the character virtuals. Open packs a case's motion sets, other files and
 * three actor-table assets into an archive, names those assets and loads the actor table from
 * them. AddOneBoneBody adds a files entry and a shared one-bone model file.
 */
#include "support/chara_kit.h"

#include <cstring>

#include "game/chara/chara.h"
#include "game/world/actor_table.h"
#include "guest/image_constants.h"
#include "support/archive_writer.h"
#include "support/model_builders.h"
#include "support/synthetic_image.h"

namespace qmr::test {

void CharaTest::SetUp() {
  GuestMemoryTest::SetUp();
  SyntheticImage_WriteFrameRate(30);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(Guest_Ptr(kGuestIdentityMatrix), identity, sizeof identity);
  SyntheticImage_WriteCharaVtables();
  SyntheticImage_WriteStepDirections();
  // Registration follows the vtable writes.
  Chara_RegisterVirtuals();
}

void CharaTest::TearDown() {
  archive_.reset();
  GuestMemoryTest::TearDown();
}

void CharaTest::Open(const CharaKitData& data) {
  ArchiveWriter w;
  std::vector<std::string> names;
  // A set's position in `sets` becomes its index in the names asset. Names with empty bytes are
  // listed but get no file.
  for (const auto& [name, bytes] : data.sets) {
    names.push_back(name);
    if (!bytes.empty()) w.Add("Us/" + name, bytes);
  }
  for (const auto& [name, bytes] : data.others) w.Add("Us/" + name, bytes);
  const std::pair<std::uint32_t, std::string> assets[] = {{kAssetCharaFiles, CharaFilesAsset(3, data.files)},
                                                          {kAssetParamTemplates, TemplatesAsset(0, data.templates)},
                                                          {kAssetNames, NamesAsset(names)}};
  // Each asset is stored as Us/actor/<id>.bin and then named under that same path without the Us/
  // prefix.
  for (const auto& [id, bytes] : assets) w.Add("Us/actor/" + std::to_string(id) + ".bin", bytes);
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(w));
  for (const auto& [id, bytes] : assets) archive_->NameAsset(id, "actor/" + std::to_string(id) + ".bin");
  ActorTable_LoadTables(ActorTable_Get(), 1);
}

std::string PlainModelSet(std::uint32_t model_size) {
  return ModelSetData({}, std::string(model_size, '\0'));
}

void AddOneBoneBody(CharaKitData& data, std::uint32_t id) {
  data.files.push_back({id, "body", {"", "chara/body.bin", ""}, {"", "", ""}, "", 0});
  // When chara/body.bin is already among the other files, the file is not added again, so many ids
  // share one body.
  for (const auto& file : data.others)
    if (file.first == "chara/body.bin") return;  // one body serves every file
  const std::vector<std::uint8_t> body = OneBoneModel(0.0f);
  data.others.emplace_back("chara/body.bin", std::string(body.begin(), body.end()));
}

}  // namespace qmr::test
