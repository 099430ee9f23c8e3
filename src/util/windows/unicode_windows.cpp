// Windows 10 (1903 and later) ships ICU as System32\icu.dll with its C interface under
// unversioned names; it is loaded at run time so the program also starts where it is missing
// (older systems, Wine), and then the system's own IdnToAscii and LCMapStringEx stand in.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "util/icu_idna.h"
#include "util/unicode.h"

namespace korvenal::unicode {
namespace {

// UIDNAInfo as ICU's interface lays it out.
struct IdnaInfo {
  std::int16_t size = sizeof(IdnaInfo);
  std::int8_t is_transitional_different = 0;
  std::int8_t reserved_b3 = 0;
  std::uint32_t errors = 0;
  std::int32_t reserved_i2 = 0;
  std::int32_t reserved_i3 = 0;
};

using OpenUts46 = void* (*)(std::uint32_t options, int* status);
using NameToAsciiUtf8 = std::int32_t (*)(const void* idna, const char* name, std::int32_t length,
                                         char* out, std::int32_t capacity, IdnaInfo* info,
                                         int* status);
using StrToLower = std::int32_t (*)(char16_t* out, std::int32_t capacity, const char16_t* text,
                                    std::int32_t length, const char* locale, int* status);

struct Icu {
  const void* uts46 = nullptr;
  NameToAsciiUtf8 name_to_ascii = nullptr;
  StrToLower str_to_lower = nullptr;
};

template <typename Function>
Function find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Only System32 is searched, so no icu.dll beside the program or in the working folder is
// picked up instead.
Icu load_icu() {
  Icu icu;
  HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return icu;
  const auto open = find<OpenUts46>(module, "uidna_openUTS46");
  icu.name_to_ascii = find<NameToAsciiUtf8>(module, "uidna_nameToASCII_UTF8");
  icu.str_to_lower = find<StrToLower>(module, "u_strToLower");
  int status = 0;
  if (open != nullptr && icu.name_to_ascii != nullptr) {
    icu.uts46 = open(icu_idna::kUrlOptions, &status);
    if (status > 0) icu.uts46 = nullptr;
  }
  return icu;
}

const Icu& icu() {
  static const Icu loaded = load_icu();
  return loaded;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring out(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

std::string narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(
                      WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), static_cast<int>(out.size()), nullptr,
                      nullptr);
  return out;
}

std::optional<std::string> icu_to_ascii(const Icu& loaded, const std::string& domain) {
  return icu_idna::name_to_ascii(
      domain, [&](char* out, std::int32_t capacity, std::uint32_t& errors, int& status) {
        IdnaInfo info;
        const auto length = loaded.name_to_ascii(loaded.uts46, domain.data(),
                                                 static_cast<std::int32_t>(domain.size()), out,
                                                 capacity, &info, &status);
        errors = info.errors;
        return length;
      });
}

// IdnToAscii knows IDNA 2008 with its own mapping; it fails where UTS #46 would map, and
// refuses empty labels, which the URL Standard allows.
std::optional<std::string> system_to_ascii(const std::string& domain) {
  const std::wstring wide = widen(domain);
  if (wide.empty()) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int needed = IdnToAscii(0, wide.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  const int written = IdnToAscii(0, wide.data(), length, out.data(), needed);
  if (written <= 0) return std::nullopt;
  return narrow(out.data(), written);
}

std::string icu_lower(const Icu& loaded, const std::string& text) {
  const std::wstring wide = widen(text);
  std::u16string out(wide.size() + 16, u'\0');
  const auto source = reinterpret_cast<const char16_t*>(wide.data());
  const auto length = static_cast<std::int32_t>(wide.size());
  int status = 0;
  auto written = loaded.str_to_lower(out.data(), static_cast<std::int32_t>(out.size()), source,
                                     length, "", &status);
  if (status == icu_idna::kBufferOverflowError && written > 0) {
    out.resize(static_cast<std::size_t>(written));
    status = 0;
    written = loaded.str_to_lower(out.data(), written, source, length, "", &status);
  }
  if (status > 0 || written < 0) return text;
  return narrow(reinterpret_cast<const wchar_t*>(out.data()), written);
}

bool is_cased(wchar_t c) {
  return IsCharUpperW(c) || IsCharLowerW(c);
}

// Final sigma: a Σ after a cased letter and before none (ignoring the marks between).
bool ends_a_word(const std::wstring& text, std::size_t at) {
  auto is_mark = [](wchar_t c) {
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE3, &c, 1, &type) && (type & C3_NONSPACING);
  };
  std::size_t before = at;
  while (before > 0 && is_mark(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < text.size() && is_mark(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

// The invariant locale's simple mappings, with the two full mappings that differ from them
// done here: İ becomes i and a combining dot, and a word-final Σ becomes ς.
std::string system_lower(const std::string& text) {
  const std::wstring wide = widen(text);
  if (wide.empty()) return text;
  std::wstring prepared;
  std::vector<std::size_t> final_sigmas;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\u0130') {
      prepared += L"i\u0307";
      continue;
    }
    if (wide[i] == L'\u03A3' && ends_a_word(wide, i)) final_sigmas.push_back(prepared.size());
    prepared += wide[i];
  }
  const int length = static_cast<int>(prepared.size());
  std::wstring out(prepared.size(), L'\0');
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, prepared.data(), length,
                                    out.data(), length, nullptr, nullptr, 0);
  if (written != length) return text;
  for (const std::size_t at : final_sigmas) out[at] = L'\u03C2';
  return narrow(out.data(), written);
}

}  // namespace

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const Icu& loaded = icu();
  return loaded.uts46 != nullptr ? icu_to_ascii(loaded, domain) : system_to_ascii(domain);
}

std::string to_lower(const std::string& text) {
  const Icu& loaded = icu();
  return loaded.str_to_lower != nullptr ? icu_lower(loaded, text) : system_lower(text);
}

bool has_full_uts46() {
  return icu().uts46 != nullptr;
}

}  // namespace korvenal::unicode
