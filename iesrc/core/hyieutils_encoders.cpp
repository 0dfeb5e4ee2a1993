// The ASCII85 and run-length encoders of the PostScript and PDF filters, the CR LF line writer,
// number texts that ignore the locale and the Windows version code.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Formats.h"

int32_t ASCII85EncodeGroup(const uint8_t*& source, int32_t count, char*& target) {
  uint32_t value = 0;
  for (int32_t i = 0; i < 4; ++i) value = (value << 8) | (i < count ? source[i] : 0u);
  source += count;
  if (count == 4 && value == 0) {
    *target++ = 'z';
    return 1;
  }
  char digits[5];
  for (int32_t i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>(33 + value % 85);
    value /= 85;
  }
  for (int32_t i = 0; i <= count; ++i) *target++ = digits[i];
  return count + 1;
}

int64_t ASCII85EncodeBuffer(const uint8_t* source, int64_t length, char* target, int64_t& counter) {
  char* const start = target;
  int64_t line = 0;
  while (length > 0) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(length, 4));
    const int32_t n = ASCII85EncodeGroup(source, count, target);
    length -= count;
    counter += n;
    line += n;
    if (line > 74) {
      *target++ = '\r';
      *target++ = '\n';
      line = 0;
    }
  }
  for (char c : {'~', '>', '\r', '\n'}) *target++ = c;
  return target - start;
}

int64_t ASCII85BufferBound(int64_t length) {
  const int64_t chars = (length + 3) / 4 * 5;
  return chars + 2 * (chars / 75 + 1) + 4;
}

int64_t RunLengthEncodeBuffer(const uint8_t* source, int64_t length, uint8_t* target) {
  uint8_t* const start = target;
  int64_t j = 0;
  while (j < length) {
    int64_t run = 1;
    while (j + run < length && run < 128 && source[j + run] == source[j]) ++run;
    if (run >= 2) {
      *target++ = static_cast<uint8_t>(257 - run);
      *target++ = source[j];
      j += run;
      continue;
    }
    // The literal stops before the second byte of a pair.
    int64_t k = j + 1;
    while (k < length && k - j < 128 && source[k] != source[k - 1]) ++k;
    *target++ = static_cast<uint8_t>(k - j - 1);
    target = std::copy(source + j, source + k, target);
    j = k;
  }
  *target++ = 128;
  return target - start;
}

// A literal holds at least two bytes (a single byte before a pair joins it), so the headers
// cost at most one byte per two.
int64_t RunLengthBufferBound(int64_t length) { return length + length / 2 + 2; }

void WriteLineToStream(TStream* stream, const std::string& text) {
  stream->Write(text.data(), static_cast<int64_t>(text.size()));
  stream->Write("\r\n", 2);
}

double StrToFloatAnyDecimal(const std::string& text, double defaultValue) {
  try {
    return StrToFloat(text, FormatSettings);
  } catch (const EConvertError&) {
  }
  std::string other = text;
  const size_t comma = other.find(',');
  if (comma != std::string::npos) {
    other[comma] = '.';
  } else {
    const size_t point = other.find('.');
    if (point == std::string::npos) return defaultValue;
    other[point] = ',';
  }
  // The swapped text is read with the separator it now holds.
  TFormatSettings settings = FormatSettings;
  settings.DecimalSeparator = comma != std::string::npos ? '.' : ',';
  try {
    return StrToFloat(other, settings);
  } catch (const EConvertError&) {
    return defaultValue;
  }
}

std::string FloatToStrPoint(double value) {
  std::string text = FloatToStr(value, FormatSettings);
  for (char& c : text) {
    if (c == ',' || c == FormatSettings.DecimalSeparator) c = '.';
  }
  return text;
}

std::string FloatToAnsiStrPoint(double value) { return FloatToStrPoint(value); }

std::string FloatToFixedPoint(double value) {
  if (!std::isfinite(value) || value == 0) return "0";
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // Readers take a number without a point as an integer, which must stay in its range.
  if (std::fabs(value) > 2147483647.0 && text.find('.') == std::string::npos) text += ".0";
  return text;
}

int32_t WindowsVersionCode(uint32_t platformId, uint32_t major, uint32_t minor) {
  if (platformId == 1 && major == 4) {
    if (minor == 0) return 1;
    if (minor == 10) return 2;
    if (minor == 90) return 3;
    return 0;
  }
  if (platformId == 2) {
    if (major == 4 && minor == 0) return 4;
    if (major == 5 && minor == 0) return 5;
    if (major == 5 && minor == 1) return 6;
    if (major == 5 && minor == 2) return 7;
    if (major == 6 && minor == 0) return 8;
  }
  return 0;
}

int32_t GetWindowsVersion() { return 0; }
