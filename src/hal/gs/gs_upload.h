#pragma once
// The device's own texture upload, behind Gs_UploadTextures and its calls
// table (gs_device.h); only the device calls it.
#include <cstdint>

#include "guest/memory.h"

namespace hal::gs::built {
std::int32_t UploadTextures(GuestAddr env, GuestAddr block);
}  // namespace hal::gs::built
