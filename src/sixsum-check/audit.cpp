#include "sixsum-check/audit.h"

#include "jobs/walk.h"
#include "platform/process.h"

namespace {

// The fields of a sixsum line an entry's sums are compared with: all six of a sixsum line,
// or the one holding a GNU or BSD line's sum (a 128-digit sum read as SHA-512's); none for a
// digest the line does not have.
FieldSet field_of(const ListEntry& entry) {
  if (entry.format == ListEntry::Format::sixsum) return kAllFields;
  return field_bit(entry.algorithm);
}

// Why an item the walk met is no file to audit.
const char* not_audited_because(const WalkItem& item) {
  switch (item.kind) {
    case WalkItem::Kind::link_to_folder:
      return "link to a folder";
    case WalkItem::Kind::dangling_link:
      return "dangling link";
    case WalkItem::Kind::special:
      break;
    case WalkItem::Kind::file:
    case WalkItem::Kind::failed:
      return "";
  }
  switch (item.special) {
    case platform::EntryKind::fifo:
      return "FIFO";
    case platform::EntryKind::socket:
      return "socket";
    default:
      return "device";
  }
}

bool is_one_of(const std::optional<FileIdentity>& identity,
               const std::vector<FileIdentity>& identities) {
  if (!identity) return false;
  for (const FileIdentity& one : identities) {
    if (one.device == identity->device && one.index == identity->index) return true;
  }
  return false;
}

}  // namespace

String audit_key(const String& name) {
  const bool windows = platform::path_rules() == platform::PathRules::Windows;
  String key;
  key.reserve(name.size());
  size_t start = 0;
  const auto is_separator = [&](char c) { return c == '/' || (windows && c == '\\'); };
  // An absolute name keeps its leading separator: "/a" and "a" are different files.
  if (!name.empty() && is_separator(name[0])) key += '/';
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part(name.data() + start, end - start);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      for (char c : part) {
        if (windows && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
      }
    }
    start = end + 1;
  }
  return key;
}

void Audit::exclude_list(const String& path) {
  if (const std::optional<FileIdentity> identity = identity_of(path)) lists_.push_back(*identity);
}

void Audit::note_entry(const ListEntry& entry) {
  named_.insert(audit_key(entry.name));
}

void Audit::note_missing(const ListEntry& entry, String message) {
  missing_.push_back({entry, std::move(message), field_of(entry), false});
}

FieldSet Audit::fields_wanted() const {
  FieldSet fields = 0;
  for (const Missing& missing : missing_) {
    if (!missing.moved) fields |= missing.fields;
  }
  return fields;
}

Audit::Missing* Audit::match(const OneReadOutcome& read) {
  for (Missing& missing : missing_) {
    if (missing.moved || missing.fields == 0) continue;
    bool same = true;
    for (size_t field = 0; field < sixsum_line::kFieldCount && same; ++field) {
      if (!((missing.fields >> field) & 1u)) continue;
      const String& listed = missing.entry.format == ListEntry::Format::sixsum
                                 ? missing.entry.sums[field]
                                 : missing.entry.sums[0];
      same = read.sums[field] == listed;
    }
    if (same) return &missing;
  }
  return nullptr;
}

Audit::Counts Audit::finish(const Sink& sink) {
  Counts counts;
  Walk walk(folders_);
  while (std::optional<WalkItem> item = walk.next()) {
    if (item->kind == WalkItem::Kind::failed) {
      ++counts.unwalked;
      sink.unwalked(item->path, item->code);
      continue;
    }
    // Told once, and never again should another folder given hold it too; named by an
    // entry, it has its verdict already.
    if (!named_.insert(audit_key(item->path)).second) continue;
    if (item->kind != WalkItem::Kind::file) {
      ++counts.not_audited;
      sink.not_audited(item->path, not_audited_because(*item));
      continue;
    }
    const FieldSet fields = fields_wanted();
    if (fields == 0) {
      if (!lists_.empty() && is_one_of(identity_of(item->path), lists_)) continue;
      ++counts.new_files;
      sink.new_file(item->path);
      continue;
    }
    OneReadOptions options;
    options.excluded = lists_;
    const OneReadOutcome read = read_once(item->path, fields, options);
    if (read.status == OneReadOutcome::Status::excluded) continue;
    Missing* const moved = read.status == OneReadOutcome::Status::read ? match(read) : nullptr;
    if (moved) {
      moved->moved = true;
      ++counts.moved;
      sink.moved(item->path, moved->entry.name);
    } else {
      // A file that could not be read to its end could not be matched; it is new all the same.
      ++counts.new_files;
      sink.new_file(item->path);
    }
  }
  for (const Missing& missing : missing_) {
    if (missing.moved) continue;
    ++counts.missing;
    sink.missing(missing.entry.name, missing.message);
  }
  return counts;
}
