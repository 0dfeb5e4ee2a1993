#pragma once
// Number texts that never depend on the C locale: float and integer conversions, and Format
// with printf-like directives. Decimal separators come from a TFormatSettings record.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

// The process-wide settings used by the overloads without a settings argument; the editor sets
// its decimal separator to "." at start-up.
extern TFormatSettings FormatSettings;

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// General format with 15 significant digits: fixed notation unless the value needs more than 15
// digits before the point or is below 0.0001 ("0.1", "1E15", "1.5E-7", "-2.5"); "NAN", "INF",
// "-INF" for a non-number and the infinities.
std::string FloatToStr(long double value);
std::string FloatToStr(long double value, const TFormatSettings& settings);

// `precision` significant digits (1..18). ffGeneral: as FloatToStr, `digits` the minimum exponent
// digits (0..4). ffExponent: "-d.ddddE+ddd" with precision digits and at least `digits` exponent
// digits. ffFixed: `digits` decimals (0..18); ffNumber: the same with thousand separators.
// Fixed formats fall back to ffGeneral when the value has more than `precision` integer digits.
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);

// Text to number: blanks around the number are allowed; digits with the settings' decimal
// separator and an optional exponent ("E" or "e"). EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& text);
double StrToFloat(const std::string& text, const TFormatSettings& settings);
bool TryStrToFloat(const std::string& text, double& value);
bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings);
double StrToFloatDef(const std::string& text, double defaultValue);

// 32-bit integer from decimal text, or hexadecimal with "$" or "0x"; leading blanks allowed.
// EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);
int32_t StrToIntDef(const std::string& text, int32_t defaultValue);
bool TryStrToInt(const std::string& text, int32_t& value);
int64_t StrToInt64(const std::string& text);
bool TryStrToInt64(const std::string& text, int64_t& value);

template <std::integral T>
std::string IntToStr(T value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Upper-case hexadecimal with at least `digits` digits. Negative values show their two's
// complement in 32 bits (64 bits for 64-bit types).
template <std::integral T>
std::string IntToHex(T value, int digits) {
  using U = std::conditional_t<(sizeof(T) <= 4), uint32_t, uint64_t>;
  const U bits = static_cast<U>(static_cast<std::make_signed_t<T>>(value));
  char buffer[20];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  }
  if (digits > static_cast<int>(text.size())) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return text;
}

// One argument of Format: an integer (remembering whether it was 64 bits wide), a real, a text
// or a pointer.
class TFormatArg {
 public:
  enum Kind { kInteger, kUnsigned, kReal, kText, kPointer };
  template <std::integral T>
  TFormatArg(T v) : kind_(std::is_signed_v<T> ? kInteger : kUnsigned), wide_(sizeof(T) > 4) {
    if constexpr (std::is_signed_v<T>) integer_ = v; else unsigned_ = v;
  }
  TFormatArg(char v) : kind_(kText), text_(1, v) {}  // a character is a one-character text
  TFormatArg(float v) : kind_(kReal), real_(v) {}
  TFormatArg(double v) : kind_(kReal), real_(v) {}
  TFormatArg(long double v) : kind_(kReal), real_(v) {}
  TFormatArg(const char* v) : kind_(kText), text_(v ? v : "") {}
  TFormatArg(const std::string& v) : kind_(kText), text_(v) {}
  TFormatArg(const void* v) : kind_(kPointer), pointer_(v) {}

  Kind kind() const { return kind_; }
  bool wide() const { return wide_; }
  int64_t integer() const { return integer_; }
  uint64_t unsignedValue() const { return unsigned_; }
  long double real() const { return real_; }
  const std::string& text() const { return text_; }
  const void* pointer() const { return pointer_; }

 private:
  Kind kind_;
  bool wide_ = false;
  int64_t integer_ = 0;
  uint64_t unsigned_ = 0;
  long double real_ = 0;
  std::string text_;
  const void* pointer_ = nullptr;
};

// Directives "%[index:][-][width][.precision]type" with type d, u, x (upper-case digits), e, f,
// g, n, s, p and "%%"; "*" takes width or precision from the arguments. Integers accept d, u, x;
// reals e, f, g, n; texts s. EConvertError "Format '<format>' invalid or incompatible with
// argument" for a mismatch, "No argument for format '<format>'" when arguments run out.
std::string FormatList(const std::string& format, std::initializer_list<TFormatArg> args,
                       const TFormatSettings& settings);

template <typename... Args>
std::string Format(const std::string& format, const Args&... args) {
  return FormatList(format, {TFormatArg(args)...}, FormatSettings);
}
template <typename... Args>
std::string Format(const TFormatSettings& settings, const std::string& format, const Args&... args) {
  return FormatList(format, {TFormatArg(args)...}, settings);
}
