// The program's resources as Windows reads them back: this test program links the same
// resource object as the program, so its own module carries them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace korvenal::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr WORD kProgramIcon = 32512;

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  return path;
}

class VersionInfo {
 public:
  VersionInfo() {
    const std::wstring path = own_path();
    DWORD ignored = 0;
    data_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (data_.empty() || !GetFileVersionInfoW(path.c_str(), 0, data_.size(), data_.data())) {
      data_.clear();
    }
  }

  bool empty() const { return data_.empty(); }

  // What VerQueryValueW finds at the path, and its length; null when nothing is there.
  const void* find(const std::wstring& path, UINT& length) const {
    void* value = nullptr;
    length = 0;
    if (data_.empty() || !VerQueryValueW(data_.data(), path.c_str(), &value, &length)) {
      return nullptr;
    }
    return value;
  }

  std::wstring text(const std::wstring& path) const {
    UINT length = 0;
    const auto* text = static_cast<const wchar_t*>(find(path, length));
    return text == nullptr ? L"(none)" : std::wstring(text);
  }

 private:
  std::vector<char> data_;
};

// The four 16-bit parts of a numeric version, most significant first.
std::array<WORD, 4> parts(DWORD most, DWORD least) {
  return {HIWORD(most), LOWORD(most), HIWORD(least), LOWORD(least)};
}

TEST(ProgramResources, VersionNumbersAndTranslation) {
  const VersionInfo info;
  ASSERT_FALSE(info.empty());
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(info.find(L"\\", length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_THAT(parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS), ElementsAre(0, 7, 6, 0));
  EXPECT_THAT(parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS), ElementsAre(0, 7, 6, 0));
  EXPECT_EQ(fixed->dwFileOS, DWORD{VOS_NT_WINDOWS32});
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_APP});
  EXPECT_EQ(fixed->dwFileFlags, 0u);

  // One pair: language neutral, Unicode.
  const auto* translation =
      static_cast<const WORD*>(info.find(L"\\VarFileInfo\\Translation", length));
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);
}

TEST(ProgramResources, VersionTextsUnderTheTranslation) {
  const VersionInfo info;
  ASSERT_FALSE(info.empty());
  const std::pair<const wchar_t*, const wchar_t*> fields[] = {
      {L"CompanyName", L"Korvenal"},          {L"FileDescription", L"Korvenal"},
      {L"ProductName", L"Korvenal"},          {L"FileVersion", L"0.7.6"},
      {L"ProductVersion", L"0.7.6"},          {L"InternalName", L"korvenal"},
      {L"OriginalFilename", L"korvenal.exe"},
  };
  for (const auto& [name, value] : fields) {
    EXPECT_EQ(info.text(std::wstring(L"\\StringFileInfo\\000004b0\\") + name), value);
  }
}

std::vector<LANGID> languages(const wchar_t* type, WORD id) {
  std::vector<LANGID> found;
  EnumResourceLanguagesW(
      nullptr, type, MAKEINTRESOURCEW(id),
      [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
        reinterpret_cast<std::vector<LANGID>*>(list)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&found));
  return found;
}

TEST(ProgramResources, EachIsThereOnceAndLanguageNeutral) {
  const std::pair<const wchar_t*, WORD> resources[] = {
      {RT_VERSION, 1}, {RT_MANIFEST, 1}, {RT_GROUP_ICON, kProgramIcon}};
  for (const auto& [type, id] : resources) {
    EXPECT_THAT(languages(type, id), ElementsAre(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL))) << id;
  }
}

std::string_view resource_bytes(const wchar_t* type, WORD id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

std::vector<ULONG_PTR> manifest_ids() {
  std::vector<ULONG_PTR> ids;
  EnumResourceNamesW(
      nullptr, RT_MANIFEST,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
        reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(
            reinterpret_cast<ULONG_PTR>(name));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The only manifest, with one dependency, the version 6 common controls, and no elevation.
TEST(ProgramResources, ManifestNamesCommonControlsSixAndTheUsersOwnRights) {
  EXPECT_THAT(manifest_ids(), ElementsAre(1u));
  const std::string_view manifest = resource_bytes(RT_MANIFEST, 1);
  EXPECT_EQ(occurrences(manifest, "<dependentAssembly>"), 1u);
  for (const char* part :
       {R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
        R"(publicKeyToken="6595b64144ccf1df")", R"(processorArchitecture="*")"}) {
    EXPECT_THAT(manifest, HasSubstr(part));
  }
  EXPECT_EQ(occurrences(manifest, "<requestedExecutionLevel "), 1u);
  EXPECT_THAT(manifest, HasSubstr(R"(level="asInvoker")"));
}

// The manifest takes effect at start: comctl32 comes from the version 6 assembly's folder
// ("...microsoft.windows.common-controls_<key>_6.0.<build>...") rather than the system's.
TEST(ProgramResources, TheProcessGetsCommonControlsSix) {
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(controls, path.data(), MAX_PATH));
  FreeLibrary(controls);
  std::ranges::transform(path, path.begin(), [](wchar_t c) { return std::towlower(c); });
  EXPECT_THAT(path, HasSubstr(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."));
}

// The icon group's directory as it is stored (2-byte packing): a header, then one entry per
// image that names its RT_ICON resource.
#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct IconGroupEntry {
  BYTE width;  // 0 stands for 256
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

struct IconImage {
  int size = 0;
  WORD bits = 0;
  bool png = false;  // the RT_ICON resource holds a whole PNG file of the entry's length
};

std::vector<IconImage> program_icon_images() {
  const std::string_view group = resource_bytes(RT_GROUP_ICON, kProgramIcon);
  std::vector<IconImage> images;
  if (group.size() < sizeof(IconGroupHeader)) return images;
  IconGroupHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  if (header.type != 1 || group.size() != sizeof header + header.count * sizeof(IconGroupEntry)) {
    return images;
  }
  for (WORD index = 0; index < header.count; ++index) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + index * sizeof entry, sizeof entry);
    EXPECT_EQ(entry.width, entry.height);
    const std::string_view image = resource_bytes(RT_ICON, entry.id);
    const bool png = image.size() == entry.bytes && image.starts_with("\x89PNG\r\n\x1a\n");
    images.push_back({entry.width == 0 ? 256 : entry.width, entry.bits, png});
  }
  return images;
}

TEST(ProgramResources, ProgramIconHoldsSixPngImagesOf32Bits) {
  const auto images = program_icon_images();
  std::vector<int> sizes;
  for (const auto& image : images) {
    sizes.push_back(image.size);
    EXPECT_EQ(image.bits, 32) << image.size;
    EXPECT_TRUE(image.png) << image.size;
  }
  EXPECT_THAT(sizes, ElementsAre(16, 24, 32, 48, 64, 256));
}

// What the window and the tray get: the icon at the system's standard size.
TEST(ProgramResources, LoadIconFindsTheProgramIconAtTheStandardSize) {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon));
  ASSERT_NE(icon, nullptr);
  ICONINFO parts = {};
  ASSERT_TRUE(GetIconInfo(icon, &parts));
  BITMAP colour = {};
  ASSERT_NE(GetObjectW(parts.hbmColor, sizeof colour, &colour), 0);
  EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(colour.bmHeight, GetSystemMetrics(SM_CYICON));
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
}

}  // namespace
}  // namespace korvenal::shell
