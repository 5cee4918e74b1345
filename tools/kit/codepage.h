// The single-byte code pages in which archives hold names and comments, and their
// conversion to and from UTF-8. The tables are our own, so that the Win32 build (without
// iconv) converts exactly as the Linux build does.
#pragma once

#include <string>

enum class CodePage { k1252, k437, k850 };

// "1252", "cp1252", "437", "cp437", "850", "cp850" (any case); false for anything else.
bool ParseCodePage(const std::string& text, CodePage& page);

// The UTF-8 text of length bytes in page. Every byte has a character: the five bytes
// that Windows-1252 leaves undefined become the control characters of the same number,
// as Windows itself converts them.
std::string ToUtf8(const char* text, size_t length, CodePage page);
std::string ToUtf8(const std::string& text, CodePage page);

// The bytes in page for UTF-8 text; false when the text is not valid UTF-8 or holds a
// character that page has no byte for.
bool FromUtf8(const std::string& utf8, CodePage page, std::string& out);

// The upper-case form of byte c in page, as Windows folds names for comparison: the
// letters whose capital is also in page (A-Z, the accented Latin letters, Greek in 437),
// every other byte unchanged. Folding is the same both ways for every pair.
char UpperInPage(char c, CodePage page);
// Every byte of text folded so: two names that Windows takes for one fold to the same.
std::string UpperInPage(std::string text, CodePage page);

// Names as the file system takes them, and patterns as the user types them. On POSIX
// systems these are UTF-8 and are converted from and to page; the Win32 build hands the archive's bytes to the ANSI
// functions unchanged, as setup.exe does.
std::string NameForSystem(const char* storedName, CodePage page);
bool NameFromSystem(const std::string& systemName, CodePage page, std::string& storedName);
bool TextFromSystem(const std::string& systemText, CodePage page, std::string& stored);
