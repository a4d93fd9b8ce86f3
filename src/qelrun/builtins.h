#pragma once
// qelrun's own root built-ins (Wait, WaitFor, Rapid, Require, StartScript)
// and the hook that stands in for every other name a game script asks for.
#include <string>

#include "qel/value.h"

namespace qel {
class VM;
}

namespace qelrun {

// Steps each thread may take per frame: Rapid sets it, Wait puts it back.
inline constexpr int kDefaultStepsPerFrame = 10;
extern int steps_per_frame;
// Set by --quiet: missing names are then not reported.
extern bool quiet_flag;

// Registers the five built-ins on the root and installs missing_name_hook.
void builtins(qel::VM& vm);

// Reports a missing name once ("[qelrun] not supplied: ..."); a call gets a
// native that returns Int 0, a value gets an empty object stored on the owner.
struct missing_name_hook {
  qel::VM* vm;
  qel::Ref operator()(const qel::Ref& owner, const std::string& name, bool call) const;
};

// The enter of a missing call: the call's value is Int 0.
struct zero_call {
  qel::VM* vm;
  int operator()(qel::Frame& frame) const;
};

}  // namespace qelrun
