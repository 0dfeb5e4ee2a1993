// 8-bit text helpers. Texts are UTF-8 where they are valid UTF-8 and bytes otherwise.
#include <QtCore/QString>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "iesrc/core/hyieutils.h"

namespace {

// Unicode case change for valid UTF-8; ASCII letters only for other bytes, which must survive.
std::string ChangeCase(const std::string& text, bool upper) {
  // ChangeCase goes through QString only when the bytes survive a round trip. QString::fromUtf8
  // turns invalid sequences into replacement characters, so any text that is not valid UTF-8
  // re-encodes differently and falls through to the byte loop below.
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  const QString wide = QString::fromUtf8(bytes);
  if (wide.toUtf8() == bytes) {
    // Unicode case mapping can change the byte length: the two-byte dotless 'ı' uppercases to the
    // one-byte 'I'.
    const QByteArray changed = (upper ? wide.toUpper() : wide.toLower()).toUtf8();
    return std::string(changed.constData(), static_cast<size_t>(changed.size()));
  }
  std::string result = text;
  // Byte fallback: only ASCII letters change, and every byte at 0x80 or above stays as it was.
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

// Bytes are compared as unsigned, so every control byte and the space are trimmed but high bytes
// are kept. An all-blank text comes back empty.
std::string TrimAnsi(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string UpperCaseAnsi(const std::string& text) { return ChangeCase(text, true); }

std::string LowerCaseAnsi(const std::string& text) { return ChangeCase(text, false); }

std::string IntToAnsiStr(int64_t value) { return std::to_string(value); }

// The accepted form is leading spaces, then an optional sign, then an optional "$" or "0x"/"0X"
// hex prefix, then digits up to the very end. Trailing spaces or other characters give the
// default. Examples: "-$10" gives -16, "$FFFFFFFF" gives -1, "2147483648" gives the default, and
// "-2147483648" gives INT32_MIN.
int32_t StrToIntDefAnsi(const std::string& text, int32_t defaultValue) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A text that is empty, or holds only spaces, a sign or a prefix, has no digits and yields the
  // default.
  if (i >= text.size()) return defaultValue;
  uint64_t magnitude = 0;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, magnitude, base);
  // from_chars into an unsigned value rejects a second sign such as "--5", and it reports digits
  // beyond 64 bits as out of range. Both cases, like unparsed trailing characters, give the
  // default.
  if (error != std::errc() || stop != end) return defaultValue;
  // Hexadecimal texts may name the 32-bit pattern of a negative value ("$FFFFFFFF" = -1).
  if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) {
    return static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  }
  // The negative limit is one larger because -2147483648 fits in int32_t while +2147483648 does
  // not.
  if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return defaultValue;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

// Index is 1-based and a value below 1 counts as 1. substr cuts count to what is left. For
// "abcdef": (3, 2) gives "cd", (0, 2) gives "ab", and (7, 1) gives "".
std::string CopyAnsi(const std::string& text, int32_t index, int32_t count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > text.size()) return {};
  return text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// Values inside the int32 range print as their 32-bit pattern, so -1 gives "FFFFFFFF" rather than
// sixteen F's. Wider values use all 64 bits, which at most 16 hex digits fill, so the 17-byte
// buffer is enough. Digits only pads with zeros and never cuts: (255, 4) gives "00FF".
std::string IntToHexAnsi(int64_t value, int32_t digits) {
  uint64_t bits = static_cast<uint64_t>(value);
  if (value >= INT32_MIN && value <= INT32_MAX) bits = static_cast<uint32_t>(value);
  char buffer[17];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
  std::string hex(buffer, end);
  for (char& c : hex) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  if (digits > static_cast<int32_t>(hex.size())) hex.insert(0, static_cast<size_t>(digits) - hex.size(), '0');
  return hex;
}

// The result is 1-based, and 0 means not found. An empty part also gives 0.
int32_t PosAnsi(const std::string& part, const std::string& text) {
  if (part.empty()) return 0;
  const size_t found = text.find(part);
  return found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
}

std::string FloatToStrFWrap(long double value, TFloatFormat format, int32_t precision, int32_t digits) {
  return FloatToStrF(value, format, precision, digits);
}

// The copy includes the terminator and comes from malloc, so it is released with free. The result
// is null for a null text or when allocation fails.
char* StrNewCopy(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}
