#include "tools/overlay.h"

#include "game/flow/stub_log.h"

// Until the tool windows exist every event goes to the game.
bool Tools_OnEvent(const SDL_Event&) {
  Stub_LogOnce("tools overlay: window events go straight to the game");
  return false;
}
