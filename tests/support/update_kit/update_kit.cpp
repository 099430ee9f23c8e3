/*
 * Builds zip archives in memory and runs the minisign program to make keys and signatures. An
 * archive grows in two strings: one takes the local headers and data, the other collects the
 * central records, which are appended once their start is known. A key pair keeps its files under
 * fixed names in its own folder, so signing relies on the constructor having made the keys there.
 * A failing minisign run surfaces as an exception carrying its log.
 */
#include "update_kit.h"

#include <stdexcept>

#include "os/process.h"
#include "util/base64.h"

namespace korvenal::testing {
namespace {

// Bit-by-bit CRC-32 as zip uses it, with no lookup table; the text "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is mixed in only for a set bit: 2 becomes 1, while 1 becomes 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Low byte first, as zip wants whatever the machine's own order: 0x0314 goes out as 14 03. Bits
// above the sixteenth are dropped.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 goes out as the bytes 50 4b 03 04, which start with "PK".
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The fields that the local and the central header share, from "version needed" on.
void put_common(std::string& out, const ZipEntry& entry) {
  put16(out, 20);    // version needed
  put16(out, 0);     // flags
  put16(out, 0);     // stored
  put16(out, 0);     // time
  put16(out, 0x21);  // date: 1980-01-01
  put32(out, crc32(entry.data));
  put32(out, static_cast<std::uint32_t>(entry.data.size()));
  put32(out, static_cast<std::uint32_t>(entry.data.size()));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, 0);  // extra field length
}

// Runs the minisign program with these arguments, no shell between, its output in the folder's
// "minisign.log" and its input closed at once (no key has a password).
void run_minisign(const std::filesystem::path& dir, std::vector<std::string> args) {
  auto log = os::create_output_file(dir / "minisign.log");
  if (!log) throw std::runtime_error("minisign log: " + log.error());
  auto child = os::spawn_process({KORVENAL_MINISIGN, std::move(args), {}}, *log, *log);
  if (!child) throw std::runtime_error("minisign: " + child.error());
  // Comes before the wait, so a minisign that reads its input meets the end instead of blocking
  // both sides.
  child->close_stdin();
  if (child->wait() != 0)
    throw std::runtime_error("minisign failed: " + read_file(dir / "minisign.log"));
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const auto& entry : entries) {
    // Taken before the local header is written, because the central record must point at that
    // header's first byte; the first entry gets 0.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put_common(out, entry);
    out += entry.name;
    out += entry.data;

    put32(central, 0x02014b50);
    put16(central, entry.unix_mode != 0 ? (3u << 8) | 20u : 20u);  // made by: Unix or MS-DOS
    put_common(central, entry);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // The mode sits in the upper half of the external attributes: 0100644 is 0x81A4 and becomes
    // 0x81A40000.
    put32(central, entry.unix_mode << 16);
    put32(central, offset);
    central += entry.name;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

MinisignKeyPair::MinisignKeyPair() {
  const auto& dir = dir_.path();
  run_minisign(
      dir, {"-G", "-W", "-q", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
}

std::string MinisignKeyPair::public_key_file() const {
  return read_file(dir_.path() / "key.pub");
}

std::string MinisignKeyPair::public_key_base64() const {
  return base64_encode(public_key_file());
}

// Reuses the same file names in the key folder, so two calls on one pair must not overlap.
std::string MinisignKeyPair::sign(const std::string& bytes, bool legacy,
                                  const std::string& trusted_comment) const {
  const auto& dir = dir_.path();
  write_file(dir / "file", bytes);
  std::vector<std::string> args{"-S", "-q",
                                "-s", (dir / "key.sec").string(),
                                "-m", (dir / "file").string(),
                                "-x", (dir / "file.minisig").string(),
                                "-t", trusted_comment};
  // Position 2 lies between "-q" and "-s", so no option is split from its value.
  if (legacy) args.insert(args.begin() + 2, "-l");
  run_minisign(dir, std::move(args));
  return read_file(dir / "file.minisig");
}

const MinisignKeyPair& trusted_keys() {
  static const MinisignKeyPair keys;
  return keys;
}

const MinisignKeyPair& other_keys() {
  static const MinisignKeyPair keys;
  return keys;
}

}  // namespace korvenal::testing
