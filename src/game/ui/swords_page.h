#pragma once
// The pause menu's swords page: the carried swords as cards on a turning
// carousel. How far a turn gets each frame is a plain function of its
// progress.
#include <cstdint>

// What one frame of a turn did.
enum class CarouselMove {
  kTurning,    // still under way
  kNextTurn,   // reached its end with a turn queued: that turn starts, progress carries on
  kEnded,      // reached its end, or its step became too small to matter
};
struct CarouselAdvance {
  float progress = 0.0f;
  CarouselMove move = CarouselMove::kTurning;
};
// One frame of a turn at `progress` 0..1; with a turn queued the turn eases
// towards 2 rather than 1, so it runs on into the queued one. A turn ends at
// once with progress 1 when its step is not above 0.005 or there is no frame
// rate to step by.
CarouselAdvance Carousel_Advance(float progress, bool queued, std::int32_t fps);
