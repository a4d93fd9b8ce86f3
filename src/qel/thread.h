#pragma once
// Script threads: a stack of call frames and a value stack, advanced a
// bounded number of steps at a time by the VM's scheduler.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "qel/value.h"

namespace qel {

class VM;
class Thread;
class Frame;

// Runs the Code on `frame` instruction after instruction for as long as the
// scheduler would step that frame again, counting each in `steps`; returns
// the status of the last one.
int RunCode(Code& code, Frame& frame, int& steps, int budget);

// What a step returns; kept on the frame that returned it.
enum class Status : int {
  Run = 0,     // step the callee again
  Yield = 1,   // end the thread's slice; the frame goes on next time
  Done = 2,    // pop this frame
  Return = 3,  // pop this frame and the frames below that share its locals
  Break = 4,   // pop frames up to and including the nearest loop frame
  Abort = 5,   // abort the thread
};

class Frame {
 public:
  Thread* thread = nullptr;
  Ref self;
  Ref callee;
  std::uint64_t base = 0;
  std::uint8_t loop = 0;
  std::uint32_t status = 0;
  std::shared_ptr<List> args;
  Ref locals;
  // For the callee's own use between its enter and its steps.
  std::int64_t scratch0 = 0;
  double scratch1 = 0.0;
  Ref scratchObj;

  // Argument access for natives.
  std::uint64_t ArgCount() const;
  Ref GetArg(std::uint64_t index) const;
  Ref FirstArg() const;
  bool GetInt(std::uint64_t index, std::int32_t& out) const;
  bool GetFloat(std::uint64_t index, float& out) const;
  // The text of a String argument, else null; valid while `args` holds it.
  const std::u16string* GetString(std::uint64_t index) const;
  // The thread's result becomes a NoData carrying `message`; prints nothing.
  void SetError(const std::string& message);
  VM& vm() const;
};

class Thread {
 public:
  explicit Thread(VM* owner) : vm(owner) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Pushes a frame for `callee` (run on a clone unless the caller handed over
  // the only reference) and enters it. True when the frame stays.
  bool PushCall(Ref self, Ref callee, Ref args, Ref locals);
  // PushCall for a closure the caller keeps holding (the control
  // structures' conditions and bodies): the same frame, without copying the
  // references twice.
  bool PushClosure(const Ref& self, const Ref& closure, const Ref& args, const Ref& locals);
  // Runs up to `budget` dispatches; true when the thread has finished.
  bool Run(int budget);
  // Empties the value stack, drops every frame and marks the handle stopped.
  void Abort();

  void Push(Ref value) { stack.push_back(std::move(value)); }
  Ref Pop() {
    if (stack.empty()) return nullptr;
    Ref v = std::move(stack.back());
    stack.pop_back();
    return v;
  }

  VM* vm;
  Ref result;
  std::list<Frame> frames;  // top first
  std::vector<Ref> stack;
  std::shared_ptr<Int> handle;

 private:
  friend int RunCode(Code& code, Frame& frame, int& steps, int budget);

  void PopFrame();
  // PushCall of a built-in native: entered on a frame of its own here,
  // put on the list only when it stays.
  bool CallBuiltin(Ref self, Ref callee, Ref args, Ref locals);
  // Lets go of a finished frame's arguments and locals.
  void GiveBack(Frame& frame);
  void DropFrames();
  // Takes a frame out of `frames`, releases what it holds and keeps its node
  // for the next push.
  void RecycleFrame(std::list<Frame>::iterator frame);

  // Released frames whose nodes the next calls reuse; a node may keep the
  // Code its frame ran on, for the next copy.
  std::list<Frame> spare_;

  // While a callee's Enter or Step runs, an abort only marks the thread; the
  // frames go once the callee has returned, so it never loses its own frame.
  int busy_ = 0;
  bool abortPending_ = false;
};

// Deepest frame list a thread may grow; a script recursing past it is
// aborted with an error instead of exhausting memory.
inline constexpr std::size_t kMaxFrames = 100000;

}  // namespace qel
