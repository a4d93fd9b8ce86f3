#pragma once
// The screen fade as the game's code sees it: held over the picture, or gone
// (a fade in that runs out in one frame).
#include "game/flow/render_effect.h"

namespace qmr::test {

inline void HoldFade(bool covering) {
  if (covering) {
    RenderEffect_Request(0, 11, 2, 0);
  } else {
    RenderEffect_Request(0, 11, 0, 1);
    RenderEffect_Step(0);
  }
}

}  // namespace qmr::test
