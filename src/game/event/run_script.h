#pragma once
// The script-run harness (QMR_RUN_SCRIPT): runs one compiled script of the
// game archive in a machine of its own, without any game binding, for at
// most 600 frames of 1000 steps, and reports whether it finished and which
// names it reached for. Returns the process's exit status: 0 after a run,
// 1 when the script is not in the archive or is not a compiled script.
#include <memory>
#include <string>

#include "qel/vm.h"

int hle_run_script(const char* name);

// The harness machine's missing-name hook: reports each name once per
// process ("[script] not there: ..."); a call gets a native answering Int 0,
// a value an empty object kept on its owner.
struct hle_missing_name {
  qel::VM* vm;
  qel::Ref operator()(const qel::Ref& owner, const std::string& name, bool call) const;
};

// The enter function of the natives hle_missing_name hands out.
struct hle_zero_call {
  qel::VM* vm;
  int operator()(qel::Frame& frame) const;
};
