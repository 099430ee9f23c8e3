/*
 * Builds the list and its JSON in one go, without suspending in between.
 */
#include "lib/apps_commands.h"

#include "apps/apps.h"

namespace korvenal {

asio::awaitable<std::expected<shell::Answer, std::string>> running_apps_command(
    shell::App&, const shell::Invocation&) {
  co_return apps_json(running_apps());
}

}  // namespace korvenal
