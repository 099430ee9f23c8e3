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

// A line of an entry file with its end kept apart ("\n", "\r\n", or none for a last line
// without one), so that what is not ours is written back byte for byte.
struct Line {
  std::string text;
  std::string end;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    auto line = text.substr(0, lf);
    std::string end;
    if (lf != std::string_view::npos) {
      end = "\n";
      if (line.ends_with('\r')) {
        line.remove_suffix(1);
        end = "\r\n";
      }
    }
    lines.push_back({std::string(line), std::move(end)});
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool is_group_header(const Line& line) {
  return trimmed(line.text).starts_with('[');
}

// Anything but a blank line or a comment: an entry, or a line the format cannot parse.
bool is_content(const Line& line) {
  const auto text = trimmed(line.text);
  return !text.empty() && !text.starts_with('#');
}

std::optional<std::string_view> key_of(const Line& line) {
  if (!is_content(line) || is_group_header(line)) return std::nullopt;
  const std::string_view text = line.text;
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return trimmed(text.substr(0, equals));
}

void add_line(std::vector<Line>& lines, std::size_t at, std::string text) {
  if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = "\n";
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), "\n"});
}

void add_group(std::vector<Line>& lines, std::string_view group, std::string entry) {
  if (!lines.empty() && !trimmed(lines.back().text).empty()) add_line(lines, lines.size(), "");
  add_line(lines, lines.size(), "[" + std::string(group) + "]");
  add_line(lines, lines.size(), std::move(entry));
}

void set_value(std::vector<Line>& lines, const EntryValue& value) {
  const std::string header = "[" + std::string(value.group) + "]";
  const std::string entry = std::string(value.key) + "=" + value.value;
  std::optional<std::size_t> last_of_first_group;
  int groups_seen = 0;
  bool in_group = false, found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_group_header(lines[i])) {
      in_group = trimmed(lines[i].text) == header;
      if (in_group && ++groups_seen == 1) last_of_first_group = i;
      continue;
    }
    if (!in_group) continue;
    if (key_of(lines[i]) == value.key) {
      lines[i].text = entry;
      found = true;
    }
    if (groups_seen == 1 && is_content(lines[i])) last_of_first_group = i;
  }
  if (found) return;
  if (last_of_first_group) {
    add_line(lines, *last_of_first_group + 1, entry);
  } else {
    add_group(lines, value.group, entry);
  }
}

constexpr std::string_view kDesktopEntry = "Desktop Entry";

}  // namespace

std::string with_entry_values(std::string_view text, const std::vector<EntryValue>& values) {
  auto lines = split_lines(text);
  for (const auto& value : values) set_value(lines, value);
  std::string out;
  for (const auto& line : lines) out += line.text + line.end;
  return out;
}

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

std::string autostart_entry(std::string_view existing, std::string_view name,
                            const std::vector<std::string>& argv) {
  return with_entry_values(existing, {{kDesktopEntry, "Type", "Application"},
                                      {kDesktopEntry, "Name", escape_value(name)},
                                      {kDesktopEntry, "Exec", desktop_exec(argv)},
                                      {kDesktopEntry, "Terminal", "false"},
                                      {kDesktopEntry, "X-GNOME-Autostart-enabled", "true"}});
}

std::string scheme_handler_entry(std::string_view existing, std::string_view name,
                                 std::string_view exe, std::string_view scheme) {
  return with_entry_values(
      existing, {{kDesktopEntry, "Type", "Application"},
                 {kDesktopEntry, "Name", escape_value(name)},
                 {kDesktopEntry, "Exec", desktop_exec({std::string(exe)}) + " %u"},
                 {kDesktopEntry, "Terminal", "false"},
                 {kDesktopEntry, "NoDisplay", "true"},
                 {kDesktopEntry, "MimeType", "x-scheme-handler/" + std::string(scheme) + ";"}});
}

std::string mimeapps_with_handler(std::string_view existing, std::string_view scheme,
                                  std::string_view entry_file) {
  const std::string type = "x-scheme-handler/" + std::string(scheme);
  const std::string handlers = std::string(entry_file) + ";";
  return with_entry_values(
      existing, {{"Default Applications", type, handlers}, {"Added Associations", type, handlers}});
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
