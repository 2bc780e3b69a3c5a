#pragma once

#include "errors/checked.h"

// A view of bytes owned elsewhere: a count, a read-only flag and a pointer.
class Slice {
 public:
  Slice() = default;
  Slice(uint8* data, int32 size) : size_(size), read_only_(false), data_(data) {}
  static Slice read_only(const uint8* data, int32 size) {
    Slice s(const_cast<uint8*>(data), size);
    s.read_only_ = true;
    return s;
  }
  static Slice of(const String& text) {
    return read_only(reinterpret_cast<const uint8*>(text.data()), byte_size(text));
  }

  int32 size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8* data() const { return data_; }

  // The pointer to fill; refused for a read-only view.
  uint8* writable_data() const {
    if (read_only_) raise(Exception("Can't write to read-only Slice"));
    return data_;
  }

  // The count bytes from start on; both must lie inside this view.
  Slice view(int32 start, int32 count) const {
    if (start < 0 || count < 0 || start > size_ || count > size_ - start)
      raise(IndexError("Index out of bounds"));
    Slice s = *this;
    s.data_ = data_ + start;
    s.size_ = count;
    return s;
  }

 private:
  int32 size_ = 0;
  bool read_only_ = false;
  uint8* data_ = nullptr;
};
