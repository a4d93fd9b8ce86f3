/*
 * Decides each frame which fighter fights whom by rewriting each status's foe and the target flags
 * word in its body, and installs the AI routines that carry the choice out. Fighters_Collect fills
 * a guest map from character id to status with the active characters in battle mode whose swords
 * are drawn, and adds the player under key 0 when anyone else fights. Targets_Update walks the
 * fighters in id order. SwitchFoes first consumes every blow mark, then Step runs stages a to d
 * per fighter, so later fighters see flags that earlier ones changed; the reach marks come last.
 * Targets_UpdatePlayer puts the player's foe and up to five other attackers on the heads-up
 * display.
 */
#include "game/chara/targets.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/ui/hud_objects.h"
#include "game/world/chara_voice.h"
#include "game/world/map_grid.h"
#include "game/world/routes.h"
#include "game/world/stage.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/kept_vector.h"
#include "hal/spu2/sound.h"
#include "native/object_model.h"
#include "native/world_hooks.h"

namespace {

using namespace targets;
using body::kSwordDrawn, body::kDown;

constexpr float kReach = 6.0f;
// Covers the engaged, waiting, walking and hold bits.
constexpr std::uint32_t kLowFour = 0xf;
// Keeps only bits 28 to 31, where kKeepFoe and kStayOut live; kBattle is their union, so a battle
// test passes on either bit.
constexpr std::uint32_t kTopFour = 0xf0000000u;

std::int32_t Id(GuestAddr s) { return CharaStatus{s}.id(); }
std::int16_t Team(GuestAddr s) { return CharaStatus{s}.team(); }
GuestAddr Foe(GuestAddr s) { return CharaStatus{s}.foe().get().addr(); }
void SetFoe(GuestAddr s, GuestAddr foe) { CharaStatus{s}.foe() = GuestPtr<CharaStatus>(foe); }

// The body words a status points at; a status without a body reads 0 and
// takes no writes.
std::uint32_t Linked(GuestPtr<GuestField<std::uint32_t>> word) { return word ? std::uint32_t{*word} : 0; }
std::uint32_t Flags(GuestAddr s) { return Linked(CharaStatus{s}.body_target()); }
std::uint32_t BodyFlags(GuestAddr s) { return Linked(CharaStatus{s}.body_posture()); }
void SetFlags(GuestAddr s, std::uint32_t value) {
  if (const GuestPtr<GuestField<std::uint32_t>> at = CharaStatus{s}.body_target()) *at = value;
}
// The lost bits are cleared before the gained ones are set, so a bit named in both ends up set.
void ChangeFlags(GuestAddr s, std::uint32_t gain, std::uint32_t lose) { SetFlags(s, (Flags(s) & ~lose) | gain); }
// A new foe: the battle cry may come again and the fight starts afresh.
void TakeFoe(GuestAddr s, GuestAddr foe) {
  SetFoe(s, foe);
  ChangeFlags(s, 0, kCried | kLowFour);
}

float Distance(GuestAddr a, GuestAddr b) {
  return Vec3_Distance(static_cast<const float*>(Guest_Ptr(CharaStatus{a}.position().addr())),
                       static_cast<const float*>(Guest_Ptr(CharaStatus{b}.position().addr())));
}

bool InReach(GuestAddr f, GuestAddr g) {
  // A waiting mark on either side stands in for distance, but the line between the two must still
  // be clear.
  const bool near = Distance(f, g) <= kReach || ((Flags(f) | Flags(g)) & kWaiting) != 0;
  return near && !Chara_LineBlocked(CharaStatus{f}.position().addr(), CharaStatus{g}.position().addr());
}

// Ids 0 and 1 never get AI routines from this code; only ids above 1 do.
bool NonPlayer(GuestAddr s) { return Id(s) > 1; }

// Ordered by `less`, ties keeping their order, without the buffer that
// std::stable_sort takes; the lists are a few fighters long.
template <typename T, typename Less>
void SortKeepingTies(std::vector<T>& v, Less less) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    T x = v[i];
    std::size_t j = i;
    // The comparison is strict, so an element never moves past an equal one. For keys 2, 1, 1' the
    // result is 1, 1', 2.
    for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// The fighters in id order.
void FightersInto(std::vector<GuestAddr>& out) {
  const GuestAddr map = Fighters_Get();
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map); n = GMap_Next(n)) {
    out.push_back(Guest_ReadU32(GMap_NodeValue(n)));
  }
}

// The nearest fighter that `keep` accepts; ties keep the earlier.
template <typename Keep>
GuestAddr Nearest(const std::vector<GuestAddr>& fighters, GuestAddr from, Keep&& keep) {
  GuestAddr best = 0;
  float best_distance = 0.0f;
  for (const GuestAddr x : fighters) {
    if (!keep(x)) continue;
    const float d = Distance(from, x);
    // The strict comparison keeps the earlier of two equally near fighters.
    if (best == 0 || d < best_distance) {
      best = x;
      best_distance = d;
    }
  }
  return best;
}

// The nearest fighter that `keep` accepts and that is in reach of `from`:
// lines are traced nearest first, only until one is clear.
template <typename Keep>
GuestAddr NearestInReach(const std::vector<GuestAddr>& fighters, GuestAddr from, Keep&& keep) {
  static std::vector<std::pair<float, GuestAddr>> store;
  KeptVector<std::pair<float, GuestAddr>> near(store);
  for (const GuestAddr x : fighters) {
    if (keep(x)) near.items.emplace_back(Distance(from, x), x);
  }
  SortKeepingTies(near.items, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [d, x] : near.items) {
    // Returns 0 when every accepted fighter is out of reach or behind a blocked line, even if
    // there are candidates.
    if (InReach(from, x)) return x;
  }
  return 0;
}

GuestAddr NearestAttacker(const std::vector<GuestAddr>& fighters, GuestAddr f, bool reach) {
  // An attacker is any other fighter whose foe is F.
  auto attacks = [&](GuestAddr x) { return x != f && Foe(x) == f; };
  return reach ? NearestInReach(fighters, f, attacks) : Nearest(fighters, f, attacks);
}

GuestAddr CharaOf(GuestAddr list, GuestAddr s) { return CharaList_Find(list, Id(s)); }

std::int32_t RunningType(GuestAddr chara) {
  const GuestAddr holder = chara != 0 ? Chara{chara}.holder().get().addr() : 0;
  // -1 when there is no character or no holder.
  return holder != 0 ? RoutineHolder_GetKind(holder) : -1;
}

// An AI routine of the movement type, unless one already runs.
void Install(GuestAddr chara, std::int32_t type, GuestAddr params) {
  // Skipping a type that already runs keeps the routine from restarting every frame.
  if (chara == 0 || RunningType(chara) == type) return;
  Chara_SetRoutine(chara, Routine_Create(routine::kKindAi, type, params));
}

void StandDown(GuestAddr list, GuestAddr f) {
  if (NonPlayer(f)) Install(CharaOf(list, f), kStand, 0);
  SetFoe(f, 0);
  // Clears every flag below the top four, including the reach, cry and taken marks.
  SetFlags(f, Flags(f) & kTopFour);
}

void WalkTo(GuestAddr list, GuestAddr stage, GuestAddr f, GuestAddr g) {
  // The walking mark is set even when no routine gets installed, as for the player.
  ChangeFlags(f, kWalking, kLowFour);
  const GuestAddr chara = NonPlayer(f) ? CharaOf(list, f) : 0;
  if (chara == 0 || RunningType(chara) == kWalkToChara) return;
  // The factory reads the parameters once; they need not outlive the call.
  const GuestAddr p = Guest_Addr(Guest_Alloc(ToCharaParams::kSize));
  if (p == 0) return;
  // The parameters are zeroed first; then the area fields and the target, a radius of 1 and run
  // are set.
  for (std::uint32_t k = 0; k < ToCharaParams::kSize; k += 4) Guest_WriteU32(p + k, 0);
  Routes_FillAreaParams(p, stage);
  const ToCharaParams params{p};
  params.target() = GuestPtr<CharaStatus>(g);
  params.radius() = 1.0f;
  params.run() = 1;
  Install(chara, kWalkToChara, p);
  Guest_Free(Guest_Ptr(p));
}

void EngageBoth(GuestAddr list, GuestAddr f, GuestAddr g) {
  for (const GuestAddr s : {f, g}) {
    if (const GuestAddr c = CharaOf(list, s)) Fighter_Engage(c);
  }
}

// Step 1: a blow given or taken may turn a fighter to someone else.
void SwitchFoes(const std::vector<GuestAddr>& fighters, GuestAddr list) {
  for (const GuestAddr f : fighters) {
    const std::uint32_t t = Flags(f);
    if ((t & (kMet | kStruckBy)) == 0) continue;
    // Both blow marks are consumed whether or not a switch follows.
    SetFlags(f, t & ~(kMet | kStruckBy));
    // Read in order: the one its sword met, when taken, wins over its
    // attacker.
    GuestAddr candidate = 0;
    if (t & kStruckBy) {
      const GuestAddr c = CharaOf(list, f);
      const GuestAddr attacker = c != 0 ? Chara{c}.last_attacker().get().addr() : 0;
      // The attacker only replaces an existing foe, and only when it is not that foe and is on
      // another team.
      if (Foe(f) != 0 && attacker != 0 && attacker != Foe(f) && Team(attacker) != Team(f)) candidate = attacker;
    }
    if (t & kMet) {
      const GuestAddr struck = CharaStatus{f}.engaged().get().addr();
      // The struck status wins when F is not holding and either has no foe or is choosing.
      if (struck != 0 && Team(struck) != Team(f) && (t & kHold) == 0 && (Foe(f) == 0 || (t & kChoosing))) {
        candidate = struck;
      }
    }
    // The candidate must be a fighter this frame.
    if (candidate != 0 && std::find(fighters.begin(), fighters.end(), candidate) != fighters.end()) {
      TakeFoe(f, candidate);
    }
  }
}

// Someone attacking F, the kept foe, or the best choice.
GuestAddr Seek(const std::vector<GuestAddr>& fighters, GuestAddr f) {
  GuestAddr x = NearestAttacker(fighters, f, false);
  if (x == 0 && (Flags(f) & kKeepFoe)) x = Foe(f);
  // Preference order: the nearest attacker regardless of reach, then the kept foe when kKeepFoe is
  // set, then the nearest other-team fighter.
  return x != 0 ? x : Fighter_ChooseFoe(f);
}

// Step d.
void NewFoe(const std::vector<GuestAddr>& fighters, GuestAddr list, GuestAddr f) {
  if (const GuestAddr x = Seek(fighters, f)) {
    TakeFoe(f, x);
  } else {
    StandDown(list, f);
  }
}

// Step c for a foe in battle and on its feet.
void FaceFoe(const std::vector<GuestAddr>& fighters, GuestAddr list, GuestAddr stage, GuestAddr f, GuestAddr g) {
  const std::uint32_t t = Flags(f);
  if (!InReach(f, g)) {
    const GuestAddr x = Seek(fighters, f);
    // Out of reach: another candidate replaces G; otherwise F walks toward G.
    if (x != 0 && x != g) {
      TakeFoe(f, x);
    } else {
      WalkTo(list, stage, f, g);
    }
    return;
  }
  const GuestAddr h = Foe(g);
  if (h == 0) return;
  if ((t & kEngaged) && h != f) {
    // G fights someone else, so kSwitch is set. The next Step clears it and goes straight to stage
    // d to seek a new foe.
    SetFlags(f, (t | kSwitch) & ~kEngaged);
  } else if ((t & kEngaged) == 0 && (Flags(h) & (kEngaged | kHold))) {
    if (const GuestAddr x = NearestAttacker(fighters, f, false)) {
      TakeFoe(f, x);
    } else {
      // G's foe is engaged or holding and nobody attacks F, so F waits. The cry mark is cleared,
      // so engaging again cries again.
      SetFlags(f, (t & ~(kCried | kEngaged | kWaiting)) | kWaiting);
      if (NonPlayer(f) && (t & kHold) == 0) Install(CharaOf(list, f), kWait, 0);
    }
  } else if (h == f) {
    // The foes face each other. Engaging again each frame is harmless, because Fighter_Engage does
    // not reinstall a running fight routine.
    EngageBoth(list, f, g);
  }
}

void Step(const std::vector<GuestAddr>& fighters, GuestAddr list, GuestAddr stage, GuestAddr f) {
  // a. Turn to another attacker of the same side as the foe.
  std::uint32_t t = Flags(f);
  if (t & kNextAttacker) {
    // Clears the bit both in t and in the flags word.
    SetFlags(f, t &= ~kNextAttacker);
    if ((t & kChoosing) == 0 && Foe(f) != 0) {
      const GuestAddr g = Foe(f);
      const GuestAddr h = NearestInReach(fighters, f, [&](GuestAddr x) {
        return x != g && Team(x) == Team(g) && Foe(x) == f;
      });
      if (h != 0) {
        TakeFoe(f, h);
        // The new foe is marked as taken.
        ChangeFlags(h, kTaken, 0);
      } else {
        StandDown(list, f);
      }
    }
  }
  // b. Choosing, or sword sheathed: face whoever comes at F.
  t = Flags(f);
  if ((t & kChoosing) || (BodyFlags(f) & kSwordDrawn) == 0) {
    if (const GuestAddr x = NearestAttacker(fighters, f, true)) {
      // SetFoe rather than TakeFoe, so F's flags are left as they are.
      if (x != Foe(f)) SetFoe(f, x);
      // Both are engaged only when the attack is mutual.
      if (Foe(x) == f) EngageBoth(list, f, x);
    }
  }
  // c. Keep after the foe while it fights and stands.
  t = Flags(f);
  if (t & kSwitch) {
    SetFlags(f, t & ~kSwitch);
  } else {
    const GuestAddr g = Foe(f);
    // The foe still counts only while either battle bit is set and it is not down.
    if (g != 0 && (Flags(g) & kBattle) != 0 && (BodyFlags(g) & kDown) == 0) {
      FaceFoe(fighters, list, stage, f, g);
      return;
    }
    SetFoe(f, 0);
    SetFlags(f, t & kTopFour);
  }
  // d.
  NewFoe(fighters, list, f);
}

}  // namespace

bool Chara_LineBlocked(GuestAddr from, GuestAddr to) {
  const GuestAddr list = Guest_ReadU32(kGuestLineTestCharaList);
  const GuestAddr stage = Guest_ReadU32(kGuestLineTestStage);
  // Without both line-test words every line counts as clear.
  if (list == 0 || stage == 0) return false;
  const GuestAddr cell = Stage_CurrentGrid(stage);
  // A nonzero trace result means the line is blocked; with no current grid cell the line is clear.
  return cell != 0 && MapGrid_Trace(cell, from, to, 0) != 0;
}

namespace {
// A zeroed map has no end link yet: it is made on first use.
void EnsureFighters() {
  // Word +12 of the map is zero until GMap_Init has run.
  if (Guest_ReadU32(kGuestFighters + 12) == 0) GMap_Init(kGuestFighters);
}
}  // namespace

void Fighters_Begin() {
  EnsureFighters();
  // Emptying the map makes the next Fighters_Get collect again.
  GMap_Clear(kGuestFighters);
}

GuestAddr Fighters_Collect() {
  EnsureFighters();
  const GuestAddr map = kGuestFighters;
  const GuestAddr list = Guest_ReadU32(kGuestLineTestCharaList);
  if (list == 0) return map;
  const GuestAddr all = CharaList{list}.all();
  GuestAddr player = 0;
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n)) {
    const GuestAddr c = GList_NodeValue(n);
    if (c == 0) continue;
    const std::int32_t id = Chara{c}.id();
    const GuestAddr s = Chara{c}.status().get().addr();
    if (s == 0) continue;
    if (id == 0) {
      // Only the first character with id 0 is taken as the player, and it is not filtered by
      // battle mode or sword.
      if (player == 0) player = s;
      continue;
    }
    if (Chara{c}.active() == 0 || (Flags(s) & kBattle) == 0) continue;
    if ((BodyFlags(s) & kSwordDrawn) == 0) continue;
    // A failed insert ends the collection early, leaving fewer fighters.
    if (GMap_InsertInt(map, id, static_cast<std::int32_t>(s)) == 0) break;  // the heap is full: fewer fighters
  }
  if (player == 0) return map;
  if (GMap_Count(map) != 0) {
    // Unless it stays out, the player keeps its foe in Seek.
    if ((Flags(player) & kStayOut) == 0) ChangeFlags(player, kKeepFoe, 0);
    // Key 0 puts the player first in id order.
    GMap_InsertInt(map, 0, static_cast<std::int32_t>(player));
  } else if (Foe(player) != 0) {
    SetFoe(player, 0);
    // With no other fighters the player drops its foe and the matching flag bits.
    ChangeFlags(player, 0, 0x100f);
  }
  return map;
}

GuestAddr Fighters_Get() {
  EnsureFighters();
  // While no one fights, each call collects again.
  if (GMap_Count(kGuestFighters) == 0) Fighters_Collect();
  return kGuestFighters;
}

bool Fighters_Any() {
  // Reports false, without setting the map up, when it has never been initialized.
  return Guest_ReadU32(kGuestFighters + 12) != 0 && GMap_Count(kGuestFighters) != 0;
}

GuestAddr Targets_Ctor(GuestAddr t) {
  if (t == 0) return 0;
  Guest_WriteU32(t + kList, 0);
  Guest_WriteU32(t + kStage, 0);
  return t;
}

void Targets_Dtor(GuestAddr t, std::int32_t flag) {
  if (t != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(t));
}

GuestAddr Fighter_ChooseFoe(GuestAddr s) {
  static std::vector<GuestAddr> store;
  KeptVector<GuestAddr> fighters(store);
  FightersInto(fighters.items);
  auto other = [&](GuestAddr x) { return x != s && Team(x) != Team(s); };
  const GuestAddr clear = NearestInReach(fighters.items, s, other);
  // Prefers the nearest other-team fighter with a clear line, else the nearest one regardless of
  // reach; 0 when there is none.
  return clear != 0 ? clear : Nearest(fighters.items, s, other);
}

void Fighter_Engage(GuestAddr c) {
  const GuestAddr s = Chara{c}.status().get().addr();
  if (s == 0) return;
  ChangeFlags(s, kEngaged, kWaiting);
  // Ids 0 and 1 only get the flags: no routine and no battle cry.
  if (Chara{c}.id() <= 1) return;
  if (Flags(s) & kHold) {
    // A holding fighter gets the hold-away routine instead of a fight routine.
    Install(c, kHoldAway, 0);
  } else if (RunningType(c) != kFight) {
    // The taken mark is cleared when a fight routine starts.
    ChangeFlags(s, 0, kTaken);
    Install(c, kFight, 0);
  }
  // The cry plays once until TakeFoe or waiting clears kCried.
  if ((Flags(s) & kCried) == 0) {
    Sound_PlayRandomSe(0, CharaStatus_Voice(CharaStatus{s}), kVoiceBattleCry);
    ChangeFlags(s, kCried, 0);
  }
}

void Targets_Update(GuestAddr t, GuestAddr list, GuestAddr stage) {
  if (t == 0 || list == 0 || stage == 0) return;
  Guest_WriteU32(t + kList, list);
  Guest_WriteU32(t + kStage, stage);
  static std::vector<GuestAddr> store;
  KeptVector<GuestAddr> kept(store);
  FightersInto(kept.items);
  const std::vector<GuestAddr>& fighters = kept.items;
  SwitchFoes(fighters, list);
  for (const GuestAddr f : fighters) Step(fighters, list, stage, f);
  // 3. Reach marks, read by the pad routine.
  for (const GuestAddr f : fighters) {
    const std::uint32_t flags = Flags(f);
    // The reach mark needs a foe, an engaged or waiting mark, no choosing mark and a drawn sword.
    const bool reach = Foe(f) != 0 && (flags & (kEngaged | kWaiting)) != 0 && (flags & kChoosing) == 0 &&
                       (BodyFlags(f) & kSwordDrawn) != 0;
    SetFlags(f, reach ? flags | kInReach : flags & ~kInReach);
  }
}

void Targets_UpdatePlayer(GuestAddr /*targets*/, GuestAddr list) {
  if (list == 0) return;
  static std::vector<GuestAddr> store, others_store;
  KeptVector<GuestAddr> kept(store);
  FightersInto(kept.items);
  const std::vector<GuestAddr>& fighters = kept.items;
  const GuestAddr player = CharaList_GetStatus(list, 0);
  // Nothing is shown unless fighters exist and the player has a foe.
  if (fighters.empty() || player == 0 || Foe(player) == 0) return;
  const GuestAddr hud = Guest_ReadU32(kGuestHudManagerWord);
  auto kind = [&](GuestAddr x) -> std::int32_t {
    if (Team(x) == Team(player)) return 0;
    // 0 for the player's own team, 3 for a special character, 1 for any other enemy.
    return CharaStatus{x}.special() != 0 ? 3 : 1;
  };
  const GuestAddr foe = Foe(player);
  Hud_ShowEnemy(hud, foe, kind(foe));
  Hud_SetEnemyFlag(hud, 1);
  KeptVector<GuestAddr> others(others_store);
  for (const GuestAddr x : fighters) {
    // Id 0 excludes the player itself; the foe is already shown.
    if (x != foe && Id(x) != 0 && Foe(x) == player) others.items.push_back(x);
  }
  SortKeepingTies(others.items, [&](GuestAddr a, GuestAddr b) { return Distance(player, a) < Distance(player, b); });
  // Only the five nearest other attackers are shown.
  if (others.items.size() > 5) others.items.resize(5);
  for (const GuestAddr x : others.items) Hud_ShowEnemy(hud, x, kind(x));
}
