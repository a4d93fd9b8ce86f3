#pragma once
// Script values: every qel value is an Obj (or a derived class) held by
// shared pointer, with its own attribute map. New values are clones of
// prototypes; methods are Natives shared between clones.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/attr_map.h"

namespace qel {

class Frame;

// The kind every object reports through Obj::Type.
enum class Type : int {
  Obj = 0,
  Int = 1,
  Float = 2,
  String = 3,
  List = 4,
  Code = 5,
  Native = 6,
  NoData = 7,
  Syntax = 8,
};

class Obj {
 public:
  Obj() = default;
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  virtual ~Obj();

  // Asked for on nearly every instruction, so it is a field each class sets
  // once in its constructor rather than a virtual call.
  qel::Type Type() const { return type_; }
  virtual Ref Clone() const;
  // Called once when a frame is pushed for this object; false means there is
  // nothing to run and the frame is removed again.
  virtual bool Enter(Frame&) { return false; }
  // One step of the frame; returns a Status (see thread.h).
  virtual int Step(Frame&) { return 2; }

  // Copies every attribute of `src` into this object: Natives and empty
  // references are shared, everything else is cloned. Entries this object
  // has and `src` lacks stay. Attributes of nested clones are filled in
  // before the outermost Clone returns, without recursing on the native stack.
  void CopyAttrs(const Obj& src) {
    if (!src.attrs.empty() && !attrs.ShareMethodsOnly(src.attrs)) CopyAttrsSlow(src);
  }

  AttrMap attrs;

 protected:
  explicit Obj(qel::Type type) : type_(type) {}

 private:
  void CopyAttrsSlow(const Obj& src);

  qel::Type type_ = qel::Type::Obj;
};

class Int : public Obj {
 public:
  explicit Int(std::int32_t v = 0) : Obj(qel::Type::Int), value(v) {}
  Ref Clone() const override;
  std::int32_t value;
};

class Float : public Obj {
 public:
  explicit Float(float v = 0.0f) : Obj(qel::Type::Float), value(v) {}
  Ref Clone() const override;
  float value;
};

class String : public Obj {
 public:
  explicit String(std::u16string t = {}) : Obj(qel::Type::String), text(std::move(t)) {}
  Ref Clone() const override;
  std::u16string text;
};

class List : public Obj {
 public:
  List() : Obj(qel::Type::List) {}
  ~List() override;
  // A new vector holding the same element references.
  Ref Clone() const override;
  std::vector<Ref> elements;
};

// The compiled code of one script, shared by every Code made from it.
struct CodeBuffer {
  std::vector<std::uint8_t> code;
  std::string name;

  // Writes the ".sx" image of `code`: a 20-byte header then the code padded
  // with at least one zero byte to a multiple of 4.
  static std::vector<std::uint8_t> Serialize(const std::vector<std::uint8_t>& code);
};

class Code : public Obj {
 public:
  Code() : Obj(qel::Type::Code) {}
  Ref Clone() const override;
  bool Enter(Frame& frame) override;
  // Runs exactly one instruction at `pc`.
  int Step(Frame& frame) override;

  std::shared_ptr<CodeBuffer> buffer;
  std::uint64_t entry = 0;
  std::uint64_t pc = 0;
};

using NativeFn = std::function<int(Frame&)>;

class Native : public Obj {
 public:
  Native() : Obj(qel::Type::Native) {}
  Native(NativeFn e, NativeFn s) : Obj(qel::Type::Native), enter(std::move(e)), step(std::move(s)) {}
  Ref Clone() const override;
  bool Enter(Frame& frame) override { return enter ? enter(frame) != 0 : false; }
  int Step(Frame& frame) override { return step ? step(frame) : 2; }

  NativeFn enter;
  NativeFn step;
  // Set for natives whose functions keep no state of their own (the built-in
  // library): a call then runs on the object itself instead of a copy, which
  // no such function can tell apart. Copied by Clone.
  bool stateless = false;
};

// A failed lookup or a failed built-in: carries its message, has no methods.
class NoData : public Obj {
 public:
  explicit NoData(std::string t = {}) : Obj(qel::Type::NoData), text(std::move(t)) {}
  Ref Clone() const override;
  std::string text;
};

// Kind test that tolerates an empty reference.
inline bool Is(const Ref& r, qel::Type t) { return r && r->Type() == t; }

// Stores `value` as attribute `name` of `target`. Refused (false, nothing
// stored) when the target is empty, when the value is the target, or when
// the target is reachable from the value through attribute maps within 32
// levels (list elements are not followed).
bool SetAttr(const Ref& target, const std::string& name, const Ref& value);
// SetAttr for a name that is not held in a std::string.
bool StoreAttr(const Ref& target, std::string_view name, const Ref& value);
// StoreAttr that hands back the reference the stored value replaced.
// `unheld` tells that no attribute map holds the target (every owner of it
// is known to be something else): then nothing can reach it and the test
// is skipped.
bool StoreAttr(const Ref& target, std::string_view name, const Ref& value, Ref& replaced, bool unheld = false);

// 16-bit text to 8 bits: units of 128 and above become '?'.
std::string Narrow(const std::u16string& text);
// 8 bits to 16-bit text, one unit per byte, zero-extended.
std::u16string Widen(const std::string& text);
// 16-bit text to UTF-8, each unit on its own (surrogates are not combined).
std::string ToUtf8(const std::u16string& text);

// Releases a reference without recursing through long chains on the native
// stack: objects whose last owner goes away here hand their own references
// to a work list that the outermost release drains.
void Release(Ref& ref);

}  // namespace qel
