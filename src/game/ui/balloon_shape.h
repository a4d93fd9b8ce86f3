#pragma once
// The hand-drawn looking box behind a speech widget: a polygon of points
// around the text, spaced and pushed in and out at random, drawn as a filled
// fan. Three guest classes make them (Shape, RoughShape, CloudShape); the
// widgets reach them through the guest vtable.
#include <cstdint>

#include "guest/memory.h"

namespace balloon_shape {
inline constexpr std::uint32_t kSize = 48;
inline constexpr GuestAddr kPoints = 0;   // GArray of {i32 x, i32 y}, point 0 the centre
inline constexpr GuestAddr kCount = 4;
inline constexpr GuestAddr kData = 8;
inline constexpr GuestAddr kScale = 32;   // f32
inline constexpr GuestAddr kVtable = 36;
// The two vtables of the image: shape kind 0 (and choice and shop boxes),
// shape kind 1.
inline constexpr GuestAddr kPlainVtable = 0x2EB1C0;
inline constexpr GuestAddr kCloudVtable = 0x2EB1E0;
inline constexpr std::uint32_t kSlotBuild = 12;
inline constexpr std::uint32_t kSlotDraw = 16;
// Points a fan draws at most.
inline constexpr std::int32_t kMaxFanPoints = 100;
inline constexpr std::uint32_t kFanPrim = 461;
}  // namespace balloon_shape

// A new empty shape with that vtable (scale 1.0); 0 when the heap is full.
GuestAddr Shape_New(GuestAddr vtable);
// Through the shape's vtable: Build(width, height), Draw({x, y, depth, 0},
// colour), the deleting destructor.
std::int32_t Shape_CallBuild(GuestAddr shape, std::int32_t width, std::int32_t height);
std::int32_t Shape_CallDraw(GuestAddr shape, std::int32_t x, std::int32_t y, std::uint32_t depth,
                            std::uint32_t colour);
void Shape_Delete(GuestAddr shape);

// The outline builders (`carry`: spacing runs on across corners).
void Shape_BuildOutline(GuestAddr shape, std::int32_t width, std::int32_t height, bool carry, float spread,
                        std::int32_t range, float factor);
// Pushes every second outline point across the line of its neighbours and
// closes the outline; shapes of three points or fewer are left alone.
void Shape_Jitter(GuestAddr shape, float spread, std::int32_t base, std::int32_t range, float factor);
// Also the registered Build of CloudShape; returns 1.
std::int32_t CloudShape_Build(GuestAddr shape, std::int32_t width, std::int32_t height);
// The fans: record {x, y, depth, 0}.
void ShapePoints_DrawFan(GuestAddr shape, GuestAddr record, std::uint32_t colour, std::int32_t depth_offset);
void CloudShape_DrawFan(GuestAddr shape, GuestAddr record, std::uint32_t colour);

// Registered methods.
GuestAddr Shape_Dtor(GuestAddr shape, std::int32_t flag);
std::int32_t Shape_Build(GuestAddr shape, std::int32_t width, std::int32_t height);
std::int32_t Shape_Draw(GuestAddr shape, GuestAddr record, std::uint32_t colour);
GuestAddr RoughShape_Dtor(GuestAddr shape, std::int32_t flag);
std::int32_t RoughShape_Build(GuestAddr shape, std::int32_t width, std::int32_t height);
std::int32_t RoughShape_Draw(GuestAddr shape, GuestAddr record, std::uint32_t colour);
GuestAddr CloudShape_Dtor(GuestAddr shape, std::int32_t flag);
std::int32_t CloudShape_Draw(GuestAddr shape, GuestAddr record, std::uint32_t colour);
