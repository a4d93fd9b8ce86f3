// Character built-ins: loading and removing characters, their battle twins,
// motions and faces, placing and looking, hit points and money.
#include "game/event/builtins_chara.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/chara/accessories.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/motion_player.h"
#include "game/chara/sword_choice.h"
#include "game/event/event_state.h"
#include "game/world/actor_table.h"
#include "game/world/bones.h"
#include "game/world/field.h"
#include "game/world/objects.h"
#include "native/matrix.h"

namespace {

// The chara list is followed only when it reaches through its count word.
constexpr std::uint32_t kCharaListReach = chara_list::kAll + GuestField<std::int32_t>::kSize;
// Upper bounds used when clamping: money and hit points stay within 0..9999, and kTotalMax keeps
// the gained and spent totals within the 16-bit words that SetMoney writes them to.
constexpr std::int32_t kMoneyMax = 9999, kHpMax = 9999, kTotalMax = 65535;
// The game's default spawn records of a character and of its battle twin,
// and its table of the bones LookAtChara aims at, in the executable image.
constexpr GuestAddr kSpawnRecord = 0x2D9540, kTwinSpawnRecord = 0x2D9580, kLookBones = 0x2D95C0;
// The number of int entries in the kLookBones table, so LookAtChara accepts part indices 0 to 8
// only.
constexpr std::int32_t kLookParts = 9;

// Ids 0 and 100 take the player paths: the model comes from game state, accessories are added and
// removed, and Delete removes them at once instead of parking them.
bool IsPlayer(std::int32_t id) { return id == 0 || id == 100; }

using ActivePtr = GuestPtr<GuestField<std::int32_t>>;

// The character's active word a status points to, null when it cannot be
// reached.
ActivePtr ActiveWord(GuestAddr status) {
  // The whole CharaStatus must lie in guest range before any of its fields is read.
  if (status == 0 || !Guest_InRange(status, CharaStatus::kSize)) return {};
  const ActivePtr active = CharaStatus{status}.chara_active();
  return active.Reachable() ? active : ActivePtr();
}

// The caller must pass a status already checked for range and room for the matrix's kSize bytes;
// every caller here passes a 16-float array.
void CopyMatrixOut(GuestAddr status, float* m) {
  std::memcpy(m, Guest_Ptr(CharaStatus{status}.matrix().addr()), CharaStatus{status}.matrix().kSize);
}

// A host matrix or point copied into its reused guest block; 0 without one.
GuestAddr ToGuest(EventBlock which, const float* values, std::uint32_t count) {
  // Each value is 4 bytes, so a 16-float matrix fills 64 bytes. The block is reused, so the next
  // ToGuest into the same block overwrites it.
  const GuestAddr block = Event_Block(which);
  if (block) std::memcpy(Guest_Ptr(block), values, 4 * count);
  return block;
}

// If no matrix block can be had, the character simply keeps its old matrix.
void SetMatrix(const CharaScene& s, std::int32_t id, const float* m) {
  if (const GuestAddr block = ToGuest(EventBlock::kMatrix, m, 16)) CharaList_SetMatrix(s.list, id, block);
}

// Translation sits in elements 12 to 14, and element 15 takes w as given: GetPos passes 1, while
// SetPos passes the origin's fourth value.
void Translation(float* m, float x, float y, float z, float w) {
  Mat4_Identity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
  m[15] = w;
}

// Every field of the request is written on each call, so nothing from an earlier use of the reused
// block leaks through; hold is cut to a byte.
void FillRequest(GuestAddr req, std::int32_t action, std::int32_t count, std::int32_t blend, std::int32_t first,
                 std::int32_t last, std::int32_t hold) {
  const MotionRequest r{req};
  r.action() = action;
  r.count() = count;
  r.blend() = blend;
  r.first() = first;
  r.last() = last;
  r.hold() = static_cast<std::uint8_t>(hold);
}

// ---- Loading and removing ----------------------------------------------------------

void LoadCharacter(Player* p, qel::Frame& f) {
  // Absent arguments leave sword and kind at -1.
  const std::int32_t id = Event_IntArg(f, 0), params = Event_IntArg(f, 1), sword = Event_IntArg(f, 2, -1);
  const std::int32_t kind = Event_IntArg(f, 3, -1), flag = Event_IntArg(f, 4);
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  // When the scene holds exactly one character, the list of loaded ids is emptied before this load
  // is recorded.
  if (s.Count() == 1) LoadedCharaIds().clear();
  // Loading an id that is already present does nothing: no sword is registered and no id is
  // recorded.
  if (CharaList_GetStatus(s.list, id) != 0) return;

  const GuestAddr table = ActorTable_Get();
  const GuestAddr tmpl = ActorTable_FindParams(table, params);
  const CharaStatus templ{tmpl};
  // templ is only read after this check, so an unknown parameter set reports a script error and
  // spawns nothing.
  if (tmpl == 0 || !Guest_InRange(tmpl, CharaStatus::kSize)) {
    f.vm().Error("Character.Load: no such parameters " + std::to_string(params));
    return;
  }
  const GuestAddr record = Event_Block(EventBlock::kSpawnRecord);
  // Without the spawn record block the load stops before any sword or id bookkeeping happens.
  if (record == 0) return;

  std::int32_t model = templ.model();
  // For the player, a reachable model in game state replaces the template's model.
  if (IsPlayer(id))
    if (const auto look = Event_StateField(&GameState::player_model)) model = *look;
  // armed is the template's sword, or 0 when it has none. The twin takes armed unless a case below
  // changes it.
  const std::int32_t own = templ.sword_kind();
  const std::int32_t armed = own == -1 ? 0 : own;
  std::int32_t s_sword = sword, w_sword = armed;  // the character's and its twin's
  if (sword == -2) {
    s_sword = -1;
  } else if (sword == -1) {
    w_sword = -1;
  } else if (sword == 0) {
    s_sword = SwordChoice_Pick(table, params);
    if (s_sword == -1) s_sword = own;
    w_sword = s_sword;
  }
  // Both choices are registered as in use, even when no twin is spawned later.
  SwordChoice_AddInUse(table, s_sword);
  SwordChoice_AddInUse(table, w_sword);
  LoadedCharaIds().push_back(id);

  // The inner f shadows the frame. The default record is copied into the reused block and four
  // fields are overwritten. Because the twin's spawn reuses the same block, each Field_AddChara
  // must be finished with it before the next spawn starts.
  auto spawn = [&](GuestAddr from, std::int32_t who, std::int32_t with_sword, std::int32_t k, std::int32_t f) {
    std::memcpy(Guest_Ptr(record), Guest_Ptr(from), SpawnRecord::kSize);
    const SpawnRecord r{record};
    r.id() = who;
    r.params() = params;
    r.model() = model;
    r.sword() = with_sword;
    Field_AddChara(s.field, record, k, f);
  };
  // The character gets the script's kind and flag; the twin is always spawned with kind -1 and
  // flag 0.
  spawn(kSpawnRecord, id, s_sword, kind, flag);
  CharaList_ResetTint(s.list, id);

  const std::int32_t twin = Event_TwinId(id);
  // Id 100 never gets a twin. Instead, its sword is broken when character 0's sword is broken.
  if (id == 100) {
    if (CharaList_IsSwordBroken(s.list, 0) == 1) CharaList_BreakSword(s.list, 100);
  } else if (sword != -1 && flag == 0 && twin != id) {
    spawn(kTwinSpawnRecord, twin, w_sword, -1, 0);
    CharaList_SetActive(s.list, twin, 0);  // the twin waits for a battle
    CharaList_ResetTint(s.list, twin);
  }
  // Accessories are added only once the spawn has actually produced a status.
  if (IsPlayer(id))
    if (const GuestAddr status = CharaList_GetStatus(s.list, id)) Accessories_AddById(status);
}

void Delete(Player* p, qel::Frame& f) {
  const std::int32_t id = Event_IntArg(f, 0);
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  if (IsPlayer(id)) {
    if (const GuestAddr status = CharaList_GetStatus(s.list, id)) Accessories_Remove(status);
    Field_RemoveChara(s.field, id);
    Event_ForgetCharaId(id);
    return;
  }
  // d is the battle id for ids below 1000. For example, 5 gives 1005, while 1005 stays 1005, so
  // both calls below then act on the same id.
  const std::int32_t d = id < 1000 ? id + 1000 : id;
  // Because the check is "size <= 8", up to nine ids can be parked. Deletions beyond that remove
  // the character and d straight away.
  if (FormerCharaIds().size() <= 8) {
    // Parked under id + 10000 until FormerCleanUp, out of the scripts' way.
    FormerCharaIds().push_back(id);
    // Each parked form gets routine 2 and is then renamed, so the script ids become free for a new
    // load.
    CharaList_SetRoutine(s.list, id, 2, 0, 0);
    CharaList_SetRoutine(s.list, d, 2, 0, 0);
    CharaList_ChangeId(s.list, id, Event_FormerFieldId(id));
    CharaList_ChangeId(s.list, d, Event_FormerFieldId(d));
    return;
  }
  Field_RemoveChara(s.field, id);
  Field_RemoveChara(s.field, d);
  Event_ForgetCharaId(id);
}

void FormerCleanUp(Player* p, qel::Frame&) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  // A copy: forgetting an id erases it from the list itself.
  const std::vector<std::int32_t> former = FormerCharaIds();
  // Both the parked character and its parked battle form are removed, and then the id is
  // forgotten.
  for (const std::int32_t id : former) {
    Field_RemoveChara(s.field, Event_FormerFieldId(id));
    Field_RemoveChara(s.field, Event_FormerFieldId(Event_TwinId(id)));
    Event_ForgetCharaId(id);
  }
  FormerCharaIds().clear();
}

// ---- Motions -----------------------------------------------------------------------

// Held by PlayMotion's wait: the six values after the id.
class MotionArgs : public qel::Obj {
 public:
  // The defaults for action, count, blend, first, last and hold, used when a script passes fewer
  // than six values.
  std::int32_t v[6] = {0, 1, -1, -1, -1, 0};
};

// The first slot holds the character id. The second slot is 0 until the motion has been sent.
// Arguments 1 to 6 are kept until the character has settled.
int PlayMotionStart(qel::Frame& f) {
  Wait_SetFirst(f, Event_IntArg(f, 0));
  Wait_SetSecond(f, 0);
  auto args = std::make_shared<MotionArgs>();
  for (std::uint64_t i = 0; i < 6; ++i) args->v[i] = Event_IntArg(f, i + 1, args->v[i]);
  Wait_Held(f) = std::move(args);
  return 1;
}

int PlayMotionPoll(qel::Frame& f) {
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  const std::int32_t id = Wait_First(f);
  // A missing scene or character, or a motion that was already sent, ends the wait without playing
  // anything.
  if (!s || Wait_Second(f) != 0 || !s.Status(id)) return 2;
  if (!CharaList_IsSettled(s.list, id)) return 1;
  // One whose files could not be read plays nothing; the script goes on.
  if (!CharaList_IsReady(s.list, id)) return 2;
  // The story form is made active before the motion is played on it.
  Event_SetBattleChara(CurrentPlayer, id, false);
  // The cast yields null if the held object is not a MotionArgs; in that case nothing is played,
  // but the wait still ends.
  const auto* a = dynamic_cast<const MotionArgs*>(Wait_Held(f).get());
  if (const GuestAddr req = Event_Block(EventBlock::kPlayMotion); req && a) {
    FillRequest(req, a->v[0], a->v[1], a->v[2], a->v[3], a->v[4], a->v[5]);
    CharaList_PlayMotion(s.list, id, req);
  }
  Wait_SetSecond(f, 1);
  return 2;
}

// last defaults to first. count defaults to -1 for a single frame and to 1 otherwise, and hold
// defaults to 1. Example: first 10 with nothing after it gives last 10, count -1, and then a stop.
void PlayFrameMotion(Player* p, qel::Frame& f) {
  const std::int32_t id = Event_IntArg(f, 0), action = Event_IntArg(f, 1);
  const std::int32_t first = Event_IntArg(f, 2), last = Event_IntArg(f, 3, first);
  const std::int32_t count = Event_IntArg(f, 4, first == last ? -1 : 1);
  const std::int32_t blend = Event_IntArg(f, 5), hold = Event_IntArg(f, 6, 1);
  // This runs before the scene check, but Event_SetBattleChara does its own check.
  Event_SetBattleChara(p, id, false);
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr req = Event_Block(EventBlock::kPlayFrameMotion);
  if (!s || req == 0) return;
  FillRequest(req, action, count, blend, first, last, hold);
  CharaList_PlayMotion(s.list, id, req);
  if (first == last) CharaList_StopMotion(s.list, id);  // holds that frame
}

// The slots hold the id, the target frame and, in the third slot, a count of polls. The held
// object is set only when the third argument asks for a stop at that frame.
int WaitMotionStart(qel::Frame& f) {
  Wait_SetFirst(f, Event_IntArg(f, 0));
  Wait_SetSecond(f, Event_IntArg(f, 1));
  if (Event_IntArg(f, 2) != 0) Wait_Held(f) = f.vm().NewInt(1);
  Wait_SetThird(f, 0.0f);
  return 1;
}

int WaitMotionPoll(qel::Frame& f) {
  const std::int32_t frame = Wait_Second(f);
  // With frame 30, polls with the counter at 0 to 30 check the motion, and when the counter
  // reaches 31 the wait gives up without stopping.
  if (Wait_ThirdFloat(f) > static_cast<float>(frame)) return 2;  // that frame never came
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  // A missing scene returns 5, which is not the 2 of a normal finish.
  if (!s) return 5;
  const std::int32_t id = Wait_First(f);
  // The match must be exact: a motion that steps over the target frame is never seen and runs out
  // the poll count.
  if (CharaList_GetMotionFrame(s.list, id) == frame) {
    if (Wait_Held(f)) CharaList_StopMotion(s.list, id);
    return 2;
  }
  Wait_SetThird(f, Wait_ThirdFloat(f) + 1.0f);
  return 1;
}

void StopAllMotion(Player* p, qel::Frame&) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  // The count is read once, so the loop covers the characters that were present at the start.
  const std::int32_t n = s.Count();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t b = CharaList_GetIdAt(s.list, i), t = Event_TwinId(b);
    for (const std::int32_t id : {b, t}) {
      CharaList_StopMotion(s.list, id);
      CharaList_SetEyes(s.list, id, 0);
      // The eye state is left alone on dead bodies.
      if ((CharaList_GetBodyFlags(s.list, id) & body::kDead) == 0) CharaList_SetEyeState(s.list, id, 0);
      if (t == b) break;  // once when they are the same
    }
  }
}

// ---- Twins -------------------------------------------------------------------------

void ChangePerformance(Player* p, qel::Frame&) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  const std::int32_t n = s.Count();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t b = CharaList_GetIdAt(s.list, i);
    // Battle ids above 999 are skipped, as are the listed special ids.
    if (b > 999 || b == 0 || b == 100 || b == -1000 || b == -900) continue;
    // The twin is looked up at b + 1000 directly. It is skipped when missing or when its hit
    // points are 0 or less.
    const GuestAddr twin = s.Status(b + 1000);
    if (twin == 0 || CharaStatus{twin}.hp() <= 0) continue;
    // A sword broken in battle stays broken on the story form.
    if (CharaList_IsSwordBroken(s.list, b + 1000) == 1) CharaList_BreakSword(s.list, b);
    Event_SetBattleChara(p, b, false);
    CharaList_ResetPose(s.list, b);
  }
}

// ---- Placing and looking -------------------------------------------------------------

void SetPos(Player* p, qel::Frame& f) {
  float m[16];
  Mat4_Identity(m);
  // When argument 1 is not a Locator, the identity is used, which puts the character at the script
  // origin.
  if (const Locator* l = Event_AsLocator(f.GetArg(1))) std::copy(std::begin(l->m), std::end(l->m), m);
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  const auto& o = ScriptOrigin();
  float t[16], out[16];
  Translation(t, o[0], o[1], o[2], o[3]);
  Mat4_Multiply(out, t, m);  // m x t: the origin added to the position row
  // Event_ActingId maps the script's id on this field before the matrix is set.
  const std::int32_t id = Event_ActingId(s.field, Event_IntArg(f, 0));
  SetMatrix(s, id, out);
  // When the environment variable is set, each placement is printed with its world position and
  // facing.
  if (std::getenv("QMR_TRACE_EVENTS")) {
    std::printf("[event] SetPos %d \xE2\x86\x92 %.2f %.2f %.2f  (facing %.2f %.2f)\n", id, static_cast<double>(out[12]),
                static_cast<double>(out[13]), static_cast<double>(out[14]), static_cast<double>(out[8]),
                static_cast<double>(out[10]));
    std::fflush(stdout);
  }
}

void GetPos(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  // A missing scene or character leaves the thread's result untouched.
  const GuestAddr status = s.Status(Event_ActingId(s.field, Event_IntArg(f, 0)));
  if (!status) return;
  // The clone becomes the result even when it is not a Locator; only a Locator gets the matrix.
  qel::Ref copy = Event_CloneRootLocator(f);
  if (Locator* l = Event_AsLocator(copy)) {
    const auto& o = ScriptOrigin();
    float w[16], t[16];
    CopyMatrixOut(status, w);
    // This undoes SetPos: the origin is subtracted from the world matrix, so GetPos returns
    // script-space coordinates.
    Translation(t, -o[0], -o[1], -o[2], 1.0f);
    Mat4_Multiply(l->m, t, w);
  }
  f.thread->result = std::move(copy);
}

void LookIdChara(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  const std::int32_t id = Event_IntArg(f, 0);
  const GuestAddr me = s.Status(id), other = s.Status(Event_IntArg(f, 1));
  if (!me || !other) return;
  float m[16];
  CopyMatrixOut(me, m);
  float d[3];
  // d runs from this character's position row to the other character's position.
  for (std::uint32_t i = 0; i < 3; ++i) d[i] = CharaStatus{other}.position()[i] - m[12 + i];
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // When both stand at the same point, the matrix is left unchanged.
  if (len == 0.0f) return;
  const float x = d[0] / len, y = d[1] / len, z = d[2] / len;
  // The third row is the unit direction. The first two rows are perpendicular to it and to each
  // other. The position row 12 to 15 is kept. Example: other at +x, distance 2, gives rows
  // (0,0,-1), (0,1,0) and (1,0,0).
  const float rows[12] = {z, 0.0f, -x, 0.0f, -x * y, x * x + z * z, -y * z, 0.0f, x, y, z, 0.0f};
  std::copy(std::begin(rows), std::end(rows), m);
  SetMatrix(s, id, m);
}

void LookAtChara(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  const std::int32_t id = Event_IntArg(f, 0), other = Event_IntArg(f, 1), part = Event_IntArg(f, 2);
  // Looking at oneself, or a part outside 0..8, is ignored.
  if (id == other || part < 0 || part >= kLookParts) return;
  const GuestAddr status = s.Status(other);
  // The target must be loaded and ready, so that its skeleton exists.
  if (!status || !CharaList_IsReady(s.list, other)) return;
  // The table's bone must be one the skeleton has.
  const GuestAddr bones = Event_BoneSet(status);
  // Each table entry is a 4-byte bone index, read from guest memory at part times 4.
  const GuestAddr point = Bones_Position(bones, Guest_ReadI32(kLookBones + 4 * static_cast<std::uint32_t>(part)));
  if (!point) return;
  float root[16];
  CopyMatrixOut(status, root);
  // The bone matrices are refreshed from the target's current root before the point is handed to
  // the looker.
  Bones_UpdateMatrices(bones, root);
  CharaList_SetLookPoint(s.list, id, point);
}

void LookAtPos(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  const std::int32_t id = Event_IntArg(f, 0);
  if (const Locator* l = Event_AsLocator(f.GetArg(1))) {
    const auto& o = ScriptOrigin();
    // The Locator's position plus the script origin, with w 1, is copied into the reused point
    // block.
    const float point[4] = {l->m[12] + o[0], l->m[13] + o[1], l->m[14] + o[2], 1.0f};
    if (const GuestAddr block = ToGuest(EventBlock::kPoint, point, 4))
      CharaList_SetLookPoint(s.list, id, block);
    return;
  }
  // Any second argument that is not a Locator leads to CharaList_SetLookPointOn with 0.
  CharaList_SetLookPointOn(s.list, id, 0);
}

// ---- Hit points and money ------------------------------------------------------------

// The hit points (or their maximum) of a character: `value` from the old one.
template <typename Fn>
void ChangeHp(Player* p, std::int32_t id, Fn value) {
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr status = s ? s.Status(id) : 0;
  if (!status) return;
  const CharaStatus st{status};
  // The new value is capped by hp_max and then stored in 16 bits. Example: with hp_max 500, SetHp
  // 9999 stores 500.
  st.hp() = static_cast<std::int16_t>(std::min<std::int32_t>(value(st.hp()), st.hp_max()));
}

void SetMoney(std::int32_t money) {
  auto a = Event_StateField(&GameState::money);
  auto gained = Event_StateField(&GameState::money_gained), spent = Event_StateField(&GameState::money_spent);
  if (!a || !gained || !spent) return;
  const std::int32_t old = *a;
  *a = static_cast<std::int16_t>(money);
  // The size of the change goes to the gained total when money rises and to the spent total
  // otherwise. Example: going from 100 to 40 adds 60 to spent, and no change adds 0 to spent.
  GuestField<std::uint16_t>& total = money > old ? *gained : *spent;
  const std::int32_t change = money > old ? money - old : old - money;
  total = static_cast<std::uint16_t>(Event_AddClamped(total, change, 0, kTotalMax));
}

void BuildLoading(const qel::Ref& obj) {
  Reg(obj, "Load", 2, Acting<LoadCharacter>);
  RegWait(obj, "WaitLoading", 0,
          [](qel::Frame& f) {
            const std::int32_t id = Event_IntArg(f, 0);
            const CharaScene s = Event_CharaScene(CurrentPlayer);
            Wait_SetFirst(f, id);
            // The twin is waited on only if the character already has a status; otherwise both
            // slots hold the same id.
            Wait_SetSecond(f, s && s.Status(id) ? Event_TwinId(id) : id);
            return 1;
          },
          [](qel::Frame& f) {
            const CharaScene s = Event_CharaScene(CurrentPlayer);
            if (!s) return 5;
            // If the character disappears while being waited for, the wait ends.
            if (!CharaList_GetStatus(s.list, Wait_First(f))) return 2;
            return CharaList_IsSettled(s.list, Wait_First(f)) && CharaList_IsSettled(s.list, Wait_Second(f)) ? 2 : 1;
          });
  Reg(obj, "Delete", 1, Acting<Delete>);
  Reg(obj, "FormerCleanUp", 0, Acting<FormerCleanUp>);
  RegOnChara(obj, "SetVisible", 2, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    CharaList_SetActive(s.list, Event_ActingId(s.field, id), Event_IntArg(f, 1));
  });
  RegOnChara(obj, "ChildRelease", 0, [](const CharaScene& s, std::int32_t id, qel::Frame&) {
    if (const GuestAddr status = s.Status(id)) CharaStatus{status}.no_damage() = 0;
  });
  RegOnChara(obj, "SetObject", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    // The field's objects manager is followed with a 4-byte reach. The spawned object starts at
    // the identity matrix and is handed to the character to hold.
    const GuestAddr manager = Event_GuestPointer(Field{s.field}.objects().addr(), 4);
    float identity[16];
    Mat4_Identity(identity);
    const GuestAddr matrix = ToGuest(EventBlock::kMatrix, identity, 16);
    if (!manager || !matrix) return;
    const GuestAddr object = Objects_Spawn(manager, Event_IntArg(f, 1), matrix);
    CharaList_SetHeldObject(s.list, object, id);
  });
}

void BuildMotions(const qel::Ref& obj) {
  RegWait(obj, "PlayMotion", 0, PlayMotionStart, PlayMotionPoll);
  Reg(obj, "PlayFrameMotion", 2, Acting<PlayFrameMotion>);
  RegWait(obj, "WaitMotion", 0, WaitMotionStart, WaitMotionPoll);
  Reg(obj, "StopAllMotion", 0, Acting<StopAllMotion>);
  RegOnChara(obj, "CancelMotion", 0, [](const CharaScene& s, std::int32_t id, qel::Frame&) {
    CharaList_SetIdleAction(s.list, id);
  });
  RegOnChara(obj, "SetFace", 2, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    const std::int32_t e = Event_IntArg(f, 1);
    // Expressions outside 0..5 fall back to 0.
    CharaList_SetExpression(s.list, id, e >= 0 && e <= 5 ? e : 0);
  });
  RegOnChara(obj, "SetMouth", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    const std::int32_t open = Event_IntArg(f, 1);
    // Only 0 and 1 are accepted, and they are written as 0 and 2; any other value is ignored.
    if (open == 0 || open == 1) CharaList_SetMouth(s.list, id, open * 2);
  });
  RegOnChara(obj, "Wink", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    // Without a mode in 0..2, the default -1 gives a plain wink.
    const std::int32_t mode = Event_IntArg(f, 1, -1);
    if (mode >= 0 && mode <= 2)
      CharaList_SetEyeState(s.list, id, mode);
    else
      CharaList_Wink(s.list, id);
  });
  RegOnChara(obj, "SetPose", 0, [](const CharaScene& s, std::int32_t id, qel::Frame&) {
    CharaList_ResetPose(s.list, id);
    CharaList_DropHeld(s.list, id);
  });
  RegOnChara(obj, "Dead", 0, [](const CharaScene& s, std::int32_t id, qel::Frame&) {
    // Only ready characters are set dead.
    if (CharaList_IsReady(s.list, id)) CharaList_SetDead(s.list, id);
  });
  RegOnChara(obj, "NotDead", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    const GuestAddr status = s.Status(id);
    if (!status) return;
    const std::int32_t t = Event_TwinId(id);
    const GuestAddr twin = s.Status(t);
    std::int32_t floor = -1;
    // If argument 1 is absent or 1, the floor is argument 2, defaulting to the twin's maximum, or
    // the character's own when there is no twin. Any other value gives -1. The same floor is
    // written to both forms.
    if (Event_IntArg(f, 1, 1) == 1) floor = Event_IntArg(f, 2, CharaStatus{twin ? twin : status}.hp_max());
    CharaStatus{status}.hp_floor() = static_cast<std::int16_t>(floor);
    if (twin) CharaStatus{twin}.hp_floor() = static_cast<std::int16_t>(floor);
  });
  RegOnChara(obj, "QuickDrawSword", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    const std::int32_t keep = Event_IntArg(f, 2);
    // Absent or 1 draws the sword; anything else sheathes it.
    if (Event_IntArg(f, 1, 1) == 1)
      CharaList_DrawSword(s.list, id, keep);
    else
      CharaList_SheatheSword(s.list, id, keep);
  });
  RegOnChara(obj, "PlayWeapon", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    if (Event_IntArg(f, 1) == 1)
      CharaList_PlayWeaponMotionAlt(s.list, id);
    else
      CharaList_PlayWeaponMotion(s.list, id);
  });
  RegOnChara(obj, "EraseWeapon", 0, [](const CharaScene& s, std::int32_t id, qel::Frame&) {
    CharaList_EraseSword(s.list, id);
  });
  Reg(obj, "CopyMove", 2, [](Player* p, qel::Frame& f) {
    // Argument 0 receives argument 1's state, including its motion.
    Event_CopyTwinState(p ? p->field : 0, Event_IntArg(f, 0), Event_IntArg(f, 1), true);
    return 1;
  });
  Reg(obj, "ChangeBattleChara", 0, [](Player* p, qel::Frame& f) {
    Event_SetBattleChara(p, Event_IntArg(f, 0), Event_IntArg(f, 1) != 0);
    return 1;
  });
  Reg(obj, "ChangePerformance", 0, Acting<ChangePerformance>);
  Reg(obj, "GetBattleCharaID", 0, [](Player*, qel::Frame& f) {
    Event_SetIntResult(f, Event_TwinId(Event_IntArg(f, 0)));
    return 1;
  });
}

void BuildPlacing(const qel::Ref& obj) {
  Reg(obj, "SetPos", 2, Acting<SetPos>);
  Reg(obj, "GetPos", 1, Acting<GetPos>);
  Reg(obj, "LookIDChara", 2, Acting<LookIdChara>);
  Reg(obj, "LookAtChara", 2, Acting<LookAtChara>);
  Reg(obj, "LookAtPos", 1, Acting<LookAtPos>);
}

void BuildHitPointsAndMoney(const qel::Ref& obj) {
  RegOnChara(obj, "GetHp", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    const GuestAddr status = s.Status(id);
    if (!status) return;
    std::int32_t hp = CharaStatus{status}.hp();
    const std::int32_t t = Event_TwinId(id);
    // When the character is at full hit points and has a distinct twin with a status, the twin's
    // hit points are reported instead.
    if (hp == CharaStatus{status}.hp_max() && t != id)
      if (const GuestAddr twin = s.Status(t)) hp = CharaStatus{twin}.hp();
    Event_SetIntResult(f, hp);
  });
  Reg(obj, "SetHp", 0, [](Player* p, qel::Frame& f) {
    const std::int32_t v = Event_IntArg(f, 0);
    ChangeHp(p, Event_IntArg(f, 1), [v](std::int32_t) { return std::clamp(v, 0, kHpMax); });
    return 1;
  });
  Reg(obj, "AddHp", 0, [](Player* p, qel::Frame& f) {
    const std::int32_t v = Event_IntArg(f, 0);
    ChangeHp(p, Event_IntArg(f, 1), [v](std::int32_t hp) { return Event_AddClamped(hp, v, 0, kHpMax); });
    return 1;
  });
  Reg(obj, "SetMaxHp", 0, [](Player* p, qel::Frame& f) {
    const CharaScene s = Event_CharaScene(p);
    if (const GuestAddr status = s ? s.Status(Event_IntArg(f, 1)) : 0)
      CharaStatus{status}.hp_max() = static_cast<std::int16_t>(std::clamp(Event_IntArg(f, 0), 0, kHpMax));
    return 1;
  });
  RegOnChara(obj, "DeadCheck", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    Event_SetIntResult(f, (CharaList_GetBodyFlags(s.list, id) & body::kDead) != 0 ? 1 : 0);
  });
  RegOnChara(obj, "GetLastAttackedInfo", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    // The last attacker is read from the battle form's id.
    const GuestAddr attacker = CharaList_GetLastAttacker(s.list, Event_TwinId(id));
    std::int32_t who = -1;
    if (attacker != 0 && Guest_InRange(attacker, 4)) {
      who = CharaStatus{attacker}.id();
      // Attacker ids above 1000 are reported as their story id; -1 is reported when there is no
      // attacker.
      if (who > 1000) who -= 1000;
    }
    Event_SetIntResult(f, who);
  });
  Reg(obj, "GetMoney", 0, [](Player*, qel::Frame& f) {
    if (const auto a = Event_StateField(&GameState::money)) Event_SetIntResult(f, *a);
    return 1;
  });
  Reg(obj, "SetMoney", 0, [](Player*, qel::Frame& f) {
    SetMoney(std::clamp(Event_IntArg(f, 0), 0, kMoneyMax));
    return 1;
  });
  Reg(obj, "AddMoney", 0, [](Player*, qel::Frame& f) {
    // The sum is clamped before SetMoney, which records only the actual change.
    if (const auto a = Event_StateField(&GameState::money))
      SetMoney(Event_AddClamped(*a, Event_IntArg(f, 0), 0, kMoneyMax));
    return 1;
  });
  // The call is accepted and has no effect.
  Reg(obj, "AddGoodValue", 0, [](Player*, qel::Frame&) { return 1; });
}

}  // namespace

// The stage pointer is followed with a 4-byte reach; without a field the result is 0.
GuestAddr CharaScene::Stage() const { return field ? Event_GuestPointer(Field{field}.stage().addr(), 4) : 0; }

// The result is 0 without a list, without a status, or when the status does not fit in guest
// range; callers rely on that single zero test.
GuestAddr CharaScene::Status(std::int32_t id) const {
  if (!list) return 0;
  const GuestAddr status = CharaList_GetStatus(list, id);
  return status != 0 && Guest_InRange(status, CharaStatus::kSize) ? status : 0;
}

std::int32_t CharaScene::Count() const {
  if (list == 0) return 0;
  // An unreachable count word counts as an empty list.
  const auto count = Event_Reachable(CharaList{list}.count());
  return count ? count->get() : 0;
}

std::uint32_t Event_BodyFlags(GuestAddr status) {
  if (status == 0 || !Guest_InRange(status, CharaStatus::kSize)) return 0;
  // The posture pointer is followed only when reachable; flags read as 0 otherwise.
  const auto posture = CharaStatus{status}.body_posture().get();
  return posture.Reachable() ? (*posture).get() : 0;
}

GuestAddr Event_BoneSet(GuestAddr status) {
  if (status == 0 || !Guest_InRange(status, CharaStatus::kSize)) return 0;
  const GuestPtr<BoneSet> set = CharaStatus{status}.bone_set();
  return set.Reachable() ? set.addr() : 0;
}

bool Event_IsActive(GuestAddr status) {
  const ActivePtr active = ActiveWord(status);
  // An unreachable active word counts as inactive.
  return active && *active != 0;
}

CharaScene Event_CharaScene(const Player* player) {
  const GuestAddr field = Event_PlayerField(player, &Field::objects);
  if (field == 0) return {};
  // The list pointer must reach through its count word, so a scene that is returned can always be
  // counted.
  const GuestAddr list = Event_GuestPointer(Field{field}.chara_list().addr(), kCharaListReach);
  return list ? CharaScene{field, list} : CharaScene{};
}

void Event_SetBattleChara(Player* player, std::int32_t id, bool on) {
  const CharaScene s = Event_CharaScene(player);
  // Battle ids above 999 are ignored, as are characters without a twin status.
  if (!s || id > 999) return;
  const std::int32_t t = Event_TwinId(id);
  const GuestAddr twin = s.Status(t);
  if (!twin) return;
  const bool twin_active = Event_IsActive(twin);
  // The battle form is entered only when the twin is not already active. Each other combination
  // means the requested form already holds, so nothing is copied.
  if (twin_active && !on)
    Event_CopyTwinState(s.field, id, t, false);  // the story form takes over again
  else if (!twin_active && on)
    Event_CopyTwinState(s.field, t, id, true);
}

void Event_CopyTwinState(GuestAddr field, std::int32_t destination, std::int32_t source, bool with_motion) {
  // Copying onto itself, or a field that does not reach its objects, does nothing. A null list
  // makes both statuses below 0.
  if (destination == source || Event_FieldUpTo(field, &Field::objects) == 0) return;
  const GuestAddr list = Event_GuestPointer(Field{field}.chara_list().addr(), kCharaListReach);
  const CharaScene s{field, list};
  const GuestAddr dst = s.Status(destination), src = s.Status(source);
  if (!dst || !src) return;
  const CharaStatus to{dst}, from{src};
  // The matrix is moved first, and then the active words change over, so the form that appears
  // stands where the other stood.
  std::memmove(Guest_Ptr(to.matrix().addr()), Guest_Ptr(from.matrix().addr()), to.matrix().kSize);
  if (const ActivePtr a = ActiveWord(dst)) *a = 1;
  if (const ActivePtr a = ActiveWord(src)) *a = 0;
  if ((Event_BodyFlags(src) & body::kSwordDrawn) != 0)
    CharaList_DrawSword(list, destination, 0);
  else
    CharaList_SheatheSword(list, destination, 0);
  // Hit points are carried over except onto id 0. Hit points are capped by the destination's old
  // maximum before that maximum is copied. Example: destination maximum 300 and source 450/500
  // give 300/500.
  to.team() = from.team();
  if (destination != 0) {
    to.hp() = std::min(to.hp_max().get(), from.hp().get());
    to.hp_max() = from.hp_max();
  }
  if (!with_motion) return;
  const GuestAddr req = Event_Block(EventBlock::kCopyTwinMotion);
  if (!req) return;
  const auto action = from.body_action().get();
  // The source's action (-1 when unreachable) is replayed from the source's current frame, with
  // count, blend and hold 0 and last -1.
  FillRequest(req, action.Reachable() ? (*action).get() : -1, 0, 0, CharaList_GetMotionFrame(list, source), -1, 0);
  CharaList_PlayMotion(list, destination, req);  // the same motion at the same frame
}

void BuildCharacter(const qel::Ref& obj) {
  // Every group is registered on the same script object.
  BuildLoading(obj);
  BuildMotions(obj);
  BuildPlacing(obj);
  BuildHitPointsAndMoney(obj);
  BuildCharacterRoutines(obj);
}
