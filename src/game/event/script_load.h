#pragma once
// Event scripts by name: a loose source override first, then the compiled
// form (override folders, then the archive), then the archive's source.
// Nothing is cached; sources are compiled on every request.
#include <memory>
#include <string>
#include <vector>

#include "qel/value.h"

// The script's code in the event machine, or empty when it is missing, does
// not compile, or there is no event machine.
std::shared_ptr<qel::Code> Event_LoadScript(const std::string& name);
// Compiles a source text ("[event] compiled script/NAME.qel" or its error
// line) and loads the result into the event machine.
std::shared_ptr<qel::Code> CompileScript(const std::string& name, const std::vector<unsigned char>& source);
