#pragma once

#include <optional>

#include "digest/digest.h"

struct evp_md_ctx_st;

namespace OpenSSL {

// A crypto-library failure; the message ends with the text of the oldest queued error.
SIXSUM_ERROR_KIND(Error, Exception, "OpenSSL::Error",
                  // Taken off the library's error queue; 0 when it was empty.
                  uint32 code = 0;);

// A message digest computed by libcrypto's EVP interface, chosen by algorithm name.
class Digest : public ::Digest {
 public:
  SIXSUM_ERROR_KIND(Error, OpenSSL::Error, "OpenSSL::Digest::Error");
  SIXSUM_ERROR_KIND(UnsupportedError, Error, "OpenSSL::Digest::UnsupportedError");

  explicit Digest(const String& name);
  ~Digest() override;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // Asked of the library each time, never cached.
  int32 result_size() override;

 protected:
  void update_hook(const uint8* data, int32 size) override;
  void finish_hook(Slice buffer) override;

 private:
  evp_md_ctx_st* context_;
};

// Builds an error of the given kind from base words and the library's oldest queued error.
template <class Kind>
Kind make_error(const String& base_message);

// Why an engine of this name cannot be made, in the words of the Digest::UnsupportedError
// its constructor would raise; none when the library has the digest.
std::optional<String> unsupported_reason(const String& name);

}  // namespace OpenSSL
