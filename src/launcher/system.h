// What the elevated relaunch needs from the operating system: who we are, where we run
// from, and how to start another program. The platform file supplies each one.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvenal {

// The process runs with administrator rights (here: effective user id 0).
bool is_elevated();

unsigned long current_process_id();

// Full path of the running executable, or the OS error text.
std::expected<std::filesystem::path, std::string> current_exe_path();

// The variable's value as UTF-8; none when it is unset or not valid text.
std::optional<std::string> environment_text(const char* name);

// The user's application data root that the data folder lives in, read from the
// environment directly; none when the environment does not name one.
std::optional<std::filesystem::path> user_data_root();

// Starts a program found through the program search with the arguments, output discarded,
// input inherited, and waits for it; true only when it ran and exited with code 0.
bool run_program_quietly(const std::string& program, const std::vector<std::string>& args);

// Starts the executable with the arguments with administrator rights, asking the user for
// consent; success once the elevated process is running, else the OS's or the consent
// tool's refusal as text.
std::expected<void, std::string> start_elevated(const std::filesystem::path& exe,
                                                const std::vector<std::string>& args);

// In an instance that the consent tool started with administrator rights for a user: the
// files and folders it creates from now on belong to that user, so the user's next ordinary
// start can still write them. Call before any thread starts.
void create_files_as_invoking_user();

}  // namespace korvenal
