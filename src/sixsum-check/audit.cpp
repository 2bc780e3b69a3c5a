/*
 * Compares a checksum list with the folders on disk. Entries are noted first, as found or missing,
 * and finish then walks the folders. Each file that no entry names is reported as new, or as moved
 * when its sums match a missing entry; items that cannot be walked or are not files are reported
 * too, and then every missing entry left unmatched. Names are interned by audit key, with listed,
 * found and met flags. Under Windows rules, a file that may pair with a listed name regardless of
 * case is held until the walk ends.
 */
#include "sixsum-check/audit.h"

#include "jobs/walk.h"
#include "lists/shown_name.h"

namespace {

bool is_one_of(const std::optional<FileIdentity>& identity,
               const std::vector<FileIdentity>& identities) {
  if (!identity) return false;
  for (const FileIdentity& one : identities) {
    if (one.device == identity->device && one.index == identity->index) return true;
  }
  return false;
}

// Why an item the walk met is no file to audit.
const char* not_audited_because(const WalkItem& item) {
  switch (item.kind) {
    case WalkItem::Kind::link_to_folder:
      return "link to a folder";
    case WalkItem::Kind::dangling_link:
      return "dangling link";
    case WalkItem::Kind::special:
      // Special items fall through to the second switch; any kind other than FIFO or socket reads
      // "device".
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

}  // namespace

Audit::Audit(std::vector<String> folders, platform::PathRules rules)
    : rules_(rules), folders_(std::move(folders)) {}

void Audit::exclude_list(const String& path) {
  if (const std::optional<FileIdentity> identity = identity_of(path)) lists_.push_back(*identity);
}

void Audit::note_entry(const ListEntry& entry) {
  names_.flags(names_.intern(audit_key(entry.name, rules_))) |=
      AuditNames::kListed | AuditNames::kFound;
}

void Audit::note_missing(const ListEntry& entry, const String& message) {
  const AuditNames::Id id = names_.intern(audit_key(entry.name, rules_));
  names_.flags(id) |= AuditNames::kListed;
  // Most lists spell a name as its key: then the key's bytes serve for both.
  const std::string_view name =
      names_.key(id) == entry.name ? names_.key(id) : spelled_.store(entry.name);
  // The message is the name as shown and the reason; entries share the few reasons there are.
  const String prefix = shown_name(entry.name) + ": ";
  // For example, for entry a.txt the message "a.txt: no such file" stores the reason "no such
  // file" once. A message without that prefix is stored whole, marked with kWhole, and message_of
  // returns it unchanged.
  const bool named = message.compare(0, prefix.size(), prefix) == 0;
  const String reason = named ? message.substr(prefix.size()) : message;
  const auto [at, added] = reason_ids_.try_emplace(reason, static_cast<uint32>(reasons_.size()));
  if (added) reasons_.push_back(reason);
  missing_.add(entry, name, at->second | (named ? 0 : kWhole));
}

String Audit::message_of(MissingIndex::Id id) const {
  const uint32 reason = missing_.reason(id);
  if ((reason & kWhole) != 0) return reasons_[reason & ~kWhole];
  return shown_name(String(missing_.name(id))) + ": " + reasons_[reason];
}

bool Audit::first_and_unlisted(const String& key) {
  const AuditNames::Id id = names_.find(key);
  // A key no entry named is unlisted. With a single folder it cannot be met again, so it is not
  // interned.
  if (id == AuditNames::kNone) {
    // Only folders given inside one another meet a path twice.
    if (folders_.size() > 1) names_.flags(names_.intern(key)) |= AuditNames::kMet;
    return true;
  }
  uint8& flags = names_.flags(id);
  // A repeat meeting is skipped. A listed key's first meeting also gives false, since its entry
  // already has a verdict.
  if ((flags & AuditNames::kMet) != 0) return false;
  flags |= AuditNames::kMet;
  return (flags & AuditNames::kListed) == 0;
}

void Audit::tell_unnamed(const String& path, const Sink& sink, Counts& counts) {
  const FieldSet fields = missing_.fields_wanted();
  // With no fields wanted, the file is not read: it is new unless its identity is one of the
  // excluded lists.
  if (fields == 0) {
    if (!lists_.empty() && is_one_of(identity_of(path), lists_)) return;
    ++counts.new_files;
    sink.new_file(path);
    return;
  }
  OneReadOptions options;
  options.excluded = lists_;
  const OneReadOutcome read = read_once(path, fields, options);
  if (read.status == OneReadOutcome::Status::excluded) return;
  const MissingIndex::Id moved =
      read.status == OneReadOutcome::Status::read ? missing_.take(read.sums) : MissingIndex::kNone;
  if (moved != MissingIndex::kNone) {
    ++counts.moved;
    sink.moved(path, String(missing_.name(moved)));
  } else {
    // A file that could not be read to its end could not be matched; it is new all the same.
    ++counts.new_files;
    sink.new_file(path);
  }
}

void Audit::meet_file(const String& path, const Sink& sink, Counts& counts) {
  const String key = audit_key(path, rules_);
  if (!first_and_unlisted(key)) return;
  if (rules_ == platform::PathRules::Windows && names_.has_open_case_blind(key)) {
    held_.push_back(path);
    return;
  }
  tell_unnamed(path, sink, counts);
}

Audit::Counts Audit::finish(const Sink& sink) {
  // Both indexes are built before the walk, because meet_file and tell_unnamed query them during
  // it.
  missing_.build();
  if (rules_ == platform::PathRules::Windows) names_.index_case_blind();
  Counts counts;
  Walk walk(folders_, WalkRules{&excluded_, false});
  while (std::optional<WalkItem> item = walk.next()) {
    switch (item->kind) {
      case WalkItem::Kind::failed:
        ++counts.unwalked;
        sink.unwalked(item->path, item->code);
        continue;
      case WalkItem::Kind::file:
        meet_file(item->path, sink, counts);
        continue;
      case WalkItem::Kind::special:
      case WalkItem::Kind::link_to_folder:
      case WalkItem::Kind::dangling_link:
        // Named by an entry, it has its verdict already.
        if (!first_and_unlisted(audit_key(item->path, rules_))) continue;
        ++counts.not_audited;
        sink.not_audited(item->path, not_audited_because(*item));
        continue;
    }
  }
  // Every exact name is known now: what is paired with none is unnamed.
  for (const String& path : held_) {
    if (names_.claim_case_blind(audit_key(path, rules_)) == AuditNames::kNone) {
      tell_unnamed(path, sink, counts);
    }
  }
  // Missing entries that a moved file took count as matched and are skipped.
  for (MissingIndex::Id id = 0; id < missing_.size(); ++id) {
    if (missing_.matched(id)) continue;
    ++counts.missing;
    sink.missing(String(missing_.name(id)), message_of(id));
  }
  return counts;
}
