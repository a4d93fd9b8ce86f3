#pragma once
// Characters for tests: the image data and registrations the character
// classes need, and an archive holding the actor table's character files,
// parameter templates and motion-set files.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guest/memory.h"
#include "support/actor_builders.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"

namespace qmr::test {

struct CharaKitData {
  std::vector<CharaFileSpec> files;     // asset 40, level 3
  std::vector<TemplateSpec> templates;  // asset 41, no optional words
  // Motion-set files: name (asset 42 entry; its index is the set id) and bytes
  // (empty bytes: the name is listed but no file is in the archive).
  std::vector<std::pair<std::string, std::string>> sets;
  // Other files of the archive, not listed as sets: name (under Us/) and bytes.
  std::vector<std::pair<std::string, std::string>> others;
};

// A fixture over fresh guest memory with the frame rate at 30, an identity
// matrix at 0x2d1a80 and the character vtables written and registered; the
// archive a case opens is closed at the end.
class CharaTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens an archive with the data and loads the actor table's tables.
  void Open(const CharaKitData& data);
  std::optional<GameArchive> archive_;
};

// Model-set file bytes registering nothing but a model of `model_size` bytes.
std::string PlainModelSet(std::uint32_t model_size = 16);

// Gives character file `id` a native model: a files entry whose body is
// "chara/body.bin", a one-bone model with one triangle, which joins the
// archive's other files (once). No head, no textures.
void AddOneBoneBody(CharaKitData& data, std::uint32_t id);

}  // namespace qmr::test
