/*
 * Checks the text form of UUIDs and the filling of buffers with random bytes. Fixed input bytes
 * allow exact strings to be expected, while freshly generated values can only be judged by their
 * shape and by not repeating.
 */
#include "os/random.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>

#include "util/uuid.h"

namespace korvenal::os {
namespace {

TEST(Uuid, FormatsBytesWithVersionAndVariant) {
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(uuid_v4_from_bytes(zeros), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // Byte 6 keeps its low four bits under a 4 and byte 8 its low six bits under binary 10, so FF
  // turns into 4f and bf.
  EXPECT_EQ(uuid_v4_from_bytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  const std::array<std::uint8_t, 16> bytes{0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x16, 0x9f,
                                           0xe1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};
  // Here 16 becomes 46 and e1 becomes a1; the other fourteen bytes pass through in order.
  EXPECT_EQ(uuid_v4_from_bytes(bytes), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST(Uuid, NewOnesAreRandomVersion4) {
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto uuid = new_uuid_v4();
    ASSERT_TRUE(uuid) << uuid.error();
    EXPECT_TRUE(std::regex_match(*uuid, canonical)) << *uuid;
    seen.insert(*uuid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Random, FillsLargeAndEmptyBuffers) {
  std::vector<std::uint8_t> buffer(1 << 20, 0);
  ASSERT_TRUE(fill_random(buffer));
  // A megabyte of zeros would mean the buffer was not filled; each value should appear.
  std::array<int, 256> counts{};
  // In 1048576 bytes each value is expected about 4096 times, so a missing one cannot be put down
  // to chance.
  for (const auto byte : buffer) ++counts[byte];
  for (const int count : counts) EXPECT_GT(count, 0);
  EXPECT_TRUE(fill_random({}));
}

}  // namespace
}  // namespace korvenal::os
