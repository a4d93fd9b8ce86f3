#pragma once
// Word wrapping of a 16-bit text for the game font.
#include <cstdint>
#include <string>

// Breaks the text at spaces into lines no wider than `maxWidth` (the font's
// 1/16-pixel units) at `scale`; a word wider than that stays whole on its
// own line, runs of spaces and line feeds survive. Without its scratch block
// the text comes back unwrapped.
std::u16string TextWrap(const std::u16string& text, float scale, std::int32_t maxWidth);
