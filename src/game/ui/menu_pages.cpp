#include "game/ui/menu_pages.h"

#include "game/flow/stub_log.h"

GuestAddr SwordsPage_Ctor(GuestAddr page, GuestAddr, GuestAddr, std::uint8_t, std::int32_t) {
  Stub_LogOnce("SwordsPage_Ctor: the swords page is not built");
  return page;
}

GuestAddr ItemsPage_Ctor(GuestAddr page, GuestAddr, GuestAddr, std::uint8_t) {
  Stub_LogOnce("ItemsPage_Ctor: the items page is not built");
  return page;
}

GuestAddr StatusPage_Ctor(GuestAddr page, GuestAddr, GuestAddr) {
  Stub_LogOnce("StatusPage_Ctor: the status page is not built");
  return page;
}

void SwordsPage_BeginApply(GuestAddr, std::int32_t) {
  Stub_LogOnce("SwordsPage_BeginApply: the swords page is not built");
}

void ItemsPage_ShowCurrent(GuestAddr) { Stub_LogOnce("ItemsPage_ShowCurrent: the items page is not built"); }
