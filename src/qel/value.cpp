#include "qel/value.h"

#include <unordered_set>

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
  std::vector<Ref> pending;
  g_releasing = &pending;
  pending.push_back(std::move(ref));
  while (!pending.empty()) {
    Ref last = std::move(pending.back());
    pending.pop_back();
    last.reset();  // its destructor may append its own references
  }
  g_releasing = nullptr;
}

Obj::~Obj() {
  for (auto& entry : attrs) Release(entry.second);
}

List::~List() {
  for (auto& e : elements) Release(e);
}

void Obj::CopyAttrs(const Obj& src) {
  CloneRun local;
  CloneRun* run = g_cloning;
  const bool outermost = run == nullptr;
  if (outermost) {
    run = &local;
    g_cloning = run;
  }
  auto shared = [](const Ref& r) { return !r || r->Type() == qel::Type::Native; };
  if (attrs.empty()) {
    // A fresh clone: copy the tree whole, then queue what must be cloned.
    attrs = src.attrs;
    for (auto& entry : attrs) {
      Ref& slot = entry.second;
      if (!shared(slot)) {
        Ref source = std::move(slot);
        run->tasks.push_back({&slot, std::move(source), run->depth + 1});
      }
    }
  } else {
    for (const auto& [name, ref] : src.attrs) {
      const bool share = shared(ref);
      auto it = attrs.insert_or_assign(name, share ? ref : Ref()).first;
      if (!share) run->tasks.push_back({&it->second, ref, run->depth + 1});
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
  auto c = std::make_shared<Obj>();
  c->CopyAttrs(*this);
  return c;
}

Ref Int::Clone() const {
  auto c = std::make_shared<Int>(value);
  c->CopyAttrs(*this);
  return c;
}

Ref Float::Clone() const {
  auto c = std::make_shared<Float>(value);
  c->CopyAttrs(*this);
  return c;
}

Ref String::Clone() const {
  auto c = std::make_shared<String>(text);
  c->CopyAttrs(*this);
  return c;
}

Ref List::Clone() const {
  auto c = std::make_shared<List>();
  c->elements = elements;
  c->CopyAttrs(*this);
  return c;
}

Ref Code::Clone() const {
  auto c = std::make_shared<Code>();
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
  auto c = std::make_shared<Native>(enter, step);
  c->CopyAttrs(*this);
  return c;
}

Ref NoData::Clone() const {
  auto c = std::make_shared<NoData>(text);
  c->CopyAttrs(*this);
  return c;
}

bool SetAttr(const Ref& target, const std::string& name, const Ref& value) {
  if (!target) return false;
  if (value) {
    if (value == target) return false;
    // Breadth first, each object once at its least depth: the value is at
    // depth 0 and objects down to depth 32 are compared with the target.
    std::unordered_set<const Obj*> seen{value.get()};
    std::vector<const Obj*> level{value.get()};
    std::vector<const Obj*> next;
    for (int depth = 0; depth < 32 && !level.empty(); ++depth) {
      next.clear();
      for (const Obj* o : level) {
        for (const auto& entry : o->attrs) {
          const Obj* a = entry.second.get();
          if (!a) continue;
          if (a == target.get()) return false;
          if (seen.insert(a).second) next.push_back(a);
        }
      }
      level.swap(next);
    }
  }
  target->attrs.insert_or_assign(name, value);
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
