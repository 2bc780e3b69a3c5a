#include "lists/line_format.h"

namespace {

struct FormInfo {
  size_t field;     // its field in a sixsum line
  const char* tag;  // as the BSD form names it
};

// md5, sha1, sha256, sha512: fields 2 to 5 of a sixsum line.
constexpr FormInfo kSingleForms[] = {{2, "MD5"}, {3, "SHA1"}, {4, "SHA256"}, {5, "SHA512"}};

const FormInfo& single_form(ListForm form) {
  return kSingleForms[static_cast<size_t>(form) - static_cast<size_t>(ListForm::md5)];
}

}  // namespace

FieldSet fields_of(ListForm form) {
  if (form == ListForm::sixsum) return kAllFields;
  return static_cast<FieldSet>(1u << single_form(form).field);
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
  const bool escaped = style.end != '\0' && name_needs_escape(name);
  const String shown = escaped ? escape_name(name) : name;
  String line;
  if (escaped) line += '\\';
  if (style.form == ListForm::sixsum) {
    line += sixsum_line::format(sums, shown);
  } else {
    const FormInfo& info = single_form(style.form);
    if (style.tag) {
      line += info.tag;
      line += " (";
      line += shown;
      line += ") = ";
      line += sums[info.field];
    } else {
      line += sums[info.field];
      line += "  ";
      line += shown;
    }
  }
  line += style.end;
  return line;
}
