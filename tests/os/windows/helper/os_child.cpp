// A child for the process tests: what it does is named by its first argument.
//   args                 its arguments, each followed by a null, when the C runtime and
//                        CommandLineToArgvW agree on them (exit 3 when they do not)
//   env NAME             every environment entry named NAME, ignoring case, one a line
//   streams              "one" on standard output, "two" on standard error, "three" on output
//   cat                  standard input to standard output
//   exit CODE            ends with that code
//   sleep ...            waits for ever
//   handle-path VALUE    the file behind handle VALUE, when this process has such a handle
//   parent DIR ...       starts "sleep" with the remaining arguments through spawn_process,
//                        writes its process id to DIR/child.pid and waits for ever
//   parent-exits DIR ... the same, but then ends with 0
#include <windows.h>
// After windows.h, which it relies on.
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.h"
#include "os/windows/win32.h"

namespace {

using korvenal::os::utf8_from_wide;

void write_to(DWORD which, std::string_view text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

void print(std::string_view text) {
  write_to(STD_OUTPUT_HANDLE, text);
}

int print_args(int argc, wchar_t** argv) {
  int parsed_count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &parsed_count);
  if (parsed == nullptr) return 3;
  bool agree = parsed_count == argc;
  for (int i = 0; agree && i < argc; ++i) agree = std::wstring_view(parsed[i]) == argv[i];
  ::LocalFree(parsed);
  if (!agree) return 3;
  for (int i = 2; i < argc; ++i) {
    const auto arg = utf8_from_wide(argv[i]);
    print(std::string_view(arg.data(), arg.size() + 1));
  }
  return 0;
}

int print_environment(std::wstring_view name) {
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0';
       entry += std::wstring_view(entry).size() + 1) {
    const std::wstring_view text(entry);
    const auto entry_name = text.substr(0, text.find(L'='));
    if (::CompareStringOrdinal(entry_name.data(), static_cast<int>(entry_name.size()), name.data(),
                               static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
      print(utf8_from_wide(text) + "\n");
    }
  }
  ::FreeEnvironmentStringsW(block);
  return 0;
}

int copy_input() {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    print(std::string_view(buffer, got));
  }
  return 0;
}

int print_handle_path(const wchar_t* value) {
  const auto handle = reinterpret_cast<HANDLE>(std::wcstoull(value, nullptr, 10));
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path, MAX_PATH, FILE_NAME_NORMALIZED);
  if (length > 0 && length <= MAX_PATH) print(utf8_from_wide(std::wstring_view(path, length)));
  return 0;
}

// Leaves the sleeping child running while this process goes on or ends.
int start_sleeper(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path dir = argv[2];
  korvenal::os::SpawnOptions options{
      .program = korvenal::os::module_path(), .args = {"sleep"}, .environment = {}};
  for (int i = 3; i < argc; ++i) options.args.push_back(utf8_from_wide(argv[i]));
  auto output = korvenal::os::create_output_file(dir / "child.log");
  if (!output) return 4;
  auto child = korvenal::os::spawn_process(options, *output, *output);
  if (!child) return 5;
  std::ofstream(dir / "child.pid.part") << child->id() << "\n";
  std::filesystem::rename(dir / "child.pid.part", dir / "child.pid");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view mode = argc > 1 ? argv[1] : L"";
  if (mode == L"args") return print_args(argc, argv);
  if (mode == L"env" && argc == 3) return print_environment(argv[2]);
  if (mode == L"streams") {
    print("one\n");
    write_to(STD_ERROR_HANDLE, "two\n");
    print("three\n");
    return 0;
  }
  if (mode == L"cat") return copy_input();
  if (mode == L"exit" && argc == 3) return std::wcstol(argv[2], nullptr, 10);
  if (mode == L"sleep") ::Sleep(INFINITE);
  if (mode == L"handle-path" && argc == 3) return print_handle_path(argv[2]);
  if (mode == L"parent" || mode == L"parent-exits") {
    const int started = start_sleeper(argc, argv);
    if (started != 0 || mode == L"parent-exits") return started;
    ::Sleep(INFINITE);
  }
  return 2;
}
