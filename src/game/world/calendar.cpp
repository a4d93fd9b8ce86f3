#include "game/world/calendar.h"

#include "game/flow/stub_log.h"

GuestAddr Calendar_Get() {
  Stub_LogOnce("Calendar_Get: the calendar is not built");
  return 0;
}
