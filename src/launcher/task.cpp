#include "launcher/task.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "launcher/intent.h"
#include "launcher/system.h"
#include "os/error.h"
#include "util/file.h"
#include "util/path_text.h"
#include "util/text.h"

namespace korvenal {
namespace {

constexpr int kIntentLooks = 60;
constexpr auto kIntentLookPause = std::chrono::milliseconds(100);

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, since "&amp;" itself contains "&" and would match
  // forever. In "a&b" the match is at 1 and the next search starts at 6.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Decodes one code point of valid UTF-8 at text[at], advancing at.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // continuation bytes. For E2 82 AC, extra is 2 and code goes 0x2, 0x82, 0x20AC.
  char32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra && at < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return code;
}

void put_unit(std::string& out, char16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

std::expected<std::filesystem::path, std::string> write_task_file(const std::string& bytes) {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(os::os_error_text(error.value()));
  // The process id keeps two instances registering at the same time from writing the same file.
  auto path = folder / ("korvenal-task-" + std::to_string(current_process_id()) + ".xml");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(os::os_error_text(os::last_os_error()));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that surfaces only then is still caught by the
  // check below.
  out.close();
  if (!out) return std::unexpected(os::os_error_text(os::last_os_error()));
  return path;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

bool write_intent(const std::filesystem::path& path, const std::vector<std::string>& args) {
  (void)make_private_folder(path.parent_path());
  return !write_private_file(path, launch_intent_text(args));
}

// Looks at the entry itself without following it, so a symbolic link counts as present even when
// its target is gone.
bool exists_now(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace

std::expected<std::string, std::string> task_user() {
  auto name = environment_text("USERNAME");
  if (!name) return std::unexpected(std::string("no user"));
  if (auto domain = environment_text("USERDOMAIN")) return *domain + "\\" + *name;
  return *name;
}

std::string xml_escape(std::string_view text) {
  std::string out(text);
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  return out;
}

std::string strip_verbatim_prefix(std::string_view path) {
  constexpr std::string_view kPrefix = "\\\\?\\";
  while (path.starts_with(kPrefix)) path.remove_prefix(kPrefix.size());
  return std::string(path);
}

std::string task_document(std::string_view user, std::string_view exe_path) {
  std::string xml;
  // The declaration names UTF-16 although this string is UTF-8; it becomes true once
  // utf16le_with_bom has converted the document, which must happen before it is written out.
  xml += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  xml += "<Task version=\"1.3\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
  xml += "  <RegistrationInfo>\n";
  xml +=
      "    <Description>Korvenal VPN: запуск с правами администратора для полного "
      "туннеля</Description>\n";
  xml += "    <SecurityDescriptor>D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;GRGX;;;AU)</SecurityDescriptor>\n";
  xml += "  </RegistrationInfo>\n";
  xml += "  <Principals>\n";
  xml += "    <Principal id=\"Author\">\n";
  xml += "      <UserId>" + std::string(user) + "</UserId>\n";
  xml += "      <LogonType>InteractiveToken</LogonType>\n";
  // Gives the process the highest rights the user's account can have, which is what makes the
  // started instance elevated.
  xml += "      <RunLevel>HighestAvailable</RunLevel>\n";
  xml += "    </Principal>\n";
  xml += "  </Principals>\n";
  xml += "  <Settings>\n";
  // Lets a new run begin while an earlier instance started by the task is still running.
  xml += "    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>\n";
  xml += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
  xml += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
  xml += "    <AllowHardTerminate>false</AllowHardTerminate>\n";
  xml += "    <StartWhenAvailable>false</StartWhenAvailable>\n";
  xml += "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n";
  xml += "    <AllowStartOnDemand>true</AllowStartOnDemand>\n";
  xml += "    <Enabled>true</Enabled>\n";
  xml += "    <Hidden>false</Hidden>\n";
  xml += "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n";
  // Zero means no time limit; the scheduler's default would end a long-running instance after
  // three days.
  xml += "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n";
  // Normal process priority; the scheduler's default of 7 would run the program below normal.
  xml += "    <Priority>4</Priority>\n";
  xml += "  </Settings>\n";
  xml += "  <Actions Context=\"Author\">\n";
  xml += "    <Exec>\n";
  // The quotes keep a path with spaces together as one command.
  xml += "      <Command>\"" + std::string(exe_path) + "\"</Command>\n";
  xml += "      <Arguments>--elevated</Arguments>\n";
  xml += "    </Exec>\n";
  xml += "  </Actions>\n";
  xml += "</Task>\n";
  return xml;
}

std::string utf16le_with_bom(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t code = next_code_point(utf8, at);
    if (code < 0x10000) {
      put_unit(out, static_cast<char16_t>(code));
    } else {
      // Code points above 0xFFFF need a surrogate pair, ten bits in each half. U+1F600 leaves
      // 0xF600, giving 0xD83D and 0xDE00.
      const char32_t rest = code - 0x10000;
      put_unit(out, static_cast<char16_t>(0xD800 + (rest >> 10)));
      put_unit(out, static_cast<char16_t>(0xDC00 + (rest & 0x3FF)));
    }
  }
  return out;
}

std::expected<void, std::string> register_elevated_task() {
  auto exe = current_exe_path();
  if (!exe) return std::unexpected(exe.error());
  auto user = task_user();
  if (!user) return std::unexpected(user.error());
  const auto escaped_user = xml_escape(*user);
  const auto escaped_exe = xml_escape(strip_verbatim_prefix(utf8_lossy(path_text(*exe))));
  auto file = write_task_file(utf16le_with_bom(task_document(escaped_user, escaped_exe)));
  if (!file) return std::unexpected(file.error());
  // "/F" replaces an existing task without asking. The call returns after schtasks has ended, so
  // the file can be removed right after it.
  const bool created = run_schtasks({"/Create", "/TN", kTaskName, "/XML", path_text(*file), "/F"});
  remove_quietly(*file);
  if (!created) return std::unexpected(std::string("schtasks /Create failed"));
  return {};
}

bool relaunch_via_task(const std::vector<std::string>& args) {
  if (!run_schtasks({"/Query", "/TN", kTaskName})) return false;
  // The task starts the program with "--elevated" alone: without its intent the elevated
  // instance would not know what it was started for, and nothing would tell us it started.
  const auto intent = launch_intent_path();
  if (!intent || !write_intent(*intent, args)) {
    if (intent) remove_quietly(*intent);
    return false;
  }
  if (!run_schtasks({"/Run", "/TN", kTaskName})) {
    remove_quietly(*intent);
    return false;
  }
  for (int look = 0; look < kIntentLooks; ++look) {
    if (!exists_now(*intent)) return true;
    std::this_thread::sleep_for(kIntentLookPause);
  }
  remove_quietly(*intent);
  return false;
}

std::expected<void, std::string> relaunch_with_runas() {
  auto exe = current_exe_path();
  if (!exe) return std::unexpected(exe.error());
  // The switches go directly on the command line here, so no intent is needed. Whatever text
  // start_elevated gives is replaced by the single code "need_admin".
  if (!start_elevated(*exe, {"--elevated", "--connect", "--wait"})) {
    return std::unexpected(std::string("need_admin"));
  }
  return {};
}

bool run_schtasks(const std::vector<std::string>& args) {
  return run_program_quietly("schtasks.exe", args);
}

}  // namespace korvenal
