#include "update/linux/package.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "build_config.h"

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

// One entry as the archive's directory describes it.
struct Entry {
  zip_uint64_t index = 0;
  std::string name;  // a folder's without its trailing "/"
  bool is_folder = false;
  std::uint32_t mode = 0;
  std::uint64_t size = 0;  // declared, uncompressed
};

// The archive and what it says it holds, read and checked before anything is written.
struct Contents {
  Archive archive;
  std::vector<Entry> entries;
  std::uint64_t declared_bytes = 0;

  bool has_file(std::string_view name) const {
    return std::ranges::any_of(
        entries, [&](const Entry& entry) { return !entry.is_folder && entry.name == name; });
  }
  std::set<std::string, std::less<>> top_level_names() const {
    std::set<std::string, std::less<>> names;
    for (const auto& entry : entries) names.insert(entry.name.substr(0, entry.name.find('/')));
    return names;
  }
};

std::expected<Entry, std::string> read_entry(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, 0);
  if (raw == nullptr) return std::unexpected("unreadable entry name in the update package");
  std::string_view name = raw;
  if (auto checked = check_entry_name(name); !checked) return std::unexpected(checked.error());
  Entry entry{index, std::string(name), name.ends_with('/'), unix_mode(archive, index), 0};
  if (entry.is_folder) entry.name.pop_back();
  if (auto type = check_entry_type(name, entry.mode, entry.is_folder); !type) {
    return std::unexpected(type.error());
  }
  zip_stat_t stat;
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return std::unexpected("unreadable entry size in the update package: " + entry.name);
  }
  entry.size = stat.size;
  return entry;
}

// The running total stays just past the bound once there, where every sum is refused alike, so
// no zip64 size can wrap it.
std::uint64_t add_declared(std::uint64_t total, std::uint64_t size) {
  if (total > kMaxUnpackedBytes || size > kMaxUnpackedBytes - total) return kMaxUnpackedBytes + 1;
  return total + size;
}

std::expected<Contents, std::string> read_contents(std::string_view zip) {
  auto archive = open_archive(zip);
  if (!archive) return std::unexpected(archive.error());
  Contents contents{std::move(*archive), {}, 0};
  std::set<std::string, std::less<>> seen;
  const auto count = zip_get_num_entries(contents.archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto entry = read_entry(contents.archive.get(), static_cast<zip_uint64_t>(i));
    if (!entry) return std::unexpected(entry.error());
    if (!seen.insert(entry->name).second) {
      return std::unexpected("duplicate name in the update package: " + entry->name);
    }
    contents.declared_bytes = add_declared(contents.declared_bytes, entry->size);
    contents.entries.push_back(std::move(*entry));
  }
  return contents;
}

// The declared total against the bound and the room on the folder's file system.
std::expected<void, std::string> check_room(std::uint64_t declared, const fs::path& folder) {
  std::error_code error;
  const auto space = fs::space(folder, error);
  if (error) {
    return std::unexpected("cannot read the free space of " + folder.string() + ": " +
                           error.message());
  }
  return check_unpacked_size(declared, space.available);
}

// The archive's permission bits (0644 when it has none), never writable by group or others;
// the program is also executable by whoever may read it.
fs::perms installed_permissions(std::uint32_t mode, bool is_program) {
  auto bits = mode & 0777;
  if (bits == 0) bits = 0644;
  bits = (bits & ~std::uint32_t{022}) | 0600;
  if (is_program) bits |= 0100 | ((bits & 0044) >> 2);
  return fs::perms(bits);
}

// The entry's bytes into the file, no more than it declares and no fewer: libzip would go on
// inflating past the declared size until the data ends.
std::expected<void, std::string> copy_entry_data(zip_t* archive, const Entry& entry,
                                                 std::ofstream& out) {
  const auto corrupt = [&] {
    return std::unexpected("corrupt entry in the update package: " + entry.name);
  };
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return std::unexpected("cannot read " + entry.name + " from the update package");
  char buffer[64 * 1024];
  std::uint64_t left = entry.size;
  zip_int64_t got = 0;
  // One byte more than is left shows an entry that holds more than it declares.
  while ((got = zip_fread(file.get(), buffer, std::min<std::uint64_t>(sizeof buffer, left + 1))) >
         0) {
    if (static_cast<std::uint64_t>(got) > left) return corrupt();
    out.write(buffer, got);
    left -= static_cast<std::uint64_t>(got);
  }
  // Closing is where a CRC mismatch shows.
  if (got != 0 || left != 0 || zip_fclose(file.release()) != 0) return corrupt();
  return {};
}

std::expected<void, std::string> set_permissions(const fs::path& path, fs::perms permissions) {
  std::error_code error;
  fs::permissions(path, permissions, error);
  if (error) {
    return std::unexpected("cannot set the permissions of " + path.string() + ": " +
                           error.message());
  }
  return {};
}

std::expected<void, std::string> write_entry(zip_t* archive, const Entry& entry,
                                             const fs::path& path, bool is_program) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto copied = copy_entry_data(archive, entry, out);
  out.close();
  if (!copied) return copied;
  if (!out) return std::unexpected("cannot write " + path.string());
  return set_permissions(path, installed_permissions(entry.mode, is_program));
}

std::expected<void, std::string> unpack_entry(zip_t* archive, const Entry& entry,
                                              const fs::path& folder, bool is_program) {
  const auto path = folder / fs::path(entry.name);
  std::error_code error;
  fs::create_directories(entry.is_folder ? path : path.parent_path(), error);
  if (error) return std::unexpected("cannot create " + path.string() + ": " + error.message());
  if (entry.is_folder) return {};
  return write_entry(archive, entry, path, is_program);
}

// The program file and the proxy core, beside it or in its "core" folder, are run from the
// installed folder; an archiver without Unix modes would leave them unrunnable.
bool is_program_entry(const Entry& entry, std::string_view program_file) {
  if (entry.is_folder || program_file.empty()) return false;
  const std::string core = build::kCoreExecutableName;
  return entry.name == program_file || entry.name == core || entry.name == "core/" + core;
}

// `program_file` names the entry installed as the program, if any.
std::expected<void, std::string> unpack_contents(const Contents& contents, const fs::path& folder,
                                                 std::string_view program_file = {}) {
  for (const auto& entry : contents.entries) {
    const bool is_program = is_program_entry(entry, program_file);
    if (auto done = unpack_entry(contents.archive.get(), entry, folder, is_program); !done) {
      return done;
    }
  }
  return {};
}

// The swap replaces the program's whole folder, so it must hold nothing the package does not:
// a shared folder such as /usr/bin would otherwise be replaced along with the program.
std::expected<void, std::string> check_own_folder(const fs::path& program_dir,
                                                  const Contents& contents) {
  const auto names = contents.top_level_names();
  std::error_code error;
  for (fs::directory_iterator it(program_dir, error), end; !error && it != end;
       it.increment(error)) {
    const auto name = it->path().filename().string();
    if (!names.contains(name)) {
      return std::unexpected("the program's folder holds \"" + name +
                             "\", which the update package does not; an update installs only "
                             "into a folder of its own");
    }
  }
  if (error) return std::unexpected("cannot read " + program_dir.string() + ": " + error.message());
  return {};
}

// The restart runs the program file, so one that cannot be run is refused before the swap
// (the file system may ignore the mode or forbid running programs).
std::expected<void, std::string> check_runnable(const fs::path& program) {
  if (::access(program.c_str(), X_OK) == 0) return {};
  return std::unexpected("cannot make " + program.filename().string() +
                         " executable: " + std::strerror(errno));
}

// Everything that can refuse the package without writing: its contents, the program in it, the
// program's folder and the room beside it.
std::expected<Contents, std::string> contents_to_install(std::string_view zip,
                                                         const fs::path& program_dir,
                                                         std::string_view program_file) {
  auto contents = read_contents(zip);
  if (!contents) return contents;
  if (!contents->has_file(program_file)) {
    return std::unexpected("the update package has no " + std::string(program_file));
  }
  if (auto own = check_own_folder(program_dir, *contents); !own) {
    return std::unexpected(own.error());
  }
  if (auto room = check_room(contents->declared_bytes, program_dir.parent_path()); !room) {
    return std::unexpected(room.error());
  }
  return contents;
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

std::expected<void, std::string> check_unpacked_size(std::uint64_t declared,
                                                     std::uint64_t available) {
  if (declared > kMaxUnpackedBytes) {
    return std::unexpected("the update package unpacks to more than " +
                           std::to_string(kMaxUnpackedBytes >> 30) + " GiB");
  }
  if (declared > available) {
    return std::unexpected("not enough free space for the update: it unpacks to " +
                           std::to_string(declared) + " bytes, " + std::to_string(available) +
                           " are free");
  }
  return {};
}

std::expected<void, std::string> unpack_zip(std::string_view zip, const fs::path& folder) {
  auto contents = read_contents(zip);
  if (!contents) return std::unexpected(contents.error());
  if (auto room = check_room(contents->declared_bytes, folder); !room) return room;
  return unpack_contents(*contents, folder);
}

std::expected<void, std::string> install_package(std::string_view zip, const fs::path& program_dir,
                                                 std::string_view program_file) {
  auto contents = contents_to_install(zip, program_dir, program_file);
  if (!contents) return std::unexpected(contents.error());
  const auto staging = staging_folder(program_dir);
  std::error_code error;
  fs::remove_all(staging, error);
  if (!fs::create_directory(staging, error)) {
    return std::unexpected("cannot create " + staging.string() + ": " + error.message());
  }
  auto installed = unpack_contents(*contents, staging, program_file);
  if (installed) installed = check_runnable(staging / program_file);
  if (installed) installed = exchange_folders(program_dir, staging);
  // After a swap this is the old program; otherwise the half-made new one.
  fs::remove_all(staging, error);
  return installed;
}

}  // namespace korvenal::update
