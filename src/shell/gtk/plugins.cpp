// The plug-ins on a freedesktop desktop: XDG autostart and scheme-handler entries, xdg-open.
#include <gio/gio.h>
#include <glib.h>

#include <filesystem>
#include <fstream>

#include "os/xdg.h"
#include "shell/desktop.h"
#include "shell/gtk/internal.h"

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

// Replaces the file's whole content and creates missing parent folders.
Status write_text(const fs::path& path, const std::string& text) {
  std::error_code error;
  // The error is not looked at: if the folder is missing, opening the file fails and the test
  // below reports it.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
  // before it is tested.
  out.close();
  if (!out) return std::unexpected("cannot write " + path.string());
  return {};
}

// For the package demo and the folder /home/u/.config this is
// /home/u/.config/autostart/demo.desktop.
std::expected<fs::path, std::string> autostart_path(const std::string& package_name) {
  auto config = user_folder(os::XdgDir::config);
  if (!config) return config;
  return *config / "autostart" / (package_name + ".desktop");
}

// The entry file is the only state: enable writes it, disable removes it and is_enabled looks for
// it, so a change made outside the program is noticed.
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(const Config& config, std::vector<std::string> args)
      : name_(config.product_name),
        path_(autostart_path(config.package_name)),
        args_(std::move(args)) {}

  Status enable() override {
    if (!path_) return std::unexpected(path_.error());
    // The program's path is asked for at each enable, so enabling again after a move refreshes the
    // entry. It comes first, followed by the configured arguments.
    std::vector<std::string> argv{current_exe()};
    argv.insert(argv.end(), args_.begin(), args_.end());
    return write_text(*path_, autostart_entry(name_, argv));
  }
  Status disable() override {
    if (!path_) return std::unexpected(path_.error());
    std::error_code error;
    // Removing a file that does not exist is no error, so disabling twice succeeds.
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
    // The entry is written first, because mimeapps.list refers to it by file name; if that fails
    // the user's default stays as it was.
    if (auto written = write_text(*data / "applications" / entry_name_,
                                  scheme_handler_entry(name_, current_exe(), scheme));
        !written) {
      return written;
    }
    // The scheme demo becomes the type x-scheme-handler/demo.
    return set_default(std::string("x-scheme-handler/") + std::string(scheme));
  }

 private:
  // Reads mimeapps.list, changes the keys of this one type and writes the file back, so the user's
  // other choices are kept.
  Status set_default(const std::string& type) {
    auto config = user_folder(os::XdgDir::config);
    if (!config) return std::unexpected(config.error());
    auto path = *config / "mimeapps.list";
    GKeyFile* file = g_key_file_new();
    // The result is ignored because the file may not exist yet; the key file is then empty and
    // saving creates it. The flag carries the user's comments over into the saved file.
    g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    // The value is a list whose items end in a semicolon, such as demo-handler.desktop; for the
    // package demo.
    std::string value = entry_name_ + ";";
    g_key_file_set_string(file, "Default Applications", type.c_str(), value.c_str());
    g_key_file_set_string(file, "Added Associations", type.c_str(), value.c_str());
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    GError* failure = nullptr;
    bool saved = g_key_file_save_to_file(file, path.c_str(), &failure);
    g_key_file_free(file);
    if (saved) return {};
    // The text belongs to the GError, so it is copied before the error is freed.
    std::string message = failure->message;
    g_error_free(failure);
    return std::unexpected(message);
  }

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
