#pragma once
// The control structures: "__if", "__while", "__for" and "__switch" are
// callees that push their closures as frames on the calling thread and
// decide from the thread's result what runs next.
#include <cstdint>

#include "qel/value.h"

namespace qel {

// A closure's answer is true when the thread's result is a nonzero Int.
bool Truthy(const Ref& result);

class If : public Obj {
 public:
  If() : Obj(qel::Type::Syntax) {}
  Ref Clone() const override;
  bool Enter(Frame& frame) override;
  int Step(Frame& frame) override;

  std::uint64_t argc = 0;
  std::uint64_t index = 0;
  std::uint32_t phase = 0;
  Ref argv;
};

class While : public Obj {
 public:
  While() : Obj(qel::Type::Syntax) {}
  Ref Clone() const override;
  bool Enter(Frame& frame) override;
  int Step(Frame& frame) override;
  // What Step would do for the thread's `result`: the closure it pushes,
  // with the phase it moves to, or null when the loop is over.
  const Ref* Next(const Ref& result, std::uint32_t& next) const;

  std::uint32_t phase = 0;
  Ref argv;
  Ref cond;
  Ref body;
};

class For : public Obj {
 public:
  For() : Obj(qel::Type::Syntax) {}
  Ref Clone() const override;
  bool Enter(Frame& frame) override;
  int Step(Frame& frame) override;
  // As While::Next.
  const Ref* Next(const Ref& result, std::uint32_t& next) const;

  std::uint32_t phase = 0;
  Ref argv;
  Ref init;
  Ref cond;
  Ref step;
  Ref body;
};

class Switch : public Obj {
 public:
  Switch() : Obj(qel::Type::Syntax) {}
  Ref Clone() const override;
  bool Enter(Frame& frame) override;
  int Step(Frame& frame) override;
};

}  // namespace qel
