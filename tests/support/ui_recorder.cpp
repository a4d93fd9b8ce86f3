#include "support/ui_recorder.h"

#include "hal/gs/sprite_set.h"

namespace qmr::test {

namespace {

UiRecorder* g_rec = nullptr;

void Note(const char* op, GuestAddr env, GuestAddr address = 0) {
  RecordedCall c;
  c.op = op;
  c.env = env;
  c.address = address;
  g_rec->calls.push_back(std::move(c));
}

UiCalls Fakes() {
  UiCalls c = Ui_Calls();
  c.gs_begin_frame = [](GuestAddr env) { Note("BeginFrame", env); };
  c.gs_upload_textures = [](GuestAddr env, GuestAddr block) {
    Note("Upload", env, block);
    return 0;
  };
  c.gs_end_draw = [](GuestAddr env) { Note("EndDraw", env); };
  c.gs_before_end_frame = [](GuestAddr null) {
    Note("BeforeEndFrame", null);
    return 0;
  };
  c.gs_begin_packet = [](GuestAddr env) { Note("BeginPacket", env); };
  c.gs_end_packet = [](GuestAddr env) { Note("EndPacket", env); };
  c.gs_set_blend = [](GuestAddr env, std::uint64_t alpha) {
    Note("Blend", env);
    g_rec->calls.back().prim = alpha;
  };
  c.gs_draw_prim_list = [](GuestAddr env, GuestAddr packet, std::int32_t count) {
    g_rec->calls.push_back(RecordPrims(env, packet, count));
  };
  c.gs_draw_sprite_packet = [](GuestAddr env, GuestAddr record) {
    g_rec->calls.push_back(RecordTextured("Sprite", env, record, 2));
  };
  c.gs_draw_textured_prim = [](GuestAddr env, GuestAddr packet, std::int32_t count) {
    g_rec->calls.push_back(RecordTextured("Textured", env, packet, count));
  };
  c.sound_play_se = [](std::int32_t id, GuestAddr, std::int32_t) { g_rec->sounds.push_back(id); };
  c.gs_fill_screen = [](GuestAddr env, std::uint32_t colour) {
    Note("FillScreen", env);
    g_rec->calls.back().prim = colour;
  };
  return c;
}

constexpr hal::gs::SpriteSetCalls kSpriteDraws{
  .draw = [](GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::uint32_t colour) {
    Note("SpriteDraw", 0, handle);
    RecordedCall& r = g_rec->calls.back();
    r.tex0 = static_cast<std::uint64_t>(index);
    r.vertices.push_back({colour, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), depth, 0, 0});
  },
  .draw_ex = [](GuestAddr handle, std::int32_t index, GuestAddr transform) {
    Note("SpriteDrawEx", 0, handle);
    RecordedCall& r = g_rec->calls.back();
    r.tex0 = static_cast<std::uint64_t>(index);
    r.vertices.push_back({Guest_ReadU32(transform + 16), static_cast<std::uint16_t>(Guest_ReadI32(transform + 4)),
                          static_cast<std::uint16_t>(Guest_ReadI32(transform + 8)), Guest_ReadU32(transform + 12), 0,
                          0});
  }};

}  // namespace

UiRecorder::UiRecorder() : outer_(g_rec), sprites_before_(hal::gs::SpriteSet_SetCalls(&kSpriteDraws)) {
  g_rec = this;
  Ui_Calls() = Fakes();
}

UiRecorder::~UiRecorder() {
  Ui_ResetCalls();
  hal::gs::SpriteSet_SetCalls(sprites_before_);
  g_rec = outer_;
}

std::vector<RecordedCall> UiRecorder::Of(const std::string& op) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

}  // namespace qmr::test
