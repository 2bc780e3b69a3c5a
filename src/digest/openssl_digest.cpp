#include "digest/openssl_digest.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace OpenSSL {
namespace {

// Starts the library once, before its first use, without what a checksum run never needs
// and would pay for on every start:
// - the system's OpenSSL configuration file, which could only load engines or providers or
//   change algorithm defaults, none of which plain checksums want;
// - the table of ciphers: the first digest fetch copies every name of that table and of the
//   digest table into the library's name map, and the cipher half was most of the start-up
//   time. Digests are still all registered, so names resolve as before;
// - the clean-up at process exit, which frees tables the system is about to take back.
// Everything else starts as usual, error texts included. Should this fail, the library
// starts on its own at its first call and any failure shows there, with its queued error.
void start_library() {
  static const bool started = [] {
    OPENSSL_init_crypto(
        OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ATEXIT,
        nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace

template <class Kind>
Kind make_error(const String& base_message) {
  const unsigned long code = ERR_get_error();
  // With no buffer the library writes into its own static one; copy the text at once.
  const String text = code != 0 ? String(ERR_error_string(code, nullptr)) : "Unknown or no error";
  Kind error(base_message + ": " + text);
  error.code = static_cast<uint32>(code);
  return error;
}

template OpenSSL::Error make_error<OpenSSL::Error>(const String&);
template Digest::Error make_error<Digest::Error>(const String&);
template Digest::UnsupportedError make_error<Digest::UnsupportedError>(const String&);

namespace {

// The library has no digest of this name.
Digest::UnsupportedError unsupported(const String& name) {
  return make_error<Digest::UnsupportedError>("Unsupported digest algorithm: " + name);
}

}  // namespace

std::optional<String> unsupported_reason(const String& name) {
  start_library();
  if (EVP_get_digestbyname(name.c_str()) != nullptr) return std::nullopt;
  return *unsupported(name).message();
}

Digest::Digest(const String& name) {
  start_library();
  const EVP_MD* md = EVP_get_digestbyname(name.c_str());
  if (md == nullptr) raise(unsupported(name));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) raise(make_error<Error>("Digest initialization failed."));
  if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    raise(make_error<Error>("Digest initialization failed."));
  }
  context_ = ctx;
}

Digest::~Digest() {
  EVP_MD_CTX_free(context_);
}

int32 Digest::result_size() {
  return EVP_MD_get_size(EVP_MD_CTX_get0_md(context_));
}

void Digest::update_hook(const uint8* data, int32 size) {
  if (EVP_DigestUpdate(context_, data, static_cast<size_t>(size)) != 1) {
    raise(make_error<Error>("EVP_DigestUpdate"));
  }
}

void Digest::finish_hook(Slice buffer) {
  check_result_buffer(buffer, result_size());
  if (EVP_DigestFinal_ex(context_, buffer.writable_data(), nullptr) != 1) {
    raise(make_error<Error>("EVP_DigestFinal_ex"));
  }
}

}  // namespace OpenSSL
