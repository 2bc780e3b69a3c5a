#include "jobs/exclusions.h"

#include <algorithm>
#include <optional>

#include "base/utf.h"

namespace {

// A byte that starts no UTF-8 character stands for itself, apart from every code point.
constexpr char32_t kLoneByte = 0x110000;

// The character of text at i, i moved past it.
char32_t take_char(std::string_view text, size_t& i) {
  const Utf8Char decoded = decode_utf8(text.data(), text.size(), i);
  if (decoded.length == 0) return kLoneByte + static_cast<unsigned char>(text[i++]);
  i += decoded.length;
  return decoded.code_point;
}

// The lower-case letter of an upper-case one of ASCII, Latin-1, Greek or Cyrillic.
char32_t lower(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

char32_t upper(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
      (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
    return c - 0x20;
  }
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

struct Matcher {
  std::string_view pattern;
  bool fold_case;

  bool escapes() const { return !fold_case; }

  bool same(char32_t a, char32_t b) const { return a == b || (fold_case && lower(a) == lower(b)); }

  // Whether c is in the class starting after the "[" at pattern[at]; none when the class is
  // never closed (the "[" is then a character). end: the place after its "]".
  std::optional<bool> in_class(size_t at, char32_t c, size_t& end) const {
    size_t i = at;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    for (bool first = true; i < pattern.size(); first = false) {
      if (pattern[i] == ']' && !first) {
        end = i + 1;
        return found != negated;
      }
      const char32_t low = take_char(pattern, i);
      char32_t high = low;
      if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
        ++i;
        high = take_char(pattern, i);
      }
      const auto within = [&](char32_t x) { return x >= low && x <= high; };
      if (within(c) || (fold_case && (within(lower(c)) || within(upper(c))))) found = true;
    }
    return std::nullopt;
  }

  // Whether the pattern element at p takes the character c of the text: p is moved past it.
  bool takes(size_t& p, char32_t c) const {
    const char head = pattern[p];
    if (head == '?') {
      ++p;
      return true;
    }
    if (head == '[') {
      size_t end = 0;
      if (const std::optional<bool> in = in_class(p + 1, c, end)) {
        p = end;
        return *in;
      }
    }
    if (head == '\\' && escapes() && p + 1 < pattern.size()) ++p;
    return same(take_char(pattern, p), c);
  }

  // The classic walk with one star to widen: the last "*" met takes one character more
  // whenever the rest fails, which finds a match whenever there is one.
  bool match(std::string_view text) const {
    size_t p = 0;
    size_t t = 0;
    std::optional<size_t> star;
    size_t resume = 0;
    while (t < text.size()) {
      if (p < pattern.size() && pattern[p] == '*') {
        star = ++p;
        resume = t;
        continue;
      }
      size_t next_t = t;
      const char32_t c = take_char(text, next_t);
      size_t next_p = p;
      if (p < pattern.size() && takes(next_p, c)) {
        p = next_p;
        t = next_t;
        continue;
      }
      if (!star) return false;
      p = *star;
      take_char(text, resume);
      t = resume;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
  }
};

// The parts of path split at its separators, the last part last, as views into path.
std::vector<std::string_view> parts_of(std::string_view path, bool windows) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t cut = path.find_first_of(windows ? "/\\" : "/", start);
    parts.push_back(path.substr(start, cut == std::string_view::npos ? cut : cut - start));
    if (cut == std::string_view::npos) return parts;
    start = cut + 1;
  }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text, bool fold_case) {
  return Matcher{pattern, fold_case}.match(text);
}

void Exclusions::add(const String& pattern) {
  Pattern compiled;
  String text = pattern;
  if (windows()) std::replace(text.begin(), text.end(), '\\', '/');
  // "dir/" matches folders alone; "/" alone is an absolute path's empty first part.
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
    compiled.folders_only = true;
  }
  for (const std::string_view part : parts_of(text, false)) compiled.parts.emplace_back(part);
  patterns_.push_back(std::move(compiled));
}

bool Exclusions::excludes(std::string_view path, bool folder) const {
  if (patterns_.empty()) return false;
  const std::vector<std::string_view> parts = parts_of(path, windows());
  for (const Pattern& pattern : patterns_) {
    if (pattern.folders_only && !folder) continue;
    if (pattern.parts.size() > parts.size()) continue;
    const size_t first = parts.size() - pattern.parts.size();
    bool all = true;
    for (size_t i = 0; all && i < pattern.parts.size(); ++i) {
      all = wildcard_match(pattern.parts[i], parts[first + i], windows());
    }
    if (all) return true;
  }
  return false;
}
