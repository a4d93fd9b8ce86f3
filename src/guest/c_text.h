#pragma once
// Zero-ended texts in guest memory (file names, labels) read into host
// strings without reading past guest memory.
#include <cstddef>
#include <string>

#include "guest/memory.h"

// The text at `at`, at most `limit` bytes and never past guest memory; ""
// for address 0.
std::string GuestText_Read(GuestAddr at, std::size_t limit = 256);
