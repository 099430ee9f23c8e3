// What our Win32 code shares: handles closed by their owner, UTF-16 text (our strings are
// UTF-8) and command lines, which a child's runtime splits back into arguments.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
inline std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
  return wide;
}

// UTF-16 to UTF-8 with a flag: 0 replaces unpaired surrogates by U+FFFD, WC_ERR_INVALID_CHARS
// makes them fail (none).
inline std::optional<std::string> utf8_of_wide(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr,
                                        nullptr);
  if (bytes == 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, text.data(), bytes, nullptr, nullptr);
  return text;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
inline std::string utf8_from_wide(std::wstring_view wide) {
  return utf8_of_wide(wide, 0).value_or(std::string());
}

// UTF-16 to UTF-8, or none when the text holds an unpaired surrogate.
inline std::optional<std::string> utf8_from_wide_strict(std::wstring_view wide) {
  return utf8_of_wide(wide, WC_ERR_INVALID_CHARS);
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
