/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 bytes. Utf8Sequence is the one UTF-8
 * decoder: validation, the 8-bit conversion and the UTF-16 conversion all step through the text
 * with it, and each decides what to do at a malformed position. AppendUtf8 is the one encoder. The
 * 8-bit page maps bytes below 0x80 and from 0xA0 upward to the same code point, and goes through
 * the 32-entry table for 0x80..0x9F in both directions.
 */
#include "platform/rtl/TextCodecs.h"

#include <cstdint>

namespace {

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 controls of the same
// value so that every byte survives a round trip. The rest of the page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when malformed.
size_t Utf8Sequence(const std::string& s, size_t i, char32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t length;
  char32_t min;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string counts as malformed.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // E.g. C3 A9: the lead gives 0x03 and the continuation adds 0x29, so the code is 0x03 << 6 |
    // 0x29 = 0xE9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // min rejects overlong three- and four-byte forms; the surrogate range and values past U+10FFFF
  // are not characters.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The Windows-1252 byte of a code point, or -1.
int AnsiByte(char32_t code) {
  // Latin-1 code points map to the byte of the same value, e.g. U+00E9 to 0xE9; only the remaining
  // code points need the table.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  for (int k = 0; k < 32; ++k) {
    if (kCp1252High[k] == code) return 0x80 + k;
  }
  return -1;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsValidUtf8(const std::string& bytes) {
  char32_t code = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8Sequence(bytes, i, code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string AnsiToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
  return out;
}

std::string Utf8ToAnsi(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t n = Utf8Sequence(text, i, code);
    if (n == 0) {
      // A malformed byte is copied through, and decoding resumes at the next byte.
      out += text[i++];
      continue;
    }
    const int b = AnsiByte(code);
    out += b >= 0 ? static_cast<char>(b) : '?';
    i += n;
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = Utf8Sequence(text, i, c);
    if (n == 0) {
      // Skipping one byte lets decoding pick up again at the next lead byte.
      c = 0xFFFD;
      n = 1;
    }
    i += n;
    if (c >= 0x10000) {
      // E.g. U+1F600: subtracting 0x10000 leaves 0xF600; its high ten bits 0x3D give 0xD83D and
      // its low ten bits 0x200 give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate combines only with a low surrogate right after it: 0xD83D and 0xDE00 give
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}
