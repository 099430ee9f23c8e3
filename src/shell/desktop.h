// Desktop integration that needs no toolkit: the XDG desktop entries behind start-with-the-system
// and the URL scheme, and the user's default for the scheme in mimeapps.list, each edited line by
// line; the opener's URL rule, the deep-link argument rule and the single-instance hand-over
// message.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace korvenal::shell {

// The Exec value of a desktop entry for argv, quoted as the entry format requires.
std::string desktop_exec(const std::vector<std::string>& argv);

// One key of a file in the desktop entry format (desktop entries, mimeapps.list).
struct EntryValue {
  std::string_view group;
  std::string_view key;
  std::string value;  // as it stands in the file, escaped already
};

// The text with each key set to its value in its group, edited line by line: every line of the
// key in the group gets the value, a key the group lacks is added after the group's last
// entry, a group the text lacks is added at the end. Every other line (comments, other groups,
// lines the format cannot parse) stays exactly as it was.
std::string with_entry_values(std::string_view text, const std::vector<EntryValue>& values);

// The autostart entry that starts the program (argv) when the user logs in: the existing
// entry's text (empty for a new one) with our keys set.
std::string autostart_entry(std::string_view existing, std::string_view name,
                            const std::vector<std::string>& argv);

// The application entry (not shown in menus) that opens links of the scheme with exe: the
// existing entry's text (empty for a new one) with our keys set.
std::string scheme_handler_entry(std::string_view existing, std::string_view name,
                                 std::string_view exe, std::string_view scheme);

// The user's mimeapps.list with the entry file made the default for the scheme and added to its
// associations; only those two lines are ours.
std::string mimeapps_with_handler(std::string_view existing, std::string_view scheme,
                                  std::string_view entry_file);

// What the back end may open in the browser: web, mail and telephone links only.
bool openable_url(std::string_view url);

// The link of a start whose only argument after the program path is a URL of one of the schemes.
std::optional<std::string> deep_link_argument(const std::vector<std::string>& args,
                                              const std::vector<std::string>& schemes);

// The deep-link plug-in as every desktop has it: the configured schemes, the link this process
// was started with, and the event for a start's link. Registering a scheme is the desktop's.
class ConfiguredDeepLink : public DeepLink {
 public:
  ConfiguredDeepLink(App& app, std::vector<std::string> schemes,
                     const std::vector<std::string>& own_args);

  const std::vector<std::string>& schemes() const override { return schemes_; }
  std::optional<std::string> current() const override { return current_; }
  void handle_cli_arguments(const std::vector<std::string>& args) override;

 private:
  App& app_;
  std::vector<std::string> schemes_;
  std::optional<std::string> current_;
};

// The message a second start sends to the running instance.
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};
std::string encode_handover(const Handover& handover);
std::expected<Handover, std::string> decode_handover(std::string_view text);

// Per-user name of the running instance's socket; one instance per data folder.
std::string instance_socket_name(std::string_view identifier, unsigned uid,
                                 std::string_view data_home);
// The same for a user named by text (on Windows, the user's security identifier).
std::string instance_socket_name(std::string_view identifier, std::string_view user,
                                 std::string_view data_home);

}  // namespace korvenal::shell
