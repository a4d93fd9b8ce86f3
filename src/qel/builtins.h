#pragma once
// The built-in library every new VM starts with.
namespace qel {

class VM;

// Builds the VM's prototypes and root and registers the built-ins on them.
void InstallBuiltins(VM& vm);

}  // namespace qel
