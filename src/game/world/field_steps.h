#pragma once
// Time spent in each numbered step of a field frame, so that a slow frame
// names the step that costs. Collected only in builds made with
// QMR_STEP_COUNTERS (the frame benchmark's); elsewhere a lap is nothing.
// The thread's own CPU time is counted, so that other work on a busy
// machine does not show as the world's.
#include <cstdint>
#ifdef QMR_STEP_COUNTERS
#include <ctime>
#endif

// Indexed by step number: the update's steps 1 to 29, the draw's 1 to 9.
inline constexpr int kFieldUpdateSteps = 30;
inline constexpr int kFieldDrawSteps = 10;

struct FieldStepTimes {
  std::uint64_t update_ns[kFieldUpdateSteps] = {};
  std::uint64_t draw_ns[kFieldDrawSteps] = {};
};

// The totals since the last reset (zero without QMR_STEP_COUNTERS).
FieldStepTimes& Field_StepTimes();

// Charges the time since the previous lap (or since it was made) to a step.
class FieldLap {
 public:
#ifdef QMR_STEP_COUNTERS
  explicit FieldLap(std::uint64_t* buckets) : buckets_(buckets), last_(Now()) {}
  void End(int step) {
    const std::uint64_t now = Now();
    buckets_[step] += now - last_;
    last_ = now;
  }

 private:
  static std::uint64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
  }
  std::uint64_t* buckets_;
  std::uint64_t last_;
#else
  explicit FieldLap(std::uint64_t*) {}
  void End(int) {}
#endif
};
