/*
 * Unpacks a zip held in memory into a folder beside the program and puts that folder in the
 * program's place. install_package drives the steps: it makes a fresh staging folder, fills it
 * through unpack_zip, looks for the program file and only then calls exchange_folders. Each entry
 * has its name, uniqueness and file type checked before anything of it is written. The first error
 * ends the unpacking and comes back as text, and the staging path is removed on success and
 * failure alike.
 */
#include "update/linux/package.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <set>

namespace korvenal::update {
namespace {

namespace fs = std::filesystem;

// Unix file types in the high half of a zip entry's external attributes.
constexpr std::uint32_t kTypeMask = 0170000, kRegular = 0100000, kDirectory = 0040000;
constexpr std::uint32_t kSymlink = 0120000;

// Discarding closes the archive without writing anything back; it is only read here.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::expected<Archive, std::string> open_archive(std::string_view zip) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller and libzip makes no copy, so the zip bytes must
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (archive == nullptr) {
    std::string message = zip_error_strerror(&error);
    // An opened archive owns its source; after a failed open the source is still ours to free. The
    // message is copied out first, since it belongs to the error object.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return std::unexpected("invalid update package: " + message);
  }
  zip_error_fini(&error);
  return Archive(archive);
}

// The Unix mode of an entry, or 0 when the archive was made elsewhere.
std::uint32_t unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0;
  return system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
}

std::expected<void, std::string> check_entry_type(std::string_view name, std::uint32_t mode,
                                                  bool is_folder) {
  const auto type = mode & kTypeMask;
  if (type == kSymlink)
    return std::unexpected("symbolic link in the update package: " + std::string(name));
  // Type 0 passes because the archive may carry no Unix mode. Otherwise the type must agree with
  // the name: 0100755 & 0170000 is 0100000, a regular file, which is refused if the name ends in a
  // slash.
  if (type != 0 && type != (is_folder ? kDirectory : kRegular)) {
    return std::unexpected("special file in the update package: " + std::string(name));
  }
  return {};
}

std::expected<void, std::string> write_entry(zip_t* archive, zip_uint64_t index,
                                             const fs::path& path, std::uint32_t mode) {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file)
    return std::unexpected("cannot read " + path.filename().string() + " from the update package");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  char buffer[64 * 1024];
  zip_int64_t got = 0;
  while ((got = zip_fread(file.get(), buffer, sizeof buffer)) > 0) out.write(buffer, got);
  // Closing is where a CRC mismatch shows.
  const bool read_whole = got == 0 && zip_fclose(file.release()) == 0;
  // Closing flushes the last buffered bytes, so the test of the stream below also catches a disk
  // that fills up at the very end.
  out.close();
  if (!read_whole)
    return std::unexpected("corrupt entry in the update package: " + path.filename().string());
  if (!out) return std::unexpected("cannot write " + path.string());
  std::error_code error;
  // Only the nine permission bits are taken, so set-user-ID and similar bits are dropped. The
  // owner can always read and write: 0555 becomes 0755. Without any bits the file keeps its
  // default mode.
  if (mode & 0777)
    fs::permissions(path, fs::perms(mode & 0777) | fs::perms::owner_read | fs::perms::owner_write,
                    error);
  return {};
}

std::expected<void, std::string> unpack_entry(zip_t* archive, zip_uint64_t index,
                                              const fs::path& folder, std::set<std::string>& seen) {
  const char* raw = zip_get_name(archive, index, 0);
  if (raw == nullptr) return std::unexpected("unreadable entry name in the update package");
  std::string_view name = raw;
  if (auto checked = check_entry_name(name); !checked) return checked;
  const bool is_folder = name.ends_with('/');
  // Without its trailing slash a folder "lib/" has the same key as a file "lib", so the two count
  // as duplicates.
  auto key = std::string(is_folder ? name.substr(0, name.size() - 1) : name);
  if (!seen.insert(key).second) {
    return std::unexpected("duplicate name in the update package: " + key);
  }
  const auto mode = unix_mode(archive, index);
  if (auto type = check_entry_type(name, mode, is_folder); !type) return type;
  const auto path = folder / fs::path(key);
  std::error_code error;
  // An archive need not list a folder before its files, or at all, so parents are made on demand.
  fs::create_directories(is_folder ? path : path.parent_path(), error);
  if (error) return std::unexpected("cannot create " + path.string() + ": " + error.message());
  if (is_folder) return {};
  return write_entry(archive, index, path, mode);
}

fs::path staging_folder(const fs::path& program_dir) {
  auto staging = program_dir;
  // += appends to the last name without a separator: "/opt/app" becomes "/opt/app.update", a
  // sibling that can be swapped by rename.
  staging += ".update";
  return staging;
}

}  // namespace

std::expected<void, std::string> check_entry_name(std::string_view name) {
  const auto bad = [&](std::string_view why) {
    return std::unexpected(std::string(why) + " in the update package: \"" + std::string(name) +
                           "\"");
  };
  if (name.empty()) return bad("empty name");
  if (name.front() == '/') return bad("absolute name");
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return bad("invalid name");
  }
  auto rest = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
  for (std::size_t start = 0;;) {
    auto slash = rest.find('/', start);
    // For the last part slash is npos, and substr cuts the oversized length to what is left.
    // "a//b" gives the parts "a", "" and "b" and fails at the second.
    auto part = rest.substr(start, slash - start);
    if (part == "..") return bad("\"..\"");
    if (part.empty() || part == ".") return bad("invalid name");
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

std::expected<void, std::string> unpack_zip(std::string_view zip, const fs::path& folder) {
  auto archive = open_archive(zip);
  if (!archive) return std::unexpected(archive.error());
  std::set<std::string> seen;
  const auto count = zip_get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (auto done = unpack_entry(archive->get(), static_cast<zip_uint64_t>(i), folder, seen);
        !done) {
      return done;
    }
  }
  return {};
}

std::expected<void, std::string> install_package(std::string_view zip, const fs::path& program_dir,
                                                 std::string_view program_file) {
  const auto staging = staging_folder(program_dir);
  std::error_code error;
  fs::remove_all(staging, error);
  // This is also false when the folder still exists, so unpacking starts in an empty one.
  if (!fs::create_directory(staging, error)) {
    return std::unexpected("cannot create " + staging.string() + ": " + error.message());
  }
  auto installed = unpack_zip(zip, staging);
  // Checked before the swap, while the installed program is still untouched.
  if (installed && !fs::is_regular_file(staging / program_file, error)) {
    installed = std::unexpected("the update package has no " + std::string(program_file));
  }
  if (installed) installed = exchange_folders(program_dir, staging);
  // After a swap this is the old program; otherwise the half-made new one.
  fs::remove_all(staging, error);
  return installed;
}

}  // namespace korvenal::update
