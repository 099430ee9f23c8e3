/*
 * Writes the desktop entries for autostart and link schemes, decides which links count, and
 * carries a second start's arguments to the first. Text bound for an Exec line is escaped twice:
 * first as a command argument, then as an entry value. Deep links from this process's own
 * arguments and from a later start go through the same check.
 */
#include "shell/desktop.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/url.h"

namespace korvenal::shell {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A percent sign starts a field code in Exec, so it is doubled: 50% becomes 50%% and needs no
// quotes. Each character that gets a backslash is also in kReserved, so an escaped argument is
// sure to be quoted: a$b becomes "a\$b".
std::string quote_argument(std::string_view arg) {
  std::string out;
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  bool needs_quotes = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (!needs_quotes) return out;
  return '"' + out + '"';
}

// A desktop entry value is itself an escaped string: "\\" stands for one backslash.
std::string escape_value(std::string_view value) {
  std::string out;
  // A raw line break would end the value and let the rest be read as another key.
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string desktop_exec(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    // An empty argument still adds a pair of quotes, so the line is empty only before the first
    // one.
    if (!line.empty()) line += ' ';
    line += quote_argument(arg);
  }
  // Must come after the quoting, as a reader undoes the two layers in reverse. The argument a\b is
  // quoted as "a\\b" and stored as "a\\\\b".
  return escape_value(line);
}

std::string autostart_entry(std::string_view name, const std::vector<std::string>& argv) {
  return "[Desktop Entry]\nType=Application\nName=" + escape_value(name) +
         "\nExec=" + desktop_exec(argv) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::string scheme_handler_entry(std::string_view name, std::string_view exe,
                                 std::string_view scheme) {
  // The %u is added after desktop_exec, which would double its percent sign; the desktop puts the
  // link there.
  return "[Desktop Entry]\nType=Application\nName=" + escape_value(name) +
         "\nExec=" + desktop_exec({std::string(exe)}) + " %u\nTerminal=false\nNoDisplay=true\n" +
         "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
}

bool openable_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  return std::ranges::find(kSchemes, parsed->scheme) != kSchemes.end();
}

std::optional<std::string> deep_link_argument(const std::vector<std::string>& args,
                                              const std::vector<std::string>& schemes) {
  // Exactly the program path and one link: a link among further arguments is ignored.
  if (args.size() != 2) return std::nullopt;
  auto parsed = parse_url(args[1]);
  if (!parsed || std::ranges::find(schemes, parsed->scheme) == schemes.end()) return std::nullopt;
  return args[1];
}

// current_ is computed from the member schemes_, since the parameter has been moved from by then.
// schemes_ must therefore be declared before current_.
ConfiguredDeepLink::ConfiguredDeepLink(App& app, std::vector<std::string> schemes,
                                       const std::vector<std::string>& own_args)
    : app_(app), schemes_(std::move(schemes)), current_(deep_link_argument(own_args, schemes_)) {}

void ConfiguredDeepLink::handle_cli_arguments(const std::vector<std::string>& args) {
  if (auto link = deep_link_argument(args, schemes_)) {
    (void)app_.emit("deep-link://new-url", Json::array({*link}));
  }
}

std::string encode_handover(const Handover& handover) {
  // Arguments are bytes on this platform: invalid UTF-8 is handed over as U+FFFD rather than
  // ending the second start with a serialisation error.
  return Json{{"args", handover.args}, {"cwd", handover.cwd}}.dump(-1, ' ', false,
                                                                   Json::error_handler_t::replace);
}

std::expected<Handover, std::string> decode_handover(std::string_view text) {
  // With exceptions off, bad text yields a discarded value that is not an object, so it takes the
  // error return below.
  auto json = Json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("args") || !json["args"].is_array() ||
      !json.contains("cwd") || !json["cwd"].is_string()) {
    return std::unexpected("malformed hand-over from a second start");
  }
  Handover handover;
  for (const auto& arg : json["args"]) {
    if (!arg.is_string()) return std::unexpected("malformed hand-over from a second start");
    handover.args.push_back(arg);
  }
  handover.cwd = json["cwd"];
  return handover;
}

std::string instance_socket_name(std::string_view identifier, unsigned uid,
                                 std::string_view data_home) {
  return instance_socket_name(identifier, std::to_string(uid), data_home);
}

std::string instance_socket_name(std::string_view identifier, std::string_view user,
                                 std::string_view data_home) {
  // FNV-1a: the same name from every build of the program.
  std::uint64_t folder = 14695981039346656037ull;
  // Folds the data folder into the name, so one user's starts with different data folders get
  // different names. Overflow wraps at 64 bits, as the hash expects. An empty folder leaves the
  // starting value: "app" and user "1000" give app.instance.1000.14695981039346656037.
  for (unsigned char c : data_home) folder = (folder ^ c) * 1099511628211ull;
  return std::string(identifier) + ".instance." + std::string(user) + "." + std::to_string(folder);
}

}  // namespace korvenal::shell
