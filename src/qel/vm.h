#pragma once
// One instance of the script language: the root of global names, the
// prototypes values are cloned from, the script threads and the host hooks.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "qel/thread.h"
#include "qel/value.h"

namespace qel {

// Spare values the VM keeps per kind.
inline constexpr std::size_t kSpareValues = 32;

class VM {
 public:
  VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;
  ~VM();

  // Values.
  Ref NewObject();
  std::shared_ptr<Int> NewInt(std::int32_t value) {
    // The common case inline: the newest spare still matches the prototype.
    if (!spareInts_.empty() && spareInts_.back()->attrs.SharesEntriesWith(intProto->attrs)) {
      auto v = std::static_pointer_cast<Int>(std::move(spareInts_.back()));
      spareInts_.pop_back();
      v->value = value;
      return v;
    }
    return NewIntSlow(value);
  }
  std::shared_ptr<Float> NewFloat(float value);
  std::shared_ptr<String> NewString(std::u16string text);
  std::shared_ptr<List> NewList();
  static std::shared_ptr<NoData> NewNoData(std::string text);

  // Lets go of `value`; a plain value that nobody else holds and that still
  // equals a fresh one is kept for the next New* instead.
  void Recycle(Ref& value) {
    if (value && value.use_count() == 1) {
      // A plain number goes straight back to the spares.
      Obj& o = *value;
      if (o.Type() == qel::Type::Int && spareInts_.size() < kSpareValues && typeid(o) == typeid(Int) &&
          o.attrs.SharesEntriesWith(intProto->attrs) && !dying_) {
        spareInts_.push_back(std::move(value));
        return;
      }
      Keep(value);
    }
    value.reset();
  }
  // True when `value` is a plain number that only its holder sees and that
  // equals a fresh one but for its value.
  bool IsLoneInt(const Ref& value) const {
    const Obj* o = value.get();
    return o && o->Type() == qel::Type::Int && value.use_count() == 1 && typeid(*o) == typeid(Int) &&
           o->attrs.SharesEntriesWith(intProto->attrs);
  }

  // The attribute `name` of `obj`, or a NoData "attribute not found: 'name'".
  static Ref GetAttr(const Ref& obj, const std::string& name);
  // Resolves "A.B.C" from the root; `holder` is what holds the last part.
  bool FindPath(const std::string& path, Ref& holder, Ref& value);
  // Stores a new Native made of `enter` and `step` as attribute `name`.
  void SetNative(const Ref& target, const char* name, NativeFn enter, NativeFn step);

  // Threads.
  std::shared_ptr<Int> StartThread(Ref self, Ref function, Ref args, Ref locals);
  bool RunThreads(int budget);
  Ref Call(Ref self, Ref function, Ref args, Ref locals);

  // Code: a ".sx" image made callable, or empty when the image is refused.
  std::shared_ptr<Code> LoadCompiled(const std::vector<std::uint8_t>& image,
                                     const std::string& name);

  // Errors: "[script] ERROR : <message>" on standard error.
  void Error(const std::string& message);
  // As Error, followed by "  [<script> @<pc>]".
  void ErrorAt(const Code& code, const std::string& message);

  Ref root;
  Ref intProto;
  Ref floatProto;
  Ref stringProto;
  Ref listProto;
  Ref objProto;
  std::list<Thread> threads;  // newest first
  std::string lastError;
  std::function<Ref(const Ref&, const std::string&, bool)> missingHook;
  std::function<int()> randomHook;
  std::function<void(const std::string&)> printHook;

 private:
  std::shared_ptr<Int> NewIntSlow(std::int32_t value);
  // Recycle's keeping part: moves `value` to the spares when it may go there.
  void Keep(Ref& value);
  // A spare that still equals a fresh clone of `proto`, or empty.
  Ref TakeSpare(std::vector<Ref>& spares, const Ref& proto);

  // Values that their last owner gave back while they still equal a fresh
  // one (no attribute of their own, nobody else holding them) wait here for
  // the next New*, so a script's temporaries are not rebuilt each time.
  std::vector<Ref> spareObjects_;
  std::vector<Ref> spareInts_;
  std::vector<Ref> spareLists_;
  bool dying_ = false;
  int callDepth_ = 0;
  long callBudget_ = 0;
  bool walking_ = false;
};

// How deeply synchronous calls may nest (a script `eq` that switches on
// itself); past it a call does nothing and returns an empty result.
inline constexpr int kMaxCallNesting = 64;
// Single steps a synchronous call may take, nested calls included.
inline constexpr long kCallSteps = 1000000;

}  // namespace qel
