/*
 * Checks that the little-endian readers give the same numbers on any host byte order, and that the
 * run reader of floats matches the single one bit for bit.
 */
#include "platform/byteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace tulim;

TEST(ByteOrder, ReadsLittleEndianWordsWhateverTheMachinesOrder) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  // The first byte is the lowest: 01 02 03 04 reads as 0x04030201.
  EXPECT_EQ(readLittleEndian32(bytes), 0x04030201u);
  EXPECT_EQ(readLittleEndian64(bytes), 0x8807060504030201u);
}

TEST(ByteOrder, ReadsRunsOfFloatsAsOneAtATime) {
  // 1.0, -2.5, the smallest subnormal and a NaN of a given payload, at an odd offset.
  const uint8_t stored[] = {0xee, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0,
                            0x01, 0x00, 0x00, 0x00, 0x34, 0x12, 0xc0, 0x7f};
  std::vector<float> run(4), single(4);
  readLittleEndianFloats(stored + 1, run.data(), run.size());
  for (size_t i = 0; i < single.size(); i++) single[i] = readLittleEndianFloat(stored + 1 + 4 * i);
  // memcmp compares bits, so the NaN, which never equals itself, is checked too.
  EXPECT_EQ(memcmp(run.data(), single.data(), 16), 0);
  EXPECT_EQ(run[0], 1.0f);
  EXPECT_EQ(run[1], -2.5f);
}
