/*
 * Installs recorders and fakes for the platform call tables of sound, the GS device, pads and
 * movies. Each constructor puts its object into a file-level pointer with std::exchange, keeping
 * the previous one, and builds the table held in guard_; the destructor puts the previous pointer
 * back, so they nest and must end in reverse order. The table's lambdas capture nothing and reach
 * the live object only through that pointer. Recorders log every call, hand it to on_call and,
 * when pass_through is set, forward it to the built table; otherwise they return the object's
 * preset values.
 */
#include "support/platform_calls.h"

#include <algorithm>
#include <utility>

namespace qmr::test {

// ---- sound

namespace {

// The innermost live SoundRecorder.
SoundRecorder* g_sound = nullptr;

// Records the call; true when it is to go on to the sound manager.
template <typename... Args>
bool Heard(const char* name, Args... args) {
  // Arguments are widened to int64 in call order; on_call sees the call after it is stored.
  SoundCall call{name, {static_cast<std::int64_t>(args)...}};
  g_sound->calls.push_back(call);
  if (g_sound->on_call) g_sound->on_call(call);
  return g_sound->pass_through;
}

// The table calls go on to when they are passed through.
const SoundCalls& Built() { return Sound_BuiltCalls(); }

SoundCalls SoundRecording() {
  SoundCalls c{};
  c.play_se = [](std::int32_t id, GuestAddr position, std::int32_t volume) {
    if (Heard("play_se", id, position, volume)) Built().play_se(id, position, volume);
  };
  c.play_effect_stream = [](std::int32_t id, GuestAddr position, std::int32_t volume, std::int32_t loop) {
    if (Heard("play_effect_stream", id, position, volume, loop)) Built().play_effect_stream(id, position, volume, loop);
  };
  c.play_sound_stream = [](std::int32_t id, GuestAddr position, std::int32_t volume) {
    if (Heard("play_sound_stream", id, position, volume)) Built().play_sound_stream(id, position, volume);
  };
  c.play_chara_se = [](SoundVoice voice, std::int32_t slot) {
    // A SoundVoice is logged as its three fields present, type and position, then the slot.
    if (Heard("play_chara_se", voice.present, voice.type, voice.position, slot)) Built().play_chara_se(voice, slot);
  };
  c.play_random_se = [](GuestAddr unused, SoundVoice voice, std::int32_t group) {
    if (Heard("play_random_se", unused, voice.present, voice.type, voice.position, group))
      return Built().play_random_se(unused, voice, group);
    // Without forwarding, the preset random_se is the result.
    return g_sound->random_se;
  };
  c.play_common = [](GuestAddr player, std::int32_t index, std::int32_t pitch, std::int32_t a, std::int32_t b) {
    if (Heard("play_common", player, index, pitch, a, b)) Built().play_common(player, index, pitch, a, b);
  };
  c.play_bgm = [](std::int32_t track, std::int32_t loop, std::int32_t fade_in, std::int32_t volume) {
    if (Heard("play_bgm", track, loop, fade_in, volume)) Built().play_bgm(track, loop, fade_in, volume);
  };
  c.stop_bgm = [](std::int32_t id) {
    if (Heard("stop_bgm", id)) Built().stop_bgm(id);
  };
  c.end_bgm = [](std::int32_t id, std::int32_t fade) {
    if (Heard("end_bgm", id, fade)) Built().end_bgm(id, fade);
  };
  c.stop_streams = [](std::int32_t fade) {
    if (Heard("stop_streams", fade)) Built().stop_streams(fade);
  };
  c.stop_sound_streams = [] {
    if (Heard("stop_sound_streams")) Built().stop_sound_streams();
  };
  c.stop_effect_streams = [](std::int32_t fade) {
    if (Heard("stop_effect_streams", fade)) Built().stop_effect_streams(fade);
  };
  c.is_bgm_playing = [](std::int32_t id) {
    if (Heard("is_bgm_playing", id)) return Built().is_bgm_playing(id);
    // Without forwarding, the preset bgm_playing is the result.
    return g_sound->bgm_playing;
  };
  c.update_streams = [] {
    if (Heard("update_streams")) Built().update_streams();
  };
  c.apply_bgm_volume = [] {
    if (Heard("apply_bgm_volume")) Built().apply_bgm_volume();
  };
  c.apply_options = [] {
    if (Heard("apply_options")) Built().apply_options();
  };
  c.toggle_pause_streams = [] {
    if (Heard("toggle_pause_streams")) Built().toggle_pause_streams();
  };
  c.pause_all = [] {
    if (Heard("pause_all")) Built().pause_all();
  };
  c.resume_all = [] {
    if (Heard("resume_all")) Built().resume_all();
  };
  return c;
}

}  // namespace

std::string SoundCall::Text() const {
  std::string out = name + "(";
  // Args 5, 0, 100 named play_se give "play_se(5, 0, 100)"; no args give "stop_sound_streams()".
  for (std::size_t i = 0; i < args.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(args[i]);
  return out + ")";
}

// Recorders nest: the previous g_sound is kept in outer_ and restored by the destructor.
SoundRecorder::SoundRecorder(bool pass_through)
    : pass_through(pass_through), outer_(std::exchange(g_sound, this)), guard_(SoundRecording()) {}

SoundRecorder::~SoundRecorder() { g_sound = outer_; }

std::vector<SoundCall> SoundRecorder::Of(std::string_view name) const {
  std::vector<SoundCall> out;
  for (const SoundCall& c : calls) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

// Calls with no arguments are skipped, so the result can be shorter than Of(name).
std::vector<std::int64_t> SoundRecorder::FirstArgs(std::string_view name) const {
  std::vector<std::int64_t> out;
  for (const SoundCall& c : calls) {
    if (c.name == name && !c.args.empty()) out.push_back(c.args.front());
  }
  return out;
}

std::vector<std::string> SoundRecorder::Texts() const {
  std::vector<std::string> out;
  for (const SoundCall& c : calls) out.push_back(c.Text());
  return out;
}

// ---- GS device

namespace {

// The innermost live GsRecorder.
GsRecorder* g_gs = nullptr;

// A 16-byte vertex: colour at 0, x and y as u16 at 8 and 10, z as u32 at 12.
RecordedVertex Untextured(GuestAddr at) {
  RecordedVertex v;
  v.colour = Guest_ReadU32(at);
  v.x = Guest_ReadU16(at + 8);
  v.y = Guest_ReadU16(at + 10);
  v.z = Guest_ReadU32(at + 12);
  return v;
}

// A 24-byte vertex: u and v as i16 at 0 and 2, colour at 8, x and y at 16 and 18, z at 20.
RecordedVertex Textured(GuestAddr at) {
  RecordedVertex v;
  v.u = Guest_ReadI16(at);
  v.v = Guest_ReadI16(at + 2);
  v.colour = Guest_ReadU32(at + 8);
  v.x = Guest_ReadU16(at + 16);
  v.y = Guest_ReadU16(at + 18);
  v.z = Guest_ReadU32(at + 20);
  return v;
}

// Records the call; true when it is to go on to the device.
bool Drawn(RecordedCall call) {
  g_gs->calls.push_back(std::move(call));
  // on_call gets the stored element, not the moved-from argument.
  if (g_gs->on_call) g_gs->on_call(g_gs->calls.back());
  return g_gs->pass_through;
}

bool Noted(const char* op, GuestAddr env, GuestAddr address = 0, std::uint64_t value = 0) {
  RecordedCall c;
  c.op = op;
  c.env = env;
  c.address = address;
  // The value lands in prim, so FillScreen's colour, AlphaRef's value and Blend's alpha all read
  // from there; Upload's block goes in address.
  c.prim = value;
  return Drawn(std::move(c));
}

const hal::gs::GsCalls& Device() { return hal::gs::Gs_BuiltCalls(); }

hal::gs::GsCalls GsRecording() {
  hal::gs::GsCalls c{};
  c.begin_frame = [](GuestAddr env) {
    if (Noted("BeginFrame", env)) Device().begin_frame(env);
  };
  c.clear_screen = [](GuestAddr env) {
    if (Noted("ClearScreen", env)) Device().clear_screen(env);
  };
  c.fill_screen = [](GuestAddr env, std::uint32_t colour) {
    if (Noted("FillScreen", env, 0, colour)) Device().fill_screen(env, colour);
  };
  c.set_alpha_ref = [](GuestAddr env, std::int32_t value) {
    if (Noted("AlphaRef", env, 0, static_cast<std::uint64_t>(value))) Device().set_alpha_ref(env, value);
  };
  c.end_draw = [](GuestAddr env) {
    if (Noted("EndDraw", env)) Device().end_draw(env);
  };
  c.before_end_frame = [](GuestAddr null) {
    // 0 when not forwarded.
    return Noted("BeforeEndFrame", null) ? Device().before_end_frame(null) : 0;
  };
  c.begin_packet = [](GuestAddr env) {
    if (Noted("BeginPacket", env)) Device().begin_packet(env);
  };
  c.end_packet = [](GuestAddr env) {
    if (Noted("EndPacket", env)) Device().end_packet(env);
  };
  c.set_blend = [](GuestAddr env, std::uint64_t alpha) {
    if (Noted("Blend", env, 0, alpha)) Device().set_blend(env, alpha);
  };
  c.draw_prim_list = [](GuestAddr env, GuestAddr packet, std::int32_t count) {
    if (Drawn(RecordPrims(env, packet, count))) Device().draw_prim_list(env, packet, count);
  };
  c.draw_sprite_packet = [](GuestAddr env, GuestAddr record) {
    if (Drawn(RecordTextured("Sprite", env, record, 2))) Device().draw_sprite_packet(env, record);
  };
  c.draw_textured_prim = [](GuestAddr env, GuestAddr packet, std::int32_t count) {
    if (Drawn(RecordTextured("Textured", env, packet, count))) Device().draw_textured_prim(env, packet, count);
  };
  c.upload_textures = [](GuestAddr env, GuestAddr block) {
    // Without forwarding, the preset upload_result is the result.
    return Noted("Upload", env, block) ? Device().upload_textures(env, block) : g_gs->upload_result;
  };
  c.fill_rect = [](GuestAddr rectangle, std::uint32_t depth, std::uint32_t colour) {
    RecordedCall r;
    r.op = "FillRect";
    r.address = rectangle;
    r.prim = colour;
    // The one vertex is read only when 16 bytes at the rectangle lie in guest memory: x from
    // offset 0, y from offset 4, depth as z; otherwise the call is logged with no vertices.
    if (Guest_InRange(rectangle, 16)) {
      r.vertices.push_back({colour, Guest_ReadU16(rectangle), Guest_ReadU16(rectangle + 4), depth, 0, 0});
    }
    if (Drawn(std::move(r))) Device().fill_rect(rectangle, depth, colour);
  };
  return c;
}

}  // namespace

RecordedCall RecordPrims(GuestAddr env, GuestAddr packet, std::int32_t count) {
  RecordedCall r;
  r.op = "Prims";
  r.env = env;
  r.address = packet;
  r.prim = Guest_ReadU64(packet);
  // After the prim word, vertex i sits at packet + 8 + 16i, so count 3 reads +8, +24 and +40.
  for (std::int32_t i = 0; i < count; ++i) r.vertices.push_back(Untextured(packet + 8 + 16 * static_cast<GuestAddr>(i)));
  return r;
}

RecordedCall RecordTextured(const char* op, GuestAddr env, GuestAddr packet, std::int32_t count) {
  RecordedCall c;
  c.op = op;
  c.env = env;
  c.address = packet;
  c.tex0 = Guest_ReadU64(packet);
  c.prim = Guest_ReadU64(packet + 8);
  // tex0 at the packet, prim at +8, vertex i at packet + 16 + 24i; sprites always read two
  // vertices.
  for (std::int32_t i = 0; i < count; ++i) c.vertices.push_back(Textured(packet + 16 + 24 * static_cast<GuestAddr>(i)));
  return c;
}

GsRecorder::GsRecorder(bool pass_through)
    : pass_through(pass_through), outer_(std::exchange(g_gs, this)), guard_(GsRecording()) {}

GsRecorder::~GsRecorder() { g_gs = outer_; }

std::vector<RecordedCall> GsRecorder::Of(std::string_view op) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::size_t GsRecorder::Count(std::string_view op) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [op](const RecordedCall& c) { return c.op == op; }));
}

std::vector<std::string> GsRecorder::Ops() const {
  std::vector<std::string> out;
  for (const RecordedCall& c : calls) out.push_back(c.op);
  return out;
}

// ---- pads

namespace {

// The innermost live PadFake.
PadFake* g_pads = nullptr;

// Only ports 0 and 1 exist; any other gives nullptr, so the getters return 0.
const FakePort* Port(std::int32_t port) { return port == 0 || port == 1 ? &g_pads->ports[port] : nullptr; }

PadCalls PadFaking() {
  PadCalls c{};
  c.read_all = [] {
    ++g_pads->reads;
    // read_all and reset only count and notify; port values stay as the test set them.
    if (g_pads->on_call) g_pads->on_call("read_all");
  };
  c.reset = [] {
    ++g_pads->resets;
    if (g_pads->on_call) g_pads->on_call("reset");
  };
  c.get_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return Port(port) ? Port(port)->held : 0; };
  c.get_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
    return Port(port) ? Port(port)->pressed : 0;
  };
  c.get_stick_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
    return Port(port) ? Port(port)->stick_held : 0;
  };
  c.get_stick_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
    return Port(port) ? Port(port)->stick_pressed : 0;
  };
  c.get_analog_b = [](std::uint32_t, std::int32_t port, std::uint8_t* x, std::uint8_t* y) -> std::int32_t {
    const FakePort none;
    // An unknown port reports a default FakePort's stick values; the result is 0 in every case.
    const FakePort& p = Port(port) ? *Port(port) : none;
    *x = p.stick_x;
    *y = p.stick_y;
    return 0;
  };
  c.get_state = [](std::uint32_t, std::int32_t port) { return Port(port) ? Port(port)->state : 0; };
  return c;
}

}  // namespace

PadFake::PadFake() : outer_(std::exchange(g_pads, this)), guard_(PadFaking()) {}

PadFake::~PadFake() { g_pads = outer_; }

// ---- movies

namespace {

MovieFake* g_movies = nullptr;

MovieCalls MovieFaking() {
  MovieCalls c{};
  c.is_enabled = [](const char* name) {
    // A null name is logged and matched as an empty string; the answer is true only while enabled
    // and the name is not in off.
    const std::string n = name != nullptr ? name : "";
    g_movies->asked.push_back(n);
    const auto& off = g_movies->off;
    return g_movies->enabled && std::find(off.begin(), off.end(), n) == off.end();
  };
  c.play = [](const char* path) {
    const std::string p = path != nullptr ? path : "";
    g_movies->played.push_back(p);
    if (g_movies->on_play) g_movies->on_play(p);
    // Each path is logged and passed to on_play before the preset pressed value is returned.
    return g_movies->pressed;
  };
  return c;
}

}  // namespace

MovieFake::MovieFake() : outer_(std::exchange(g_movies, this)), guard_(MovieFaking()) {}

MovieFake::~MovieFake() { g_movies = outer_; }

}  // namespace qmr::test
