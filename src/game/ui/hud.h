#pragma once
// The heads-up display: the manager (84 bytes, guest word 0x2EE69C) holding a
// list of HUD objects and a fixed set of slots for the ones it makes on
// demand, and its texts and notices. HUD objects are guest objects {i32
// active, u32 vtable, ...} whose vtable slots (+8 destructor, +12 Show, +16
// Update, +20 Draw) hold guest code addresses registered here and in
// hud_objects.cpp.
//
// Positions are 1/16-pixel screen positions.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace hud {
inline constexpr std::uint32_t kSize = 84;
inline constexpr GuestAddr kList = 0;        // GList of live objects
inline constexpr GuestAddr kClosedWith = 12; // closed with the pickup prompt
inline constexpr GuestAddr kNamedObject = 16;
inline constexpr GuestAddr kNamedSword = 20;
inline constexpr GuestAddr kMessage = 24;    // HudText of Hud_AddMessage (no frame limit)
inline constexpr GuestAddr kPrompt = 28;     // HudText of the pickup prompt
inline constexpr GuestAddr kText = 32;       // HudText of Hud_ShowText
inline constexpr GuestAddr kGauges = 40;
inline constexpr GuestAddr kShop = 44;
inline constexpr GuestAddr kTalkPrompt = 48;
inline constexpr GuestAddr kDeath = 52;
inline constexpr GuestAddr kEnemies = 56;
inline constexpr GuestAddr kKanban = 60;
inline constexpr GuestAddr kMoney = 64;
inline constexpr GuestAddr kNarrow = 68;     // drawn without the wide-screen margin
inline constexpr GuestAddr kSprites = 72;    // SpriteSetHandle of asset 104
inline constexpr GuestAddr kShopResult = 76;
inline constexpr GuestAddr kTimed = 80;      // frames left of the timed text; -1 untimed

inline constexpr std::uint32_t kSpriteAsset = 104;
inline constexpr GuestAddr kNoticeStackWord = 0x2EE73C;
inline constexpr GuestAddr kBaseVtable = 0x2EC410;

// Object words and vtable slots.
inline constexpr GuestAddr kActive = 0;
inline constexpr GuestAddr kVtable = 4;
inline constexpr std::uint32_t kSlotDtor = 8, kSlotShow = 12, kSlotUpdate = 16, kSlotDraw = 20;
}  // namespace hud

// The HUD manager as the event scripts read it.
struct HudManager : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = hud::kSize;
  // The final state (8, 9 or 10) of the last shop, written when it ends.
  GuestField<std::int32_t> shop_result() const { return At<std::int32_t>(hud::kShopResult); }
};

// HudText (80 bytes, vtable 0x2EC470) and HudNotice (96, 0x2EC450).
namespace hud_text {
inline constexpr std::uint32_t kSize = 80;
inline constexpr std::uint32_t kNoticeSize = 96;
inline constexpr GuestAddr kVtable = 0x2EC470;
inline constexpr GuestAddr kNoticeVtable = 0x2EC450;
inline constexpr GuestAddr kLayout = 8;   // {i32 width, i32 height, 0, i32 flash frame, f32 scale}
inline constexpr GuestAddr kString = 12;  // GString, and 0x2EAF30 at +24
inline constexpr GuestAddr kX = 32, kY = 36, kDepth = 40, kHalfWidth = 48, kHalfHeight = 52;
inline constexpr GuestAddr kFrames = 56, kKind = 60, kStep = 64, kMode = 68;
inline constexpr GuestAddr kNoticeOffset = 80;
inline constexpr std::int32_t kShowing = 0, kHidden = 1, kFlashing = 2;
}  // namespace hud_text

GuestAddr Hud_Init(GuestAddr hud);
void Hud_LoadSprites(GuestAddr hud);
// Destroys every HUD object of the manager, empties its list and slots and
// frees the HUD sprite set.
void Hud_Clear(GuestAddr hud);
// Hud_Clear of the manager when the pointer is not 0 (a scene's destruction).
void Hud_ClearIfAny(GuestAddr hud);
void Hud_Update(GuestAddr hud);
void Hud_Draw(GuestAddr hud);
void Hud_ShowText(GuestAddr hud, GuestAddr text, std::int32_t kind);
void Hud_ShowTextTimed(GuestAddr hud, GuestAddr text, std::int32_t frames, std::int32_t kind);
void Hud_HideText(GuestAddr hud);
void Hud_AddMessage(GuestAddr hud, GuestAddr text, std::int32_t frames, std::int32_t kind);
void Hud_DeleteMessage(GuestAddr hud);
void Hud_AddNotice(GuestAddr hud, GuestAddr text, std::int32_t frames, std::int32_t kind);
std::int32_t Hud_UpdatePickupPrompt(GuestAddr hud, GuestAddr objects, GuestAddr chara, GuestAddr drops);
std::int32_t Hud_ClosePrompt(GuestAddr hud);

// Registered methods of the texts. The Show argument is {i32 kind, i32
// frames, u32 text}.
GuestAddr HudText_Dtor(GuestAddr text, std::int32_t flag);
std::int32_t HudText_Show(GuestAddr text, GuestAddr arg);
std::int32_t HudText_Update(GuestAddr text);
void HudText_Draw(GuestAddr text, GuestAddr sprites);
GuestAddr HudNotice_Dtor(GuestAddr notice, std::int32_t flag);
std::int32_t HudNotice_Update(GuestAddr notice);
void HudNotice_Draw(GuestAddr notice, GuestAddr sprites);

// The arbiter's steps on a text: hide (fade out) and show (fade in).
void HudText_Hide(GuestAddr text);
void HudText_Reveal(GuestAddr text);
// One fade step of a text as plain numbers: the next step and mode, frames
// left, and whether the text stays.
struct HudFade {
  std::int32_t step, mode, frames, flash;
  bool stays;
};
HudFade HudText_Step(HudFade fade, std::int32_t kind, bool letterbox);

// Shared with the other HUD objects (hud_objects.cpp).
namespace hud_detail {
// Adds a new object to the list; false when the heap is full.
bool Append(GuestAddr hud, GuestAddr object);
// Calls a vtable slot of an object.
std::int32_t Show(GuestAddr object, GuestAddr arg);
// The HUD sprite set when loaded, else 0.
GuestAddr Sprites(GuestAddr hud);
// Letterbox up: the effect manager's effect 8.
bool Letterbox();
// A translucent untextured rectangle (PRIM 334) in 1/16-pixel positions.
void DrawPlainRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
                   std::uint32_t colour);
// One cell of a sheet with the CellDraw fields.
void DrawCell(GuestAddr sprites, std::int32_t cell, std::uint32_t flags, std::int64_t x, std::int64_t y,
              std::uint32_t depth, std::int64_t width, std::int64_t height, std::uint32_t colour);
GuestAddr Font();
std::int32_t Fps();
}  // namespace hud_detail
