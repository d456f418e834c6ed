#include "system_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qtx {

#ifdef _WIN32

namespace {

// Bytes that are no UTF-8 become U+FFFD, as in every conversion of Windows' own.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  return _wfopen(Widen(utf8Path).c_str(), Widen(mode).c_str());
}

std::filesystem::path PathFromUtf8(const std::string& utf8Path) { return Widen(utf8Path); }

std::string PathToUtf8(const std::filesystem::path& path) { return Narrow(path.native()); }

#else

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  return std::fopen(utf8Path.c_str(), mode);
}

// The bytes as they are, also where they are no valid UTF-8: the system takes them so.
std::filesystem::path PathFromUtf8(const std::string& utf8Path) { return utf8Path; }

std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace qtx
