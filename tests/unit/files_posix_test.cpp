// The guard of a read (platform::open_guarded) on POSIX: a read lease, refused while a writer
// holds the file and broken by any later open for writing or truncation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/files.h"
#include "test_support.h"

namespace {

// A descriptor closed at the end of the case.
struct Held {
  int fd = -1;
  void* mapping = nullptr;
  size_t size = 0;
  ~Held() {
    if (mapping != nullptr) munmap(mapping, size);
    if (fd >= 0) close(fd);
  }
};

void nothing(const String&, Held&) {}

void open_for_writing(const String& path, Held& held) {
  held.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held.fd, 0);
}

// Mapped for writing; the descriptor itself closed at once, as a writer may close it.
void map_for_writing(const String& path, Held& held) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  held.size = 4;
  held.mapping = mmap(nullptr, held.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(held.mapping, MAP_FAILED);
}

void open_for_reading_only(const String& path, Held& held) {
  held.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held.fd, 0);
}

void truncate_to_its_size(const String& path, Held&) {
  ASSERT_EQ(truncate(path.c_str(), 4), 0);
}

TEST(GuardedOpen, KeepsWritersOutOrTellsThatItCouldNot) {
  struct Case {
    const char* what;
    void (*before)(const String&, Held&);  // before the guarded open
    void (*during)(const String&, Held&);  // while it is open
    bool guarded;
    bool stands;  // after "during"
  };
  const Case cases[] = {
      {"no writer", nothing, nothing, true, true},
      {"a reader comes", nothing, open_for_reading_only, true, true},
      {"a writer comes (and never waits)", nothing, open_for_writing, true, false},
      {"truncated by name, to the same size", nothing, truncate_to_its_size, true, false},
      {"a writer holds it open", open_for_writing, nothing, false, true},
      {"a writer holds it mapped", map_for_writing, nothing, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const String path = dir.write("f", "abcd");
    Held before;
    c.before(path, before);
    const platform::Result<platform::GuardedOpen> opened =
        platform::open_guarded(path, platform::kReadPermissionBits);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value().guarded, c.guarded);
    Held during;
    c.during(path, during);
    if (opened.value().guarded) {
      EXPECT_EQ(platform::guard_stands(opened.value().handle), c.stands);
    }
    EXPECT_TRUE(platform::close_handle(opened.value().handle).ok());
  }
}

}  // namespace
