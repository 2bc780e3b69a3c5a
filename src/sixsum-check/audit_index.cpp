/*
 * Keeps the names and the missing entries of the checked lists in flat arrays over arena-stored
 * bytes. audit_key and case_blind turn a name into the forms compared. AuditNames interns each key
 * once in an open-addressing table; once the entries are noted, index_case_blind builds a second
 * table that chains the found names by their lowercase key, so that a path met can claim one.
 * MissingIndex::add decodes each missing entry's hexadecimal sums to binary, build chains the
 * entries by their strongest sum, and take looks a file up by each sum that still keys an
 * unmatched entry. Every add must come before the one build, and index_case_blind before any
 * claim.
 */
#include "sixsum-check/audit_index.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Folds the high half of the hash into the low half, so the slot, which a mask takes from the low
// bits, depends on all of it.
uint32 hash_of(std::string_view bytes) {
  const uint64 hash = std::hash<std::string_view>{}(bytes);
  return static_cast<uint32>(hash ^ (hash >> 32));
}

// ASCII letters only: bytes of any other letter, such as UTF-8 ones, are left as they are, so
// pairing by case covers A to Z alone.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A table of open addressing for count items: a power of two, at most half full.
size_t slots_for(size_t count) {
  // Sixteen at least, then doubled until there are twice as many slots as items: 9 items give 16 <
  // 18, then 32. An empty slot is therefore always left, which is what ends every probe loop
  // below.
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

size_t width_of(size_t field) {
  // The width in bytes is half the field's count of hexadecimal digits: 64 digits make 32 bytes.
  return static_cast<size_t>(info_of(sixsum_line::kFields[field]).digits / 2);
}

bool has(FieldSet fields, size_t field) {
  return ((fields >> field) & 1u) != 0;
}

// Where field's sum starts among the binary sums of fields.
size_t offset_of(FieldSet fields, size_t field) {
  size_t offset = 0;
  // The sums are packed in field order with no gaps, so an entry that gives one field has it at
  // offset 0.
  for (size_t before = 0; before < field; ++before) {
    if (has(fields, before)) offset += width_of(before);
  }
  return offset;
}

int32 nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the bytes of field's sum in hexadecimal to out; false when hex is no such sum.
bool decode(std::string_view hex, size_t field, uint8* out) {
  const size_t width = width_of(field);
  // A sum of the wrong length is refused before any byte is written; either case of digit is read.
  if (hex.size() != 2 * width) return false;
  for (size_t i = 0; i < width; ++i) {
    const int32 high = nibble(hex[2 * i]);
    const int32 low = nibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8>(high * 16 + low);
  }
  return true;
}

// The field with the most digits among fields: the strongest sum an entry gives.
uint8 strongest(FieldSet fields) {
  // 0xFF, the value MissingIndex uses as kNoKey, is kept when fields is empty; on equal widths the
  // lower field stays, since only a strictly wider one replaces it.
  uint8 best = 0xFF;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    if (has(fields, field) && (best == 0xFF || width_of(field) > width_of(best))) {
      best = static_cast<uint8>(field);
    }
  }
  return best;
}

}  // namespace

String audit_key(std::string_view name, platform::PathRules rules) {
  const bool windows = rules == platform::PathRules::Windows;
  const auto is_separator = [&](char c) { return c == '/' || (windows && c == '\\'); };
  String key;
  key.reserve(name.size());
  // An absolute name keeps its leading separator: "/a" and "a" are different files.
  if (!name.empty() && is_separator(name[0])) key += '/';
  // start runs up to name.size() inclusive so that the last part is visited. "./a//b" gives the
  // parts ".", "a", "" and "b": "." and "" are dropped, and the key is "a/b"; "a/" gives "a", and
  // an empty name gives an empty key.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") {
      // A separator goes only between parts, so the leading "/" of an absolute name is followed
      // straight by its first part.
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key;
}

String case_blind(std::string_view key) {
  String blind(key);
  for (char& c : blind) c = lower(c);
  return blind;
}

std::string_view ByteArena::store(std::string_view bytes) {
  // Nothing is stored for no bytes; the view returned is empty.
  if (bytes.empty()) return {};
  char* place = nullptr;
  // Above a quarter block; inserted at the front so that back() stays the block being filled.
  if (bytes.size() > kBlock / 4) {
    // A block of its own, so that the room left in the current one is not thrown away.
    blocks_.insert(blocks_.begin(), std::make_unique<char[]>(bytes.size()));
    place = blocks_.front().get();
  } else {
    // What is left of the current block is given up, less than a quarter block since larger items
    // never come here.
    if (bytes.size() > left_) {
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      free_ = blocks_.back().get();
      left_ = kBlock;
    }
    place = free_;
    free_ += bytes.size();
    left_ -= bytes.size();
  }
  std::memcpy(place, bytes.data(), bytes.size());
  return {place, bytes.size()};
}

size_t AuditNames::slot_of(std::string_view key, uint32 hash) {
  const size_t mask = slots_.size() - 1;
  // Linear probing; the stored hash is compared first so that most other keys are passed without a
  // byte comparison.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    ++probes_;
    const Id id = slots_[slot];
    if (id == kNone || (records_[id].hash == hash && records_[id].key == key)) return slot;
  }
}

void AuditNames::grow() {
  // Sized for one more record than there is. Ids index records_ and never change; only the slots
  // are rebuilt, from the stored hashes, with no key compared since every key is distinct.
  slots_.assign(slots_for(records_.size() + 1), kNone);
  const size_t mask = slots_.size() - 1;
  for (Id id = 0; id < records_.size(); ++id) {
    size_t slot = records_[id].hash & mask;
    while (slots_[slot] != kNone) slot = (slot + 1) & mask;
    slots_[slot] = id;
  }
}

AuditNames::Id AuditNames::intern(std::string_view key) {
  if (slots_.empty()) grow();
  const uint32 hash = hash_of(key);
  const size_t slot = slot_of(key, hash);
  if (slots_[slot] != kNone) return slots_[slot];
  const Id id = static_cast<Id>(records_.size());
  Record record;
  record.key = bytes_.store(key);
  record.hash = hash;
  records_.push_back(record);
  slots_[slot] = id;
  // Grows once more than half full: the 9th record in 16 slots makes 18 > 16, and slots_for(10)
  // gives 32.
  if (2 * records_.size() > slots_.size()) grow();
  return id;
}

AuditNames::Id AuditNames::find(std::string_view key) {
  // Before the first intern there is no table, and nothing has an id.
  if (slots_.empty()) return kNone;
  return slots_[slot_of(key, hash_of(key))];
}

void AuditNames::index_case_blind() {
  size_t found = 0;
  for (const Record& record : records_) found += (record.flags & kFound) != 0;
  // Sized by the found names only, since only these may be paired.
  blind_slots_.assign(slots_for(found), kNone);
  const size_t mask = blind_slots_.size() - 1;
  // From the last to the first, each in front of its chain: the chains run in id order.
  for (Id id = static_cast<Id>(records_.size()); id-- > 0;) {
    Record& record = records_[id];
    if ((record.flags & kFound) == 0) continue;
    size_t slot = hash_of(case_blind(record.key)) & mask;
    // One chain per case-blind key: a slot headed by another case-blind key is a collision, and
    // the probe moves on.
    while (blind_slots_[slot] != kNone &&
           !same_but_case(records_[blind_slots_[slot]].key, record.key)) {
      slot = (slot + 1) & mask;
    }
    // Put in front of the chain; the loop runs from the last id so that the chain ends in id
    // order.
    record.next_blind = blind_slots_[slot];
    blind_slots_[slot] = id;
  }
}

AuditNames::Id AuditNames::open_case_blind(std::string_view key) {
  if (blind_slots_.empty()) return kNone;
  const size_t mask = blind_slots_.size() - 1;
  for (size_t slot = hash_of(case_blind(key)) & mask;; slot = (slot + 1) & mask) {
    ++probes_;
    const Id head = blind_slots_[slot];
    if (head == kNone) return kNone;
    // A head of another case-blind key: keep probing.
    if (!same_but_case(records_[head].key, key)) continue;
    for (Id id = head; id != kNone; id = records_[id].next_blind) {
      ++probes_;
      // The first name in id order that the walk did not meet exactly and no path has claimed.
      if ((records_[id].flags & (kMet | kClaimed)) == 0) return id;
    }
    // A case-blind key has one chain only, so a chain with no open name ends the search.
    return kNone;
  }
}

AuditNames::Id AuditNames::claim_case_blind(std::string_view key) {
  const Id id = open_case_blind(key);
  // Once claimed, the name is passed over, so a second path with the same lowercase key gets the
  // next name in the chain, or none.
  if (id != kNone) records_[id].flags |= kClaimed;
  return id;
}

MissingIndex::Id MissingIndex::add(const ListEntry& entry, std::string_view name, uint32 reason) {
  const bool six = entry.format == ListEntry::Format::sixsum;
  // A GNU or BSD entry gives one sum, in sums[0], under the field of its algorithm.
  FieldSet fields = six ? kAllFields : field_bit(entry.algorithm);
  // Sized to the offset past the last field: the total width of the entry's sums.
  String bytes(offset_of(fields, sixsum_line::kFieldCount), '\0');
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    if (!has(fields, field)) continue;
    const String& hex = six ? entry.sums[field] : entry.sums[0];
    auto* out = reinterpret_cast<uint8*>(bytes.data() + offset_of(fields, field));
    // The parser gives none other; an entry whose sum could not be read is never matched.
    if (!decode(hex, field, out)) fields = 0;
  }
  Entry kept;
  kept.name = name;
  kept.reason = reason;
  kept.fields = fields;
  // An entry with no field is neither indexed nor counted: it stays missing.
  kept.key_field = fields == 0 ? kNoKey : strongest(fields);
  // Kept in the arena, so that the entry holds only a pointer to its sums.
  if (fields != 0) kept.sums = reinterpret_cast<const uint8*>(sums_.store(bytes).data());
  entries_.push_back(kept);
  count(kept, 1);
  return static_cast<Id>(entries_.size() - 1);
}

void MissingIndex::count(const Entry& entry, int32 step) {
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    // Called with -1 on a match, so fields_wanted shrinks as entries are taken and take stops
    // looking up fields that key none.
    if (has(entry.fields, field)) wanted_[field] += step;
  }
  if (entry.key_field != kNoKey) keyed_[entry.key_field] += step;
}

std::string_view MissingIndex::key_of(const Entry& entry) const {
  return {reinterpret_cast<const char*>(entry.sums) + offset_of(entry.fields, entry.key_field),
          width_of(entry.key_field)};
}

size_t MissingIndex::slot_of(uint8 field, std::string_view key) {
  const size_t mask = slots_.size() - 1;
  // The field is mixed into the hash so that equal bytes under two fields fall in different
  // places; a chain holds one field and one key.
  for (size_t slot = (hash_of(key) ^ field) & mask;; slot = (slot + 1) & mask) {
    ++probes_;
    const Id id = slots_[slot];
    if (id == kNone) return slot;
    const Entry& entry = entries_[id];
    if (entry.key_field == field && key_of(entry) == key) return slot;
  }
}

void MissingIndex::build() {
  size_t keyed = 0;
  for (const Entry& entry : entries_) keyed += entry.key_field != kNoKey;
  // Sized for the keyed entries only. Until build, slots_ is empty and take finds nothing.
  slots_.assign(slots_for(keyed), kNone);
  // From the last to the first, each in front of its chain: the chains run in list order.
  for (Id id = static_cast<Id>(entries_.size()); id-- > 0;) {
    Entry& entry = entries_[id];
    if (entry.key_field == kNoKey) continue;
    const size_t slot = slot_of(entry.key_field, key_of(entry));
    entry.next = slots_[slot];
    slots_[slot] = id;
  }
}

FieldSet MissingIndex::fields_wanted() const {
  FieldSet fields = 0;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    if (wanted_[field] > 0) fields |= static_cast<FieldSet>(1u << field);
  }
  return fields;
}

bool MissingIndex::all_match(const Entry& entry, const Sums& file, FieldSet have) const {
  // A field the file was not read for was wanted by no entry left: this one is not it.
  if ((entry.fields & ~have) != 0) return false;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    if (!has(entry.fields, field)) continue;
    if (std::memcmp(entry.sums + offset_of(entry.fields, field), file[field].data(),
                    width_of(field)) != 0) {
      return false;
    }
  }
  return true;
}

MissingIndex::Id MissingIndex::first_match(size_t slot, const Sums& file, FieldSet have) {
  Id id = slots_[slot];
  // The entries matched at the front of a chain are passed for good, so that many files
  // of one content take many entries of it in one step each.
  while (entries_[id].matched && entries_[id].next != kNone) {
    ++probes_;
    id = entries_[id].next;
    slots_[slot] = id;
  }
  for (; id != kNone; id = entries_[id].next) {
    ++probes_;
    if (!entries_[id].matched && all_match(entries_[id], file, have)) return id;
  }
  return kNone;
}

MissingIndex::Id MissingIndex::take(const std::array<String, sixsum_line::kFieldCount>& sums) {
  if (slots_.empty()) return kNone;  // nothing indexed yet
  Sums file{};
  FieldSet have = 0;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    // A sum the file lacks, or one not of its field's length, leaves its field out of have, so an
    // entry needing it cannot match.
    if (decode(sums[field], field, file[field].data())) have |= static_cast<FieldSet>(1u << field);
  }
  Id best = kNone;
  for (uint8 field = 0; field < sixsum_line::kFieldCount; ++field) {
    // Fields keying no unmatched entry, or not read for this file, are skipped.
    if (keyed_[field] == 0 || !has(have, field)) continue;
    const std::string_view key(reinterpret_cast<const char*>(file[field].data()), width_of(field));
    const size_t slot = slot_of(field, key);
    if (slots_[slot] == kNone) continue;
    // Ids follow list order, so the least id found under any key field is the first in list order;
    // kNone is UINT32_MAX, and min passes it by.
    best = std::min(best, first_match(slot, file, have));
  }
  if (best == kNone) return kNone;
  entries_[best].matched = true;
  count(entries_[best], -1);
  return best;
}
