// The weather particles and the wind dust as simulations, without GL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hal/gs/weather.h"
#include "hal/gs/wind_dust.h"

namespace hal::gs {
namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(ParticleRandom, FirstDrawsFromTheSeed) {
  ParticleRandom r;
  // state = state * 1664525 + 1013904223 from 12345, (state >> 8) / 2^24.
  EXPECT_FLOAT_EQ(r.Next(), 0.02040266990661621f);
  EXPECT_FLOAT_EQ(r.Next(), 0.016547799110412598f);
  EXPECT_FLOAT_EQ(r.Next(), 0.5431557893753052f);
  EXPECT_FLOAT_EQ(r.Next(), 0.6349040269851685f);
}

class WeatherParticles : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_.weather_set = true;
    frame_.sun_color[0] = frame_.sun_color[1] = frame_.sun_color[2] = 1.0f;
    in_.frame = &frame_;
    in_.sources = &sources_;
    in_.view = kIdentity;
  }
  bool Step(double now) {
    in_.now = now;
    return Weather_Step(sim_, in_, quads_);
  }
  std::int64_t Count(std::int32_t kind) const {
    return std::count_if(sim_.particles.begin(), sim_.particles.end(),
                         [&](const WeatherParticle& p) { return p.kind == kind; });
  }
  FrameLighting frame_;
  std::vector<ParticleSource> sources_;
  WeatherInput in_;
  WeatherSim sim_;
  WeatherQuads quads_;
};

TEST_F(WeatherParticles, FirstDropComesFromTheFirstSixDraws) {
  in_.rain = 1.0f;
  ASSERT_TRUE(Step(0));
  const WeatherParticle& p = sim_.particles.front();
  EXPECT_EQ(p.kind, kWeatherDrop);
  EXPECT_FLOAT_EQ(p.x, 22.0f * 0.02040266990661621f - 11.0f);
  EXPECT_FLOAT_EQ(p.y, 9.0f * 0.016547799110412598f);
  EXPECT_FLOAT_EQ(p.z, 22.0f * 0.5431557893753052f - 11.0f);
  EXPECT_FLOAT_EQ(p.vx, 0.4f * 0.6349040269851685f - 0.2f);
  EXPECT_FLOAT_EQ(p.vy, -(8.5f + 2.0f * 0.9100294709205627f));
  EXPECT_FLOAT_EQ(p.vz, 0.4f * 0.1124616265296936f - 0.2f);
  EXPECT_EQ(p.age, 0.0f);  // the first picture does not move anything
  EXPECT_EQ(p.life, 10.0f);
  EXPECT_EQ(Count(kWeatherSplash), 0);
  EXPECT_FALSE(quads_.rain.empty());
}

TEST_F(WeatherParticles, RainLevelSetsTheNumberOfDrops) {
  in_.rain = 0.5f;
  Step(0);
  EXPECT_EQ(sim_.drops_made, 450);
  // Drops too far from the eye have gone; the next picture makes them anew.
  const std::int64_t alive = Count(kWeatherDrop);
  EXPECT_LE(alive, 450);
  Step(1);
  EXPECT_EQ(sim_.drops_made, 450 - alive);
  // Raising the rain to 1 adds the missing drops in the next picture.
  const std::int64_t before = Count(kWeatherDrop);
  in_.rain = 1.0f;
  Step(2);
  EXPECT_EQ(sim_.drops_made, 900 - before);
  EXPECT_LE(sim_.particles.size(), kWeatherMaxParticles);
}

TEST_F(WeatherParticles, DripsStepByAClampedTimeAndStandStillWhenFrozen) {
  in_.wet = 0.5f;
  sources_.push_back({1.0f, 3.0f, 2.0f, 0.0f});
  Step(0);
  ASSERT_EQ(Count(kWeatherDrip), 1);
  ASSERT_EQ(sim_.drip_timers.size(), 1u);
  // Next drip between 0.4 / (wet + 0.3) and 1.6 / (wet + 0.3) seconds.
  EXPECT_GE(sim_.drip_timers[0], 0.4f / 0.8f);
  EXPECT_LE(sim_.drip_timers[0], 1.6f / 0.8f);
  const WeatherParticle born = sim_.particles.front();
  EXPECT_EQ(born.y, 3.0f);

  in_.frozen = true;  // time stands still, the drip is still drawn
  Step(5);
  EXPECT_EQ(sim_.particles.front().age, 0.0f);
  EXPECT_EQ(sim_.particles.front().y, 3.0f);
  EXPECT_FALSE(quads_.lit.empty());

  in_.frozen = false;
  Step(15);  // ten game frames later: one third of a second, clamped to 0.1
  const WeatherParticle& p = sim_.particles.front();
  EXPECT_FLOAT_EQ(p.age, 0.1f);
  EXPECT_FLOAT_EQ(p.vy, -0.98f);
  EXPECT_FLOAT_EQ(p.y, 3.0f - 0.098f);
  EXPECT_EQ(Count(kWeatherSplash), 0);  // no rain: no splashes

  // Not wet enough: no further drips whatever the timers say.
  in_.wet = 0.1f;
  const auto before = sim_.particles.size();
  Step(100);
  EXPECT_EQ(sim_.particles.size(), before);
}

TEST_F(WeatherParticles, IndoorsOrWithoutWeatherNothingIsSteppedOrDrawn) {
  in_.rain = 1.0f;
  Step(0);
  const auto particles = sim_.particles.size();
  const auto state = sim_.random.state;
  frame_.indoors = true;
  EXPECT_FALSE(Step(3));
  EXPECT_TRUE(quads_.rain.empty());
  EXPECT_EQ(sim_.particles.size(), particles);
  EXPECT_EQ(sim_.random.state, state);
  frame_.indoors = false;
  frame_.weather_set = false;
  EXPECT_FALSE(Step(4));
  // Back outside the step after the gap is clamped to 0.1 s.
  frame_.weather_set = true;
  ASSERT_TRUE(Step(60));
  const auto& p = sim_.particles.back();
  EXPECT_LE(p.age, 0.1f + 1e-6f);
}

TEST_F(WeatherParticles, LanternMotesCircleTheFirstEightNearbyLanterns) {
  frame_.time_band = 2;
  in_.lanterns = true;
  frame_.lights.push_back({0, 2, 0, 3, 1, 1, 1, 0});   // too small
  frame_.lights.push_back({30, 2, 0, 5, 1, 1, 1, 0});  // too far
  for (int i = 0; i < 10; ++i)
    frame_.lights.push_back({static_cast<float>(i), 2, 0, 5, 1, 1, 1, 0});
  ASSERT_TRUE(Step(0));
  EXPECT_EQ(quads_.lit.size(), 8u * 7u * 6u);
  // No lanterns setting, or rain: no motes, nothing to do.
  in_.lanterns = false;
  EXPECT_FALSE(Step(1));
}

class WindDust : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_.weather_set = true;
    in_.frame = &frame_;
    in_.view = kIdentity;
    in_.dust = 1.0f;
  }
  bool Step(double now) {
    in_.now = now;
    return Dust_Step(sim_, in_, quads_);
  }
  std::int64_t Count(std::int32_t kind) const {
    return std::count_if(sim_.particles.begin(), sim_.particles.end(),
                         [&](const DustParticle& p) { return p.kind == kind; });
  }
  FrameLighting frame_;
  DustInput in_;
  DustSim sim_;
  std::vector<GlVertex3D> quads_;
};

TEST_F(WindDust, TargetsIndoorsOutdoorsAndInWind) {
  struct Case {
    bool indoors;
    float wind, rain, wet;
    std::int32_t motes, streaks;
  } cases[] = {
      {true, 0.1f, 0, 0, 40, 0},
      {false, 0, 0, 0, 90, 0},
      {false, 0.0125f, 0, 0, 90, 0},  // w = 0.25: still no streaks
      {false, -0.1f, 0, 0, 90, 110},  // w = 2 either way
      {false, 0.1f, 0.5f, 0.5f, 27, 33},
  };
  for (const Case& c : cases) {
    frame_.indoors = c.indoors;
    frame_.wind[0] = c.wind;
    in_.rain = c.rain;
    in_.wet = c.wet;
    const DustTargets t = Dust_Targets(in_);
    EXPECT_EQ(t.motes, c.motes) << c.wind;
    EXPECT_EQ(t.streaks, c.streaks) << c.wind;
  }
}

TEST_F(WindDust, FrozenMotesStayButOneStreakAPictureIsAdded) {
  frame_.wind[0] = 0.1f;
  in_.frozen = true;
  Step(0);
  EXPECT_EQ(Count(kDustMote), 90);
  EXPECT_EQ(Count(kDustStreak), 1);
  // From the windward side: wind toward +x blows in from -x.
  EXPECT_LT(sim_.particles.back().x, 0.0f);
  const DustParticle mote = sim_.particles.front();
  Step(1);
  EXPECT_EQ(Count(kDustStreak), 2);
  EXPECT_EQ(sim_.particles.front().x, mote.x);
  EXPECT_EQ(sim_.particles.front().age, 0.0f);
  // Running, the streaks come faster and everything moves.
  in_.frozen = false;
  Step(4);
  EXPECT_GT(Count(kDustStreak), 3);
  EXPECT_NE(sim_.particles.front().x, mote.x);
  EXPECT_EQ(quads_.size(), sim_.particles.size() * 6);
}

TEST_F(WindDust, ParticlesFarFromThePlayerAreRemoved) {
  Step(0);
  ASSERT_EQ(Count(kDustMote), 90);
  frame_.player[1] = 10.0f;  // every mote now more than 6 below
  frame_.indoors = true;
  in_.dust = 0.0f;
  Step(1);
  EXPECT_TRUE(sim_.particles.empty());
  EXPECT_TRUE(quads_.empty());
}

TEST_F(WindDust, MotesNearTheEyeAreInvisible) {
  in_.dust = 0.02f;  // one mote
  frame_.player[0] = 0.0f;
  Step(0);
  ASSERT_EQ(sim_.particles.size(), 1u);
  sim_.particles[0].x = 0.5f;  // 0.5 from the eye
  sim_.particles[0].y = 0.0f;
  sim_.particles[0].z = 0.0f;
  sim_.particles[0].age = sim_.particles[0].life * 0.5f;
  frame_.player[1] = 0.0f;
  Step(0);
  ASSERT_EQ(quads_.size(), 6u);
  EXPECT_EQ(quads_[0].a, 0.0f);
}

TEST(SpotTexture, SoftRoundSpot) {
  const std::vector<std::uint8_t> px = Dust_SpotPixels();
  ASSERT_EQ(px.size(), 32u * 32u * 4u);
  auto alpha = [&](int i, int j) { return px[static_cast<std::size_t>((j * 32 + i) * 4 + 3)]; };
  EXPECT_EQ(alpha(15, 15), 232);
  EXPECT_EQ(alpha(8, 16), 71);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(16, 0), 0);
  EXPECT_EQ(alpha(31, 16), 0);
  EXPECT_EQ(px[0], 255);  // white everywhere
  EXPECT_EQ(px[(16 * 32 + 16) * 4 + 2], 255);
}

}  // namespace
}  // namespace hal::gs
