/*
 * Builds and inspects characters for event built-in tests on top of the fake field. Make assembles
 * a Chara, its actor-table CharaStatus, a real action controller body and a routine holder in
 * guest memory, and appends the Chara to the field's real chara list; charas_ records the
 * addresses so the accessors can reach them by id. Lookups go through the list first, and Prune
 * drops entries the list no longer holds, so an id resolves only to a character still alive. SetUp
 * installs the shared state these characters need: sword choice, face vtables, motions, item
 * database and carried swords. TearDown removes the characters the field added before freeing the
 * fixture's own.
 */
#include "support/event_charas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/chara/accessories.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_swords.h"
#include "game/chara/face.h"
#include "game/chara/item_db.h"
#include "game/chara/motion_player.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/chara/sword_choice.h"
#include "game/world/actor_table.h"
#include "game/world/field.h"
#include "guest/game_state.h"
#include "game/world/stage.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/actor_builders.h"
#include "support/capture.h"
#include "support/body_builders.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/map_attr_builder.h"
#include "support/motion_builders.h"
#include "support/synthetic_image.h"

namespace qmr::test {

namespace {

using bones::kFlags, bones::kBoneSize, bones::kWorld, motion::kBoneWorldSet;
// The status word that holds the address of the Chara's active word (+120).
constexpr std::uint32_t kStatusActive = 196, kCharaActive = 120;

std::string N(std::int32_t v) { return std::to_string(v); }

std::string Floats(const float* v, int n) {
  std::string out;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%s%.1f", i ? " " : "", static_cast<double>(v[i]));
    out += buf;
  }
  return out;
}

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

// Walks the GList at list + at from first to end and returns the first node whose value is chara,
// or 0 when there is none.
GuestAddr ListOf(GuestAddr list, std::uint32_t at, GuestAddr chara) {
  for (GuestAddr n = GList_First(list + at); n != GList_End(list + at); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == chara) return n;
  return 0;
}

// Unlisting a character that is not on the list does nothing, so callers need not check first.
void Unlist(std::uint32_t at, GuestAddr chara) {
  const GuestAddr list = FakeCharasTest::chara_list_;
  if (const GuestAddr n = ListOf(list, at, chara)) GList_Erase(list + at, n);
}

bool Listed(const FakeChara& c) {
  return c.chara != 0 && ListOf(FakeCharasTest::chara_list_, chara_list::kAll, c.chara) != 0;
}

// What the case gave a character besides what its class frees with it: the
// sword record and the held-object slot.
void FreeGiven(FakeChara& c) {
  for (GuestAddr a : {c.sword, c.held}) Guest_Free(Guest_Ptr(a));
  c.sword = c.held = 0;
}

// A character still on the list goes as the list removes one: its class's
// destructor frees its body, routine holder, bones, face and sword holder.
void FreeChara(FakeChara& c) {
  // Only a listed character is destroyed through its class, because one the list already removed
  // has had its destructor run there. It leaves the queue as well as the full list so neither list
  // keeps a pointer to the destroyed block.
  if (Listed(c)) {
    Unlist(chara_list::kQueue, c.chara);
    Unlist(chara_list::kAll, c.chara);
    Guest_Destroy(Guest_Ptr(c.chara), chara::kVtable, 1);
  }
  FreeGiven(c);
  c.chara = 0;
}

// Characters the real list removed are gone: their blocks may be handed out
// again, so their entries name no character any more.
void Prune() {
  for (FakeChara& c : FakeCharasTest::charas_)
    if (c.chara != 0 && !Listed(c)) {
      FreeGiven(c);
      c.chara = 0;
    }
}

FakeChara& Make(std::int32_t id) {
  // Pruning first stops a new Chara that is allocated at a freed one's address from matching the
  // old entry.
  Prune();
  FakeChara c;
  // The actor table's own record of the id (an id's one record, made when
  // there was none).
  c.status = CharaStatus_Get(ActorTable_Get(), id);
  c.chara = GuestZeroed(chara::kOtherSize);
  c.body = Alloc(body::kSize);
  c.holder = Alloc(routine::kHolderSize);
  // The bone set is {i32 count, u32 bones}, and zeroed it means no bones until GiveBones.
  c.bones = GuestZeroed(16);
  Guest_WriteI32(c.status + 0, id);
  // Hit points and maximum both start at 100; the hp floor at +72 starts at -1.
  Guest_WriteI16(c.status + 64, 100);
  Guest_WriteI16(c.status + 66, 100);
  Guest_WriteI16(c.status + 72, -1);
  // Writes 1.0 on the diagonal of the 4 by 4 float matrix at +80. Each row is 16 bytes, so element
  // [i][i] sits at 80 + 20i: +80, +100, +120 and +140.
  for (int i = 0; i < 4; ++i) Guest_WriteF32(c.status + 80 + 20 * static_cast<std::uint32_t>(i), 1.0f);
  Guest_WriteU32(c.status + chara::kStatusBones, c.bones);
  Guest_WriteU32(c.status + kStatusActive, c.chara + kCharaActive);
  // The body links its action and flags words into the status (+180, +200).
  CharaBody_Ctor(c.body, c.status);
  // Every body plays from the one motion set SetUp registered and starts with the posture word,
  // its flags, at 0.
  Guest_WriteU32(c.body + body::kBaseSet, FakeCharasTest::motions_);
  Guest_WriteU32(c.body + body::kPosture, 0);
  c.flags = c.body + body::kPosture;
  c.action = c.body + body::kAction;
  RoutineHolder_Init(c.holder);
  // The holder's routines run with the body as their argument.
  RoutineHolder_SetArgument(c.holder, c.body);
  Guest_WriteU32(c.chara + chara::kVtable, chara::kOtherVtable);
  Guest_WriteI32(c.chara + chara::kId, id);
  Guest_WriteI32(c.chara + chara::kActive, 1);
  Guest_WriteI32(c.chara + chara::kReady, 1);
  Guest_WriteU32(c.chara + chara::kStatus, c.status);
  Guest_WriteU32(c.chara + chara::kBody, c.body);
  Guest_WriteU32(c.chara + chara::kHolder, c.holder);
  const GuestAddr all = FakeCharasTest::chara_list_ + chara_list::kAll;
  // Appending at the end keeps Ids() in the order the characters were added.
  GList_Insert(all, GList_End(all), c.chara);
  FakeCharasTest::charas_.push_back(c);
  // The returned reference points into charas_, so the next push_back may invalidate it.
  return FakeCharasTest::charas_.back();
}

GuestAddr Status(std::int32_t id) {
  const FakeChara* c = FakeCharasTest::Find(id);
  return c ? c->status : 0;
}

// Uses the list's own lookup, so it also finds characters the field added, which Find does not
// return.
GuestAddr CharaOf(std::int32_t id) { return CharaList_Find(FakeCharasTest::chara_list_, id); }

bool IsFake(GuestAddr chara) {
  for (const FakeChara& c : FakeCharasTest::charas_)
    if (c.chara == chara) return true;
  return false;
}

// The characters on the list the fixture did not make (the field added them).
std::vector<GuestAddr> Added() {
  std::vector<GuestAddr> out;
  const GuestAddr all = FakeCharasTest::chara_list_ + chara_list::kAll;
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n))
    if (!IsFake(GList_NodeValue(n))) out.push_back(GList_NodeValue(n));
  return out;
}

// The built-ins' spawn records (the image's, as SyntheticImage_WriteSpawnRecords
// writes them).
constexpr GuestAddr kSpawnRecord = 0x2D9540, kTwinSpawnRecord = 0x2D9580;

// Whether the status stands at the position of the spawn record at `record`.
bool StandsAt(GuestAddr status, GuestAddr record) {
  // Compares the 16 bytes at status + 128, the position row of the status matrix, with the
  // record's spawn position; a null status never matches.
  return status != 0 && std::memcmp(Guest_Ptr(status + 128), Guest_Ptr(record + field::kSpawnPosition), 16) == 0;
}

// The item database the field equips from: sword n of type n (also its kind),
// its sword motion set 100 + n.
void InstallItemDb() {
  ItemDbSpec spec;
  // Sword n has equip value 100 + n and kind and type n, e.g. n = 3 gives 103, 3, 3.
  for (std::int32_t n = 0; n < 10; ++n)
    spec.templates.push_back(SwordTemplate({.name = u"", .model_id = 0, .equip_value = 100 + n, .kind = n, .type = n}));
  const std::string bytes = ItemDbAsset(spec);
  // The built database's address goes into the word the field equips from.
  Guest_WriteU32(kItemDbWord, ItemDb_Build(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

void FakeCharasTest::SetUp() {
  // The field fixture comes first, since list_, stage_ and game_state_ are set up there.
  FakeFieldTest::SetUp();
  charas_.clear();
  templates_.clear();
  // The sword choice: read (from no archive) and empty, nothing in use.
  SwordChoice_Forget();
  {
    CaptureOutput quiet;
    // CaptureOutput swallows whatever the load prints while the table is read with no archive.
    SwordChoice_LoadTable();
  }
  // An empty table follows, so no character is offered a sword until a case calls PickSword.
  PickSword(0, -1);
  // The fakes and the field share one list, the field's own.
  chara_list_ = list_;
  // The foe modes' target bits.
  const std::uint32_t modes[] = {0x10000000, 0x20000000, 0x30000000};
  std::memcpy(Guest_Ptr(chara_list::kFoeModes), modes, sizeof modes);
  // The face layers' vtables: tick, and the set function at +24 besides.
  const std::pair<GuestAddr, std::uint32_t> layers[] = {
      {face::kMouthVtable, face::kMouthTickAddr}, {face::kExprVtable, face::kExprTickAddr}, {face::kEyesVtable, face::kEyesTickAddr}};
  for (const auto& [vtable, tick] : layers)
    SyntheticImage_WriteVtable(vtable, {tick, 0, 0, face::kLayerApplyAddr, face::kLayerSetAddr});
  // A real, empty accessories manager: no one wears any.
  const GuestAddr accessories = Alloc(accessories::kSize);
  // With the manager zeroed its count is 0, which Wearing reads as no one dressed.
  std::memset(Guest_Ptr(accessories), 0, accessories::kSize);
  Guest_WriteU32(kGuestAccessoriesWord, accessories);
  SyntheticImage_WriteSpawnRecords();
  // The stage's own grid: 10 x 10 cells of flat ground.
  ground_ = LoadGuestGrid(MapAttrBuilder(10, 10).Record({.id = 0}).Fill(0).Build());
  Guest_WriteU32(stage_ + stage::kFixedGrid, 1);
  Guest_WriteU32(stage_ + stage::kOwnCell, ground_.holder);
  // The characters' vtables (the motion player's and the routines' among
  // them): a holder takes and drops real routines.
  SyntheticImage_WriteCharaVtables();
  SyntheticImage_WriteMoveVtables();
  // Every character plays the motions of the actions the built-ins ask for:
  // 30 frames each, any of them cut short by another.
  std::vector<BodyMotion> motions;
  // One motion per action: it ends at frame 30, loops from frame 0 and has a single bone track,
  // and its id is 6000 + action, e.g. action 17 gets 6017.
  for (const std::int32_t action : {0, 4, 8, 12, 17, 46, 48, 131}) {
    MotionSpec m;
    m.end_frame = 30;
    m.loop_start = 0;
    m.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, {}});
    motions.push_back({action, 6000 + action, m, {.flags = 0x4000}});
  }
  // All eight are registered together, and the returned cell is what Make writes into each body.
  motions_ = RegisterBodyMotions(motions);
  InstallItemDb();
  // The player's carried swords: the one in slot k is of type k, whole.
  for (std::int32_t k = 0; k < 3; ++k) {
    const GuestAddr sword = game_state_ + game_state::kCarriedSwords + kSwordRecordSize * static_cast<std::uint32_t>(k);
    // Each record is initialized, then given stage 3 (whole, as GiveSword writes it), kind k and k
    // at +124, e.g. slot 2 gets 102 at +108.
    SwordRecord_Init(sword);
    Guest_WriteI32(sword + sword::kStage, 3);
    Guest_WriteI32(sword + 108, 100 + k);
    Guest_WriteI32(sword + sword::kKind, k);
    Guest_WriteI32(sword + 124, k);
  }
}

void FakeCharasTest::TearDown() {
  ground_.Free();
  // The characters the field added go as the field removes them.
  for (std::vector<GuestAddr> added = Added(); !added.empty(); added = Added())
    Field_RemoveChara(field_, Guest_ReadI32(added.front() + chara::kId));
  Accessories_Dtor(Guest_ReadU32(kGuestAccessoriesWord), 1);
  // Fakes the list still holds are destroyed through their class; the rest only lose what the case
  // gave them.
  for (FakeChara& c : charas_) FreeChara(c);
  charas_.clear();
  chara_list_ = 0;
  templates_.clear();
  SwordChoice_Forget();
  Host_ResetRand();  // the sword choice draws
  // The field fixture is torn down last, because the list the characters were removed from belongs
  // to it.
  FakeFieldTest::TearDown();
}

FakeChara& FakeCharasTest::AddChara(std::int32_t id, float x, float y, float z) {
  FakeChara& c = Make(id);
  // The position goes into the matrix's fourth row at +128, which is where StandsAt reads it.
  Guest_WriteF32(c.status + 128, x);
  Guest_WriteF32(c.status + 132, y);
  Guest_WriteF32(c.status + 136, z);
  return c;
}

FakeChara* FakeCharasTest::Find(std::int32_t id) {
  // Prunes first so a removed character's entry is never returned; nullptr comes back both for an
  // unknown id and for an id the list maps to a character the field added.
  Prune();
  const GuestAddr chara = CharaOf(id);
  for (FakeChara& c : charas_)
    if (chara != 0 && c.chara == chara) return &c;
  return nullptr;
}

void FakeCharasTest::SetReady(std::int32_t id, bool ready) {
  const GuestAddr chara = CharaOf(id);
  Guest_WriteI32(chara + chara::kReady, ready ? 1 : 0);
  const GuestAddr queue = chara_list_ + chara_list::kQueue;
  // Ready means out of the load queue and not ready means queued once at its end, so either call
  // made twice leaves the queue as it was.
  const bool queued = ListOf(chara_list_, chara_list::kQueue, chara) != 0;
  if (ready && queued) Unlist(chara_list::kQueue, chara);
  if (!ready && !queued) GList_Insert(queue, GList_End(queue), chara);
}

void FakeCharasTest::SetLoadFailed(std::int32_t id) {
  const GuestAddr chara = CharaOf(id);
  // Unlike SetReady(false), it also takes the character out of the queue, so nothing is waiting to
  // load it.
  Guest_WriteI32(chara + chara::kReady, 0);
  Unlist(chara_list::kQueue, chara);
}

void FakeCharasTest::SetRoutineDone(std::int32_t id) {
  const GuestAddr holder = Find(id)->holder;
  // A standing AI routine is created only when the holder is empty, so an existing routine is
  // marked done rather than replaced.
  if (Guest_ReadU32(holder + routine::kRoutine) == 0)
    RoutineHolder_Replace(holder, Routine_Create(routine::kKindAi, 0, 0));  // it stands
  Guest_WriteI32(holder + routine::kResult, 1);
}

bool FakeCharasTest::RoutineRuns(std::int32_t id) { return Guest_ReadI32(Find(id)->holder + routine::kRunning) != 0; }

void FakeCharasTest::SetRoutineRuns(std::int32_t id, bool runs) {
  Guest_WriteI32(Find(id)->holder + routine::kRunning, runs ? 1 : 0);
}

void FakeCharasTest::SetMotionFrame(std::int32_t id, float frame) {
  // The frame lives on the body's motion player, which is reached through the pointer at kPlayer.
  Guest_WriteF32(Guest_ReadU32(Find(id)->body + body::kPlayer) + motion::kFrame, frame);
}

void FakeCharasTest::SetLastAttacker(std::int32_t id, GuestAddr status) {
  Guest_WriteU32(CharaOf(id) + chara::kLastAttacker, status);
}

void FakeCharasTest::GiveSword(std::int32_t id, std::int32_t broken) {
  FakeChara& c = *Find(id);
  // The holder and record are made only once, and later calls only rewrite the stage: 0 for
  // broken, 3 for whole, e.g. GiveSword(id, 1) writes 0.
  if (c.swords == 0) {
    c.swords = GuestZeroed(swords::kSize);
    c.sword = GuestZeroed(256);
    Guest_WriteU32(c.swords + swords::kRecord, c.sword);
    Guest_WriteU32(c.chara + chara::kSwords, c.swords);
  }
  Guest_WriteI32(c.sword + sword::kStage, broken != 0 ? 0 : 3);
}

void FakeCharasTest::GiveFace(std::int32_t id, std::int32_t value) {
  FakeChara& c = *Find(id);
  // The face is constructed once per Chara; repeat calls reset each layer's state, mode and timer
  // and the eyes' rest to value.
  if (c.face == 0) c.face = Face_Ctor(Alloc(face::kSize), c.chara);
  Guest_WriteU32(c.chara + chara::kFace, c.face);
  for (const std::uint32_t layer : {face::kMouth, face::kExpr, face::kEyes})
    for (const std::uint32_t word : {face::kLayerState, face::kLayerMode, face::kLayerTimer})
      Guest_WriteI32(c.face + layer + word, value);
  Guest_WriteI32(c.face + face::kEyesRest, value);
}

std::string FakeCharasTest::Face(std::int32_t id) {
  const GuestAddr f = Guest_ReadU32(CharaOf(id) + chara::kFace);
  if (f == 0) return "";
  std::string out;
  const std::pair<const char*, std::uint32_t> layers[] = {
      {"mouth", face::kMouth}, {"expr", face::kExpr}, {"eyes", face::kEyes}};
  for (const auto& [name, at] : layers)
    out += std::string(name) + " " + N(Guest_ReadI32(f + at + face::kLayerState)) + "/" +
           N(Guest_ReadI32(f + at + face::kLayerMode)) + "/" + N(Guest_ReadI32(f + at + face::kLayerTimer)) + " ";
  return out + "rest " + N(Guest_ReadI32(f + face::kEyesRest));
}

std::string FakeCharasTest::Loop(std::int32_t id) {
  const GuestAddr b = Find(id)->body;
  return N(Guest_ReadI32(b + body::kLoopAction)) + ", " + N(Guest_ReadI32(b + body::kLoopRepeats)) + ", " +
         N(Guest_ReadI32(b + body::kLoopBlend)) + ", " + N(Guest_ReadI32(b + body::kLoopRestart)) + ", " +
         N(Guest_ReadI32(b + body::kLoopEnd)) + ", " + N(Guest_ReadU8(b + body::kLoopNoRoot));
}

std::int32_t FakeCharasTest::Action(std::int32_t id) { return Guest_ReadI32(Find(id)->action); }

bool FakeCharasTest::Playing(std::int32_t id) {
  // Any play flag that is set counts as playing.
  return Guest_ReadU32(Guest_ReadU32(Find(id)->body + body::kPlayer) + motion::kPlayFlags) != 0;
}

void FakeCharasTest::SetPlaying(std::int32_t id) {
  // Sets the advance flag, which Playing then reports as playing.
  MotionPlayer_SetFlags(Guest_ReadU32(Find(id)->body + body::kPlayer), motion::kPlayAdvance);
}

std::int32_t FakeCharasTest::SwordBroken(std::int32_t id) { return CharaList_IsSwordBroken(chara_list_, id); }

std::string FakeCharasTest::Speech(std::int32_t id) {
  const GuestAddr f = Guest_ReadU32(CharaOf(id) + chara::kFace);
  const GuestAddr text = f != 0 ? Guest_ReadU32(f + face::kSpeech) : 0;
  std::string out;
  // Reads 16-bit units up to a zero unit and keeps only the low byte of each, so characters beyond
  // 8 bits do not survive.
  for (GuestAddr at = text; at != 0 && Guest_ReadU16(at) != 0; at += 2) out += static_cast<char>(Guest_ReadU16(at));
  return out;
}

const float* FakeCharasTest::Tint(std::int32_t id) {
  // These are pointers into guest memory at the Chara, and they stay valid only while the Chara
  // does.
  return static_cast<const float*>(Guest_Ptr(CharaOf(id) + chara::kTint));
}

const float* FakeCharasTest::LookPoint(std::int32_t id) {
  return static_cast<const float*>(Guest_Ptr(CharaOf(id) + chara::kLookPoint));
}

std::uint8_t FakeCharasTest::LookSet(std::int32_t id) { return Guest_ReadU8(CharaOf(id) + chara::kLookSet); }

GuestAddr FakeCharasTest::Foe(std::int32_t id) { return Guest_ReadU32(Status(id) + chara::kStatusFoe); }

std::uint32_t FakeCharasTest::Target(std::int32_t id) { return Guest_ReadU32(Find(id)->body + body::kTarget); }

void FakeCharasTest::GiveBones(FakeChara& c, std::int32_t count) {
  // All the bones come from one zeroed block, so every field not written below stays 0.
  const GuestAddr bones = Alloc(bones::kBoneSize * static_cast<std::uint32_t>(count));
  std::memset(Guest_Ptr(bones), 0, bones::kBoneSize * static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    const GuestAddr bone = bones + bones::kBoneSize * static_cast<std::uint32_t>(k);
    Guest_WriteU32(bone + bones::kFlags, kBoneWorldSet);
    // The offset +48 is the fourth row of the bone's 4 by 4 float world matrix, so bone 2 gets (2,
    // 20, 200, 1).
    const GuestAddr row = bone + bones::kWorld + 48;
    Guest_WriteF32(row, static_cast<float>(k));
    Guest_WriteF32(row + 4, 10.0f * static_cast<float>(k));
    Guest_WriteF32(row + 8, 100.0f * static_cast<float>(k));
    Guest_WriteF32(row + 12, 1.0f);
  }
  // The status's bone set, allocated zeroed in Make, now holds the count and points at the block.
  Guest_WriteI32(c.bones, count);
  Guest_WriteU32(c.bones + 4, bones);
}

void FakeCharasTest::GiveHeld(std::int32_t id, GuestAddr object) {
  FakeChara& c = *Find(id);
  // The slot is made only once; the holding flag and the object are then set through the list's
  // own calls rather than written directly.
  if (c.held == 0) c.held = GuestZeroed(16);
  Guest_WriteU32(c.chara + chara::kHeldSlot, c.held);
  CharaList_SetHolding(chara_list_, 1, id);
  CharaList_SetHeldObject(chara_list_, object, id);
}

GuestAddr FakeCharasTest::Held(std::int32_t id) {
  const GuestAddr slot = Guest_ReadU32(CharaOf(id) + chara::kHeldSlot);
  // The slot's first word is the held object.
  return slot != 0 ? Guest_ReadU32(slot) : 0;
}

bool FakeCharasTest::Holding(std::int32_t id) { return (Guest_ReadU32(Find(id)->flags) & body::kHolding) != 0; }

GuestAddr FakeCharasTest::RoutineOf(std::int32_t id) { return Guest_ReadU32(Find(id)->holder + routine::kRoutine); }

std::string FakeCharasTest::Routine(std::int32_t id) {
  const GuestAddr r = RoutineOf(id);
  if (r == 0) return "none";
  // A pad routine is recognized by its vtable and prints its port.
  if (Guest_ReadU32(r + routine::kVtable) == routine::kPadVtable) return "pad " + N(Guest_ReadI32(r + routine::kPort));
  const std::int32_t type = Guest_ReadI32(r + routine::kKind);
  const GuestAddr m = Guest_ReadU32(r + routine::kHeld);
  std::string out = "ai " + N(type);
  if (m == 0) return out;
  const std::uint32_t vtable = Guest_ReadU32(m + move::kVtable);
  float v[3];
  // A detail is added only when both the kind and the movement routine's vtable agree; otherwise
  // just "ai TYPE" is returned.
  if (type == move::kToPoint && vtable == move::kToPointVtable) {
    std::memcpy(v, Guest_Ptr(m + move::kPoint), sizeof v);
    out += ", to " + Floats(v, 3) + " mode " + N(Guest_ReadI32(m + move::kToPointRun)) + " flag " +
           N(Guest_ReadU8(m + move::kToPointSidestep));
  } else if (type == move::kWalkIn && vtable == move::kWalkInVtable) {
    std::memcpy(v, Guest_Ptr(m + move::kWalkInPoint), sizeof v);
    out += ", to " + Floats(v, 3) + " flag " + N(Guest_ReadI32(m + move::kWalkInRun));
  } else if (type == move::kPath && vtable == move::kPathVtable) {
    // Run and sidestep are printed with no space between them, e.g. run 1 and sidestep 0 give
    // "flags 10".
    out += ", points " + N(Guest_ReadI32(m + move::kPathCount)) + " flags " + N(Guest_ReadI32(m + move::kPathRun)) +
           N(Guest_ReadU8(m + move::kPathSidestep));
  }
  return out;
}

GuestAddr FakeCharasTest::AddTemplate(std::int32_t params, std::int32_t model, std::int16_t sword) {
  // Every template added so far is reparsed together, so the table ends up holding them all and
  // not just the latest.
  templates_.push_back({.id = params, .hit_points = 100, .sword_kind = sword, .team = 0, .options = {model}, .name = u""});
  const std::string bytes = TemplatesAsset(1, templates_);
  const GuestAddr table = ActorTable_Get();
  ActorTable_ParseTemplates(table, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return ActorTable_FindParams(table, params);
}

namespace {

// A sword choice row for characters of `kind` offering `sword` alone.
SwordChoiceRowSpec OnlySword(std::int32_t kind, std::int32_t sword) {
  // Every column of the row offers only sword.
  SwordChoiceRowSpec row{.kind = kind, .columns = {}};
  for (auto& column : row.columns) column = {{sword, 100}};
  return row;
}

void UseChoiceRows(const std::vector<SwordChoiceRowSpec>& rows) {
  const std::string bytes = SwordChoiceAsset(rows);
  SwordChoice_ParseTable(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

void FakeCharasTest::PickSword(std::int32_t params, std::int32_t sword) {
  pick_rows_.clear();
  // The rows are replaced, not added to: there is at most one row, and none for -1.
  if (sword != -1) pick_rows_.push_back(OnlySword(params, sword));
  UseChoiceRows(pick_rows_);
}

bool FakeCharasTest::SwordInUse(std::int32_t type) {
  // A row of a kind no character has, offering `type` alone: picking from it
  // adds the type to the list unless it is there already.
  constexpr std::int32_t kProbe = 0x7fff;
  std::vector<SwordChoiceRowSpec> rows = pick_rows_;
  rows.push_back(OnlySword(kProbe, type));
  UseChoiceRows(rows);
  const std::size_t before = SwordChoice_InUseCount();
  const bool picked = SwordChoice_Pick(0, kProbe) == type;
  // A type already in use is picked without the in-use count growing. With 2 in use, picking a new
  // type makes 3 and returns false, but it leaves that type in use.
  const bool in_use = picked && SwordChoice_InUseCount() == before;
  // The case's own rows are put back so the probe row cannot be picked afterwards.
  UseChoiceRows(pick_rows_);
  return in_use;
}

std::int16_t FakeCharasTest::Hp(std::int32_t id) { return Guest_ReadI16(Status(id) + 64); }

std::int32_t FakeCharasTest::Active(std::int32_t id) { return Guest_ReadI32(CharaOf(id) + chara::kActive); }

void FakeCharasTest::SetHp(std::int32_t id, std::int16_t hp, std::int16_t max) {
  Guest_WriteI16(Status(id) + 64, hp);
  Guest_WriteI16(Status(id) + 66, max);
}

const float* FakeCharasTest::Matrix(std::int32_t id) { return static_cast<const float*>(Guest_Ptr(Status(id) + 80)); }

std::vector<std::int32_t> FakeCharasTest::Ids() {
  std::vector<std::int32_t> ids;
  const GuestAddr all = chara_list_ + chara_list::kAll;
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n))
    ids.push_back(Guest_ReadI32(GList_NodeValue(n) + chara::kId));
  return ids;
}

std::vector<std::int32_t> FakeCharasTest::Wearing() {
  std::vector<std::int32_t> ids;
  const GuestAddr m = Guest_ReadU32(kGuestAccessoriesWord);
  const GuestAddr array = Guest_ReadU32(m + accessories::kArray);
  // The manager holds a count and an array of pointers, and each entry's first word is the
  // wearer's id.
  for (std::int32_t i = 0; i < Guest_ReadI32(m + accessories::kCount); ++i)
    ids.push_back(Guest_ReadI32(Guest_ReadU32(array + 4 * static_cast<GuestAddr>(i))));
  return ids;
}

std::vector<std::string> FakeCharasTest::AddedCharas() {
  std::vector<std::string> out;
  for (const GuestAddr c : Added()) {
    const std::int32_t model = Guest_ReadI32(c + chara::kFileId);
    // The body set the table gives the model (none: 0) is the one of kind -1.
    const std::int32_t own_kind = ActorTable_GetCharaKind(ActorTable_Get(), model);
    const std::int32_t kind = Guest_ReadI32(c + chara::kBodySet);
    const GuestAddr swords = Guest_ReadU32(c + chara::kSwords);
    const GuestAddr sword = swords != 0 ? Guest_ReadU32(swords + swords::kRecord) : 0;
    // A sword taken keeping the motions wants no sword motion set.
    const bool keep = sword != 0 && Guest_ReadI32(c + chara::kSwordSet) == -1;
    const GuestAddr status = Guest_ReadU32(c + chara::kStatus);
    // The position is matched first against the main spawn record, then the twin; matching neither
    // gives "?".
    const char* from = StandsAt(status, kSpawnRecord) ? "spawn" : StandsAt(status, kTwinSpawnRecord) ? "twin" : "?";
    out.push_back("Field_AddChara(" + N(Guest_ReadI32(c + chara::kId)) + ", " + N(Guest_ReadI32(c + chara::kParamId)) +
                  ", " + N(model) + ", " + N(sword != 0 ? Guest_ReadI32(sword + sword::kKind) : -1) + ", " +
                  N(kind == (own_kind == -1 ? 0 : own_kind) ? -1 : kind) + ", " + N(keep ? 1 : 0) + ", " + from + ")");
  }
  return out;
}

}  // namespace qmr::test
