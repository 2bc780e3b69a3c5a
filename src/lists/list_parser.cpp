#include "lists/list_parser.h"

#include <algorithm>
#include <optional>

#include "digest/sixsum_line.h"

namespace {

// The algorithm a tag names; none for a tag of no digest this checker knows. Tags are
// case-sensitive, as the tools that write them are.
std::optional<Algorithm> tagged_algorithm(std::string_view tag) {
  for (const AlgorithmInfo& info : kAlgorithms) {
    for (const std::string_view known : info.tags) {
      if (!known.empty() && known == tag) return info.id;
    }
  }
  return std::nullopt;
}

// What an untagged sum is read as: the algorithm lists name whose sums have its width, and
// the second one of that width when there is one.
struct UntaggedReading {
  Algorithm algorithm;
  std::optional<Algorithm> alternative;
};

static_assert(
    [] {
      for (const AlgorithmInfo& one : kAlgorithms) {
        int32 same_width = 0;
        for (const AlgorithmInfo& other : kAlgorithms) {
          same_width += in_lists(other.id) && other.digits == one.digits;
        }
        if (same_width > 2) return false;
      }
      return true;
    }(),
    "an untagged sum is read as one algorithm, or as one of two");

// An untagged sum is known by its width alone.
std::optional<UntaggedReading> untagged_algorithm(size_t digits) {
  std::optional<UntaggedReading> reading;
  for (const AlgorithmInfo& info : kAlgorithms) {
    if (!in_lists(info.id) || static_cast<size_t>(info.digits) != digits) continue;
    if (reading) {
      reading->alternative = info.id;
    } else {
      reading = UntaggedReading{info.id, std::nullopt};
    }
  }
  return reading;
}

// The shortest sum any list holds (Adler-32 and CRC-32 in a sixsum line).
constexpr size_t kShortestSum = [] {
  int32 shortest = kAlgorithms[0].digits;
  for (const AlgorithmInfo& info : kAlgorithms) shortest = std::min(shortest, info.digits);
  return static_cast<size_t>(shortest);
}();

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
  // Most lines that are not sixsum's end at the first field: told before an entry is made.
  const size_t first = static_cast<size_t>(info_of(sixsum_line::kFields[0]).digits);
  if (line.size() <= first || line[first] != ' ' || hex_run(line.substr(0, first)) != first)
    return std::nullopt;
  ListEntry entry;
  entry.format = ListEntry::Format::sixsum;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    const size_t digits = static_cast<size_t>(info_of(sixsum_line::kFields[field]).digits);
    if (line.size() <= digits || hex_run(line.substr(0, digits)) != digits || line[digits] != ' ')
      return std::nullopt;
    entry.sums[field] = lowercase_hex(line.substr(0, digits));
    line.remove_prefix(digits + 1);
  }
  if (line.empty()) return std::nullopt;
  entry.name = String(line);
  return entry;
}

std::optional<String> name_of(std::string_view name, bool escaped) {
  if (!escaped) return String(name);
  return unescape_name(name);
}

bool is_tag_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

// A tagged line split into its parts, before its tag is looked up.
struct TaggedParts {
  std::string_view tag;
  std::string_view name;  // as written (escaped or not)
  std::string_view sum;
};

// "TAG (NAME) = SUM" as sha256sum --tag and BSD write it, or "TAG(NAME)= SUM" as openssl dgst
// does. The name ends at the last ") = " (or ")= "): a name may hold that text itself, the
// sum cannot.
std::optional<TaggedParts> split_tagged(std::string_view line) {
  size_t tag_length = 0;
  while (tag_length < line.size() && is_tag_char(line[tag_length])) ++tag_length;
  if (tag_length == 0) return std::nullopt;
  std::string_view rest = line.substr(tag_length);
  std::string_view close_text;
  if (rest.substr(0, 2) == " (") {
    rest.remove_prefix(2);
    close_text = ") = ";
  } else if (rest.substr(0, 1) == "(") {
    rest.remove_prefix(1);
    close_text = ")= ";
  } else {
    return std::nullopt;
  }
  const size_t close = rest.rfind(close_text);
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  const std::string_view sum = rest.substr(close + close_text.size());
  if (sum.empty() || hex_run(sum) != sum.size()) return std::nullopt;
  return TaggedParts{line.substr(0, tag_length), rest.substr(0, close), sum};
}

std::optional<ListEntry> parse_tagged(const TaggedParts& parts, bool escaped) {
  const std::optional<Algorithm> algorithm = tagged_algorithm(parts.tag);
  if (!algorithm || parts.sum.size() != static_cast<size_t>(info_of(*algorithm).digits)) {
    return std::nullopt;
  }
  std::optional<String> name = name_of(parts.name, escaped);
  if (!name || name->empty()) return std::nullopt;
  ListEntry entry;
  entry.format = ListEntry::Format::tagged;
  entry.algorithm = *algorithm;
  entry.sums[0] = lowercase_hex(parts.sum);
  entry.name = std::move(*name);
  return entry;
}

}  // namespace

bool holds_a_list_line(std::string_view record) {
  for (size_t at = record.find('\n'); at != std::string_view::npos;
       at = record.find('\n', at + 1)) {
    std::string_view line = record.substr(at + 1);
    line = line.substr(0, line.find('\n'));
    ListParser fresh;
    const ParsedLine::Kind kind = fresh.parse(line).kind;
    if (kind == ParsedLine::Kind::entry || kind == ParsedLine::Kind::unknown_algorithm) return true;
  }
  return false;
}

ParsedLine ListParser::parse(std::string_view line, bool nul_ended) {
  ParsedLine parsed;
  if (nul_ended) {
    // A comment ends at its line end, whatever the record holds after it.
    while (!line.empty() && line.front() == '#') {
      const size_t end = line.find('\n');
      if (end == std::string_view::npos) break;
      line.remove_prefix(end + 1);
    }
  } else if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (line.find('\0') != std::string_view::npos) return parsed;
  // As sha256sum -c reads lists: an empty line and a comment ("#" its first byte) are
  // skipped; a line of blanks alone is malformed.
  if (line.empty() || line.front() == '#') {
    parsed.kind = ParsedLine::Kind::ignored;
    return parsed;
  }
  if (nul_ended && holds_a_list_line(line)) return parsed;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return parsed;
  std::optional<ListEntry> entry = parse_sixsum(line);
  if (entry) {
    parsed.kind = ParsedLine::Kind::entry;
    parsed.entry = std::move(*entry);
    return parsed;
  }
  const bool escaped = line.front() == '\\';
  const std::string_view rest = escaped ? line.substr(1) : line;
  if (escaped) {
    // sixsum-list writes a name holding a backslash or a line end as coreutils does: a
    // backslash before the line, the name escaped.
    entry = parse_sixsum(rest);
    if (entry) {
      std::optional<String> name = unescape_name(entry->name);
      if (!name) return parsed;
      entry->name = std::move(*name);
      parsed.kind = ParsedLine::Kind::entry;
      parsed.entry = std::move(*entry);
      return parsed;
    }
  }
  const std::optional<TaggedParts> tagged = split_tagged(rest);
  if (tagged) entry = parse_tagged(*tagged, escaped);
  if (!entry) entry = parse_untagged(rest, escaped);
  if (entry) {
    parsed.kind = ParsedLine::Kind::entry;
    parsed.entry = std::move(*entry);
  } else if (tagged && !tagged_algorithm(tagged->tag)) {
    parsed.kind = ParsedLine::Kind::unknown_algorithm;
    parsed.algorithm = String(tagged->tag);
  }
  return parsed;
}

std::optional<ListEntry> ListParser::parse_untagged(std::string_view line, bool escaped) {
  const size_t digits = hex_run(line);
  // No sum before a space: no table to look through.
  if (line.size() <= digits || line[digits] != ' ') return std::nullopt;
  const std::optional<UntaggedReading> reading = untagged_algorithm(digits);
  if (!reading) return std::nullopt;
  if (digits_ != 0 && digits != digits_) return std::nullopt;
  std::string_view name = line.substr(digits + 1);
  const Separator separator = name.size() == 1 || (name[0] != ' ' && name[0] != '*')
                                  ? Separator::one_space
                                  : Separator::mode_mark;
  if (separator_ == Separator::mode_mark && separator == Separator::one_space) {
    return std::nullopt;
  }
  // Text mode (" ") or binary mode ("*"): the same bytes are read either way. Once the list
  // is one-space, the mark is the name's first byte.
  if (separator_ != Separator::one_space && separator == Separator::mode_mark) {
    name.remove_prefix(1);
  }
  // A name of blanks is a name: md5sum lists a file called " " as it lists any other.
  if (name.empty()) return std::nullopt;
  if (separator_ == Separator::one_space || separator == Separator::one_space) {
    const size_t run = hex_run(name);
    if (run >= kShortestSum && run < name.size() && (name[run] == ' ' || name[run] == '\t')) {
      return std::nullopt;
    }
  }
  std::optional<String> unescaped = name_of(name, escaped);
  if (!unescaped || unescaped->empty()) return std::nullopt;
  ListEntry entry;
  entry.format = ListEntry::Format::gnu;
  entry.algorithm = reading->algorithm;
  entry.alternative = reading->alternative;
  entry.sums[0] = lowercase_hex(line.substr(0, digits));
  entry.name = std::move(*unescaped);
  if (separator_ == Separator::unknown) separator_ = separator;
  digits_ = digits;
  return entry;
}
