#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "digest/sixsum_line.h"
#include "lists/line_format.h"
#include "lists/list_parser.h"
#include "platform/process.h"

// What the audit keeps of the entries of every list while it walks: the names they give,
// and the sums of those whose file is missing, indexed by a sum, so that each file met costs
// a look-up or two whatever the number of entries. Kept for a million entries and more: no
// hexadecimal, each name stored once, items in blocks and flat arrays rather than in heap
// nodes of their own.

// A name as the audit compares it: "." parts and doubled separators dropped ("./a//b" is
// "a/b"), and with Windows rules "\" read as the separator "/" is. Letter case is kept:
// an exact match comes first everywhere (see AuditNames).
String audit_key(std::string_view name, platform::PathRules rules = platform::path_rules());

// The key with its ASCII letters in lower case: how Windows may pair two names.
String case_blind(std::string_view key);

// Bytes kept as long as the arena: a view of what was stored stays good, since a block is
// never moved or freed before the arena goes.
class ByteArena {
 public:
  std::string_view store(std::string_view bytes);

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;  // the one items are added to last
  char* free_ = nullptr;                         // in the last block
  size_t left_ = 0;
};

// Each distinct key once, with what the audit learnt of it: named by an entry, met by the
// walk, paired with a name that differs from it by letter case alone.
class AuditNames {
 public:
  using Id = uint32;
  static constexpr Id kNone = UINT32_MAX;
  enum Flag : uint8 {
    kListed = 1,   // an entry names it
    kFound = 2,    // an entry names it whose file the check found
    kMet = 4,      // the walk met a path of exactly this key
    kClaimed = 8,  // paired, letter case aside, with a path met (Windows rules)
  };

  // The id of key; a new one, without flags, when it has none.
  Id intern(std::string_view key);
  // kNone when key has no id.
  Id find(std::string_view key);
  std::string_view key(Id id) const { return records_[id].key; }
  uint8& flags(Id id) { return records_[id].flags; }

  // Indexes by their case-blind keys the names found so far (kFound): those a path met
  // may be paired with when no name is its exactly. Once, before the walk.
  void index_case_blind();
  // Whether a name found, not met exactly and not claimed, has key's case-blind key.
  bool has_open_case_blind(std::string_view key) { return open_case_blind(key) != kNone; }
  // The first such name in the order ids were given, then claimed; kNone when none is left.
  Id claim_case_blind(std::string_view key);

  // Slots and records looked at so far: the audit's work, for tests.
  int64 probes() const { return probes_; }

 private:
  struct Record {
    std::string_view key;
    uint32 hash = 0;
    Id next_blind = kNone;  // the next name with the same case-blind key, in id order
    uint8 flags = 0;
  };

  // The slot of key: its id's, or the empty one where it would go.
  size_t slot_of(std::string_view key, uint32 hash);
  void grow();
  Id open_case_blind(std::string_view key);

  ByteArena bytes_;
  std::vector<Record> records_;
  std::vector<Id> slots_;        // open addressing; an id, or kNone for an empty slot
  std::vector<Id> blind_slots_;  // the first id of each case-blind key
  int64 probes_ = 0;
};

// The missing entries, in list order, each with its sums in binary and indexed by the
// strongest sum it gives (the one with the most digits in the table of algorithms). A file
// is looked up by its sum of each field that keys an entry still unmatched, and matches an
// entry whose every sum is the file's: all six of a sixsum line, the one of a GNU or BSD
// line of a field (a 128-digit sum as SHA-512's). A line of another digest is never
// matched.
class MissingIndex {
 public:
  using Id = uint32;
  static constexpr Id kNone = UINT32_MAX;

  // Keeps an entry; name (the entry's, as its list spells it) and reason are the caller's,
  // and must outlive the index. Before build().
  Id add(const ListEntry& entry, std::string_view name, uint32 reason);
  // Indexes what was added. Once, after the last add().
  void build();

  // The fields whose sums the entries not matched yet compare.
  FieldSet fields_wanted() const;
  // The first entry, in list order, not matched yet whose every sum is the file's (sums:
  // lowercase hexadecimal of at least fields_wanted()), marked matched; kNone when none.
  Id take(const std::array<String, sixsum_line::kFieldCount>& sums);

  size_t size() const { return entries_.size(); }
  bool matched(Id id) const { return entries_[id].matched; }
  std::string_view name(Id id) const { return entries_[id].name; }
  uint32 reason(Id id) const { return entries_[id].reason; }

  // Slots and entries looked at so far: the audit's work, for tests.
  int64 probes() const { return probes_; }

 private:
  static constexpr uint8 kNoKey = 0xFF;
  struct Entry {
    const uint8* sums = nullptr;  // the fields of `fields`, in their order, in binary
    std::string_view name;
    uint32 reason = 0;
    Id next = kNone;  // the next entry with the same key, in list order
    FieldSet fields = 0;
    uint8 key_field = kNoKey;
    bool matched = false;
  };
  using Sums = std::array<std::array<uint8, 64>, sixsum_line::kFieldCount>;

  std::string_view key_of(const Entry& entry) const;
  // The slot holding the chain of entries keyed by field's sum, or the empty one.
  size_t slot_of(uint8 field, std::string_view key);
  Id first_match(size_t slot, const Sums& file, FieldSet have);
  bool all_match(const Entry& entry, const Sums& file, FieldSet have) const;
  void count(const Entry& entry, int32 step);

  ByteArena sums_;
  std::vector<Entry> entries_;
  std::vector<Id> slots_;  // the first entry of each key still to be matched, or kNone
  std::array<int64, sixsum_line::kFieldCount> wanted_{};  // entries not matched, by field
  std::array<int64, sixsum_line::kFieldCount> keyed_{};   // the same, by key field
  int64 probes_ = 0;
};
