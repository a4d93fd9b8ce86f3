#pragma once
// The field's camera: its ease holder (camera manager +96) keeps the current
// and the pending easing.
#include "guest/memory.h"

// Replaces the holder's pending ease (0 clears it), destroying the one it
// replaces.
void Camera_SetPendingEase(GuestAddr holder, GuestAddr ease);
// The pending ease, or a new default one, becomes current.
void Camera_ApplyEase(GuestAddr holder);
