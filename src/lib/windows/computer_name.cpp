#include "lib/computer_name.h"

#include <windows.h>

#include "os/windows/win32.h"

namespace korvenal {

// The physical DNS host name: the first call learns the size, the second reads the name.
std::optional<std::string> computer_name() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return std::nullopt;
  name.resize(size);
  auto text = os::utf8_from_wide_strict(name);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace korvenal
