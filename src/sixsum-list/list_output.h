#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/types.h"
#include "io/file_descriptor.h"
#include "jobs/one_read.h"

// The list's destination: standard output, or a temporary file beside FILE that becomes
// FILE once the list is whole, and is removed on any other way out.
// Lines are handed to the output in blocks of about this size: one write per block, not
// per line.
inline constexpr size_t kListBlock = 64 * 1024;

class ListOutput {
 public:
  explicit ListOutput(const std::optional<String>& file);
  ~ListOutput();
  ListOutput(const ListOutput&) = delete;
  ListOutput& operator=(const ListOutput&) = delete;

  IO::FileDescriptor& stream();
  // The files the walk must not list: the temporary file, and the one it replaces.
  const std::vector<FileIdentity>& identities() const { return identities_; }

  // The list is whole: FILE takes its place.
  void finish();

 private:
  void note_identity(int32 descriptor);

  std::optional<String> file_;
  String temporary_;
  std::unique_ptr<IO::FileDescriptor> stream_;
  std::vector<FileIdentity> identities_;
  bool finished_ = false;
};
