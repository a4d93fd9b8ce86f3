#pragma once
// The built-in library every new VM starts with.
#include <string>

#include "qel/value.h"

namespace qel {

class VM;

// Builds the VM's prototypes and root and registers the built-ins on them.
void InstallBuiltins(VM& vm);

// The text form of a value used by ToString and print: Int "%d", Float "%f",
// a String itself, a List "[a, b]", anything else empty.
std::u16string TextOf(const Ref& value);

// What ApplyIntOperator did.
inline constexpr int kNotIntOperator = -1;  // nothing: `fn` is not one of them
inline constexpr int kIntReceiver = 0;      // changed `receiver`; the result is the receiver
inline constexpr int kIntFalse = 1;         // compared: the result is a new Int 0
inline constexpr int kIntTrue = 2;          // compared: the result is a new Int 1

// When `fn` is one of the built-in Int operators that take one Int argument
// (Add ... Set and the comparisons), does what it would do for an Int
// receiver with value `receiver` and the one argument `arg`.
int ApplyIntOperator(const Native& fn, std::int32_t& receiver, std::int32_t arg);

}  // namespace qel
