#include "game/ui/swords_page.h"

#include <algorithm>

CarouselAdvance Carousel_Advance(float progress, bool queued, std::int32_t fps) {
  if (fps <= 0) return {1.0f, CarouselMove::kEnded};
  const float rate = static_cast<float>(fps);
  const float step = std::min(3.6f / rate, 9.0f / rate * ((queued ? 2.0f : 1.0f) - progress));
  if (!(step > 0.005f)) return {1.0f, CarouselMove::kEnded};
  const float p = progress + step;
  if (p < 1.0f) return {p, CarouselMove::kTurning};
  return {p - 1.0f, queued ? CarouselMove::kNextTurn : CarouselMove::kEnded};
}
