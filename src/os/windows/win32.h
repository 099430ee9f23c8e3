// What our Win32 code shares besides the text conversions of wide.h: handles closed by their
// owner, strict UTF-16 text, and command lines, which a child's runtime splits back into
// arguments.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/windows/wide.h"

namespace korvenal::os {

// A kernel handle closed with its owner; null and INVALID_HANDLE_VALUE both mean none.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  ~OwnedHandle() { close(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  void close() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE handle_ = nullptr;
};

// UTF-16 to UTF-8, or none when the text holds an unpaired surrogate.
inline std::optional<std::string> utf8_from_wide_strict(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr,
                                        0, nullptr, nullptr);
  if (bytes == 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, text.data(), bytes, nullptr,
                      nullptr);
  return text;
}

// The running program's full path, however long; empty when the system cannot give it (the
// caller reads GetLastError).
inline std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const auto size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

// One argument as the Microsoft C runtime splits command lines: quoted when empty or holding
// blanks or quotes, a quote escaped by a backslash, and backslashes doubled only where they
// come before a quote.
inline std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The arguments quoted and joined by blanks, as ShellExecute's parameters take them.
inline std::wstring argument_line(const std::vector<std::string>& args) {
  std::wstring line;
  for (const auto& arg : args) {
    if (!line.empty()) line += L' ';
    line += quote_argument(wide_from_utf8(arg));
  }
  return line;
}

// The program in quotes (its name is read up to the next quote, without escapes), then the
// arguments.
inline std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  if (!args.empty()) line += L" " + argument_line(args);
  return line;
}

}  // namespace korvenal::os
