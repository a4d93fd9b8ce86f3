#pragma once
// Pairing of one game frame's draws with the previous frame's, so that the
// in-between pictures can blend each paired draw between the two frames.
#include <cstdint>

#include "hal/gs/draw_record.h"
#include "hal/gs/lighting_state.h"

namespace hal::gs {

// The key that pairs a record with its counterpart in the previous frame.
std::uint64_t Pairing_Key(const DrawRecord& record);

// Enters the records of kinds 4, 5 and 8 into recording.pairing (key -> the
// record indices in record order).
void Pairing_BuildIndex(FrameRecording& recording);

// Pairs `current` with `previous` (whose index must be built): sets
// paired_record, interpolate and interpolate_uv on every current record.
// With `trace` it prints the
// camera and per-view decisions ("[pair] ...").
void Pairing_Run(FrameRecording& current, const FrameLighting& current_lighting,
                 const FrameRecording& previous, const FrameLighting& previous_lighting,
                 bool trace);

}  // namespace hal::gs
