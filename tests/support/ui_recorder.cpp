/*
 * Installs sprite-set draw hooks that append one RecordedCall per draw to the innermost live
 * UiRecorder, and keeps the ids of played sound effects from the sound recorder's callback. The
 * constructor saves the previous recorder and the previous sprite hooks, and the destructor puts
 * both back. Recorders can therefore nest, but they must be destroyed in the reverse order of
 * their construction.
 */
#include "support/ui_recorder.h"

#include "hal/gs/sprite_set.h"

namespace qmr::test {

namespace {

// The innermost live recorder. Both sprite hooks write through it, so a draw must only happen
// while a recorder exists.
UiRecorder* g_rec = nullptr;

// Returns the element it just appended. The reference stays valid only until the next push_back on
// the same vector.
RecordedCall& NoteSprite(const char* op, GuestAddr handle, std::int32_t index) {
  RecordedCall c;
  c.op = op;
  c.address = handle;
  c.tex0 = static_cast<std::uint64_t>(index);
  g_rec->calls.push_back(std::move(c));
  return g_rec->calls.back();
}

constexpr hal::gs::SpriteSetCalls kSpriteDraws{
  .draw = [](GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::uint32_t colour) {
    // The casts truncate x and y to 16 bits, so -1 is recorded as 65535.
    NoteSprite("SpriteDraw", handle, index)
        .vertices.push_back({colour, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), depth, 0, 0});
  },
  .draw_ex = [](GuestAddr handle, std::int32_t index, GuestAddr transform) {
    // Reads the transform block: x at +4, y at +8, depth at +12 and colour at +16.
    NoteSprite("SpriteDrawEx", handle, index)
        .vertices.push_back({Guest_ReadU32(transform + 16), static_cast<std::uint16_t>(Guest_ReadI32(transform + 4)),
                             static_cast<std::uint16_t>(Guest_ReadI32(transform + 8)), Guest_ReadU32(transform + 12),
                             0, 0});
  }};

}  // namespace

// outer_ is initialised from g_rec before the body overwrites it. This is what lets the destructor
// restore the enclosing recorder.
UiRecorder::UiRecorder() : outer_(g_rec), sprites_before_(hal::gs::SpriteSet_SetCalls(&kSpriteDraws)) {
  g_rec = this;
  sound.on_call = [this](const SoundCall& call) {
    // Keeps only "play_se" calls, taking their first argument. at(0) throws if such a call has no
    // arguments.
    if (call.name == "play_se") sounds.push_back(static_cast<std::int32_t>(call.args.at(0)));
  };
}

UiRecorder::~UiRecorder() {
  hal::gs::SpriteSet_SetCalls(sprites_before_);
  g_rec = outer_;
}

}  // namespace qmr::test
