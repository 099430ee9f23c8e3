// The Windows desktop for the Win32 host: the user's folders, start with Windows by the user's
// Run value, the URL scheme under the user's Classes key, and links opened by the shell.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/config.h"

namespace korvenal::shell::windows {

// The roaming application data folder + identifier: the program's data folder.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// The local application data folder + identifier: the web view's storage and cache, which
// stay on this machine rather than roam with the profile.
std::expected<std::filesystem::path, std::string> local_data_dir(std::string_view identifier);

// The name of the single instance (shell/single_instance.h) for this user and data folder: the
// user's security identifier stands for the user.
std::expected<std::string, std::string> instance_name(std::string_view identifier,
                                                      const std::filesystem::path& data_dir);

// The Run value named after the product starts the program with args at log-on.
std::unique_ptr<Autostart> make_autostart(const Config& config, std::vector<std::string> args);

// Marks the scheme as a URL protocol under the user's Classes key whose open command starts
// exe with the link as its one argument. Scheme names other than RFC 3986's are refused.
Status register_url_scheme(std::string_view product_name, const std::filesystem::path& exe,
                           std::string_view scheme);

// Links of the configured schemes open this program with the link as its one argument.
std::unique_ptr<DeepLink> make_deep_link(App& app, const Config& config);

// Web, mail and telephone links go to the user's default handler; other schemes are refused.
std::unique_ptr<Opener> make_opener();

}  // namespace korvenal::shell::windows
