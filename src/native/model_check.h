#pragma once
// A self-test of the game's model classes against one model file: builds the
// matching model object on a guest copy of the file, lets it relocate itself
// through its guest methods and checks that every pointer it then reports
// lies inside the copy. The model viewer prints the text when it is not empty.
#include <cstdint>
#include <span>
#include <string>

// `text` becomes "" when the model passes, else the first fault found:
// "file too small", "out of guest memory", "unknown type", "relocate
// refused", "relocated twice", "textures outside the file", "bones outside
// the file" or "mesh outside the file". Prints nothing; leaves the guest heap
// as it found it.
void Model_Relocate(std::string& text, std::span<const std::uint8_t> file);
