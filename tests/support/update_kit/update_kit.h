// Update packages for tests: zip archives written byte by byte (so a test can make the bad
// ones a real archiver refuses to write), and minisign keys and signatures made by the
// minisign program in a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_env.h"

namespace korvenal::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint32_t unix_mode = 0100644;  // type and permission bits; 0: made on a non-Unix system
};

// A stored (uncompressed) zip archive holding the entries in order, duplicates included.
std::string make_zip(const std::vector<ZipEntry>& entries);

// A minisign key pair without a password, in its own temporary folder.
class MinisignKeyPair {
 public:
  MinisignKeyPair();

  // The public-key file's text, and its standard base64 as the configuration holds it.
  std::string public_key_file() const;
  std::string public_key_base64() const;

  // The ".minisig" text for the bytes: prehashed ("ED"), or the legacy form ("Ed").
  std::string sign(const std::string& bytes, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:package.zip") const;

 private:
  TempDir dir_;
};

// Made once per test program and kept to its end (making one runs the minisign program):
// the key that updates are signed with, and another one.
const MinisignKeyPair& trusted_keys();
const MinisignKeyPair& other_keys();

}  // namespace korvenal::testing
