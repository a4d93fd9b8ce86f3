/*
 * Runs a three-page pause menu inside a menu frame, with page types 0, 1 and 2 built by the
 * swords, items and status constructors. Menu_Init and Menu_Build set up the record. Menu_Update
 * then advances a state machine once a frame: state 1 waits for the frame to be built, 2 readies
 * the first page, 3 runs the menu while the remaining pages preload, and 4 only runs it. While
 * running, the shown page's result either starts a slide to another page or is handed back to the
 * scene as the address of the code word. Menu_Draw draws the panel, the page and the cross-fading
 * page titles.
 */
#include "game/ui/pause_menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/ui/gs_words.h"
#include "game/ui/image_bank.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/spu2/sound.h"

namespace mn = menu;
namespace mp = menu_page;
namespace mf = menu_frame;

namespace {

constexpr std::uint32_t kTitleDepth = 0xFFFFE6;
constexpr std::int32_t kVolume = 0x3FFF;
// How many passes the settling of the pages may take before it leaves a
// page loading rather than stall the frame.
constexpr std::int32_t kSettlePasses = 64;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
// Clamped to at least 1, so the slide arithmetic below never divides by zero.
std::int32_t Fps() { return std::max(1, Guest_ReadI32(kGuestFrameRate)); }
// The slide length in frames: 14 at 30 fps and 28 at 60 fps, so the page switch at the half-way
// point falls on frame 7 or 14.
std::int32_t SlideFrames() { return Fps() * 14 / 30; }

GuestAddr PageWord(GuestAddr m, std::int32_t type) { return m + mn::kPages + 4 * static_cast<GuestAddr>(type); }
// Any type outside 0..2 reads as no page, which covers bad indices from a slide or a save.
GuestAddr PageOf(GuestAddr m, std::int32_t type) { return type >= 0 && type <= 2 ? U32(PageWord(m, type)) : 0; }
GuestAddr Frame(GuestAddr m) { return U32(m + mn::kFrame); }
bool FrameChanged(GuestAddr m) { return Frame(m) != 0 && Guest_ReadU8(Frame(m) + mf::kChanged) != 0; }

std::uint32_t Slot(GuestAddr page, std::uint32_t slot) { return Guest_VirtualAddress(page, mp::kVtable, slot); }
void PageCall(GuestAddr page, std::uint32_t slot) {
  if (page != 0) GuestCall<void(GuestAddr)>(Slot(page, slot), page);
}
// The page's Load slot answers whether the page could be loaded; Menu_EnsurePage drops a page that
// refuses.
bool PageLoad(GuestAddr page) { return GuestCall<bool(GuestAddr)>(Slot(page, mp::kLoad), page); }
void PageDestroy(GuestAddr page) {
  if (page != 0) GuestCall<GuestAddr(GuestAddr, std::int32_t)>(Slot(page, mp::kDestroy), page, 1);
}
bool Ready(GuestAddr page) { return page != 0 && Guest_ReadI16(page + mp::kReady) != 0; }

// Cleared before each page Update, so the code read afterwards is only what the page set this
// frame.
void ClearResult(GuestAddr m) {
  Guest_WriteI32(m + mn::kCode, 0);
  Guest_WriteI32(m + mn::kArgument, 0);
}

// Refresh when the frame's numbers changed, then Update.
void Drive(GuestAddr m, GuestAddr page) {
  if (FrameChanged(m)) PageCall(page, mp::kRefresh);
  PageCall(page, mp::kUpdate);
}

bool AllPages(GuestAddr m) {
  for (std::int32_t t = 0; t < 3; ++t)
    if (PageOf(m, t) == 0) return false;
  return true;
}

// Drives the preloaded page until it is ready and loads the missing pages,
// as a slide's half-way point needs them all.
void Settle(GuestAddr m) {
  // Each pass does one of three things: it drives an unready preloaded page, returns once all
  // three pages exist, or constructs the next missing page. A page whose load keeps failing uses
  // up the passes.
  for (std::int32_t pass = 0; pass < kSettlePasses; ++pass) {
    const GuestAddr preloaded = U32(m + mn::kPreloaded);
    if (preloaded != 0 && !Ready(preloaded)) {
      PageCall(preloaded, mp::kRefresh);
      PageCall(preloaded, mp::kUpdate);
      // The pass is spent; readiness is checked again on the next pass.
      if (!Ready(preloaded)) continue;
    }
    if (AllPages(m)) {
      Guest_WriteU32(m + mn::kPreloaded, 0);
      return;
    }
    Menu_PreloadNext(m);
  }
}

// The slide runs from the shown index to `to`, with the counter restarting at 0. The mode (1
// select, 2 swords apply, 3 items) picks what happens at the half-way point.
void StartSlide(GuestAddr m, std::int32_t mode, std::int32_t to) {
  Guest_WriteI32(m + mn::kFrom, I32(m + mn::kIndex));
  Guest_WriteI32(m + mn::kTo, to);
  Guest_WriteI16(m + mn::kCounter, 0);
  Guest_WriteI32(m + mn::kSlide, mode);
}

// Acts on a page's result: the page-to-page requests start a slide, the
// others go to the scene.
GuestAddr HandleResult(GuestAddr m) {
  // Code 8 slides to the items page and code 7 to the swords page, keeping the argument in kCarry.
  // No other code is consumed here.
  switch (I32(m + mn::kCode)) {
    case 0:
      return 0;
    case 8:
      StartSlide(m, 3, 1);
      return 0;
    case 7:
      StartSlide(m, 2, 0);
      Guest_WriteI32(m + mn::kCarry, I32(m + mn::kArgument));
      return 0;
    default:
      // The scene reads the result from the record through this address.
      return m + mn::kCode;
  }
}

GuestAddr StepSlide(GuestAddr m) {
  const std::int32_t counter = Guest_ReadI16(m + mn::kCounter) + 1;
  Guest_WriteI16(m + mn::kCounter, static_cast<std::int16_t>(counter));
  const std::int32_t mode = I32(m + mn::kSlide);
  // The counter is compared before the half-way test, but both use the same incremented value. At
  // 30 fps, frame 15 ends the slide and resets from/to to -1.
  if (counter > SlideFrames()) {
    Guest_WriteI32(m + mn::kSlide, 0);
    Guest_WriteI32(m + mn::kFrom, -1);
    Guest_WriteI32(m + mn::kTo, -1);
  }
  // The page is switched here, so Settle first makes sure every page exists and the preloaded one
  // is ready.
  if (counter == SlideFrames() / 2) {
    Settle(m);
    const std::int32_t to = I32(m + mn::kTo);
    Guest_WriteI32(m + mn::kIndex, to);
    const GuestAddr page = PageOf(m, to);
    Guest_WriteU32(m + mn::kPage, page);
    PageCall(page, mp::kEnter);
    if (mode == 2) SwordsPage_BeginApply(page, I32(m + mn::kCarry));
    if (mode == 3) ItemsPage_ShowCurrent(page);
    // The carried argument is used only once, by the swords page's apply.
    Guest_WriteI32(m + mn::kCarry, 0);
  }
  return HandleResult(m);
}

// State 4: the frame's step, then the page shown and the slide.
GuestAddr Run(GuestAddr m) {
  // While the frame's own step reports true, the page is not driven this frame.
  if (Frame(m) != 0 && Frame_Step(Frame(m))) return 0;
  const GuestAddr page = U32(m + mn::kPage);
  if (page == 0) {
    // With no page to show, code 1 is returned to the scene as a page result would be.
    Guest_WriteI32(m + mn::kCode, 1);
    return m + mn::kCode;
  }
  ClearResult(m);
  Drive(m, page);
  if (I32(m + mn::kSlide) == 0) return HandleResult(m);
  return StepSlide(m);
}

}  // namespace

// From and to start at -1, which Menu_Draw and StepSlide treat as no slide.
void Menu_Init(GuestAddr m) {
  std::memset(Guest_Ptr(m), 0, mn::kSize);
  Guest_WriteU32(m + mn::kVtable, mn::kVtableWord);
  Guest_WriteI32(m + mn::kFrom, -1);
  Guest_WriteI32(m + mn::kTo, -1);
}

void Menu_Build(GuestAddr m, GuestAddr context, std::int32_t first_page, std::int32_t opening_kind,
                std::uint8_t no_world, std::uint8_t locked, std::int32_t choice) {
  if (context != 0) std::memcpy(Guest_Ptr(m + mn::kContext), Guest_Ptr(context), menu_context::kSize);
  // The frame is created only once, so a second Build keeps the existing frame but copies a new
  // context.
  if (Frame(m) == 0) Guest_WriteU32(m + mn::kFrame, Frame_New(m + mn::kContext, opening_kind, locked));
  Guest_WriteI32(m + mn::kIndex, first_page);
  Guest_WriteU8(m + mn::kNoWorld, no_world);
  Guest_WriteI32(m + mn::kState, 1);
  Guest_WriteI32(m + mn::kChoice, choice);
  if (choice == 1) Frame_SetCaptions(Frame(m), 1);
  const GuestAddr bank = Guest_Addr(Host_Malloc(image_bank::kSize));
  // The catalogue word is left 0 when the allocation fails.
  Guest_WriteU32(m + mn::kCatalogue, bank != 0 ? ImageBank_Ctor(bank) : 0);
}

void Menu_EnsurePage(GuestAddr m, std::int32_t type) {
  if (type < 0 || type > 2 || PageOf(m, type) != 0) return;
  static constexpr std::uint32_t kSizes[3] = {mp::kSwordsSize, mp::kItemsSize, mp::kStatusSize};
  // Preloaded is cleared first, so every failure below leaves it 0 and the page word unset.
  Guest_WriteU32(m + mn::kPreloaded, 0);
  const GuestAddr page = Guest_Addr(Host_Malloc(kSizes[type]));
  if (page == 0) return;
  const GuestAddr context = m + mn::kContext;
  const std::uint8_t no_world = Guest_ReadU8(m + mn::kNoWorld);
  if (type == 0) SwordsPage_Ctor(page, m, context, no_world, I32(m + mn::kChoice));
  if (type == 1) ItemsPage_Ctor(page, m, context, no_world);
  if (type == 2) StatusPage_Ctor(page, m, context);
  // A page left without a class has nothing to destroy it.
  if (U32(page + mp::kVtable) == 0) {
    Host_Free(Guest_Ptr(page));
    return;
  }
  // A refusing page is destroyed through its own slot, and the type stays missing.
  if (!PageLoad(page)) {
    PageDestroy(page);
    return;
  }
  Guest_WriteU32(PageWord(m, type), page);
  Guest_WriteU32(m + mn::kPreloaded, page);
}

// The lowest missing type is built first. With all three present, preloading is over and the word
// is cleared.
void Menu_PreloadNext(GuestAddr m) {
  for (std::int32_t t = 0; t < 3; ++t) {
    if (PageOf(m, t) == 0) {
      Menu_EnsurePage(m, t);
      return;
    }
  }
  Guest_WriteU32(m + mn::kPreloaded, 0);
}

GuestAddr Menu_Update(GuestAddr m) {
  // Resources that start-up could not finish go on loading here.
  MenuResources_Poll();
  switch (I32(m + mn::kState)) {
    case 1: {
      const GuestAddr frame = Frame(m);
      // The state waits for the frame's built marker before touching any page.
      if (frame == 0 || I32(frame + mf::kBuilt) != mf::kBuiltValue) return 0;
      Guest_WriteI32(m + mn::kState, 2);
      const std::int32_t index = I32(m + mn::kIndex);
      Menu_EnsurePage(m, index);
      Guest_WriteU32(m + mn::kPage, PageOf(m, index));
      return 0;
    }
    case 2: {
      const GuestAddr page = U32(m + mn::kPage);
      // Without a first page (refused by its Load, or a page index from a
      // save outside 0..2) the running state closes the menu.
      if (page == 0) {
        Guest_WriteI32(m + mn::kState, 4);
        return 0;
      }
      ClearResult(m);
      Drive(m, page);
      // Once the first page is ready, it is entered and the first preload begins, moving to state
      // 3.
      if (Ready(page)) {
        Guest_WriteI32(m + mn::kState, 3);
        PageCall(page, mp::kEnter);
        Menu_PreloadNext(m);
      }
      return 0;
    }
    case 3: {
      const GuestAddr preloaded = U32(m + mn::kPreloaded);
      if (preloaded != 0) {
        ClearResult(m);
        // The preloaded page is driven in the background while the shown page also runs below.
        // Each page that becomes ready starts the next one.
        Drive(m, preloaded);
        if (Ready(preloaded)) Menu_PreloadNext(m);
      } else {
        Guest_WriteI32(m + mn::kState, 4);
      }
      return Run(m);
    }
    case 4:
      return Run(m);
    default:
      return 0;
  }
}

void Menu_SelectPage(GuestAddr m, std::int32_t page) {
  const std::int32_t state = I32(m + mn::kState);
  if (state != 3 && state != 4) return;
  const std::int32_t slide = I32(m + mn::kSlide);
  // A new selection is refused during a slide, unless it is a select slide already past half-way,
  // whose page has switched.
  if (slide != 0 && !(slide == 1 && Guest_ReadI16(m + mn::kCounter) > SlideFrames() / 2)) return;
  const std::int32_t shown = I32(m + mn::kIndex);
  const GuestAddr frame = Frame(m);
  bool nudged = false;
  // Page `page` sits one step left of the shown one here. For example, with shown 0 and page 2, (2
  // + 1) % 3 = 0 nudges arrow 1, and page 1 takes the other branch and nudges arrow 0. Selecting
  // the shown page nudges no arrow but still slides.
  if (shown == (page + 1) % 3)
    nudged = Frame_NudgeArrow(frame, 1);
  else if (shown == (page + 2) % 3)
    nudged = Frame_NudgeArrow(frame, 0);
  if (nudged) Sound_PlaySe(9, 0, kVolume);
  // The index switches only at the slide's half-way point in StepSlide.
  StartSlide(m, 1, page);
}

void Menu_DrawPageTitle(std::int32_t page, std::uint32_t alpha) {
  const GuestAddr resources = U32(kGuestMenuResourcesWord);
  const GuestAddr titles = resources != 0 ? U32(resources + menu_resources::kTitles) : 0;
  const std::int32_t cell = page >= 0 && page <= 2 ? page : 0;
  const GuestAddr sprite = titles != 0 ? hal::gs::SpriteSet_GetSprite(titles, cell) : 0;
  if (sprite == 0) return;
  const hal::gs::SpriteRecord rec{sprite};
  // Only the low 13 bits of the width and height count. Multiplying by 8 turns half the size into
  // sixteenths, so the title is centred on the screen centre.
  const std::int64_t w = rec.w() & 0x1FFF, h = rec.h() & 0x1FFF;
  const std::int64_t cx = hal::gs::Gs_ScreenX(0, 0), cy = hal::gs::Gs_ScreenY(0, 0);
  const std::int64_t x = cx - w * 8, y = cy - h * 8 - 2992;
  // The alpha goes in the top byte over a fixed colour, so 128 means full and 0 means hidden.
  const std::uint32_t colour = (alpha << 24) + 0x808080;
  Sprite_DrawCellAt(titles, cell, 0, x, y, kTitleDepth, -1, -1, colour);
  Sprite_DrawCellAt(titles, 3, 0, x - 896, y, kTitleDepth, -1, -1, colour);
  Sprite_DrawCellAt(titles, 3, cell_draw::kFlipX, cx + w * 8 - 400, y, kTitleDepth, -1, -1, colour);
}

void Menu_Draw(GuestAddr m) {
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord);
  hal::gs::Gs_BeginPacket(display);
  const GuestAddr frame = Frame(m);
  const bool built = frame != 0 && I32(frame + mf::kBuilt) == mf::kBuiltValue;
  if (built) Frame_DrawPanel(frame);
  PageCall(U32(m + mn::kPage), mp::kDraw);
  if (I32(m + mn::kSlide) != 0 && frame != 0) {
    // p runs from 0 to 1 across the slide.
    const float p = static_cast<float>(Guest_ReadI16(m + mn::kCounter)) / static_cast<float>(std::max(1, SlideFrames()));
    const GuestAddr resources = U32(kGuestMenuResourcesWord);
    const GuestAddr titles = resources != 0 ? U32(resources + menu_resources::kTitles) : 0;
    const std::int64_t left = I32(frame + mf::kBody), top = I32(frame + mf::kBody + 4);
    const std::int64_t right = I32(frame + mf::kBody + 8), bottom = I32(frame + mf::kBody + 12);
    // Top exceeds bottom in the frame's body rectangle; an empty or inverted body draws no
    // overlay.
    if (built && right > left && top > bottom) {
      // The overlay's alpha peaks at the page switch: p 0 gives 0, p 0.5 gives 128 and p 1 gives
      // 0.
      const std::uint32_t a = static_cast<std::uint32_t>(ui::Trunc((1 - 2 * std::fabs(p - 0.5f)) * 128));
      Sprite_DrawCellAt(titles, 4, 4, hal::gs::Gs_ScreenX(static_cast<std::int32_t>(left * 16), 0),
                        hal::gs::Gs_ScreenY(static_cast<std::int32_t>(-top * 16), 0), kTitleDepth, (right - left) * 16,
                        (top - bottom) * 16, (a << 24) + 0x7F7F7F);
    }
    // The old title fades out as the new one fades in. At p 0.25, g is 32, so the from-title draws
    // at 96 and the to-title at 32.
    const std::uint32_t g = static_cast<std::uint8_t>(ui::Trunc(p * 128));
    Menu_DrawPageTitle(I32(m + mn::kFrom), 128 - g);
    Menu_DrawPageTitle(I32(m + mn::kTo), g);
  } else {
    Menu_DrawPageTitle(I32(m + mn::kIndex), 128);
  }
  hal::gs::Gs_EndPacket(display);
}

bool Menu_SwordChanged(GuestAddr m) {
  const GuestAddr swords = PageOf(m, 0);
  // False when the swords page was never built.
  return swords != 0 && Guest_ReadU8(swords + mp::kSwordsChosen) != Guest_ReadU8(swords + mp::kSwordsInHand);
}

std::int32_t Menu_ChosenSword(GuestAddr m) {
  const GuestAddr swords = PageOf(m, 0);
  // 255 stands for no swords page.
  return swords != 0 ? Guest_ReadU8(swords + mp::kSwordsChosen) : 255;
}

void Menu_Destroy(GuestAddr m) {
  if (m == 0) return;
  // Settle completes the pages before they are destroyed, so a half-loaded preloaded page is
  // finished first.
  Settle(m);
  if (Frame(m) != 0) Guest_Destroy(Guest_Ptr(Frame(m)), mf::kVtable, 1);
  for (std::int32_t t = 0; t < 3; ++t) PageDestroy(PageOf(m, t));
  if (U32(m + mn::kCatalogue) != 0) ImageBank_Dtor(U32(m + mn::kCatalogue), 1);
  // Every pointer word is zeroed, so a second Destroy finds nothing to free.
  for (const GuestAddr word : {mn::kPage, mn::kFrame, mn::kPages, mn::kPages + 4, mn::kPages + 8, mn::kCatalogue,
                               mn::kPreloaded})
    Guest_WriteU32(m + word, 0);
}

GuestAddr Menu_Dtor(GuestAddr m, std::int32_t flag) {
  if (m == 0) return 0;
  Menu_Destroy(m);
  // The flag is passed on to the end of destruction, and the returned address is whatever that
  // step gives.
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(m), flag));
}

namespace {
// Binds the guest destructor addresses of the menu and frame to these host functions.
const GuestRegistrar kRegistrations{{
    {mn::kDtorAddress, GUEST_FN(Menu_Dtor)},
    {mf::kDtorAddress, GUEST_FN(Frame_Dtor)},
}};
}  // namespace
