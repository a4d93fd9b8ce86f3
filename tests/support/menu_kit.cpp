/*
 * Writes the guest vtables of the options screen's row, button, choice, gauge and number widgets
 * into the synthetic image, then fills the font code table's ten digit entries.
 */
#include "support/menu_kit.h"

#include "game/ui/menu_widgets.h"
#include "guest/gstring.h"
#include "guest/host_services.h"
#include "support/synthetic_image.h"

namespace qmr::test {

void WriteMenuVtables() {
  namespace mi = menu_item;
  namespace mv = menu_value;
  // Each list gives guest function addresses in slot order: thirteen slots for the row and button
  // classes, four for each value class.
  SyntheticImage_WriteVtable(mi::kRowVtable, {0x2861E0, 0x285860, 0x284FA0, 0x286800, 0x286390, 0x286200, 0x286610,
                                              0x2865A0, 0x286500, 0x286460, 0x284180, 0x286AC0, 0x286370});
  SyntheticImage_WriteVtable(mi::kButtonVtable, {0x285AB0, 0x285F00, 0x284FA0, 0x286800, 0x285E60, 0x285AD0, 0x285DD0,
                                                 0x285D60, 0x285CD0, 0x285C50, 0x285E40, 0x286AB0, 0x285C30});
  SyntheticImage_WriteVtable(mv::kChoiceVtable, {0x2891D0, 0x289100, 0x2890D0, 0x288F70});
  SyntheticImage_WriteVtable(mv::kGaugeVtable, {0x289760, 0x2896B0, 0x289640, 0x2892A0});
  SyntheticImage_WriteVtable(mv::kNumberVtable, {0x283D10, 0x288E90, 0x288E30, 0x288C50});
  // Entry d is a 16-bit code at stride 2 holding the character '0' + d, so digit 7 sits at byte
  // 14.
  for (GuestAddr d = 0; d < 10; ++d) Guest_WriteU16(kGuestFontCodeTable + 2 * d, static_cast<std::uint16_t>(u'0' + d));
}

}  // namespace qmr::test
