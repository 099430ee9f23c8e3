// The packaged program icon: an ICO whose every image is a 32-bit PNG of the listed size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/file.h"

namespace korvenal::shell {
namespace {

// Reads the packaged icon as raw bytes and checks its ICO directory against the PNG images it
// points to. The directory's numbers are little-endian and the PNG's big-endian, hence two
// readers; neither checks bounds, so the test asserts sizes before it reads.
std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Highest byte first: 00 00 01 00 gives 256.
std::uint32_t big32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

TEST(ProgramIcon, HoldsSixPngImagesOfTheListedSizes) {
  const auto ico = read_file_bytes(std::string(KORVENAL_SOURCE_DIR) + "/icons/icon.ico");
  ASSERT_TRUE(ico);
  ASSERT_GE(ico->size(), 6u);
  EXPECT_EQ(little(*ico, 0, 2), 0u);
  EXPECT_EQ(little(*ico, 2, 2), 1u) << "type 1: icon";
  const std::vector<std::uint32_t> sizes{16, 24, 32, 48, 64, 256};
  ASSERT_EQ(little(*ico, 4, 2), sizes.size());
  ASSERT_GE(ico->size(), 6 + 16 * sizes.size());
  const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(sizes[i]));
    // Entries of 16 bytes follow the 6-byte header, so the third one starts at 38.
    const std::size_t entry = 6 + 16 * i;
    const std::uint32_t listed = sizes[i] % 256;  // 0 stands for 256
    EXPECT_EQ(little(*ico, entry, 1), listed);
    EXPECT_EQ(little(*ico, entry + 1, 1), listed);
    EXPECT_EQ(little(*ico, entry + 6, 2), 32u) << "bits per pixel";
    const std::uint32_t length = little(*ico, entry + 8, 4);
    const std::uint32_t offset = little(*ico, entry + 12, 4);
    // Added in 64 bits, because two large 32-bit values could wrap round and pass.
    ASSERT_LE(std::uint64_t(offset) + length, ico->size());
    // 8 bytes of signature and 25 of IHDR chunk make 33, which covers every read below, the last
    // at offset + 25.
    ASSERT_GE(length, 33u);
    EXPECT_EQ(ico->substr(offset, 8), png_signature);
    EXPECT_EQ(ico->substr(offset + 12, 4), "IHDR");
    EXPECT_EQ(big32(*ico, offset + 16), sizes[i]) << "PNG width";
    EXPECT_EQ(big32(*ico, offset + 20), sizes[i]) << "PNG height";
    EXPECT_EQ(static_cast<std::uint8_t>((*ico)[offset + 24]), 8) << "bit depth";
    EXPECT_EQ(static_cast<std::uint8_t>((*ico)[offset + 25]), 6) << "colour type RGBA";
  }
}

}  // namespace
}  // namespace korvenal::shell
