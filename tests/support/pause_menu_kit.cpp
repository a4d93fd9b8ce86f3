/*
 * Writes the guest vtables of the pause menu, its frame, the three pages and the sword cards into
 * the synthetic image, each as a list of function addresses in slot order. The pages share one
 * six-slot layout, and some slots of one page name another page's function.
 */
#include "support/pause_menu_kit.h"

#include "game/ui/items_page.h"
#include "game/ui/menu_frame.h"
#include "game/ui/pause_menu.h"
#include "game/ui/status_page.h"
#include "game/ui/sword_card.h"
#include "game/ui/swords_page.h"
#include "support/synthetic_image.h"

namespace qmr::test {

void WritePauseMenuVtables() {
  namespace sw = swords_page;
  namespace ip = items_page;
  namespace st = status_page;
  // The menu, frame and card vtables each get only a destructor slot.
  SyntheticImage_WriteVtable(menu::kVtableWord, {menu::kDtorAddress});
  SyntheticImage_WriteVtable(menu_frame::kVtableWord, {menu_frame::kDtorAddress});
  // The pages' slots: destroy, load, enter, draw, update, refresh; the items
  // page loads and the swords page refreshes as the base page does.
  SyntheticImage_WriteVtable(sw::kVtableWord, {sw::kDtorAddress, sw::kLoadAddress, sw::kEnterAddress, sw::kDrawAddress,
                                               sw::kUpdateAddress, st::kRefreshAddress});
  // Slot two of the items page is status_page's load, and slot six of the swords page (above) is
  // status_page's refresh.
  SyntheticImage_WriteVtable(ip::kVtableWord, {ip::kDtorAddress, st::kLoadAddress, ip::kEnterAddress, ip::kDrawAddress,
                                               ip::kUpdateAddress, ip::kRefreshAddress});
  SyntheticImage_WriteVtable(st::kVtableWord, {st::kDtorAddress, st::kLoadAddress, st::kEnterAddress, st::kDrawAddress,
                                               st::kUpdateAddress, st::kRefreshAddress});
  SyntheticImage_WriteVtable(card::kVtableWord, {card::kDtorAddress});
}

}  // namespace qmr::test
