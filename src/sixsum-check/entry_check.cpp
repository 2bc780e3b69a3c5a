#include "sixsum-check/entry_check.h"

#include <cerrno>
#include <memory>
#include <optional>

#include "digest/algorithms.h"
#include "digest/openssl_digest.h"
#include "errors/os_errors.h"
#include "jobs/reasons.h"
#include "lists/shown_name.h"
#include "platform/error_codes.h"

namespace {

String message_of(const Exception& error) {
  return error.message() ? *error.message() : String();
}

EntryOutcome failed(String message = {}) {
  return {EntryOutcome::Verdict::failed, std::move(message)};
}

// The engine of a GNU or tagged line's algorithm, fed the same chunks as any other.
ExtraEngine engine_of(Algorithm algorithm) {
  return {[algorithm] { return make_engine(algorithm); }, info_of(algorithm).cost};
}

// The sums the line gives, each compared with what the one read of the file gave. found: the
// file was opened, so a failure is never taken for a file that does not exist.
struct ReadSums {
  OneReadOutcome outcome;
  // Why this build cannot try the entry's alternative algorithm; empty when it can.
  String alternative_missing;
};

ReadSums read_sums(const ListEntry& entry, const OneReadOptions& options) {
  ReadSums read;
  if (entry.format == ListEntry::Format::sixsum) {
    read.outcome = read_once(entry.name, kAllFields, options);
    return read;
  }
  std::vector<ExtraEngine> extras = {engine_of(entry.algorithm)};
  if (entry.alternative && !entry.alternative_on_mismatch) {
    // sha512sum and b2sum write the same line: a file matching either sum is the one listed.
    // A libcrypto built without BLAKE2b can still find the SHA-512 match.
    if (std::optional<String> missing = unsupported_reason(*entry.alternative)) {
      read.alternative_missing = std::move(*missing);
    } else {
      extras.push_back(engine_of(*entry.alternative));
    }
  }
  read.outcome = read_once(entry.name, 0, extras, options);
  return read;
}

EntryOutcome unreadable(const String& name, std::string_view reason) {
  return {EntryOutcome::Verdict::unreadable, shown_name(name) + ": " + String(reason)};
}

// Why the file could not be read, and whether it counts as missing.
EntryOutcome read_failure(platform::OsCode code, const String& name) {
  const FailureReason reason = failure_reason(code, name);
  EntryOutcome outcome = unreadable(name, reason.text);
  if (reason.missing) outcome.verdict = EntryOutcome::Verdict::missing;
  return outcome;
}

}  // namespace

EntryOutcome check_entry(const ListEntry& entry) {
  OneReadOptions options;
  options.block_devices = true;
  return check_entry(entry, options);
}

namespace {

// One read of the entry's file and its verdict; read: what the read gave.
EntryOutcome check_read(const ListEntry& entry, const OneReadOptions& options, ReadSums& read) {
  try {
    read = read_sums(entry, options);
  } catch (const OpenSSL::Digest::UnsupportedError& e) {
    // A digest this build's libcrypto lacks: the file could not be checked.
    return unreadable(entry.name, message_of(e));
  }
  const OneReadOutcome& outcome = read.outcome;
  switch (outcome.status) {
    case OneReadOutcome::Status::read:
    case OneReadOutcome::Status::excluded:  // no file is excluded from a check
      break;
    case OneReadOutcome::Status::not_regular:
      return unreadable(entry.name, "not a regular file");
    case OneReadOutcome::Status::failed:
      return read_failure(outcome.code, entry.name);
    case OneReadOutcome::Status::changed:
      // The bytes read are no one content: nothing to vouch for.
      return failed(shown_name(entry.name) + ": changed while it was read");
    case OneReadOutcome::Status::stopped:
      // The checker never stops a read; were it to, a file not read whole was not checked.
      return unreadable(entry.name, "not read to its end");
  }
  if (entry.format == ListEntry::Format::sixsum) {
    return outcome.sums == entry.sums ? EntryOutcome{} : failed();
  }
  if (outcome.extra_sums[0] == entry.sums[0]) return {};
  if (entry.alternative) {
    if (outcome.extra_sums.size() > 1 && outcome.extra_sums[1] == entry.sums[0]) return {};
    // Never called corrupt for want of the other digest: it could not be checked.
    if (!read.alternative_missing.empty()) return unreadable(entry.name, read.alternative_missing);
  }
  return failed();
}

bool mismatched(const EntryOutcome& outcome) {
  return outcome.verdict == EntryOutcome::Verdict::failed && outcome.message.empty();
}

}  // namespace

EntryOutcome check_entry(const ListEntry& entry, const OneReadOptions& options,
                         Mismatch on_mismatch) {
  // A name with a zero byte in it (GNU lists cannot escape one away) opens nothing.
  if (entry.name.find('\0') != String::npos) {
    return unreadable(entry.name, os_code_message(platform::errno_error(EINVAL)));
  }
  // A match needs no second look: a read torn by a writer cannot give a recorded sum.
  ReadSums first;
  EntryOutcome verdict = check_read(entry, options, first);
  if (mismatched(verdict) && entry.alternative_on_mismatch) {
    // The list's name said which of two algorithms it holds, and this line may be the other.
    ListEntry other = entry;
    other.algorithm = *entry.alternative;
    other.alternative.reset();
    ReadSums by_other;
    const EntryOutcome again = check_read(other, options, by_other);
    if (!mismatched(again)) return again;
  }
  if (!mismatched(verdict) || on_mismatch == Mismatch::failed) return verdict;
  // A mismatch is read again before it is called corrupt: a file still being written gives
  // other sums the second time, and is no content to judge.
  ReadSums second;
  const EntryOutcome again = check_read(entry, options, second);
  if (!mismatched(again)) return again;
  if (second.outcome.sums != first.outcome.sums ||
      second.outcome.extra_sums != first.outcome.extra_sums) {
    return failed(shown_name(entry.name) + ": changed while it was read");
  }
  return verdict;
}
