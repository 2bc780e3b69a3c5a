#include "sixsum-check/entry_check.h"

#include <cerrno>
#include <memory>

#include "digest/openssl_digest.h"
#include "errors/os_errors.h"
#include "jobs/reasons.h"
#include "lists/shown_name.h"
#include "platform/error_codes.h"

namespace {

// libcrypto's name of each digest a GNU or tagged line can give.
const char* evp_name(ListAlgorithm algorithm) {
  switch (algorithm) {
    case ListAlgorithm::md5:
      return "MD5";
    case ListAlgorithm::sha1:
      return "SHA1";
    case ListAlgorithm::sha224:
      return "SHA224";
    case ListAlgorithm::sha256:
      return "SHA256";
    case ListAlgorithm::sha384:
      return "SHA384";
    case ListAlgorithm::sha512:
    case ListAlgorithm::sha512_or_blake2b512:
      return "SHA512";
    case ListAlgorithm::blake2b512:
      return "BLAKE2B-512";
  }
  return "SHA256";
}

String message_of(const Exception& error) {
  return error.message() ? *error.message() : String();
}

EntryOutcome failed(String message = {}) {
  return {EntryOutcome::Verdict::failed, std::move(message)};
}

// The engine of a GNU or tagged line's algorithm, fed the same chunks as any other.
ExtraEngine engine_of(ListAlgorithm algorithm) {
  const char* const name = evp_name(algorithm);
  // Costs as a sixsum line's fields measure them: SHA-224 is SHA-256's work, SHA-384
  // SHA-512's; BLAKE2b-512 is about as fast as SHA-1.
  int32 cost = 192;
  if (algorithm == ListAlgorithm::md5) cost = 417;
  if (algorithm == ListAlgorithm::sha1 || algorithm == ListAlgorithm::blake2b512) cost = 183;
  if (algorithm == ListAlgorithm::sha384 || algorithm == ListAlgorithm::sha512 ||
      algorithm == ListAlgorithm::sha512_or_blake2b512) {
    cost = 317;
  }
  return {[name] { return std::make_unique<OpenSSL::Digest>(name); }, cost};
}

// The sums the line gives, each compared with what the one read of the file gave. found: the
// file was opened, so a failure is never taken for a file that does not exist.
struct ReadSums {
  OneReadOutcome outcome;
  // 128 digits: why this libcrypto has no BLAKE2b to try; empty when it has.
  String blake2b_missing;
};

ReadSums read_sums(const ListEntry& entry, const OneReadOptions& options) {
  ReadSums read;
  if (entry.format == ListEntry::Format::sixsum) {
    read.outcome = read_once(entry.name, kAllFields, options);
    return read;
  }
  std::vector<ExtraEngine> extras = {engine_of(entry.algorithm)};
  if (entry.algorithm == ListAlgorithm::sha512_or_blake2b512) {
    // sha512sum and b2sum write the same line: a file matching either sum is the one listed.
    // A libcrypto built without BLAKE2b can still find the SHA-512 match.
    try {
      (void)OpenSSL::Digest(evp_name(ListAlgorithm::blake2b512));
      extras.push_back(engine_of(ListAlgorithm::blake2b512));
    } catch (const OpenSSL::Digest::UnsupportedError& e) {
      read.blake2b_missing = message_of(e);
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

EntryOutcome check_entry(const ListEntry& entry, const OneReadOptions& options) {
  // A name with a zero byte in it (GNU lists cannot escape one away) opens nothing.
  if (entry.name.find('\0') != String::npos) {
    return unreadable(entry.name, os_code_message(platform::errno_error(EINVAL)));
  }
  ReadSums read;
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
  if (entry.algorithm == ListAlgorithm::sha512_or_blake2b512) {
    if (outcome.extra_sums.size() > 1 && outcome.extra_sums[1] == entry.sums[0]) return {};
    // Never called corrupt for want of the other digest: it could not be checked.
    if (!read.blake2b_missing.empty()) return unreadable(entry.name, read.blake2b_missing);
  }
  return failed();
}
