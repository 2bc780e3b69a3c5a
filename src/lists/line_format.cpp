/*
 * Builds one list line: sixsum's own line, coreutils' GNU line with two spaces before the name, or
 * the BSD tag form, each with the style's end appended.
 */
#include "lists/line_format.h"

FieldSet fields_of(const ListStyle& style) {
  return style.one_sum ? field_bit(*style.one_sum) : kAllFields;
}

bool name_needs_escape(std::string_view name) {
  return name.find_first_of("\\\n\r") != std::string_view::npos;
}

String escape_name(std::string_view name) {
  String out;
  out.reserve(name.size() + 8);
  for (const char c : name) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

String list_line(const ListStyle& style, const std::array<String, sixsum_line::kFieldCount>& sums,
                 const String& name) {
  // Only line-ended lists escape: in a '\n' list, "x\y" gives a backslash, the sum, two spaces and
  // "x\\y", while a '\0' list writes "x\y" unchanged.
  const bool escaped = style.end != '\0' && name_needs_escape(name);
  const String shown = escaped ? escape_name(name) : name;
  String line;
  if (escaped) line += '\\';
  if (!style.one_sum) {
    line += sixsum_line::format(sums, shown);
  } else {
    const AlgorithmInfo& info = info_of(*style.one_sum);
    const String& sum = sums[static_cast<size_t>(info.field)];
    if (style.tag) {
      // As coreutils' --tag names it.
      line += info.tags[0];
      line += " (";
      line += shown;
      line += ") = ";
      line += sum;
    } else {
      line += sum;
      line += "  ";
      line += shown;
    }
  }
  line += style.end;
  return line;
}
