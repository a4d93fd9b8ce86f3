#include "qel/value.h"

#include <unordered_set>

#include "qel/pool.h"

namespace qel {

namespace {

// References whose objects are being torn down by the outermost Release.
thread_local std::vector<Ref>* g_releasing = nullptr;

// Attribute cycles longer than the store test can see are possible, so a
// clone stops copying this far below the object it started from and shares
// the rest instead.
constexpr int kMaxCloneDepth = 4096;

struct CloneTask {
  Ref* slot;  // the destination's attribute entry, filled once cloned
  Ref source;
  int depth;
};

struct CloneRun {
  std::vector<CloneTask> tasks;
  int depth = 0;  // depth of the object whose attributes are being copied
};

thread_local CloneRun* g_cloning = nullptr;

}  // namespace

void Release(Ref& ref) {
  if (!ref) return;
  if (ref.use_count() > 1) {
    ref.reset();
    return;
  }
  if (g_releasing) {
    g_releasing->push_back(std::move(ref));
    return;
  }
  // The object goes here; what it alone held lands on the work list.
  std::vector<Ref> pending;
  g_releasing = &pending;
  ref.reset();
  while (!pending.empty()) {
    Ref last = std::move(pending.back());
    pending.pop_back();
    last.reset();  // its destructor may append its own references
  }
  g_releasing = nullptr;
}

Obj::~Obj() = default;  // the map releases its entries through Release

List::~List() {
  for (auto& e : elements) Release(e);
  KeepElements(elements);
}

void Obj::CopyAttrsSlow(const Obj& src) {
  if (src.attrs.empty()) return;
  // The common clone: a fresh object from a map of methods only shares the
  // map until one of them is written.
  if (attrs.empty() && src.attrs.Shareable() && src.attrs.AllShared()) {
    attrs = src.attrs;
    return;
  }
  CloneRun local;
  CloneRun* run = g_cloning;
  const bool outermost = run == nullptr;
  if (outermost) {
    run = &local;
    g_cloning = run;
  }
  auto shared = [](const Ref& r) { return !r || r->Type() == qel::Type::Native; };
  if (attrs.empty()) {
    // A fresh clone: copy the entries whole, then queue what must be cloned.
    // The slots point into entries only this new object holds.
    AttrMap::Rep& own = attrs.Own();
    own.items = src.attrs.rep_->items;
    own.index = src.attrs.rep_->index;
    for (auto& entry : own.items) {
      Ref& slot = entry.second;
      if (!shared(slot)) {
        Ref source = std::move(slot);
        run->tasks.push_back({&slot, std::move(source), run->depth + 1});
      }
    }
  } else {
    // Merge first, then take the slots: inserting moves entries.
    // `from` holds the source's entries even when the source is this object.
    const AttrMap from = src.attrs;
    std::vector<std::pair<std::string_view, Ref>> pending;
    for (const auto& [name, ref] : from) {
      const bool share = shared(ref);
      attrs.Set(name, share ? ref : Ref());
      if (!share) pending.emplace_back(name, ref);
    }
    AttrMap::Rep& own = attrs.Own();
    for (auto& [name, ref] : pending) {
      Ref& slot = own.items[AttrMap::LowerBound(own.items, name)].second;
      run->tasks.push_back({&slot, std::move(ref), run->depth + 1});
    }
  }
  if (!outermost) return;
  // Each Clone below queues its own attributes instead of recursing.
  while (!run->tasks.empty()) {
    CloneTask task = std::move(run->tasks.back());
    run->tasks.pop_back();
    if (task.depth > kMaxCloneDepth) {
      *task.slot = std::move(task.source);
      continue;
    }
    run->depth = task.depth;
    *task.slot = task.source->Clone();
  }
  g_cloning = nullptr;
}

Ref Obj::Clone() const {
  auto c = MakePooled<Obj>();
  c->CopyAttrs(*this);
  return c;
}

Ref Int::Clone() const {
  auto c = MakePooled<Int>(value);
  c->CopyAttrs(*this);
  return c;
}

Ref Float::Clone() const {
  auto c = MakePooled<Float>(value);
  c->CopyAttrs(*this);
  return c;
}

Ref String::Clone() const {
  auto c = MakePooled<String>(text);
  c->CopyAttrs(*this);
  return c;
}

Ref List::Clone() const {
  auto c = MakePooled<List>();
  if (!elements.empty()) c->elements = elements;
  c->CopyAttrs(*this);
  return c;
}

Ref Code::Clone() const {
  auto c = MakePooled<Code>();
  c->buffer = buffer;
  c->entry = entry;
  c->pc = pc;
  c->CopyAttrs(*this);
  return c;
}

bool Code::Enter(Frame&) {
  if (!buffer) return false;
  pc = entry;
  return true;
}

Ref Native::Clone() const {
  auto c = MakePooled<Native>(enter, step);
  c->stateless = stateless;
  c->CopyAttrs(*this);
  return c;
}

Ref NoData::Clone() const {
  auto c = MakePooled<NoData>(text);
  c->CopyAttrs(*this);
  return c;
}

namespace {

// A list of objects that lives on the stack until it outgrows it.
class ObjList {
 public:
  void push_back(const Obj* o) {
    if (size_ < kInline)
      inline_[size_] = o;
    else
      spill_.push_back(o);
    ++size_;
  }
  const Obj* operator[](std::size_t i) const { return i < kInline ? inline_[i] : spill_[i - kInline]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    size_ = 0;
    spill_.clear();
  }
  void swap(ObjList& other) {
    std::swap(inline_, other.inline_);
    std::swap(size_, other.size_);
    spill_.swap(other.spill_);
  }

 private:
  static constexpr std::size_t kInline = 16;
  const Obj* inline_[kInline] = {};
  std::size_t size_ = 0;
  std::vector<const Obj*> spill_;
};

// Objects the cycle test has expanded: a short list searched in place, a
// hash set once it grows.
class Visited {
 public:
  bool Insert(const Obj* o) {
    if (big_.empty()) {
      for (std::size_t i = 0; i < small_.size(); ++i)
        if (small_[i] == o) return false;
      if (small_.size() < 32) {
        small_.push_back(o);
        return true;
      }
      for (std::size_t i = 0; i < small_.size(); ++i) big_.insert(small_[i]);
    }
    return big_.insert(o).second;
  }

 private:
  ObjList small_;
  std::unordered_set<const Obj*> big_;
};

// Breadth first, each object once at its least depth: the value is at depth
// 0 and objects down to depth 32 are compared with the target. Objects
// without attributes lead nowhere, so they are compared but not queued.
bool Reaches(const Obj* value, const Obj* target) {
  if (value == target) return true;
  if (value->attrs.empty()) return false;
  // Most values lead only to objects without attributes (a number's
  // methods): one pass over the entries settles those.
  bool deeper = false;
  for (const auto& entry : value->attrs) {
    const Obj* a = entry.second.get();
    if (a == target) return true;
    if (a && !a->attrs.empty()) deeper = true;
  }
  if (!deeper) return false;
  Visited seen;
  seen.Insert(value);
  ObjList level;
  ObjList next;
  level.push_back(value);
  for (int depth = 0; depth < 32 && !level.empty(); ++depth) {
    next.clear();
    for (std::size_t i = 0; i < level.size(); ++i) {
      for (const auto& entry : level[i]->attrs) {
        const Obj* a = entry.second.get();
        if (!a) continue;
        if (a == target) return true;
        if (!a->attrs.empty() && seen.Insert(a)) next.push_back(a);
      }
    }
    level.swap(next);
  }
  return false;
}

}  // namespace

bool SetAttr(const Ref& target, const std::string& name, const Ref& value) {
  return StoreAttr(target, name, value);
}

bool StoreAttr(const Ref& target, std::string_view name, const Ref& value) {
  if (!target) return false;
  if (value && Reaches(value.get(), target.get())) return false;
  target->attrs.Set(name, value);
  return true;
}

bool StoreAttr(const Ref& target, std::string_view name, const Ref& value, Ref& replaced, bool unheld) {
  if (!target) return false;
  if (value && !unheld && Reaches(value.get(), target.get())) return false;
  replaced = target->attrs.Exchange(name, value);
  return true;
}

std::string Narrow(const std::u16string& text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
  return out;
}

std::u16string Widen(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t u : text) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

}  // namespace qel
