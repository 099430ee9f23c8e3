// Launch intents: the switches a non-elevated start hands to the elevated instance, as a
// JSON array of strings in the data folder. The elevated instance claims the intent by
// renaming it to the taken name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal {

inline constexpr std::string_view kDeepLinkPrefix = "korvenal://";

// An argument that is a link of our scheme: its first 11 bytes are "korvenal://".
bool is_deep_link_arg(std::string_view arg);

// "--wait", "--connect", "--minimized" or a link: the arguments an intent may carry over.
bool is_kept_intent_arg(std::string_view arg);

// "launch-intent.json" and "launch-intent.taken.json" in the data folder; none when the
// environment names no data root.
std::optional<std::filesystem::path> launch_intent_path();
std::optional<std::filesystem::path> taken_intent_path();

// Compact JSON array of the arguments, no final line feed.
std::string launch_intent_text(const std::vector<std::string>& args);

// The kept arguments of an intent file in file order; empty for a missing, unreadable or
// malformed file.
std::vector<std::string> read_intent_args(const std::filesystem::path& path);

// Deletes "launch-intent.taken.json"; failures are ignored.
void remove_taken_intent();

}  // namespace korvenal
