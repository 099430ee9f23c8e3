#include "os/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

#include "os/error.h"
#include "os/windows/win32.h"

namespace korvenal::os {
namespace {

HANDLE handle_of(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

NativeHandle native_of(HANDLE handle) {
  return reinterpret_cast<NativeHandle>(handle);
}

void close_handle(NativeHandle& handle) {
  if (handle != kNoHandle) ::CloseHandle(handle_of(handle));
  handle = kNoHandle;
}

std::string last_error_text() {
  return os_error_text(last_os_error());
}

// The job every child joins, the proxy core first of all. The program holds its only handle
// until it ends; the system then closes it and, by the job's limit, ends every child still in
// it, however the program ended.
HANDLE create_core_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;  // children then run without one
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// The job is made once, at the first start; a child it cannot take still runs.
void assign_core_job(HANDLE child) {
  static const HANDLE core_job = create_core_job();
  if (core_job != nullptr) ::AssignProcessToJobObject(core_job, child);
}

// Names compare as the system compares them: ordinal, ignoring case.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE);
}

// A leading "=" belongs to the name (the hidden per-drive folder variables).
std::wstring_view variable_name(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

std::vector<std::wstring> inherited_entries() {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += entries.back().size() + 1) {
    entries.emplace_back(entry);
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

// The inherited environment with the given variables replaced or added, as the block
// CreateProcessW takes: "name=value" entries sorted by name, each ended by a null, then one
// more null.
std::wstring environment_block(const std::vector<EnvironmentVariable>& changes) {
  std::vector<std::wstring> added;
  for (const auto& variable : changes) {
    added.push_back(wide_from_utf8(variable.name) + L"=" + wide_from_utf8(variable.value));
  }
  auto entries = inherited_entries();
  std::erase_if(entries, [&](const std::wstring& entry) {
    return std::ranges::any_of(added, [&](const std::wstring& change) {
      return compare_names(variable_name(entry), variable_name(change)) == CSTR_EQUAL;
    });
  });
  entries.insert(entries.end(), added.begin(), added.end());
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return compare_names(variable_name(a), variable_name(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) block.append(entry).push_back(L'\0');
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// cmd.exe, which CreateProcessW runs for a batch file, parses its command line by rules of its
// own that no quoting makes safe for every argument. Windows ignores trailing dots and blanks
// in a file name, so they cannot hide the kind.
bool is_batch_file(const std::filesystem::path& program) {
  std::wstring name = program.filename().wstring();
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  const auto kind = std::filesystem::path(name).extension().wstring();
  return compare_names(kind, L".bat") == CSTR_EQUAL || compare_names(kind, L".cmd") == CSTR_EQUAL;
}

// A copy of one of our handles that a child may inherit, for that child only.
std::expected<OwnedHandle, std::string> inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error_text());
  }
  return OwnedHandle(copy);
}

// The child's three standard handles, the only ones it inherits.
struct ChildStdHandles {
  OwnedHandle input;
  OwnedHandle output;
  OwnedHandle errors;
};

// Limits the inherited handles to the listed ones, however many others are inheritable.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(const ChildStdHandles& handles)
      : handles_{handles.input.get(), handles.output.get(), handles.errors.get()} {}
  ~HandleListAttribute() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  std::expected<LPPROC_THREAD_ATTRIBUTE_LIST, std::string> make() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      return std::unexpected(last_error_text());
    }
    ready_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof(HANDLE) * handles_.size(), nullptr, nullptr)) {
      return std::unexpected(last_error_text());
    }
    return list();
  }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> storage_;
  bool ready_ = false;
};

struct StdinPipe {
  OwnedHandle read;
  OwnedHandle write;
};

std::expected<StdinPipe, std::string> create_stdin_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return std::unexpected(last_error_text());
  return StdinPipe{OwnedHandle(read), OwnedHandle(write)};
}

std::expected<ChildStdHandles, std::string> child_std_handles(HANDLE input,
                                                              const OutputFile& output,
                                                              const OutputFile& errors) {
  auto in = inheritable_copy(input);
  if (!in) return std::unexpected(in.error());
  auto out = inheritable_copy(handle_of(output.native()));
  if (!out) return std::unexpected(out.error());
  auto err = inheritable_copy(handle_of(errors.native()));
  if (!err) return std::unexpected(err.error());
  return ChildStdHandles{std::move(*in), std::move(*out), std::move(*err)};
}

// Created suspended, so the child runs no instruction outside the job. Detached, it gets no
// console at all rather than a hidden one: Wine starts a console host for a hidden console that
// inherits the child's handles and outlives it, keeping its log file open after it has ended.
std::expected<PROCESS_INFORMATION, std::string> create_suspended(const SpawnOptions& options,
                                                                 const ChildStdHandles& handles) {
  HandleListAttribute inherited(handles);
  auto attributes = inherited.make();
  if (!attributes) return std::unexpected(attributes.error());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input.get();
  startup.StartupInfo.hStdOutput = handles.output.get();
  startup.StartupInfo.hStdError = handles.errors.get();
  startup.lpAttributeList = *attributes;
  std::wstring line = command_line(options.program.wstring(), options.args);
  std::wstring environment = environment_block(options.environment);
  const std::wstring program = options.program.wstring();
  constexpr DWORD kFlags = CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT |
                           EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION created{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, kFlags,
                        environment.data(), nullptr, &startup.StartupInfo, &created)) {
    return std::unexpected(last_error_text());
  }
  return created;
}

std::optional<int> exit_code_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

OutputFile::~OutputFile() {
  close_handle(file_);
}

std::expected<OutputFile, std::string> OutputFile::duplicate() const {
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle_of(file_), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error_text());
  }
  return OutputFile(native_of(copy));
}

// Readers (the log tail, the report) and deleting stay allowed while a child writes.
std::expected<OutputFile, std::string> create_output_file(const std::filesystem::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return OutputFile(native_of(file));
}

void Process::reset() {
  close_stdin();
  close_handle(child_);  // the child itself runs on, in the job
  exit_code_.reset();
}

int Process::id() const {
  if (child_ == kNoHandle) return -1;
  return static_cast<int>(::GetProcessId(handle_of(child_)));
}

void Process::close_stdin() {
  close_handle(stdin_);
}

std::expected<void, std::string> Process::write_stdin_and_close(std::string_view bytes) {
  constexpr std::size_t kMaxChunk = 1u << 30;  // one call takes at most a DWORD's worth
  std::expected<void, std::string> result;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
    if (!::WriteFile(handle_of(stdin_), bytes.data(), chunk, &written, nullptr)) {
      result = std::unexpected(last_error_text());
      break;
    }
    if (written == 0) {
      result = std::unexpected(std::string("failed to write whole buffer"));
      break;
    }
    bytes.remove_prefix(written);
  }
  close_stdin();
  return result;
}

std::optional<int> Process::try_wait() {
  if (exit_code_ || child_ == kNoHandle) return exit_code_;
  if (::WaitForSingleObject(handle_of(child_), 0) == WAIT_OBJECT_0) {
    exit_code_ = exit_code_of(handle_of(child_));
  }
  return exit_code_;
}

void Process::terminate() {
  if (child_ != kNoHandle && !try_wait()) ::TerminateProcess(handle_of(child_), 1);
}

std::optional<int> Process::wait() {
  if (exit_code_ || child_ == kNoHandle) return exit_code_;
  if (::WaitForSingleObject(handle_of(child_), INFINITE) == WAIT_OBJECT_0) {
    exit_code_ = exit_code_of(handle_of(child_));
  }
  return exit_code_;
}

std::expected<Process, std::string> spawn_process(const SpawnOptions& options,
                                                  const OutputFile& output,
                                                  const OutputFile& errors) {
  if (is_batch_file(options.program)) return std::unexpected(os_error_text(ERROR_BAD_EXE_FORMAT));
  auto pipe = create_stdin_pipe();
  if (!pipe) return std::unexpected(pipe.error());
  auto handles = child_std_handles(pipe->read.get(), output, errors);
  if (!handles) return std::unexpected(handles.error());
  auto created = create_suspended(options, *handles);
  if (!created) return std::unexpected(created.error());
  const OwnedHandle thread(created->hThread);
  Process child(native_of(created->hProcess), native_of(pipe->write.release()));
  assign_core_job(created->hProcess);
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const auto text = last_error_text();
    child.terminate();
    return std::unexpected(text);
  }
  return child;
}

}  // namespace korvenal::os
