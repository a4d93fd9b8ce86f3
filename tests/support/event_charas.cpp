#include "support/event_charas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/event/event_calls.h"
#include "game/chara/accessories.h"
#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "support/synthetic_image.h"

namespace qmr::test {

namespace {

constexpr std::uint32_t kStatusSize = 224, kCharaSize = 256;
using motion::kBoneFlags, motion::kBoneSize, motion::kBoneWorld, motion::kBoneWorldSet;
constexpr std::uint32_t kActive = 120, kLookFlag = 181, kLookPoint = 224;
constexpr std::uint32_t kListCount = 48;
GuestAddr fake_list = 0;

std::string N(std::int32_t v) { return std::to_string(v); }

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#x", v);
  return buf;
}

std::string F(const float* v, int n) {
  std::string out;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%s%.1f", i ? " " : "", static_cast<double>(v[i]));
    out += buf;
  }
  return out;
}

void Log(std::string line) { FakeCharasTest::chara_calls_.push_back(std::move(line)); }

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

void Count() { Guest_WriteI32(fake_list + kListCount, static_cast<std::int32_t>(FakeCharasTest::charas_.size())); }

void FreeChara(const FakeChara& c) {
  if (c.bones) Guest_Free(Guest_Ptr(Guest_ReadU32(c.bones + 4)));
  for (GuestAddr a : {c.status, c.chara, c.body, c.action, c.bones}) Guest_Free(Guest_Ptr(a));
}

FakeChara& Make(std::int32_t id) {
  FakeChara c;
  c.id = id;
  c.status = Alloc(kStatusSize);
  c.chara = Alloc(kCharaSize);
  c.body = Alloc(16);
  c.action = Alloc(16);
  c.bones = Alloc(16);
  Guest_WriteI32(c.status + 0, id);
  Guest_WriteI16(c.status + 64, 100);
  Guest_WriteI16(c.status + 66, 100);
  Guest_WriteI16(c.status + 72, -1);
  for (int i = 0; i < 4; ++i) Guest_WriteF32(c.status + 80 + 20 * static_cast<std::uint32_t>(i), 1.0f);
  Guest_WriteU32(c.status + 180, c.action);
  Guest_WriteU32(c.status + 184, c.bones);
  Guest_WriteU32(c.status + 196, c.chara);
  Guest_WriteU32(c.status + 200, c.body);
  Guest_WriteI32(c.chara + kActive, 1);
  FakeCharasTest::charas_.push_back(c);
  Count();
  return FakeCharasTest::charas_.back();
}

GuestAddr Status(std::int32_t id) {
  const FakeChara* c = FakeCharasTest::Find(id);
  return c ? c->status : 0;
}

// Calls that only act: logged with the id and their int arguments.
template <typename... A>
void Act(const char* name, std::int32_t id, A... args) {
  std::string line = std::string(name) + "(" + N(id);
  ((line += ", " + N(args)), ...);
  Log(line + ")");
}

void SetBody(std::int32_t id, std::uint32_t set, std::uint32_t clear) {
  if (const FakeChara* c = FakeCharasTest::Find(id)) Guest_WriteU32(c->body, (Guest_ReadU32(c->body) | set) & ~clear);
}

std::int32_t SetRoutine(GuestAddr, std::int32_t id, std::int32_t kind, std::int32_t type, GuestAddr r) {
  std::string line = "SetRoutine(" + N(id) + ", " + N(kind) + ", " + N(type);
  if (r != 0 && type == 2) {
    float v[3];
    std::memcpy(v, Guest_Ptr(r + 16), sizeof v);
    line += ", to " + F(v, 3) + " mode " + N(Guest_ReadI32(r + 36)) + " flag " + N(Guest_ReadI32(r + 40));
  } else if (r != 0 && type == 8) {
    float v[3];
    std::memcpy(v, Guest_Ptr(r), sizeof v);
    line += ", to " + F(v, 3) + " flag " + N(Guest_ReadI32(r + 16));
  } else if (r != 0 && type == 4) {
    line += ", points " + N(Guest_ReadI32(r + 12)) + " flags " + N(Guest_ReadI32(r + 20)) + N(Guest_ReadI32(r + 24));
  }
  Log(line + ")");
  return 1;
}

void AddCharaCalls(EventCalls& c) {
  c.field_add_chara = [](GuestAddr, GuestAddr r, std::int32_t kind, std::int32_t flag) {
    const std::int32_t mark = Guest_ReadI32(r + 20);
    const char* from = mark == kSpawnRecordMark + 5 ? "spawn" : mark == kTwinSpawnRecordMark + 5 ? "twin" : "?";
    Log("Field_AddChara(" + N(Guest_ReadI32(r)) + ", " + N(Guest_ReadI32(r + 4)) + ", " + N(Guest_ReadI32(r + 8)) +
        ", " + N(Guest_ReadI32(r + 12)) + ", " + N(kind) + ", " + N(flag) + ", " + from + ")");
    if (!FakeCharasTest::Find(Guest_ReadI32(r))) Make(Guest_ReadI32(r));
  };
  c.field_remove_chara = [](GuestAddr, std::int32_t id) {
    Log("Field_RemoveChara(" + N(id) + ")");
    auto& list = FakeCharasTest::charas_;
    auto it = std::find_if(list.begin(), list.end(), [id](const FakeChara& x) { return x.id == id; });
    if (it == list.end()) return;
    FreeChara(*it);
    list.erase(it);
    Count();
  };
  c.actor_table_find_params = [](GuestAddr, std::int32_t params) {
    auto it = FakeCharasTest::templates_.find(params);
    return it == FakeCharasTest::templates_.end() ? GuestAddr{0} : it->second;
  };
  c.sword_choice_pick = [](GuestAddr, std::int32_t) { return FakeCharasTest::picked_sword_; };
  c.sword_choice_add_in_use = [](GuestAddr, std::int32_t s) { Log("SwordChoice_AddInUse(" + N(s) + ")"); };
  c.objects_spawn = [](GuestAddr, std::int32_t kind, GuestAddr m) {
    Log("Objects_Spawn(" + N(kind) + ", " + F(static_cast<const float*>(Guest_Ptr(m)), 16) + ")");
    return GuestAddr{0x700000};
  };
  c.route_build = [](GuestAddr, GuestAddr record, GuestAddr) { Log("Route_Build(" + N(Guest_ReadI32(record + 4)) + ")"); };
}

void AddListCalls(EventCalls& c) {
  c.chara_list_get_status = [](GuestAddr, std::int32_t id) { return Status(id); };
  c.chara_list_get_id_at = [](GuestAddr, std::int32_t n) {
    const auto& list = FakeCharasTest::charas_;
    return n >= 0 && static_cast<std::size_t>(n) < list.size() ? list[static_cast<std::size_t>(n)].id : -1;
  };
  c.chara_list_is_ready = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x && x->ready ? 1 : 0;
  };
  c.chara_list_is_settled = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x && (x->ready || x->load_failed) ? 1 : 0;
  };
  c.chara_list_is_routine_done = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x && x->routine_done ? 1 : 0;
  };
  c.chara_list_get_motion_frame = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x ? x->motion_frame : 0;
  };
  c.chara_list_get_body_flags = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x ? static_cast<std::int32_t>(Guest_ReadU32(x->body)) : 0;
  };
  c.chara_list_get_last_attacker = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x ? x->last_attacker : 0;
  };
  c.chara_list_is_sword_broken = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x ? x->sword_broken : -1;
  };
  c.chara_list_get_position = [](GuestAddr, std::int32_t id) {
    const GuestAddr s = Status(id);
    return s ? s + 128 : 0;
  };
  c.chara_list_is_rotation_set = [](GuestAddr, std::int32_t id) {
    const FakeChara* x = FakeCharasTest::Find(id);
    return x ? static_cast<std::int32_t>(Guest_ReadU8(x->chara + kLookFlag)) : 0;
  };
  c.chara_list_set_foe = [](GuestAddr, std::int32_t id, std::int32_t foe, std::int32_t mode) {
    Act("SetFoe", id, foe, mode);
  };
  c.chara_list_clear_foe = [](GuestAddr, std::int32_t id) { Act("ClearFoe", id); };
  c.chara_list_set_body_flags = [](GuestAddr, std::int32_t id, std::uint32_t bits) {
    Log("SetBodyFlags(" + N(id) + ", " + Hex(bits) + ")");
    SetBody(id, bits, 0);
  };
  c.chara_list_clear_body_flags = [](GuestAddr, std::int32_t id, std::uint32_t bits) {
    Log("ClearBodyFlags(" + N(id) + ", " + Hex(bits) + ")");
    SetBody(id, 0, bits);
  };
  // The actor table's record: the character's own, else one made on the
  // spot as the table makes it (its id, everything else 0).
  c.actor_table_get = [] { return GuestAddr{0x1000}; };
  c.chara_status_get = [](GuestAddr, std::int32_t id) {
    if (const GuestAddr s = Status(id)) return s;
    GuestAddr& made = FakeCharasTest::made_records_[id];
    if (made == 0) {
      made = Alloc(kStatusSize);
      Guest_WriteI32(made, id);
    }
    return made;
  };
  c.chara_list_set_routine = &SetRoutine;
  c.chara_list_pause_routine = [](GuestAddr, std::int32_t id) { Act("PauseRoutine", id); };
  c.chara_list_resume_routine = [](GuestAddr, std::int32_t id) { Act("ResumeRoutine", id); };
  c.chara_list_set_active = [](GuestAddr, std::int32_t id, std::int32_t v) {
    Act("SetActive", id, v);
    if (const FakeChara* x = FakeCharasTest::Find(id)) Guest_WriteI32(x->chara + kActive, v);
  };
  c.chara_list_change_id = [](GuestAddr, std::int32_t id, std::int32_t to) {
    Act("ChangeId", id, to);
    if (FakeChara* x = FakeCharasTest::Find(id)) {
      x->id = to;
      Guest_WriteI32(x->status, to);
    }
  };
  c.chara_list_reset_tint = [](GuestAddr, std::int32_t id) { Act("ResetTint", id); };
  c.chara_list_set_dead = [](GuestAddr, std::int32_t id) {
    Act("SetDead", id);
    SetBody(id, 0x210, 0);
  };
  c.chara_list_set_matrix = [](GuestAddr, std::int32_t id, GuestAddr m) {
    Log("SetMatrix(" + N(id) + ", " + F(static_cast<const float*>(Guest_Ptr(m)), 16) + ")");
    if (const GuestAddr s = Status(id)) std::memcpy(Guest_Ptr(s + 80), Guest_Ptr(m), 64);
  };
  c.chara_list_set_rotation = [](GuestAddr, std::int32_t id, GuestAddr p) {
    Log("SetRotation(" + N(id) + ", " + F(static_cast<const float*>(Guest_Ptr(p)), 4) + ")");
    if (const FakeChara* x = FakeCharasTest::Find(id)) {
      std::memcpy(Guest_Ptr(x->chara + kLookPoint), Guest_Ptr(p), 16);
      Guest_WriteU8(x->chara + kLookFlag, 1);
    }
  };
  c.chara_list_set_rotation_set = [](GuestAddr, std::int32_t id, std::int32_t on) {
    Act("SetRotationSet", id, on);
    if (const FakeChara* x = FakeCharasTest::Find(id)) Guest_WriteU8(x->chara + kLookFlag, on != 0 ? 1 : 0);
  };
  c.chara_list_play_motion = [](GuestAddr, std::int32_t id, GuestAddr r) {
    Act("PlayMotion", id, Guest_ReadI32(r), Guest_ReadI32(r + 4), Guest_ReadI32(r + 8), Guest_ReadI32(r + 12),
        Guest_ReadI32(r + 16), Guest_ReadU8(r + 20));
    return 1;
  };
  c.chara_list_stop_motion = [](GuestAddr, std::int32_t id) { Act("StopMotion", id); };
  c.chara_list_set_idle_action = [](GuestAddr, std::int32_t id) { Act("SetIdleAction", id); };
  c.chara_list_reset_pose = [](GuestAddr, std::int32_t id) { Act("ResetPose", id); };
  c.chara_list_drop_held = [](GuestAddr, std::int32_t id) { Act("DropHeld", id); };
  c.chara_list_set_expression = [](GuestAddr, std::int32_t id, std::int32_t e) { Act("SetExpression", id, e); };
  c.chara_list_set_mouth = [](GuestAddr, std::int32_t id, std::int32_t v) { Act("SetMouth", id, v); };
  c.chara_list_set_eyes = [](GuestAddr, std::int32_t id, std::int32_t v) { Act("SetEyes", id, v); };
  c.chara_list_set_eye_state = [](GuestAddr, std::int32_t id, std::int32_t v) { Act("SetEyeState", id, v); };
  c.chara_list_wink = [](GuestAddr, std::int32_t id) { Act("Wink", id); };
  c.chara_list_draw_sword = [](GuestAddr, std::int32_t id, std::int32_t keep) {
    Act("DrawSword", id, keep);
    SetBody(id, 0x100, 0);
  };
  c.chara_list_sheathe_sword = [](GuestAddr, std::int32_t id, std::int32_t keep) {
    Act("SheatheSword", id, keep);
    SetBody(id, 0, 0x100);
  };
  c.chara_list_play_weapon_motion = [](GuestAddr, std::int32_t id) { Act("PlayWeaponMotion", id); };
  c.chara_list_play_weapon_motion_alt = [](GuestAddr, std::int32_t id) { Act("PlayWeaponMotionAlt", id); };
  c.chara_list_erase_sword = [](GuestAddr, std::int32_t id) { Act("EraseSword", id); };
  c.chara_list_break_sword = [](GuestAddr, std::int32_t id) { Act("BreakSword", id); };
}

}  // namespace

void FakeCharasTest::SetUp() {
  FakeFieldTest::SetUp();
  charas_.clear();
  chara_calls_.clear();
  templates_.clear();
  made_records_.clear();
  picked_sword_ = -1;
  fake_list = list_;
  Count();
  // A real, empty accessories manager: no one wears any.
  const GuestAddr accessories = Alloc(accessories::kSize);
  std::memset(Guest_Ptr(accessories), 0, accessories::kSize);
  Guest_WriteU32(kGuestAccessoriesWord, accessories);
  SyntheticImage_WriteSpawnRecords();
  EventCalls& c = Event_Calls();
  AddCharaCalls(c);
  AddListCalls(c);
  c.stage_map_id = [](GuestAddr stage) { return stage; };
}

void FakeCharasTest::TearDown() {
  Accessories_Dtor(Guest_ReadU32(kGuestAccessoriesWord), 1);
  for (const FakeChara& c : charas_) FreeChara(c);
  charas_.clear();
  for (const auto& [params, t] : templates_) Guest_Free(Guest_Ptr(t));
  templates_.clear();
  for (const auto& [id, r] : made_records_) Guest_Free(Guest_Ptr(r));
  made_records_.clear();
  FakeFieldTest::TearDown();
}

FakeChara& FakeCharasTest::AddChara(std::int32_t id, float x, float y, float z) {
  FakeChara& c = Make(id);
  Guest_WriteF32(c.status + 128, x);
  Guest_WriteF32(c.status + 132, y);
  Guest_WriteF32(c.status + 136, z);
  return c;
}

FakeChara* FakeCharasTest::Find(std::int32_t id) {
  for (FakeChara& c : charas_)
    if (c.id == id) return &c;
  return nullptr;
}

void FakeCharasTest::GiveBones(FakeChara& c, std::int32_t count) {
  const GuestAddr bones = Alloc(kBoneSize * static_cast<std::uint32_t>(count));
  std::memset(Guest_Ptr(bones), 0, kBoneSize * static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    const GuestAddr bone = bones + kBoneSize * static_cast<std::uint32_t>(k);
    Guest_WriteU32(bone + kBoneFlags, kBoneWorldSet);
    const GuestAddr row = bone + kBoneWorld + 48;
    Guest_WriteF32(row, static_cast<float>(k));
    Guest_WriteF32(row + 4, 10.0f * static_cast<float>(k));
    Guest_WriteF32(row + 8, 100.0f * static_cast<float>(k));
    Guest_WriteF32(row + 12, 1.0f);
  }
  Guest_WriteI32(c.bones, count);
  Guest_WriteU32(c.bones + 4, bones);
}

GuestAddr FakeCharasTest::AddTemplate(std::int32_t params, std::int32_t model, std::int16_t sword) {
  const GuestAddr t = Alloc(kStatusSize);
  Guest_WriteI32(t, params);
  Guest_WriteI32(t + 4, model);
  Guest_WriteI16(t + 68, sword);
  templates_[params] = t;
  return t;
}

std::int16_t FakeCharasTest::Hp(std::int32_t id) { return Guest_ReadI16(Status(id) + 64); }

std::int32_t FakeCharasTest::Active(std::int32_t id) { return Guest_ReadI32(Find(id)->chara + kActive); }

void FakeCharasTest::SetHp(std::int32_t id, std::int16_t hp, std::int16_t max) {
  Guest_WriteI16(Status(id) + 64, hp);
  Guest_WriteI16(Status(id) + 66, max);
}

const float* FakeCharasTest::Matrix(std::int32_t id) { return static_cast<const float*>(Guest_Ptr(Status(id) + 80)); }

std::vector<std::int32_t> FakeCharasTest::Ids() {
  std::vector<std::int32_t> ids;
  for (const FakeChara& c : charas_) ids.push_back(c.id);
  return ids;
}

std::vector<std::int32_t> FakeCharasTest::Wearing() {
  std::vector<std::int32_t> ids;
  const GuestAddr m = Guest_ReadU32(kGuestAccessoriesWord);
  const GuestAddr array = Guest_ReadU32(m + accessories::kArray);
  for (std::int32_t i = 0; i < Guest_ReadI32(m + accessories::kCount); ++i)
    ids.push_back(Guest_ReadI32(Guest_ReadU32(array + 4 * static_cast<GuestAddr>(i))));
  return ids;
}

std::vector<std::string> FakeCharasTest::Calls(std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& c : chara_calls_)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

}  // namespace qmr::test
