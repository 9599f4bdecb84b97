/*
 * Tests binaryImage, a buffer that writes int32, float and raw byte fields and reads them back,
 * raising each failure as a fatal error whose text the tests match. Files go into a scratchDir
 * with temp unset through envScope, so a fatal error writes no log.
 */
#include "binaryImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "fatalCatch.h"
#include "testFiles.h"
#include "utility.h"

using namespace tulim;
using testing::MatchesRegex;
using tulim::test::expectFatal;

namespace {

TEST(BinaryImage, WritesLittleEndianFieldsAndReadsThemBack) {
  test::envScope noLog("temp", nullptr);
  test::scratchDir dir;
  binaryImage out("out");
  out.putInt32(-2);
  out.putFloat(1.0f);
  out.putBytes("ab", 2);
  // Fields lie end to end with no padding: 4 + 4 + 2 = 10 bytes.
  EXPECT_EQ(out.bytes(), std::string("\xfe\xff\xff\xff\x00\x00\x80\x3f" "ab", 10));
  const std::string path = dir.file("image.bin");
  out.save(path);

  binaryImage in = binaryImage::fromFile(path);
  EXPECT_EQ(in.getInt32(), -2);
  EXPECT_EQ(in.getFloat(), 1.0f);
  char two[2];
  in.getBytes(two, 2);
  EXPECT_EQ(std::string(two, 2), "ab");
  // Passes because every written byte was read.
  in.expectEnd();

  // Fields taken in one piece are the same bytes, and the reading goes on after them.
  binaryImage again = binaryImage::fromFile(path);
  // take hands back 2 × 4 = 8 bytes in one piece and moves past them, leaving 10 − 8 = 2.
  const uint8_t* fields = again.take(2, 4, "fields");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields), 8), out.bytes().substr(0, 8));
  EXPECT_EQ(again.bytesLeft(), 2u);
  EXPECT_THAT(expectFatal([&] { again.take(1, 4, "fields"); }),
              MatchesRegex("Error: truncated image .*: 1 fields of 4 bytes at offset 8, 2 bytes left .*"));
}

TEST(BinaryImage, AFileCutShortUnderItsReaderIsTheFaultReported) {
  test::envScope noLog("temp", nullptr);
  test::scratchDir dir;
  binaryImage out("out");
  // 3000 values from 1 up make a 12000-byte file with no zero in it, so a zero read can only come
  // from past the cut.
  for (int k = 0; k < 3000; k++) out.putInt32(k + 1);
  const std::string path = dir.file("cut.bin");
  out.save(path);

  binaryImage in = binaryImage::fromFile(path);
  EXPECT_EQ(in.getInt32(), 1);
  // Cut to 8 bytes while open, so only the first two values remain.
  ASSERT_EQ(truncate(path.c_str(), 8), 0);
  // The reader sees zeros past the cut, not a bus error, and the cut is what it reports.
  const std::string fault = expectFatal([&] {
    // readChecked reports the cut in place of the reader's own zero-count error.
    readChecked(in, [&] {
      EXPECT_EQ(in.getInt32(), 2);
      for (int k = 2; k < 3000; k++)
        if (in.getInt32() == 0) tulim::errorThrowf("Error: a zero count in \"%s\"", in.name().c_str());
    });
  });
  EXPECT_THAT(fault, MatchesRegex("Error: file .*cut.bin was cut short while it was read .*"));
}

TEST(BinaryImage, SavingToAFullDiskIsFatalNamingTheFile) {
  binaryImage out("out");
  out.putInt32(1);
  // Every write to /dev/full fails with no space left, so this is the write failing and not the
  // open.
  EXPECT_THAT(expectFatal([&] { out.save("/dev/full"); }),
              MatchesRegex("Cannot write file /dev/full: No space left on device \\(line [0-9]+ of utility\\)"));
}

TEST(BinaryImage, RejectsReadsPastTheEndAndLeftoverBytes) {
  test::envScope noLog("temp", nullptr);
  binaryImage in("short", "\x01\x02\x03", 3);
  EXPECT_THAT(expectFatal([&] { in.getInt32(); }),
              MatchesRegex("Error: truncated image \"short\": 1 int32 of 4 bytes at offset 0, 3 bytes left .*"));
  EXPECT_THAT(expectFatal([&] { in.need(INT64_MAX, 1 << 20, "records"); }),
              MatchesRegex("Error: truncated image .*records.*"))
      << "a huge count times a record size must not overflow";
  // A negative count is refused like a too-large one.
  EXPECT_THAT(expectFatal([&] { in.need(-1, 4, "records"); }), MatchesRegex("Error: truncated image .*"));
  // need(3, 1) fits the 3 bytes exactly but reads nothing, so expectEnd still finds all 3 left at
  // offset 0.
  in.need(3, 1, "bytes");
  EXPECT_THAT(expectFatal([&] { in.expectEnd(); }),
              MatchesRegex("Error: image \"short\" has 3 bytes after its end at offset 0 .*"));
}

}  // namespace
