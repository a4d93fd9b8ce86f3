#pragma once
// Sword choice: the sword type (a sword template index) a computer-controlled
// character gets, drawn from asset 66's table by character kind and
// difficulty, and the list of sword types in use on the map being entered
// (each costs a loaded sword model, so past six no new type is chosen).
// The actor table argument is the callers' and is not read.
#include <cstddef>
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kSwordChoiceAsset = 66;
inline constexpr std::size_t kSwordChoiceRowSize = 324;

// Reads asset 66 once; a failed read leaves the table empty and is not retried.
void SwordChoice_LoadTable();
// The rows of asset 66's bytes (the load's parse).
void SwordChoice_ParseTable(const std::uint8_t* bytes, std::size_t size);
// A sword type for a character kind, -1 when no row of the kind yields one.
std::int32_t SwordChoice_Pick(GuestAddr table, std::int32_t kind);
// Appends a type to the list in use unless it is there already.
void SwordChoice_AddInUse(GuestAddr table, std::int32_t type);
// Empties the list of types in use.
void SwordChoice_Reset();
// The list of types in use, in the order they were added (for tests).
std::size_t SwordChoice_InUseCount();
// Back to the program's start: no table, nothing in use (for tests).
void SwordChoice_Forget();
