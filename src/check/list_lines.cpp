#include "check/list_lines.h"

#include <optional>

#include "digest/sixsum_line.h"

namespace {

struct NamedAlgorithm {
  std::string_view tag;  // as BSD lines name it
  ListAlgorithm algorithm;
  size_t digits;
};
constexpr std::array<NamedAlgorithm, 4> kAlgorithms = {{
    {"MD5", ListAlgorithm::md5, 32},
    {"SHA1", ListAlgorithm::sha1, 40},
    {"SHA256", ListAlgorithm::sha256, 64},
    {"SHA512", ListAlgorithm::sha512, 128},
}};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

size_t hex_run(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && is_hex(text[n])) ++n;
  return n;
}

// Published sums come in either case; the engines give lowercase.
String lowercase_hex(std::string_view hex) {
  String out(hex);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// GNU lists write a name holding a backslash or a line end with "\" before the line and
// these escapes in the name; any other escape makes the line invalid.
std::optional<String> unescape_name(std::string_view name) {
  String out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<ListEntry> parse_sixsum(std::string_view line) {
  ListEntry entry;
  entry.format = ListEntry::Format::sixsum;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    const size_t digits = static_cast<size_t>(sixsum_line::kFields[field].digits);
    if (line.size() <= digits || hex_run(line.substr(0, digits)) != digits || line[digits] != ' ')
      return std::nullopt;
    entry.sums[field] = lowercase_hex(line.substr(0, digits));
    line.remove_prefix(digits + 1);
  }
  if (line.empty()) return std::nullopt;
  entry.name = String(line);
  return entry;
}

std::optional<ListEntry> parse_bsd(std::string_view line, bool escaped) {
  for (const NamedAlgorithm& named : kAlgorithms) {
    if (line.size() <= named.tag.size() + 2 || line.substr(0, named.tag.size()) != named.tag ||
        line.substr(named.tag.size(), 2) != " (")
      continue;
    std::string_view rest = line.substr(named.tag.size() + 2);
    // The name ends at the last ") = ": a name may hold that text itself, the sum cannot.
    const size_t close = rest.rfind(") = ");
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    const std::string_view sum = rest.substr(close + 4);
    if (sum.size() != named.digits || hex_run(sum) != named.digits) return std::nullopt;
    ListEntry entry;
    entry.format = ListEntry::Format::bsd;
    entry.algorithm = named.algorithm;
    entry.sums[0] = lowercase_hex(sum);
    if (escaped) {
      std::optional<String> name = unescape_name(rest.substr(0, close));
      if (!name) return std::nullopt;
      entry.name = std::move(*name);
    } else {
      entry.name = String(rest.substr(0, close));
    }
    return entry;
  }
  return std::nullopt;
}

std::optional<ListEntry> parse_gnu(std::string_view line, bool escaped) {
  const size_t digits = hex_run(line);
  const NamedAlgorithm* named = nullptr;
  for (const NamedAlgorithm& candidate : kAlgorithms) {
    if (candidate.digits == digits) named = &candidate;
  }
  if (named == nullptr || line.size() <= digits || line[digits] != ' ') return std::nullopt;
  std::string_view name = line.substr(digits + 1);
  // Text mode (" ") or binary mode ("*"): the same bytes are read either way. A single
  // space alone ("SUM NAME", as BSD's -r writes) is read too, as sha256sum -c does.
  if (!name.empty() && (name[0] == ' ' || name[0] == '*')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  ListEntry entry;
  entry.format = ListEntry::Format::gnu;
  entry.algorithm = named->algorithm;
  entry.sums[0] = lowercase_hex(line.substr(0, digits));
  if (escaped) {
    std::optional<String> unescaped = unescape_name(name);
    if (!unescaped) return std::nullopt;
    entry.name = std::move(*unescaped);
  } else {
    entry.name = String(name);
  }
  if (entry.name.empty()) return std::nullopt;
  return entry;
}

}  // namespace

ParsedLine parse_list_line(std::string_view line, bool nul_ended) {
  ParsedLine parsed;
  if (!nul_ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('\0') != std::string_view::npos) return parsed;
  // As sha256sum -c reads lists: an empty line and a comment ("#" its first byte) are
  // skipped; a line of blanks alone is malformed.
  if (line.empty() || line.front() == '#') {
    parsed.kind = ParsedLine::Kind::ignored;
    return parsed;
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return parsed;
  std::optional<ListEntry> entry = parse_sixsum(line);
  if (!entry) {
    const bool escaped = line.front() == '\\';
    const std::string_view rest = escaped ? line.substr(1) : line;
    entry = parse_bsd(rest, escaped);
    if (!entry) entry = parse_gnu(rest, escaped);
  }
  if (entry) {
    parsed.kind = ParsedLine::Kind::entry;
    parsed.entry = std::move(*entry);
  }
  return parsed;
}
