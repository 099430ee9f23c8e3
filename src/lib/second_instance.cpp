/*
 * Handles a later start of the program and links reported by the deep-link plug-in. A second start
 * works on its own arguments plus those of a claimed launch intent, so switches and links count
 * the same whichever way they came. Both entry points can raise the main window and pass at most
 * one link to emit_deep_link, which sends it to the page.
 */
#include "lib/second_instance.h"

#include <algorithm>
#include <system_error>

#include "launcher/intent.h"
#include "lib/setup.h"
#include "state/events.h"
#include "util/json.h"
#include "util/url.h"

namespace korvenal {
namespace {

bool has_arg(const std::vector<std::string>& args, std::string_view wanted) {
  return std::find(args.begin(), args.end(), wanted) != args.end();
}

// The arguments a claimed launch intent carries over; the file is gone afterwards.
std::vector<std::string> take_intent_args() {
  auto path = taken_intent_path();
  if (!path) return {};
  auto args = read_intent_args(*path);
  // The error-code overload keeps a failed removal from throwing; the arguments already read are
  // returned either way.
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
  return args;
}

// Every entry of the payload parsed as a URL, or none when any of it is not one.
std::optional<std::vector<Url>> urls_of(std::string_view payload) {
  auto value = parse_json_value(payload);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Url> urls;
  for (const auto& item : *value) {
    // One bad entry rejects the whole payload: an array holding a link and the number 5 gives
    // none, not a list of one.
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

}  // namespace

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string /*cwd*/) {
  // The plug-in gets the second start's own arguments, before the intent's are appended.
  if (auto* deep_link = app.deep_link()) deep_link->handle_cli_arguments(args);
  auto carried = take_intent_args();
  args.insert(args.end(), carried.begin(), carried.end());
  if (!has_arg(args, "--minimized")) show_main_window(app);
  const auto link = std::find_if(args.begin(), args.end(),
                                 [](const std::string& arg) { return is_deep_link_arg(arg); });
  if (link != args.end()) (void)emit_deep_link(app, *link);
  if (has_arg(args, "--connect")) (void)emit_tray_toggle(app);
}

void on_new_url(shell::App& app, const shell::Event& event) {
  auto urls = urls_of(event.payload);
  // An empty array parses well but has no first link, so front() below relies on this check.
  if (!urls || urls->empty()) return;
  show_main_window(app);
  (void)emit_deep_link(app, urls->front().href());
}

shell::Status emit_deep_link(shell::App& app, std::string_view link) {
  return emit_json(app, "deep-link", std::string(link));
}

}  // namespace korvenal
