/*
 * Runs one character's map step each frame. Chara_StepMap copies the position the body wants into
 * a fixed scratch vector and blends the colour of the ground under the character. Only while the
 * body's busy bit 0 is set, Resolve checks the wanted cell against the attribute grid and writes
 * the final position, covering the climb limit, slides past groundless cells, falls and landings.
 * The bones are then updated from the status matrix and the feet placed on the ground. A Step
 * value carries the addresses every helper reads, and Slide writes its trial point into the second
 * scratch vector.
 */
#include "game/chara/map_step.h"

#include <cmath>
#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/look.h"
#include "game/chara/motion_player.h"
#include "game/world/map_grid.h"
#include "guest/heap.h"

using namespace chara;

namespace {

// The copy of the wanted position and the slide's trial point, handed to the
// grid: fixed scratch vectors, as every character steps every frame and a
// heap block would cost a walk of the heap each time.
constexpr GuestAddr kStepScratch = kGuestScratchStart + 0x3F10;

struct Vec4 {
  float v[4];
};

Vec4 Read4(GuestAddr a) {
  Vec4 r;
  std::memcpy(r.v, Guest_Ptr(a), sizeof r.v);
  return r;
}
void Write4(GuestAddr a, const Vec4& r) { std::memcpy(Guest_Ptr(a), r.v, sizeof r.v); }
Vec4 Read4(GuestArray<float, 4> a) { return Read4(a.addr()); }
void Write4(GuestArray<float, 4> a, const Vec4& r) { Write4(a.addr(), r); }

std::int32_t Flags(GuestAddr record) { return MapAttrRecord{record}.flags(); }
bool HasGround(GuestAddr record) { return (Flags(record) & kAttrGround) != 0; }
float Height(GuestAddr record) { return MapAttrRecord{record}.height(); }

// One step of one character: the positions it reads and the grid it asks.
struct Step {
  GuestAddr chara, status, body, holder;
  GuestAddr wanted;   // a copy of the wanted position, taken once
  GuestAddr trial;    // where a slide tries to go
  GuestAddr Position() const { return CharaStatus{status}.position().addr(); }
  GuestAddr Previous() const { return CharaBody{body}.frame_start().addr(); }
  GuestAddr At(GuestAddr point) const { return MapGrid_AttrAt(holder, point); }
  bool Airborne() const { return (CharaBody{body}.posture() & body::kAirborne) != 0; }
  void Put(const Vec4& p) const { Write4(Position(), p); }
  void PutY(float y) const { CharaStatus{status}.position()[1] = y; }
  // On the ground of `record` at the x and z of `point`.
  void PutOnGround(GuestAddr point, GuestAddr record) const {
    Vec4 p = Read4(point);
    p.v[1] = Height(record);
    Put(p);
  }
  // Copies the whole record into the character's own cell, whose ground word the footstep cue
  // later reads.
  void KeepCell(GuestAddr record) const {
    std::memmove(Guest_Ptr(Chara{chara}.cell().addr()), Guest_Ptr(record), MapAttrRecord::kSize);
  }
};

// Ground colour: a change blends in over four frames.
void StepGroundColour(const Step& s) {
  const GuestAddr record = s.At(s.Position());
  const float colour[4] = {static_cast<float>(MapAttrRecord{record}.red()),
                           static_cast<float>(MapAttrRecord{record}.green()),
                           static_cast<float>(MapAttrRecord{record}.blue()),
                           1.0f};
  const GuestAddr c = s.chara;
  Write4(Chara{c}.ground(), Vec4{{colour[0], colour[1], colour[2], colour[3]}});
  const Vec4 prev = Read4(Chara{c}.ground_prev());
  // Same colour as ground_prev. A change already wrote the new colour there, so this branch runs
  // on every frame after it. The post-incremented counter allows four steps: red going from 0 to
  // 100 gives a step of 25, so now reads 25, 50, 75, 100, and from the fifth equal frame on it is
  // copied from ground outright.
  if (colour[0] == prev.v[0] && colour[1] == prev.v[1] && colour[2] == prev.v[2]) {
    const std::int32_t blend = Chara{c}.ground_blend()++;
    if (blend < 4) {
      Vec4 now = Read4(Chara{c}.ground_now());
      const Vec4 step = Read4(Chara{c}.ground_step());
      for (int k = 0; k < 4; ++k) now.v[k] += step.v[k];
      Write4(Chara{c}.ground_now(), now);
    } else {
      Write4(Chara{c}.ground_now(), Read4(Chara{c}.ground()));
    }
  } else {
    // On a change the blend restarts from the old colour: now takes prev, prev takes the new
    // colour, and step is a quarter of the difference.
    Chara{c}.ground_blend() = 0;
    Write4(Chara{c}.ground_now(), prev);
    Write4(Chara{c}.ground_prev(), Read4(Chara{c}.ground()));
    Vec4 step;
    for (int k = 0; k < 4; ++k) step.v[k] = (colour[k] - prev.v[k]) * 0.25f;
    Write4(Chara{c}.ground_step(), step);
  }
  // Alpha is forced to 1 whatever the step added to it.
  Chara{c}.ground_now()[3] = 1.0f;
}

// A wanted cell without ground: slide along it, or stay.
void Slide(const Step& s) {
  float directions[map_step::kDirectionCount][4];
  std::memcpy(directions, Guest_Ptr(map_step::kDirections), sizeof directions);
  Vec4 d = Read4(CharaBody_GetMoved(s.body));
  const SlideAxes axes = MapStep_SlideAxes(d.v, directions);
  const std::uint32_t act = CharaBody{s.body}.act();
  const Vec4 q = Read4(s.Previous());
  // Slides only when the movement is not head-on (smallest product above kNoSlide) and an act bit
  // in 0xF0000 is set. Otherwise, and after every failed try, the character stays at its
  // frame-start position.
  if (axes.smallest > map_step::kNoSlide && (act & 0xF0000) != 0) {
    const MapFileHeader header{MapGrid_GetHeader(s.holder)};
    // Without a map header the reach is 0, so the per-axis tries test the start cell itself.
    const float size = header ? header.cell_size().get() : 0.0f;
    // A cell size of 4000 gives a reach of 1 when the run bit is set and 2 when it is not.
    const float reach = size * ((act & body::kActRun) != 0 ? 0.00025f : 0.0005f);
    // First try: the whole movement with the axis the helper drops set to zero. It is accepted
    // only if the grid trace from the start returns 0 and the trial cell has ground.
    d.v[axes.keep_z ? 0 : 2] = 0.0f;
    Vec4 t;
    for (int k = 0; k < 4; ++k) t.v[k] = q.v[k] + d.v[k];
    Write4(s.trial, t);
    if (MapGrid_Trace(s.holder, s.Previous(), s.trial, 0) == 0) {
      const GuestAddr record = s.At(s.trial);
      if (HasGround(record)) return s.PutOnGround(s.trial, record);
    }
    // Then a nudge of reach along each axis alone, the kept axis first, signed like the movement
    // on that axis.
    const int order[2] = {axes.keep_z ? 2 : 0, axes.keep_z ? 0 : 2};
    for (const int axis : order) {
      const Vec4 moved = Read4(CharaBody_GetMoved(s.body));
      t = q;
      t.v[axis] += moved.v[axis] >= 0.0f ? reach : -reach;
      Write4(s.trial, t);
      const GuestAddr record = s.At(s.trial);
      if (HasGround(record)) return s.PutOnGround(s.trial, record);
    }
  }
  s.Put(q);
}

// The height under the position for following the ground or landing; keeps
// the height above it.
float GroundUnder(const Step& s) {
  const float y = CharaStatus{s.status}.position()[1];
  const GuestAddr record = s.At(s.Position());
  // Also stores in the character how far its y lies from this ground.
  if (HasGround(record)) {
    Chara{s.chara}.height() = std::fabs(y - Height(record));
    return Height(record);
  }
  if ((Flags(record) & kAttrBlocked) != 0) {
    // Off the grid the take-off height stands as the ground.
    const float h = CharaBody{s.body}.take_off()[1];
    // Writes into the record the grid returned, so that record then reports the take-off height.
    MapAttrRecord{record}.height() = h;
    return h;
  }
  return Height(record);
}

// Picks one placement from the wanted cell, then checks ground contact. Bit 2 of the body's word
// at +4 latches once an airborne character meets a blocked cell; from then on only the height
// follows the wanted position, while x and z stay where they are.
void Resolve(const Step& s) {
  const bool airborne = s.Airborne();
  const GuestAddr step_word = s.body + 4;
  const Vec4 w = Read4(s.wanted);
  const GuestAddr wanted_cell = s.At(s.wanted);
  // The wanted cell is kept before any check, even when the character does not move into it.
  s.KeepCell(wanted_cell);
  const std::int32_t flags = Flags(wanted_cell);
  if ((flags & kAttrBlocked) != 0 && airborne) {
    Guest_WriteU32(step_word, Guest_ReadU32(step_word) | 2);
    s.PutY(w.v[1]);
  } else if ((Guest_ReadU32(step_word) & 2) != 0) {
    s.PutY(w.v[1]);
  } else if ((flags & kAttrGround) == 0) {
    Slide(s);
  } else if (!airborne) {
    const float h = Height(wanted_cell);
    // A rise of kClimb (0.5) or more over the frame-start height, such as from 1.0 to 1.6, keeps
    // the character at its frame-start position.
    if (h - Guest_ReadF32(s.Previous() + 4) >= map_step::kClimb) {
      s.Put(Read4(s.Previous()));
    } else {
      s.PutOnGround(s.wanted, wanted_cell);
    }
  } else {
    s.Put(w);
  }

  // Grounded: within kClimb above the ground under the new position, it snaps to the wanted cell's
  // ground if that cell has ground. Standing at y 3 over ground at 2 is more than kClimb above, so
  // it starts to fall instead.
  if (!airborne) {
    const float y0 = CharaStatus{s.status}.position()[1];
    const float h = GroundUnder(s);
    if (y0 - map_step::kClimb <= h) {
      const GuestAddr record = s.At(s.wanted);
      if (HasGround(record)) {
        s.KeepCell(record);
        s.PutOnGround(s.wanted, record);
      }
    } else {
      CharaAction_StartFall(s.body, 0);
    }
  } else {
    // Airborne: it lands only while not rising and within kLandReach (0.125) of the ground, and
    // then sits exactly on it.
    const float h = GroundUnder(s);
    if (CharaStatus{s.status}.position()[1] <= h + map_step::kLandReach &&
        CharaBody{s.body}.vertical() <= 0.0f) {
      CharaAction_Land(s.body);
      s.PutY(h);
    }
  }
}

// Bones from the status matrix, the feet on the ground, the head's height.
void PlaceBones(const Step& s, GuestAddr bone_set) {
  // Without a bone set nothing is placed and the head height keeps its old value.
  if (bone_set == 0) return;
  float m[16];
  std::memcpy(m, Guest_Ptr(CharaStatus{s.status}.matrix().addr()), sizeof m);
  Bones_UpdateMatrices(bone_set, m);
  Chara_PlaceFeet(Chara{s.chara}.look().get().addr(), bone_set, s.holder, m);
  // A skeleton without a head bone keeps the height it had.
  if (const GuestAddr head = Chara_Bone(s.chara, look::kHead))
    CharaStatus{s.status}.head_height() =
        BoneRecord{head}.position()[1] - CharaStatus{s.status}.position()[1];
}

}  // namespace

// Takes the dot product of the movement with each direction. The minimum over directions 0 to 10
// and the product with direction 11 are compared separately. keep_z is set when direction 11 gives
// the strictly smaller product, or when that minimum lies at index 6 or above; on a tie only the
// index decides.
SlideAxes MapStep_SlideAxes(const float moved[3], const float (&directions)[map_step::kDirectionCount][4]) {
  float products[map_step::kDirectionCount];
  for (int k = 0; k < map_step::kDirectionCount; ++k)
    products[k] = moved[0] * directions[k][0] + moved[1] * directions[k][1] + moved[2] * directions[k][2];
  // Only direction 0's product is capped, at 1.
  if (products[0] > 1.0f) products[0] = 1.0f;
  int first = 0;
  for (int k = 1; k < map_step::kDirectionCount - 1; ++k)
    if (products[k] < products[first]) first = k;
  const float last = products[map_step::kDirectionCount - 1];
  SlideAxes axes;
  axes.smallest = last < products[first] ? last : products[first];
  axes.keep_z = last < products[first] || first > 5;
  return axes;
}

std::uint32_t Chara_StepMap(GuestAddr c, GuestAddr map_holder) {
  // When the character is not ready, or lacks status or body, nothing changes and 0 is returned.
  if (Chara{c}.ready() == 0) return 0;
  const GuestAddr status = Chara{c}.status().get().addr(), body = Chara{c}.body().get().addr();
  if (status == 0 || body == 0) return 0;
  const Step s{c, status, body, map_holder, kStepScratch, kStepScratch + 16};
  // The helpers read only this scratch copy of the wanted position.
  std::memcpy(Guest_Ptr(s.wanted), Guest_Ptr(CharaBody{body}.wanted().addr()), 16);
  // The ground colour is updated every frame and the position only while busy bit 0 is set; the
  // bones are placed either way.
  StepGroundColour(s);
  if ((static_cast<std::uint32_t>(CharaBody{body}.busy()) & 1) != 0) Resolve(s);
  const GuestAddr bone_set = CharaStatus{status}.bone_set().get().addr();
  PlaceBones(s, bone_set);
  return bone_set != 0 ? BoneSet{bone_set}.bones().get().addr() : 0;
}
