// The plug-ins on a freedesktop desktop: XDG autostart and scheme-handler entries and the
// user's default for the scheme, each edited in place of the user's own lines; xdg-open.
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "os/xdg.h"
#include "shell/desktop.h"
#include "shell/gtk/internal.h"
#include "util/file.h"

namespace korvenal::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The user's folder of the kind; the home-less user has none to put files in.
std::expected<fs::path, std::string> user_folder(os::XdgDir kind) {
  // Turns the empty optional into an error text that can go straight to the caller.
  auto folder = os::xdg_dir(kind);
  if (!folder) return std::unexpected("no home folder for this user");
  return *folder;
}

// A linked file is edited where the link points, so that a file kept elsewhere stays linked.
fs::path edited_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  auto target = fs::canonical(path, error);
  return error ? path : target;
}

// The file's text, empty for a missing file; none when it is there but cannot be read.
std::optional<std::string> current_text(const fs::path& path) {
  std::error_code error;
  if (fs::symlink_status(path, error).type() == fs::file_type::not_found) return std::string();
  if (error) return std::nullopt;
  return read_file_bytes(path);
}

// The mode the file has, or the usual one for a new file (the user's umask applies).
int mode_for(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : 0666;
}

// Rewrites a file of the user's with what edit makes of its text, through a temporary file and a
// rename; a file that cannot be read is left as it is.
Status edit_user_file(const fs::path& path,
                      const std::function<std::string(std::string_view)>& edit) {
  const auto target = edited_file(path);
  const auto text = current_text(target);
  if (!text) return std::unexpected("cannot read " + target.string());
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  const auto edited = edit(*text);
  GError* failure = nullptr;
  if (g_file_set_contents_full(target.c_str(), edited.data(), static_cast<gssize>(edited.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, mode_for(target), &failure)) {
    return {};
  }
  std::string message = failure->message;
  g_error_free(failure);
  return std::unexpected(message);
}

// For the package demo and the folder /home/u/.config this is
// /home/u/.config/autostart/demo.desktop.
std::expected<fs::path, std::string> autostart_path(const std::string& package_name) {
  auto config = user_folder(os::XdgDir::config);
  if (!config) return config;
  return *config / "autostart" / (package_name + ".desktop");
}

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(const Config& config, std::vector<std::string> args)
      : name_(config.product_name),
        path_(autostart_path(config.package_name)),
        args_(std::move(args)) {}

  Status enable() override {
    if (!path_) return std::unexpected(path_.error());
    std::vector<std::string> argv{current_exe()};
    argv.insert(argv.end(), args_.begin(), args_.end());
    return edit_user_file(
        *path_, [&](std::string_view existing) { return autostart_entry(existing, name_, argv); });
  }
  Status disable() override {
    if (!path_) return std::unexpected(path_.error());
    std::error_code error;
    fs::remove(*path_, error);
    if (error) return std::unexpected("cannot remove " + path_->string() + ": " + error.message());
    return {};
  }
  std::expected<bool, std::string> is_enabled() override {
    if (!path_) return std::unexpected(path_.error());
    std::error_code error;
    return fs::exists(*path_, error);
  }

 private:
  std::string name_;
  // Keeps the error when the user has no home folder; the constructor cannot return it, so each
  // method reports it.
  std::expected<fs::path, std::string> path_;
  std::vector<std::string> args_;
};

// The scheme goes to a desktop entry of ours, made the user's default for it in mimeapps.list.
class XdgDeepLink final : public ConfiguredDeepLink {
 public:
  // The base class looks for the start's link in original_args, the arguments this process was
  // started with.
  XdgDeepLink(App& app, const Config& config)
      : ConfiguredDeepLink(app, config.deep_link_schemes, original_args()),
        name_(config.product_name),
        entry_name_(config.package_name + "-handler.desktop") {}

  Status register_scheme(std::string_view scheme) override {
    auto data = user_folder(os::XdgDir::data);
    if (!data) return std::unexpected(data.error());
    auto config = user_folder(os::XdgDir::config);
    if (!config) return std::unexpected(config.error());
    const auto exe = current_exe();
    if (auto written = edit_user_file(*data / "applications" / entry_name_,
                                      [&](std::string_view existing) {
                                        return scheme_handler_entry(existing, name_, exe, scheme);
                                      });
        !written) {
      return written;
    }
    return edit_user_file(*config / "mimeapps.list", [&](std::string_view existing) {
      return mimeapps_with_handler(existing, scheme, entry_name_);
    });
  }

 private:
  std::string name_;
  std::string entry_name_;
};

// Holds copies of the configured values for whoever carries out the update; it does no update work
// itself.
class ConfigUpdater final : public Updater {
 public:
  explicit ConfigUpdater(const Config& config)
      : endpoints_(config.update_endpoints),
        key_(config.updater_public_key),
        program_(current_exe()) {}
  const std::vector<std::string>& endpoints() const override { return endpoints_; }
  const std::string& public_key() const override { return key_; }
  const fs::path& installed_program() const override { return program_; }

 private:
  std::vector<std::string> endpoints_;
  std::string key_;
  fs::path program_;  // read at start: once an update swaps the folders it names the old one
};

// xdg-open with an argument vector: the URL never passes through a shell.
class XdgOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override {
    // The URL rule is applied here, before any process starts, so it holds for page calls and
    // native callers alike.
    if (!openable_url(url)) return std::unexpected("not allowed to open " + std::string(url));
    // A string_view need not end in a null byte and argv wants writable strings, hence the copies.
    std::string text(url);
    char program[] = "xdg-open";
    char* argv[] = {program, text.data(), nullptr};
    GError* error = nullptr;
    // Does not wait: success means xdg-open was found on the PATH and started, not that the link
    // opened.
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      &error)) {
      return {};
    }
    std::string message = error->message;
    g_error_free(error);
    return std::unexpected(message);
  }
};

}  // namespace

// These factories return the interfaces, so the classes above stay private to the file.
std::unique_ptr<Autostart> make_autostart(const Config& config, std::vector<std::string> args) {
  return std::make_unique<XdgAutostart>(config, std::move(args));
}

std::unique_ptr<DeepLink> make_deep_link(App& app, const Config& config) {
  return std::make_unique<XdgDeepLink>(app, config);
}

std::unique_ptr<Updater> make_updater(const Config& config) {
  return std::make_unique<ConfigUpdater>(config);
}

std::unique_ptr<Opener> make_opener() {
  return std::make_unique<XdgOpener>();
}

}  // namespace korvenal::shell::gtk
