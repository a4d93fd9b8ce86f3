/*
 * Parses the text forms of scripted pad input. QMR_INPUT becomes button presses over frame ranges
 * with host bit masks, kept in a function-local vector that Pad_LoadInputScript fills. The
 * QMR_LSTICK and QMR_RSTICK strings are parsed afresh on every query. Numbers go through ReadInt,
 * a scanf-%d-like reader that saturates instead of overflowing, and lists are split by
 * ForEachPiece, which skips empty pieces. Pad_Poll asks InputScript_MaskAt which bits to clear on
 * the current frame.
 */
#include "hal/pad/input_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/files.h"

namespace {

struct ButtonName {
  std::string_view name;
  std::uint16_t bit;
};

// In the script table's own order.
constexpr ButtonName kButtonNames[] = {
    {"start", 0x0008},  {"select", 0x0001}, {"up", 0x0010},       {"down", 0x0040},
    {"left", 0x0080},   {"right", 0x0020},  {"cross", 0x4000},    {"circle", 0x2000},
    {"square", 0x8000}, {"triangle", 0x1000}, {"l1", 0x0400},     {"r1", 0x0800},
    {"l2", 0x0100},     {"r2", 0x0200},     {"l3", 0x0002},       {"r3", 0x0004},
};

// The same six characters that isspace accepts in the C locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a decimal integer as scanf's %d does (leading white space, optional
// sign, digits) from the front of `s`, saturating instead of overflowing.
// False, with `s` unchanged, when no digit follows.
bool ReadInt(std::string_view& s, std::int32_t& out) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // A bare sign or a non-digit returns false before s is touched, because i is local until the
  // final remove_prefix.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  std::int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Once v passes INT32_MAX, it stops growing, so it stays below about ten times that and cannot
    // overflow int64. For example, "99999999999" saturates to 2147483647, and "-99999999999"
    // saturates to -2147483648.
    if (v <= std::numeric_limits<std::int32_t>::max()) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  v = std::max<std::int64_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()),
                             std::numeric_limits<std::int32_t>::min());
  out = static_cast<std::int32_t>(v);
  s.remove_prefix(i);
  return true;
}

// Matches one literal character of a scanf format.
bool ReadChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Reads "%d<sep>%d<sep>..." into `out`, stopping at the first mismatch; the
// numbers read before it are kept, like sscanf. True when all were read.
bool ReadFields(std::string_view s, const char* seps, std::int32_t* const* out, int n) {
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !ReadChar(s, seps[i - 1])) return false;
    if (!ReadInt(s, *out[i])) return false;
  }
  return true;
}

// Calls fn(piece) for every non-empty piece of `text` between `sep`s.
template <typename Fn>
void ForEachPiece(std::string_view text, char sep, Fn&& fn) {
  // ",a,,b," calls fn with "a" and then "b".
  while (!text.empty()) {
    std::size_t at = text.find(sep);
    std::string_view piece = text.substr(0, at);
    if (!piece.empty()) fn(piece);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
}

// Keeps the low eight bits: 300 becomes 44, and -1 becomes 255.
std::uint8_t Byte(std::int32_t v) { return static_cast<std::uint8_t>(v); }

std::vector<InputScriptEntry>& Script() {
  static std::vector<InputScriptEntry> script;
  return script;
}

}  // namespace

// The name match is exact and case-sensitive.
std::uint16_t InputScript_ButtonBit(std::string_view name) {
  for (const ButtonName& b : kButtonNames) {
    if (b.name == name) return b.bit;
  }
  return 0;
}

// For example, "10:cross" gives {10, 13, cross} and "20-25:start" gives {20, 26, start}. A head
// with no leading number leaves first at 0, and a missing last number after a dash gives an end of
// 1.
std::vector<InputScriptEntry> InputScript_Parse(std::string_view text) {
  std::vector<InputScriptEntry> entries;
  ForEachPiece(text, ',', [&](std::string_view piece) {
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return;
    std::uint16_t mask = InputScript_ButtonBit(piece.substr(colon + 1));
    if (mask == 0) return;
    const std::string_view head = piece.substr(0, colon);
    std::string_view number = head;
    std::int32_t first = 0;
    ReadInt(number, first);
    // A press lasts 3 frames unless a last frame is given. The ends are
    // worked out wide so that frames near the int limit cannot wrap.
    std::int64_t end = static_cast<std::int64_t>(first) + 3;
    std::size_t dash = head.find('-');
    if (dash != std::string_view::npos) {
      std::string_view rest = head.substr(dash + 1);
      std::int32_t last = 0;
      ReadInt(rest, last);
      end = static_cast<std::int64_t>(last) + 1;
    }
    // Clamps an end that would exceed the int32 range. For example, first = 2147483646 with the
    // default length gives end = 2147483647.
    end = std::min<std::int64_t>(end, std::numeric_limits<std::int32_t>::max());
    entries.push_back({first, static_cast<std::int32_t>(end), mask});
  });
  return entries;
}

// The script is cleared first, so an unset or empty QMR_INPUT leaves no entries from an earlier
// load.
void Pad_LoadInputScript() {
  std::vector<InputScriptEntry>& script = Script();
  script.clear();
  const char* value = std::getenv("QMR_INPUT");
  if (value == nullptr || *value == '\0') return;
  std::string text = value;
  if (text.front() == '@') {
    std::string contents;
    if (std::FILE* f = platform::OpenRegularFile(text.substr(1))) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) contents.append(buf, n);
      std::fclose(f);
    }
    // Only trailing line feeds and carriage returns are removed; the others stay inside the
    // pieces.
    while (!contents.empty() && (contents.back() == '\n' || contents.back() == '\r')) {
      contents.pop_back();
    }
    text = std::move(contents);
  }
  script = InputScript_Parse(text);
}

const std::vector<InputScriptEntry>& Pad_InputScript() { return Script(); }

// Ranges are half-open, [first, end), and overlapping entries OR their masks together.
std::uint16_t InputScript_MaskAt(const std::vector<InputScriptEntry>& script, std::int32_t frame) {
  std::uint16_t mask = 0;
  for (const InputScriptEntry& e : script) {
    if (e.first <= frame && frame < e.end) mask |= e.mask;
  }
  return mask;
}

// Whether entries carry a frame is decided once for the whole value. Missing or unreadable fields
// keep their defaults of 0 and 128. Entries need not be sorted: the last qualifying one in text
// order wins. For example, "0:200,128;60:128,56" gives (200,128) at frame 30 and (128,56) at frame
// 60.
std::optional<StickBytes> LeftStickScript_At(std::string_view value, std::int32_t frame) {
  const bool framed = value.find(':') != std::string_view::npos;
  std::optional<StickBytes> result;
  ForEachPiece(value, ';', [&](std::string_view entry) {
    std::int32_t at = 0, x = 128, y = 128;
    if (framed) {
      std::int32_t* out[] = {&at, &x, &y};
      ReadFields(entry, ":,", out, 3);
    } else {
      std::int32_t* out[] = {&x, &y};
      ReadFields(entry, ",", out, 2);
    }
    if (at <= frame) result = StickBytes{Byte(x), Byte(y)};
  });
  return result;
}

// All four numbers must parse, or nothing is returned. The range is inclusive at both ends, so
// "5-5:0,255" applies on frame 5 only.
std::optional<StickBytes> RightStickScript_At(std::string_view value, std::int32_t frame) {
  std::int32_t first = 0, last = 0, x = 0, y = 0;
  std::int32_t* out[] = {&first, &last, &x, &y};
  if (!ReadFields(value, "-:,", out, 4)) return std::nullopt;
  if (first > frame || frame > last) return std::nullopt;
  return StickBytes{Byte(x), Byte(y)};
}
