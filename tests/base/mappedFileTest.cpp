/*
 * Tests mappedFile, which maps a file for reading and, when the file is truncated under it, hands
 * back zeros for the lost bytes and records the cut instead of letting the process die. Each test
 * writes files into a scratchDir, maps them and calls truncate while they stay mapped. cut() tells
 * whether this happened, and checkWhole() and readChecked() raise it as a fatal error naming the
 * file. release(offset) must not change what data() shows.
 */
#include "platform/mappedFile.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <vector>

#include "fatalCatch.h"
#include "testFiles.h"
#include "utility.h"

using namespace tulim;
using namespace tulim::test;

TEST(MappedFile, HoldsTheBytesOfTheFileAndNothingForAnEmptyOne) {
  scratchDir dir;
  const std::string bytes("ab\0\xff" "cd", 6);
  const mappedFile file(dir.write("six.bin", bytes));
  ASSERT_EQ(file.size(), 6u);
  EXPECT_EQ(std::string(file.data(), file.size()), bytes);

  const mappedFile empty(dir.write("empty.bin", ""));
  EXPECT_EQ(empty.size(), 0u);
  // An empty file maps to nothing: data() is null with size 0.
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(MappedFile, AMissingFileOrAFolderIsFatal) {
  scratchDir dir;
  // A folder fails with the same Cannot open message as a missing file.
  for (const std::string& path : {dir.file("none.bin"), dir.path()})
    EXPECT_THAT(expectFatal([&] { mappedFile file(path); }), ::testing::StartsWith("Cannot open file " + path));
}

TEST(MappedFile, ReleasedBytesStayReadable) {
  scratchDir dir;
  std::string bytes;
  for (int i = 0; i < 3 * 4096 + 100; i++) bytes += static_cast<char>('a' + i % 26);
  const mappedFile file(dir.write("pages.bin", bytes));
  // Offsets inside the first page, on a page boundary, inside the third page, at the end and past
  // it; data() must still show every byte.
  for (size_t offset : {size_t{10}, size_t{4096}, size_t{2 * 4096 + 7}, bytes.size(), bytes.size() + 5}) {
    file.release(offset);
    EXPECT_EQ(std::string(file.data(), file.size()), bytes) << offset;
  }
}

namespace {

std::string pagesOf(char c, size_t pages) { return std::string(pages * 4096, c); }

// Reads every byte, as a parser would.
std::string readAll(const mappedFile& file) { return std::string(file.data(), file.size()); }

}  // namespace

TEST(MappedFile, AFileCutShortWhileMappedReadsAsZerosAndSaysSo) {
  scratchDir dir;
  const std::string bytes = pagesOf('a', 3) + "tail";
  // Cut inside a page and at a page boundary, before anything was read.
  for (size_t cut : {size_t{4096 + 10}, size_t{2 * 4096}, size_t{0}}) {
    const std::string path = dir.write("cut.bin", bytes);
    const mappedFile file(path);
    // Nothing is reported before truncate runs.
    EXPECT_FALSE(file.cut());
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    // Bytes before the cut read as written and the rest as zeros: with cut 4106, 12292 − 4106 =
    // 8186 zero bytes.
    EXPECT_EQ(readAll(file), bytes.substr(0, cut) + std::string(bytes.size() - cut, '\0')) << cut;
    EXPECT_TRUE(file.cut()) << cut;
    EXPECT_THAT(expectFatal([&] { file.checkWhole(); }),
                ::testing::StartsWith("Error: file " + path + " was cut short while it was read"));
  }
}

TEST(MappedFile, ACutFoundAfterTheReadReplacesTheReadersOwnFault) {
  scratchDir dir;
  const std::string path = dir.write("read.bin", pagesOf('b', 2));
  const mappedFile file(path);
  EXPECT_EQ(readAll(file), pagesOf('b', 2));
  ASSERT_EQ(truncate(path.c_str(), 100), 0);
  // The cut is raised even when the reader throws nothing, and in place of an error it does throw.
  const std::string none = expectFatal([&] { readChecked(file, [] {}); });
  EXPECT_THAT(none, ::testing::HasSubstr("was cut short while it was read"));
  const std::string own = expectFatal([&] { readChecked(file, [] { tulim::errorThrowf("Error: a zero count"); }); });
  EXPECT_THAT(own, ::testing::HasSubstr("was cut short while it was read"));

  const mappedFile whole(dir.write("whole.bin", "abc"));
  // A file still whole lets the reader's own error through unchanged.
  EXPECT_EQ(expectFatal([&] { readChecked(whole, [] { tulim::errorThrowf("Error: a zero count"); }); }),
            "Error: a zero count");
}

TEST(MappedFile, ManyFilesMappedAtOnceAreAllRead) {
  scratchDir dir;
  std::vector<std::unique_ptr<mappedFile>> files;
  // 100 files stay mapped together, each filled with its own letter so that a mix-up between
  // mappings shows.
  for (int k = 0; k < 100; k++)
    files.push_back(std::make_unique<mappedFile>(dir.write("f" + std::to_string(k), pagesOf('a' + k % 26, 1))));
  for (int k = 0; k < 100; k++) EXPECT_EQ(readAll(*files[k]), pagesOf('a' + k % 26, 1)) << k;
  // Those read into memory find a cut too, and hand nothing back.
  const std::string path = dir.file("f99");
  files[99]->release(4096);
  EXPECT_EQ(readAll(*files[99]), pagesOf('a' + 99 % 26, 1));
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_TRUE(files[99]->cut());
}

// A fault in a mapping of someone else's goes on to what handled SIGBUS before: the default
// action, or a sanitizer's handler, which reports it and exits.
TEST(MappedFileDeathTest, ABusErrorOutsideTheMappedFilesStillEndsTheProcess) {
  scratchDir dir;
  const std::string path = dir.write("other.bin", pagesOf('c', 2));
  const mappedFile guarded(dir.write("guarded.bin", "x"));  // the handler is in place
  auto readPastTheCut = [&] {
    const int fd = open(path.c_str(), O_RDONLY);
    // Mapped with mmap directly, so this mapping is none of mappedFile's and reading past the cut
    // must still fault.
    const char* at = static_cast<const char*>(mmap(nullptr, 2 * 4096, PROT_READ, MAP_PRIVATE, fd, 0));
    // Exit code 3 tells a failed truncate apart from the expected death.
    if (truncate(path.c_str(), 0) != 0) _exit(3);
    volatile char c = at[4096];
    (void)c;
    // Reached only if the read did not fault, which the expectation then fails.
    _exit(0);
  };
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer its own handler reports the bus error and exits with code 1.
  EXPECT_EXIT(readPastTheCut(), ::testing::ExitedWithCode(1), "AddressSanitizer: BUS");
#else
  EXPECT_EXIT(readPastTheCut(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}
