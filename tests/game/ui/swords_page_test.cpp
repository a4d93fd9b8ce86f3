// The swords page's carousel: how a turn advances, runs on into a queued
// one and settles.
#include "game/ui/swords_page.h"

#include <gtest/gtest.h>

namespace {

TEST(SwordsPageCarousel, ATurnEasesToItsEndAndAQueuedOneRunsOn) {
  // Alone, the turn slows towards 1 and is ended when its step gets small.
  CarouselAdvance a{0.0f, CarouselMove::kTurning};
  int frames = 0;
  float last = 0.0f;
  while (a.move == CarouselMove::kTurning && frames < 100) {
    a = Carousel_Advance(a.progress, false, 30);
    if (a.move == CarouselMove::kTurning) {
      EXPECT_GT(a.progress, last);
      EXPECT_LE(a.progress - last, 3.6f / 30 + 1e-6f);  // never faster than 3.6 turns a second
      last = a.progress;
    }
    ++frames;
  }
  EXPECT_EQ(a.move, CarouselMove::kEnded);
  EXPECT_EQ(a.progress, 1.0f);
  EXPECT_GT(frames, 9);  // slower than the top speed near the end
  EXPECT_LT(frames, 40);

  // With a turn queued it keeps full speed past 1 and hands over the rest.
  a = Carousel_Advance(0.95f, true, 30);
  EXPECT_EQ(a.move, CarouselMove::kNextTurn);
  EXPECT_NEAR(a.progress, 0.07f, 1e-5f);
  a = Carousel_Advance(0.5f, true, 30);
  EXPECT_EQ(a.move, CarouselMove::kTurning);
  EXPECT_NEAR(a.progress, 0.62f, 1e-5f);

  // No frame rate: nothing to step by, the turn ends where it should.
  a = Carousel_Advance(0.3f, false, 0);
  EXPECT_EQ(a.move, CarouselMove::kEnded);
  EXPECT_EQ(a.progress, 1.0f);
}

}  // namespace
