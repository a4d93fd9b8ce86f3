/*
 * Runs one compiled archive script in a machine of its own. hle_run_script sets an empty object on
 * the root for each host name, reads the bytes from the archive, starts one thread on the root and
 * steps the threads frame by frame. Names the script reaches that the machine lacks go to
 * hle_missing_name, which prints each name once and answers with a native returning Int 0 or with
 * an empty object. The set of printed names is shared by every run in the process.
 */
#include "game/event/run_script.h"

#include <cstdio>
#include <set>
#include <utility>

#include "files/archive.h"

namespace {

constexpr int kStepsPerFrame = 1000;
constexpr int kMaxFrames = 600;

// The host objects of the harness, made in this order.
constexpr const char* kHostObjects[] = {"Map",    "Character", "UI",    "Effect", "Camera", "Locator",
                                        "MapID",  "CharaID",   "CharModelID", "Sound", "System",
                                        "Event",  "Flag",      "Item",  "Weapon", "EffectCinescoID",
                                        "MotionID"};

// Allocated once and never freed, so a name printed during one run is not printed again by a later
// run in the same process.
std::set<std::string>& ReportedHarnessNames() {
  static auto* names = new std::set<std::string>();  // kept to the process's end
  return *names;
}

}  // namespace

int hle_zero_call::operator()(qel::Frame& frame) const {
  frame.thread->result = vm->NewInt(0);
  return 0;
}

qel::Ref hle_missing_name::operator()(const qel::Ref& owner, const std::string& name, bool call) const {
  // insert(...).second is true only when the name was not in the set yet, so each name prints
  // once.
  if (ReportedHarnessNames().insert(name).second) {
    std::printf("[script] not there: %s%s\n", name.c_str(), call ? "()" : "");
    std::fflush(stdout);
  }
  // A call gets a fresh native every time and nothing is stored on the owner; only a plain value
  // is kept.
  if (call) return std::make_shared<qel::Native>(hle_zero_call{vm}, nullptr);
  qel::Ref value = vm->NewObject();
  // With a null owner the new object is only returned, not stored.
  if (owner) owner->attrs.Set(name, value);
  return value;
}

int hle_run_script(const char* name) {
  const std::string bare = name ? name : "";
  qel::VM vm;
  vm.missingHook = hle_missing_name{&vm};
  for (const char* object : kHostObjects) vm.root->attrs.Set(object, vm.NewObject());

  const std::string path = "script/" + bare;
  std::vector<std::uint8_t> bytes;
  if (!Archive_Read(path, bytes)) {
    std::fprintf(stderr, "[script] %s is not in the archive\n", path.c_str());
    return 1;
  }
  std::shared_ptr<qel::Code> code = vm.LoadCompiled(bytes, bare);
  if (!code) {
    std::fprintf(stderr, "[script] %s is not a compiled script\n", path.c_str());
    return 1;
  }
  vm.StartThread(vm.root, std::move(code), vm.NewList(), vm.root);

  // frames counts only the passes that did not end the loop: it is 0 when the first pass finishes,
  // and 600 when the cap of 600 × 1000 steps is hit.
  int frames = 0;
  while (!vm.RunThreads(kStepsPerFrame)) {
    if (++frames >= kMaxFrames) break;
  }
  // The report judges finished by whether the thread list is empty, not by why the loop stopped.
  std::printf("[script] %s: %s after %d frames\n", bare.c_str(), vm.threads.empty() ? "finished" : "still running",
              frames);
  std::printf("[script] root now has:");
  for (const auto& entry : std::as_const(vm.root->attrs)) std::printf(" %s", entry.first.c_str());
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}
