// The name conversions of test_support.h, apart so that only this file sees the Windows
// header (its macros would reach every test).
#include "tests/unit/test_support.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace testsupport {

std::string NarrowName(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring wide = path.native();
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
#else
  return path.string();
#endif
}

int64_t WriteTimeSeconds(const std::filesystem::path& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return INT64_MIN;
  const uint64_t ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // 100 ns ticks since 1601-01-01; 11644473600 s lie between that day and 1970-01-01.
  return static_cast<int64_t>(ticks / 10000000) - 11644473600;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return INT64_MIN;
  return static_cast<int64_t>(info.st_mtime);
#endif
}

std::filesystem::path PathOfName(const std::string& text) {
#ifdef _WIN32
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return std::filesystem::path(wide);
#else
  return std::filesystem::path(text);
#endif
}

namespace {

class RegenerationTest : public ::testing::Test {
 public:
  explicit RegenerationTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

// Every test of this program: a message box that no test asked to answer is a failure of
// the test that raised it (and never a window waiting for a click).
const bool kUnexpectedBoxesFail = [] {
  platform::SetUnexpectedMessageBoxHandler([](const char* text, const char* caption) {
    ADD_FAILURE() << "unexpected message box \"" << caption << "\": " << text;
  });
  return true;
}();

}  // namespace

bool RegisterRegeneration(const char* suite, void (*body)()) {
  const char* flag = std::getenv("QSETUP_REGENERATE_FIXTURES");
  if (flag == nullptr || std::string(flag) != "1") return false;
  ::testing::RegisterTest(suite, "Regenerate", nullptr, nullptr, __FILE__, __LINE__,
                          [body]() -> ::testing::Test* { return new RegenerationTest(body); });
  return true;
}

}  // namespace testsupport
