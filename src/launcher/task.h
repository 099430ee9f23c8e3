// The elevated-launch task "Korvenal" of the system's task scheduler, and the two ways of
// relaunching elevated: running that task with a launch intent, or asking for consent.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal {

inline constexpr const char* kTaskName = "Korvenal";

// The task's user: USERDOMAIN\USERNAME, or USERNAME alone; "no user" without USERNAME.
std::expected<std::string, std::string> task_user();

// "&", "<", ">" and '"' replaced by their entities, "&" first so no entity is escaped twice.
std::string xml_escape(std::string_view text);

// The executable path as the task runs it: without any leading "\\?\".
std::string strip_verbatim_prefix(std::string_view path);

// The task's XML document for an already escaped user and path (UTF-8, LF line ends).
std::string task_document(std::string_view user, std::string_view exe_path);

// UTF-8 text as UTF-16 little-endian with the byte-order mark FF FE.
std::string utf16le_with_bom(std::string_view utf8);

// Creates or replaces the task; the OS error text, "no user" or "schtasks /Create failed".
std::expected<void, std::string> register_elevated_task();

// Runs the task with an intent holding args and waits up to about 6 s for an elevated
// instance to take it; true when one did. An intent that cannot be written runs no task.
bool relaunch_via_task(const std::vector<std::string>& args);

// Starts the program elevated with "--elevated --connect --wait"; "need_admin" when the
// consent is declined or the start fails.
std::expected<void, std::string> relaunch_with_runas();

// Runs "schtasks.exe" with the arguments; true only for a run that ended with code 0.
bool run_schtasks(const std::vector<std::string>& args);

}  // namespace korvenal
