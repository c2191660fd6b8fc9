// File mappings over real POSIX shared memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel_test_util.h"
#include "win/mapped_view_io.h"

namespace {

class SharedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A prefix of this process keeps parallel test runs apart.
    prefix_ = "jixtest-" + std::to_string(getpid()) + "-";
    // The prefix has to be in place before a mapping is created, since the objects are then looked
    // for under the prefixed name.
    setenv("JIX_SHM_PREFIX", prefix_.c_str(), 1);
  }
  void TearDown() override { unsetenv("JIX_SHM_PREFIX"); }
  // Gives the name as shm_open takes it, with a leading slash: in process 12, "Half-Made" becomes
  // "/jixtest-12-Half-Made". It only joins the parts, so it suits names that need no character
  // replaced.
  std::string ShmName(const std::string& name) const { return "/" + prefix_ + name; }
  std::string prefix_;
};

TEST_F(SharedMemory, TwoViewsAndAnotherOpenerSeeTheSameBytes) {
  const char* name = "JIX-Tracker-Shared-Memory";
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 232, name);
  ASSERT_NE(h, nullptr);
  // A valid handle comes back for a new block and for an existing one. Only the last error tells
  // them apart: success here, ERROR_ALREADY_EXISTS for the second create below.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  auto* writer = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 232));
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer[231], 0);  // a new block starts zeroed

  HANDLE reader_handle = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  ASSERT_NE(reader_handle, nullptr);
  // A length of 0 maps everything from the offset to the end of the object.
  auto* reader = static_cast<const unsigned char*>(MapViewOfFile(reader_handle, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(reader, nullptr);
  // The addresses must differ, or the comparison below would only read back the same pointer.
  EXPECT_NE(static_cast<const void*>(reader), static_cast<const void*>(writer));
  // The 8 bytes are seven letters and the zero that the string comparisons need.
  std::memcpy(writer + 100, "tracker", 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(reader + 100), "tracker");

  // The object is the named shm object another process would open.
  int fd = shm_open(ShmName(name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  auto* outside = static_cast<unsigned char*>(mmap(nullptr, 232, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(outside, MAP_FAILED);
  // A mapping stays valid after its descriptor is closed.
  close(fd);
  EXPECT_STREQ(reinterpret_cast<const char*>(outside + 100), "tracker");
  outside[0] = 42;
  EXPECT_EQ(reader[0], 42);
  munmap(outside, 232);

  // Creating it again opens the same block.
  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 232, name);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  auto* third = static_cast<unsigned char*>(MapViewOfFile(again, FILE_MAP_WRITE, 0, 0, 232));
  EXPECT_EQ(third[0], 42);

  EXPECT_TRUE(UnmapViewOfFile(third));
  // The address was a view until the line before. The second call must find it forgotten and
  // refuse it.
  EXPECT_FALSE(UnmapViewOfFile(third));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(reader_handle));
  EXPECT_TRUE(CloseHandle(h));
  // A view keeps the block alive after its handles are closed...
  EXPECT_EQ(writer[100], 't');
  fd = shm_open(ShmName(name).c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  // ...and the creator removes the name with the last view.
  EXPECT_TRUE(UnmapViewOfFile(writer));
  EXPECT_TRUE(UnmapViewOfFile(reader));
  // Both views are gone, and the name with them. The open fails, so there is no descriptor to
  // close.
  EXPECT_LT(shm_open(ShmName(name).c_str(), O_RDONLY, 0), 0);
}

// Another process's object between its making and its sizing is not there
// yet for an opener (on Windows both are one call); once sized it opens.
TEST_F(SharedMemory, AnObjectNotYetSizedIsNotFound) {
  // O_EXCL makes sure that the object is new, and a new object has size 0: this is the state
  // between making and sizing.
  const int fd = shm_open(ShmName("Half-Made").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Half-Made"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Half-Made");
  ASSERT_NE(h, nullptr);
  void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 4096);
  EXPECT_NE(view, nullptr);
  UnmapViewOfFile(view);
  CloseHandle(h);
  close(fd);
  // The mapping calls only opened this object, so the test that made it removes the name itself.
  shm_unlink(ShmName("Half-Made").c_str());
}

// Reading and writing a view through its object's descriptor: an object
// another opener shrank gives false (no fault, no growth); grown again, the
// bytes go both ways. A copy view and a range outside the view are refused.
TEST_F(SharedMemory, ViewBytesThroughTheDescriptorNeverFault) {
  const char* name = "Through-Descriptor";
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 232, name);
  ASSERT_NE(h, nullptr);
  auto* view = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 232));
  ASSERT_NE(view, nullptr);
  const int fd = shm_open(ShmName(name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // Asks the object itself for its size, through a descriptor opened apart from the mapping calls,
  // so a change made by them would show.
  auto size = [fd] {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
  };

  // 224 + 8 = 232 is exactly the end of the view. The source has nine letters, and the ninth must
  // not be written.
  EXPECT_TRUE(win::WriteMappedView(view, 224, "index+seq", 8));
  EXPECT_EQ(std::memcmp(view + 224, "index+se", 8), 0);
  char back[8] = {};
  view[10] = 'x';
  EXPECT_TRUE(win::ReadMappedView(view, 10, back, 1));
  EXPECT_EQ(back[0], 'x');
  // 228 + 5 = 233, one byte too many.
  EXPECT_FALSE(win::WriteMappedView(view, 228, "12345", 5)) << "past the view";
  // A view is known by its start address. An address inside one is not accepted in its place.
  EXPECT_FALSE(win::ReadMappedView(view + 1, 0, back, 1)) << "not a view";

  ASSERT_EQ(ftruncate(fd, 100), 0);
  EXPECT_FALSE(win::WriteMappedView(view, 224, "shrunk!!", 8));
  EXPECT_FALSE(win::ReadMappedView(view, 224, back, 8));
  // The object now has 100 bytes: 92 + 8 = 100 just fits, while 224 + 8 does not. The limit is the
  // object's present size, not the size the view was made with.
  EXPECT_TRUE(win::WriteMappedView(view, 92, "8 bytes", 8)) << "what is still there takes the write";
  EXPECT_EQ(size(), 100) << "a refused write does not grow the object";

  // The call returns the size that results: 232 after growing, and still 232 when only 64 is asked
  // for.
  EXPECT_EQ(win::GrowMapping(h, 232), 232u);
  EXPECT_EQ(win::GrowMapping(h, 64), 232u) << "never shorter";
  EXPECT_TRUE(win::WriteMappedView(view, 224, "grown!!", 8));
  EXPECT_TRUE(win::ReadMappedView(view, 224, back, 8));
  EXPECT_STREQ(back, "grown!!");
  // Growing must keep the bytes that were written while the object was short.
  EXPECT_EQ(std::memcmp(view + 92, "8 bytes", 8), 0);

  auto* copy = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_COPY, 0, 0, 232));
  ASSERT_NE(copy, nullptr);
  // Changes to a copy view are private to it. A write through the descriptor would land in the
  // shared bytes instead, so it is refused.
  EXPECT_FALSE(win::WriteMappedView(copy, 0, "c", 1));
  EXPECT_EQ(win::GrowMapping(nullptr, 232), 0u);
  UnmapViewOfFile(copy);
  UnmapViewOfFile(view);
  CloseHandle(h);
  close(fd);
}

TEST_F(SharedMemory, NamesAreMadeValidWithoutMeeting) {
  // With each odd character simply turned into an underscore, this name would become
  // "Local_a_b_c", which is the second mapping's name. The two must still be separate objects.
  HANDLE slash = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Local\\a/b c");
  HANDLE plain = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Local_a_b_c");
  ASSERT_NE(slash, nullptr);
  ASSERT_NE(plain, nullptr);
  // This is the last error of the second create. ERROR_ALREADY_EXISTS would mean that the names
  // had met.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));  // not the same object
  auto* a = static_cast<char*>(MapViewOfFile(slash, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  auto* b = static_cast<char*>(MapViewOfFile(plain, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  a[0] = 'x';
  EXPECT_EQ(b[0], 0);
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  CloseHandle(slash);
  CloseHandle(plain);
}

TEST_F(SharedMemory, UnnamedMappingsAndErrors) {
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  ASSERT_NE(h, nullptr);
  auto* a = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // The second view starts at offset 4096, so byte 4096 of a is byte 0 of b.
  auto* b = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 4096, 4096));
  ASSERT_TRUE(a && b);
  a[4096] = 'q';
  EXPECT_EQ(b[0], 'q');
  EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 100, 0), nullptr);  // not page-aligned
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MAPPED_ALIGNMENT));
  EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 8193), nullptr);  // beyond the end
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  CloseHandle(h);

  HANDLE ro = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 16, "ro");
  ASSERT_NE(ro, nullptr);
  // The protection given at creation limits the views: a writable one of a read-only mapping is
  // refused.
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(ro);

  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "never-created"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // No file stands behind the mapping to take a size from, so a size of 0 is an error.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "empty"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(0x999), FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
