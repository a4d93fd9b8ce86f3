/*
 * Items page entry points that only log once that the items page is not built; the constructor
 * returns the page address unchanged.
 */
#include "game/ui/menu_pages.h"

#include "game/flow/stub_log.h"

GuestAddr ItemsPage_Ctor(GuestAddr page, GuestAddr, GuestAddr, std::uint8_t) {
  Stub_LogOnce("ItemsPage_Ctor: the items page is not built");
  return page;
}

void ItemsPage_ShowCurrent(GuestAddr) { Stub_LogOnce("ItemsPage_ShowCurrent: the items page is not built"); }

void ItemsPage_RemoveCurrent(GuestAddr) { Stub_LogOnce("ItemsPage_RemoveCurrent: the items page is not built"); }
