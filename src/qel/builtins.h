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

}  // namespace qel
