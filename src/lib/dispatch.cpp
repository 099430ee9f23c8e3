#include "lib/dispatch.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <variant>

#include "build_config.h"
#include "lib/account_commands.h"
#include "lib/apps_commands.h"
#include "lib/connect_commands.h"
#include "lib/key_commands.h"
#include "lib/measure_commands.h"
#include "lib/report_commands.h"
#include "lib/state_commands.h"
#include "lib/update_commands.h"
#include "state/app_state.h"
#include "util/json.h"

namespace korvenal {
namespace {

using Answer = std::expected<shell::Answer, std::string>;
// A quick command runs inside the dispatcher; a task command as one task on the runtime.
using Body = std::function<Answer(shell::App&, const shell::Invocation&)>;
using TaskBody = std::function<asio::awaitable<Answer>(shell::App&, const shell::Invocation&)>;
// A task that may end or restart the program instead of answering (none: no answer).
using FinalTaskBody =
    std::function<asio::awaitable<std::optional<Answer>>(shell::App&, const shell::Invocation&)>;
// A task command whose first steps take effect in the order the calls arrive: they run in the
// dispatcher, which then runs the task given (or answers the error at once).
using OrderedTaskBody = std::function<std::expected<asio::awaitable<Answer>, std::string>(
    shell::App&, const shell::Invocation&)>;

struct Command {
  std::string_view name;
  std::variant<Body, TaskBody, FinalTaskBody, OrderedTaskBody> body;
};

// The shell's errors for arguments it cannot hand to a command.
std::string missing_state_error(std::string_view command) {
  return "state not managed for the command `" + std::string(command) + "`";
}

std::string invalid_argument_error(std::string_view command, std::string_view arg,
                                   std::string_view message) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

// The pointer is borrowed from the app and must not be deleted. A missing state becomes an
// ordinary error answer, so callers check the result before they dereference it twice.
std::expected<AppState*, std::string> state_of(shell::App& app, const shell::Invocation& call) {
  auto state = app.try_state<AppState>();
  if (!state) return std::unexpected(missing_state_error(call.command));
  return state.get();
}

// Returns nullptr for an absent key and also when the arguments are not an object at all. A key
// that is present with a JSON null gives a valid pointer to that null, so callers can tell the two
// apart. The pointer leads into call.args and lasts only as long as the call does.
const shell::Json* argument(const shell::Invocation& call, std::string_view name) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(name);
  return it == call.args.end() ? nullptr : &*it;
}

// Reads a required text. A missing key and a value of the wrong type both fail, with different
// messages inside the same wrapper: "connect" without "location" ends in "command connect missing
// required key location", while a value that is not text ends in the reader's own message.
std::expected<std::string, std::string> text_argument(const shell::Invocation& call,
                                                      std::string_view name) {
  const auto* value = argument(call, name);
  if (value == nullptr) {
    return std::unexpected(invalid_argument_error(
        call.command, name,
        "command " + call.command + " missing required key " + std::string(name)));
  }
  auto node = json_node_from_value(*value);
  if (!node) return std::unexpected(invalid_argument_error(call.command, name, node.error()));
  auto text = read_json_text(*node);
  if (!text) return std::unexpected(invalid_argument_error(call.command, name, text.error()));
  return text;
}

// Same contract as text_argument, but settings_from_value converts the whole object and its
// message is wrapped on failure.
std::expected<Settings, std::string> settings_argument(const shell::Invocation& call) {
  const auto* value = argument(call, "settings");
  if (value == nullptr) {
    return std::unexpected(invalid_argument_error(
        call.command, "settings", "command " + call.command + " missing required key settings"));
  }
  auto settings = settings_from_value(*value);
  if (!settings) {
    return std::unexpected(invalid_argument_error(call.command, "settings", settings.error()));
  }
  return settings;
}

Answer get_state_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  return get_state(**state);
}

// The location is only checked to be text here; whether a server with that id exists is not looked
// at.
Answer set_location_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  auto location = text_argument(call, "location");
  if (!location) return std::unexpected(location.error());
  set_location(**state, std::move(*location));
  return nullptr;
}

Answer set_settings_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  auto settings = settings_argument(call);
  if (!settings) return std::unexpected(settings.error());
  set_settings(app, **state, std::move(*settings));
  // A null answer tells the page that the command succeeded and has nothing to return.
  return nullptr;
}

Answer disconnect_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  disconnect(app, **state);
  return nullptr;
}

// Runs inside the dispatcher, so the log files are read before invoke_handler returns.
Answer report_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  return report(**state);
}

Answer remove_key_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  remove_key(app, **state);
  return nullptr;
}

// The call is taken by reference although this coroutine suspends during the download. That holds
// because run_task keeps the call in its own frame until this body has finished.
asio::awaitable<Answer> add_key_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  auto input = text_argument(call, "input");
  if (!input) co_return std::unexpected(input.error());
  // Both texts are checked before the download starts; when both are wrong, the error for "input"
  // is the one reported.
  auto source = text_argument(call, "source");
  if (!source) co_return std::unexpected(source.error());
  auto sub = co_await add_key(**state, std::move(*input), std::move(*source));
  if (!sub) co_return std::unexpected(std::move(sub.error()));
  co_return write_sub_info(*sub);
}

asio::awaitable<Answer> refresh_sub_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  auto sub = co_await refresh_sub(**state);
  if (!sub) co_return std::unexpected(std::move(sub.error()));
  co_return write_sub_info(*sub);
}

// The connect's teardown runs here, so a disconnect sent after it always wins.
std::expected<asio::awaitable<Answer>, std::string> connect_body(shell::App& app,
                                                                 const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) return std::unexpected(state.error());
  auto location = text_argument(call, "location");
  if (!location) return std::unexpected(location.error());
  return connect_command(app, **state, std::move(*location));
}

// The command itself yields plain JSON, so the only error this body can return is the missing
// state.
asio::awaitable<Answer> ping_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await ping_command(**state);
}

asio::awaitable<Answer> traffic_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await traffic_command(**state);
}

// Needs only the app, so unlike its neighbours it does not fail when no AppState is managed.
asio::awaitable<Answer> check_update_body(shell::App& app, const shell::Invocation&) {
  co_return co_await check_update_command(app);
}

// An empty optional means that the call gets no answer. A missing state is not that case: it is an
// error held inside the optional and is therefore still sent to the page.
asio::awaitable<std::optional<Answer>> install_update_body(shell::App& app,
                                                           const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  co_return co_await install_update_command(app, **state);
}

// An absent or null "body" means none.
std::optional<shell::Json> body_argument(const shell::Invocation& call) {
  const auto* value = argument(call, "body");
  if (value == nullptr || value->is_null()) return std::nullopt;
  return *value;
}

// State, method and path are checked in this order and the first failure is returned. The body
// cannot fail: it is optional and is passed on as a copy in whatever JSON form it came.
asio::awaitable<Answer> api_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  auto method = text_argument(call, "method");
  if (!method) co_return std::unexpected(method.error());
  auto path = text_argument(call, "path");
  if (!path) co_return std::unexpected(path.error());
  co_return co_await api_command(**state, build::kServiceApiBase, std::move(*method),
                                 std::move(*path), body_argument(call));
}

// Answers only after logout_command has finished, and then with null, since no result of it is
// passed on.
asio::awaitable<Answer> logout_body(shell::App& app, const shell::Invocation& call) {
  auto state = state_of(app, call);
  if (!state) co_return std::unexpected(state.error());
  co_await logout_command(app, **state, build::kServiceApiBase);
  co_return nullptr;
}

// Parameters by value: the task owns its copy of the call until it has answered.
asio::awaitable<void> run_task(shell::App& app, TaskBody body, shell::Invocation call) {
  // The body gets references to app and call, so the call must stay in this frame, unmoved, until
  // the await is over.
  auto answer = co_await body(app, call);
  call.resolve(std::move(answer));
}

asio::awaitable<void> run_final_task(shell::App& app, FinalTaskBody body, shell::Invocation call) {
  // The only difference from run_task: an empty result skips resolve.
  if (auto answer = co_await body(app, call)) call.resolve(std::move(*answer));
}

asio::awaitable<void> finish_task(asio::awaitable<Answer> rest, shell::Invocation call) {
  call.resolve(co_await std::move(rest));
}

void start_ordered_task(shell::App& app, const OrderedTaskBody& body, shell::Invocation& call) {
  auto rest = body(app, call);
  if (!rest) {
    call.resolve(std::unexpected(std::move(rest.error())));
    return;
  }
  asio::co_spawn(app.runtime(), finish_task(std::move(*rest), std::move(call)), asio::detached);
}

// Commands whose bodies are built; the others are answered as unknown by the shell.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"get_state", Body(get_state_body)},
      {"set_location", Body(set_location_body)},
      {"set_settings", Body(set_settings_body)},
      {"disconnect", Body(disconnect_body)},
      {"report", Body(report_body)},
      {"remove_key", Body(remove_key_body)},
      {"add_key", TaskBody(add_key_body)},
      {"refresh_sub", TaskBody(refresh_sub_body)},
      {"connect", OrderedTaskBody(connect_body)},
      {"ping", TaskBody(ping_body)},
      {"traffic", TaskBody(traffic_body)},
      {"api", TaskBody(api_body)},
      {"logout", TaskBody(logout_body)},
      {"running_apps", TaskBody(running_apps_command)},
      {"check_update", TaskBody(check_update_body)},
      {"install_update", FinalTaskBody(install_update_body)},
  };
  return table;
}

}  // namespace

bool invoke_handler(shell::App& app, shell::Invocation& call) {
  const auto& table = commands();
  const auto command = std::find_if(table.begin(), table.end(),
                                    [&](const Command& c) { return c.name == call.command; });
  if (command == table.end()) return false;
  if (const auto* body = std::get_if<Body>(&command->body)) {
    call.resolve((*body)(app, call));
    return true;
  }
  if (const auto* body = std::get_if<OrderedTaskBody>(&command->body)) {
    start_ordered_task(app, *body, call);
    return true;
  }
  if (const auto* body = std::get_if<FinalTaskBody>(&command->body)) {
    asio::co_spawn(app.runtime(), run_final_task(app, *body, std::move(call)), asio::detached);
    return true;
  }
  asio::co_spawn(app.runtime(), run_task(app, std::get<TaskBody>(command->body), std::move(call)),
                 asio::detached);
  return true;
}

}  // namespace korvenal
