#pragma once
// Speech widgets: the balloon, remark, fixed balloon, choice box and shop
// message that show one speech line on screen, as guest objects with guest
// vtables, kept in one widget list that updates and draws them every frame.
// Coordinates are GS units (16 per pixel).
#include <cstddef>
#include <cstdint>

#include "guest/memory.h"

namespace widget {
inline constexpr GuestAddr kSpeaker = 0;
inline constexpr GuestAddr kListener = 4;
inline constexpr GuestAddr kShape = 8;
inline constexpr GuestAddr kCentreX = 12, kCentreY = 16;
inline constexpr GuestAddr kHalfWidth = 20, kHalfHeight = 24;
inline constexpr GuestAddr kAnchorX = 36, kAnchorY = 40;
inline constexpr GuestAddr kKind = 44;
inline constexpr GuestAddr kFrames = 48;  // 4 after a Choice or ShopMessage Show
inline constexpr GuestAddr kFade = 52;
inline constexpr GuestAddr kDepth = 56;
inline constexpr GuestAddr kEnded = 60;
inline constexpr GuestAddr kText = 64;  // GString
inline constexpr GuestAddr kTextScale = 80;
inline constexpr GuestAddr kVtable = 84;
inline constexpr GuestAddr kLeft = 88;  // frames left (balloons), cursor (choices)
inline constexpr GuestAddr kDirection = 92;
inline constexpr GuestAddr kShapeKind = 96;
inline constexpr GuestAddr kHeadOnScreen = 100;
inline constexpr GuestAddr kFixedX = 104, kFixedY = 108;

inline constexpr std::uint32_t kBalloonSize = 104, kRemarkSize = 104, kPlacedSize = 112, kChoiceSize = 92,
                               kShopMessageSize = 92;
enum Kind : std::int32_t { kBalloon = 1, kChoice = 2, kRemark = 3, kPlaced = 4, kShopMessage = 5 };

inline constexpr GuestAddr kBaseVtable = 0x2EB140, kBalloonVtable = 0x2EB160, kChoiceVtable = 0x2EB270,
                           kRemarkVtable = 0x2ECAE0, kPlacedVtable = 0x2EC730, kShopMessageVtable = 0x2EC710;
inline constexpr std::uint32_t kSlotShow = 12, kSlotUpdate = 16, kSlotDraw = 20;

// Show record: speaker, listener, frames, shape kind, direction hint, text,
// position flag (bit 0), x, y (pixels from the left and top edges).
inline constexpr std::uint32_t kShowRecordSize = 36;
// The widget list (36 bytes: a GList, then zeros) and the guest word naming
// the list made last.
inline constexpr std::uint32_t kListSize = 36;
inline constexpr GuestAddr kCurrentListWord = 0x2EE604;

// Data of the image: balloon angles (f32 degrees) and their two candidate
// lists; remark angles and their two lists.
inline constexpr GuestAddr kBalloonAngles = 0x2D80C0;
inline constexpr GuestAddr kBalloonLists = 0x2D80F0;  // +48 speaker left of listener, +4 otherwise
inline constexpr GuestAddr kRemarkAngles = 0x2DA610;
inline constexpr GuestAddr kRemarkListRight = 0x2DA640, kRemarkListLeft = 0x2DA66C;

inline constexpr std::uint32_t kBalloonOutline = 0x80576365, kBalloonFill = 0x809FAEB3, kBalloonText = 0x802E3539;
inline constexpr std::uint32_t kChoiceOutline = 0x80111314, kChoiceFill = 0x803F494D, kChoiceText = 0x80ADC5CC;
}  // namespace widget

struct ShowRecord {
  GuestAddr speaker = 0, listener = 0;
  std::int32_t frames = -1, shape = 0, hint = -1;
  GuestAddr text = 0;
  std::int32_t flags = 0, x = 0, y = 0;
};
// Writes a show record at `at` (36 bytes).
void ShowRecord_Write(GuestAddr at, const ShowRecord& r);

// Constructors over zero-filled storage of the class's size; each returns it.
GuestAddr Widget_Ctor(GuestAddr w);
GuestAddr Balloon_Ctor(GuestAddr w);
GuestAddr Choice_Ctor(GuestAddr w);
GuestAddr Remark_Ctor(GuestAddr w);
GuestAddr Placed_Ctor(GuestAddr w);
GuestAddr ShopMessage_Ctor(GuestAddr w);
// Allocates and constructs a widget of that kind; 0 when the heap is full.
GuestAddr Widget_New(widget::Kind kind);

// Through the vtable.
std::int32_t Widget_CallShow(GuestAddr w, GuestAddr record);
std::int32_t Widget_CallUpdate(GuestAddr w);
std::int32_t Widget_CallDraw(GuestAddr w);
void Widget_Delete(GuestAddr w);

// Registered methods.
GuestAddr Widget_Dtor(GuestAddr w, std::int32_t flag);
std::int32_t Widget_Show(GuestAddr w, GuestAddr record);
std::int32_t Widget_Update(GuestAddr w);
std::int32_t Widget_Draw(GuestAddr w);
std::int32_t Balloon_Show(GuestAddr w, GuestAddr record);
std::int32_t Balloon_Update(GuestAddr w);
std::int32_t Balloon_Draw(GuestAddr w);
std::int32_t Remark_Update(GuestAddr w);
std::int32_t Placed_Show(GuestAddr w, GuestAddr record);
std::int32_t Placed_Update(GuestAddr w);
std::int32_t Placed_Draw(GuestAddr w);
std::int32_t Choice_Show(GuestAddr w, GuestAddr record);
std::int32_t Choice_Update(GuestAddr w);
std::int32_t Choice_Draw(GuestAddr w);
std::int32_t ShopMessage_Show(GuestAddr w, GuestAddr record);
std::int32_t ShopMessage_Update(GuestAddr w);
std::int32_t ShopMessage_Draw(GuestAddr w);

// The widget list.
void WidgetList_Init(GuestAddr list);
void WidgetList_Free(GuestAddr list, std::int32_t flag);
std::int32_t WidgetList_Draw(GuestAddr list);
std::int32_t WidgetList_Update(GuestAddr list);
// Appends a widget; false when the heap is full.
bool WidgetList_Add(GuestAddr list, GuestAddr w);

void Widget_End(GuestAddr w);
void Choice_SetCursor(GuestAddr w, std::int32_t n);

struct ScreenPos {
  std::int32_t x = 0, y = 0;
};
// The speaker's head on screen, clamped to the screen; sets +100 to whether
// it lies in view.
ScreenPos Widget_HeadScreenPos(GuestAddr w, GuestAddr status);
void Widget_DrawTail(GuestAddr w, ScreenPos tip, ScreenPos base, std::uint32_t colour);
void Shape_DrawOutlined(GuestAddr shape, std::int32_t x, std::int32_t y, std::uint32_t depth, std::uint32_t outline,
                        std::uint32_t fill);
void Widget_DrawCursorBar(std::int32_t x, std::int32_t y, std::uint32_t depth, std::int32_t width,
                          std::int32_t height);

// Balloon placement over given figures: the candidate box for direction d
// from the anchor, and whether it fits the safe area, clears the listener's
// head span and keeps off the other widgets {x, y, half width}.
struct Box {
  std::int32_t cx, cy, left;
};
Box Balloon_CandidateBox(std::int32_t d, ScreenPos anchor, std::int32_t hw, std::int32_t hh);
struct Area {
  std::int32_t left, right, top, bottom;
};
struct OtherWidget {
  std::int32_t x, y, half_width;
};
bool Balloon_CandidateFits(const Box& box, std::int32_t hw, std::int32_t hh, const Area& safe,
                           const std::int32_t listener_span[4], const OtherWidget* others, std::size_t count);
