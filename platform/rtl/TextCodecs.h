#pragma once
// Conversions between UTF-8 (how texts live in memory), UTF-16 and the 8-bit code page of the
// files the editor and the engine exchange (Windows-1252, the ANSI page of Western systems).
#include <string>

// Appends code point `c` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(const std::string& bytes);
// 8-bit code page to UTF-8: every byte becomes one character.
std::string AnsiToUtf8(const std::string& bytes);
// UTF-8 to the 8-bit code page: characters the page lacks become "?"; bytes that are not valid
// UTF-8 pass unchanged.
std::string Utf8ToAnsi(const std::string& text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
