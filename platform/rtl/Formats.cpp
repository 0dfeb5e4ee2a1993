/*
 * Converts numbers to and from text without the C locale. On output, FloatToStrF turns a value
 * into a TDecimal (rounded significant digits plus a decimal exponent) through ToDecimal, then
 * GeneralText, ExponentFormText or FixedText lays out those digits with the separators of a
 * TFormatSettings. On input, TryStrToFloat checks the shape of the text itself and hands
 * std::from_chars a text with "." as its point, and integers go through ParseInteger. FormatList
 * walks the format string, takes TFormatArg values in order or by an explicit index, and hands
 * them to the same helpers, padding each result to its width. The overloads without settings read
 * the global FormatSettings, so a change to it affects all of them.
 */
#include "platform/rtl/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "platform/rtl/Exceptions.h"

TFormatSettings FormatSettings;

namespace {

// A real as decimal digits: value = 0.d1d2d3... x 10^exponent. No digits means zero.
struct TDecimal {
  bool negative = false;
  bool nan = false;
  bool infinite = false;
  // Worked number: 123.45 has digits "12345" and exponent 3; 0.00123 has digits "123" and exponent
  // -2.
  int exponent = 0;
  std::string digits;
};

// Rounds to at most `precision` significant digits and at most `decimals` digits after the point,
// halves away from zero on the 18-digit expansion (as the run time's conversion does), and drops
// trailing zeros.
TDecimal ToDecimal(long double value, int precision, int decimals) {
  TDecimal d;
  if (std::isnan(value)) {
    d.nan = true;
    return d;
  }
  d.negative = std::signbit(value);
  if (std::isinf(value)) {
    d.infinite = true;
    return d;
  }
  value = std::fabs(value);
  if (value == 0) {
    d.negative = false;
    return d;
  }
  char buffer[64];
  // Scientific form with 17 digits after the point gives 18 significant digits, the most this code
  // ever keeps.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 17);
  const std::string text(buffer, result.ptr);  // "d.ddddddddddddddddde+XX"
  const size_t e = text.find('e');
  // Joins the leading digit and the fraction, leaving out the point, into 18 plain digits.
  std::string all = text.substr(0, 1) + text.substr(2, e - 2);
  // Adding 1 moves from the d.ddd form to the 0.dddd form: "1.2345e+02" gives exponent 3.
  d.exponent = std::atoi(text.c_str() + e + 1) + 1;

  // Digits to keep: the limit of significant digits, of the expansion, and of places after the
  // point. With 2 decimals, 0.006 has exponent -2 and keeps 0 digits.
  const long long keep = std::min<long long>({precision, 18, static_cast<long long>(d.exponent) + decimals});
  // Negative keep means even the first digit lies below half of the last allowed place (0.0004
  // with 2 decimals), so the result is zero.
  if (keep < 0) {
    d.negative = false;
    d.exponent = 0;
    return d;
  }
  const size_t n = static_cast<size_t>(keep);
  // Only the first dropped digit decides, and since the value is already positive, halves round
  // away from zero.
  bool carry = n < all.size() && all[n] >= '5';
  all.resize(n);
  // Carries ripple left through nines: keeping 3 of "9996" turns "999" into "000" with the carry
  // still set.
  for (size_t i = n; carry && i > 0; --i) {
    if (all[i - 1] == '9') {
      all[i - 1] = '0';
    } else {
      ++all[i - 1];
      carry = false;
    }
  }
  // Continuing that case, "1000" is cut back to "100" with the exponent one higher, i.e. 1000.
  // With n = 0, as for 0.006 above, the digits become "1" and the exponent -1, i.e. 0.01.
  if (carry) {  // 999.. rounded up, or nothing kept and the first digit rounds up
    all.insert(all.begin(), '1');
    ++d.exponent;
    if (n > 0) all.resize(n);
  }
  while (!all.empty() && all.back() == '0') all.pop_back();
  // Digits that all rounded away leave the canonical zero: no digits, no sign, exponent 0.
  if (all.empty()) {
    d.negative = false;
    d.exponent = 0;
  }
  d.digits = all;
  return d;
}

std::string NonFiniteText(const TDecimal& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
  std::string text = std::to_string(std::abs(exponent));
  // Pads the exponent with zeros to the minimum width: exponent 5 with 3 digits and a plus sign
  // gives "E+005"; a negative exponent always shows "E-".
  if (static_cast<int>(text.size()) < minDigits) text.insert(0, static_cast<size_t>(minDigits) - text.size(), '0');
  if (exponent < 0) return "E-" + text;
  return (plusSign ? "E+" : "E") + text;
}

std::string GeneralText(const TDecimal& d, int precision, int expDigits, char separator) {
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const std::string& g = d.digits;
  // Scientific notation when the integer digits exceed the precision or the value is below 0.0001
  // (exponent -4 or lower): digits "15" with exponent -6 give "1.5E-7".
  if (d.exponent > precision || d.exponent < -3) {
    out += g[0];
    if (g.size() > 1) out += separator + g.substr(1);
    return out + ExponentText(d.exponent - 1, expDigits, false);
  }
  if (d.exponent <= 0) {
    // Below 1, zeros fill the places between the point and the first digit: "123" with exponent -2
    // gives "0.00123".
    return out + "0" + separator + std::string(static_cast<size_t>(-d.exponent), '0') + g;
  }
  const size_t whole = static_cast<size_t>(d.exponent);
  // An integer with fewer digits than places gets zeros: "15" with exponent 4 gives "1500".
  if (g.size() <= whole) return out + g + std::string(whole - g.size(), '0');
  return out + g.substr(0, whole) + separator + g.substr(whole);
}

std::string ExponentFormText(const TDecimal& d, int precision, int expDigits, char separator) {
  std::string g = d.digits;
  // Pads with zeros to exactly `precision` digits, so zero (no digits) shows as "0.000..." with
  // exponent 0.
  g.resize(static_cast<size_t>(precision), '0');
  std::string out = d.negative ? "-" : "";
  out += g[0];
  if (precision > 1) out += separator + g.substr(1);
  return out + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, expDigits, true);
}

std::string FixedText(const TDecimal& d, int decimals, const TFormatSettings& settings, bool thousands) {
  const std::string& g = d.digits;
  std::string whole;
  // Values below 1 and zero show a whole part of "0".
  if (d.exponent <= 0 || g.empty()) {
    whole = "0";
  } else {
    const size_t n = static_cast<size_t>(d.exponent);
    whole = g.size() >= n ? g.substr(0, n) : g + std::string(n - g.size(), '0');
  }
  if (thousands) {
    // Inserting from the right leaves the earlier positions unchanged: "1234567" gets separators
    // at 4 and then at 1, giving "1,234,567"; the sign is added later, so it is never separated.
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) {
      whole.insert(static_cast<size_t>(i), 1, settings.ThousandSeparator);
    }
  }
  std::string out = (d.negative ? "-" : "") + whole;
  if (decimals > 0) {
    std::string fraction;
    if (!g.empty()) {
      // A negative exponent puts that many zeros after the point before the digits; with exponent
      // 0 the whole digit string is the fraction.
      if (d.exponent < 0) fraction = std::string(static_cast<size_t>(-d.exponent), '0') + g;
      else if (g.size() > static_cast<size_t>(d.exponent)) fraction = g.substr(static_cast<size_t>(d.exponent));
    }
    // ToDecimal kept at most `decimals` digits after the point, so this only pads with zeros to
    // the fixed width.
    fraction.resize(static_cast<size_t>(decimals), '0');
    out += settings.DecimalSeparator + fraction;
  }
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal or "$"/"0x" hexadecimal integer of `bits` (32 or 64) bits after leading blanks.
// Hexadecimal texts may use the full unsigned range and wrap, as the run time's Val did.
bool ParseInteger(const std::string& text, int bits, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  // A lone "x" or "X" also marks hexadecimal, like "$".
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Fails for an empty or all-blank text and for a sign or prefix with no digits after it.
  if (i >= text.size()) return false;
  // Decimal limits allow one more on the negative side, so "-2147483648" fits 32 bits while
  // "2147483648" does not; hexadecimal may use every bit.
  const uint64_t limit = hex ? (bits == 32 ? 0xFFFFFFFFull : ~0ull)
                             : (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  const uint64_t base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return false;
    // Checks magnitude * base + digit <= limit before multiplying, so the accumulator never wraps.
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  if (hex && bits == 32) {
    // Eight hex digits wrap into the signed range: "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives 1.
    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    value = negative ? -static_cast<int64_t>(wrapped) : wrapped;
  } else {
    // Negating in unsigned arithmetic lets "-9223372036854775808" (magnitude 2^63) become the
    // smallest int64 without signed overflow.
    const uint64_t bitsValue = negative ? uint64_t{0} - magnitude : magnitude;
    value = static_cast<int64_t>(bitsValue);
  }
  return true;
}

[[noreturn]] void FormatError(const std::string& format) {
  throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

std::string IntegerText(const TFormatArg& arg, char type, int precision, const std::string& format) {
  if (arg.kind() != TFormatArg::kInteger && arg.kind() != TFormatArg::kUnsigned) FormatError(format);
  uint64_t magnitude;
  bool negative = false;
  if (arg.kind() == TFormatArg::kUnsigned) {
    magnitude = arg.unsignedValue();
  } else if (type == 'd') {
    negative = arg.integer() < 0;
    // Unsigned negation gives the magnitude of the smallest int64 without overflow.
    magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(arg.integer()) : static_cast<uint64_t>(arg.integer());
  } else {  // u and x show the bits of the value's width
    // Narrow arguments show their low 32 bits: a 32-bit -1 prints as 4294967295 with u and
    // FFFFFFFF with x.
    magnitude = arg.wide() ? static_cast<uint64_t>(arg.integer())
                           : static_cast<uint32_t>(static_cast<int32_t>(arg.integer()));
  }
  std::string digits = type == 'x' ? IntToHex(magnitude, 0) : IntToStr(magnitude);
  // Precision is the minimum digit count, padded after the sign: "%.5d" of -42 gives "-00042".
  if (precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  precision = std::clamp(precision, 1, 18);
  switch (format) {
    case ffGeneral: {
      // 9999 places after the point make the precision the only limit on digits.
      const TDecimal d = ToDecimal(value, precision, 9999);
      if (d.nan || d.infinite) return NonFiniteText(d);
      return GeneralText(d, precision, std::clamp(digits, 0, 4), settings.DecimalSeparator);
    }
    case ffExponent: {
      const TDecimal d = ToDecimal(value, precision, 9999);
      if (d.nan || d.infinite) return NonFiniteText(d);
      return ExponentFormText(d, precision, std::clamp(digits, 0, 4), settings.DecimalSeparator);
    }
    case ffFixed:
    case ffNumber: {
      digits = std::clamp(digits, 0, 18);
      const TDecimal d = ToDecimal(value, precision, digits);
      if (d.nan || d.infinite) return NonFiniteText(d);
      // More integer digits than the precision allows: 1E20 in ffFixed with precision 15 prints in
      // general form as "1E20".
      if (d.exponent > precision) return FloatToStrF(value, ffGeneral, precision, 0, settings);
      return FixedText(d, digits, settings, format == ffNumber);
    }
  }
  return {};
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings);
}

std::string FloatToStr(long double value, const TFormatSettings& settings) {
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

std::string FloatToStr(long double value) { return FloatToStr(value, FormatSettings); }

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  // Check the shape ourselves, then hand a "."-text to from_chars, which knows no locale.
  std::string plain;
  size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (negative) plain += '-';
  // `magnitude` is the decimal exponent of the first non-zero digit, to tell an underflow
  // (a zero) from an overflow (no number) when the value does not fit.
  size_t mantissaDigits = 0;
  int64_t magnitude = 0;
  bool seenNonZero = false;
  while (i < end && IsDigit(text[i])) {
    seenNonZero = seenNonZero || text[i] != '0';
    // Counts integer digits from the first non-zero one; the clamp keeps long digit runs from
    // overflowing.
    if (seenNonZero) magnitude = std::min<int64_t>(magnitude + 1, 1000000);
    plain += text[i++], ++mantissaDigits;
  }
  if (i < end && text[i] == settings.DecimalSeparator) {
    plain += '.';
    ++i;
    while (i < end && IsDigit(text[i])) {
      // Zeros right after the point while nothing non-zero has been seen lower the exponent:
      // "0.001" ends with magnitude -2, as in TDecimal.
      if (!seenNonZero && text[i] == '0') magnitude = std::max<int64_t>(magnitude - 1, -1000000);
      seenNonZero = seenNonZero || text[i] != '0';
      plain += text[i++], ++mantissaDigits;
    }
  }
  // A number needs at least one digit before the exponent: "." and "E5" fail, ".5" passes this
  // check.
  if (mantissaDigits == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    bool negativeExponent = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      plain += text[i++];
    }
    size_t exponentDigits = 0;
    int64_t exponent = 0;
    while (i < end && IsDigit(text[i])) {
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1000000);
      plain += text[i++], ++exponentDigits;
    }
    // An "E" with no digits, as in "1E", fails.
    if (exponentDigits == 0) return false;
    magnitude += negativeExponent ? -exponent : exponent;
  }
  // Any leftover character fails, e.g. "1,5" when the separator is ".".
  if (i != end) return false;
  double result = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), result);
  if (r.ptr != plain.data() + plain.size()) return false;
  // Out of range with a positive magnitude is an overflow and fails ("1e400"); otherwise it is an
  // underflow and becomes a signed zero ("1e-400" has magnitude -399).
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return false;
    result = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = result;
  return true;
}

bool TryStrToFloat(const std::string& text, double& value) { return TryStrToFloat(text, value, FormatSettings); }

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) {
    throw EConvertError("'" + text + "' is not a valid floating point value");
  }
  return value;
}

double StrToFloat(const std::string& text) { return StrToFloat(text, FormatSettings); }

double StrToFloatDef(const std::string& text, double defaultValue) {
  double value = 0;
  // Reads the global FormatSettings for its separator.
  return TryStrToFloat(text, value) ? value : defaultValue;
}

bool TryStrToInt(const std::string& text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInteger(text, 32, v)) return false;
  // ParseInteger with 32 bits only returns values in the int32 range, so the cast keeps the value.
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

int32_t StrToIntDef(const std::string& text, int32_t defaultValue) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : defaultValue;
}

bool TryStrToInt64(const std::string& text, int64_t& value) { return ParseInteger(text, 64, value); }

int64_t StrToInt64(const std::string& text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

std::string FormatList(const std::string& format, std::initializer_list<TFormatArg> args,
                       const TFormatSettings& settings) {
  std::string out;
  // One running position: an index directive moves it, and later directives go on from there.
  const TFormatArg* next = args.begin();
  auto take = [&]() -> const TFormatArg& {
    // Running out of arguments is an error rather than an empty text.
    if (next >= args.end()) throw EConvertError("No argument for format '" + format + "'");
    return *next++;
  };
  auto takeCount = [&]() -> int {
    const TFormatArg& a = take();
    // A "*" consumes an integer argument as the width or the precision.
    if (a.kind() != TFormatArg::kInteger && a.kind() != TFormatArg::kUnsigned) FormatError(format);
    return a.kind() == TFormatArg::kInteger ? static_cast<int>(a.integer()) : static_cast<int>(a.unsignedValue());
  };
  auto readNumber = [&](size_t& i, int& value) -> bool {  // digits or "*"
    if (i < format.size() && format[i] == '*') {
      ++i;
      value = takeCount();
      return true;
    }
    if (i >= format.size() || !IsDigit(format[i])) return false;
    value = 0;
    while (i < format.size() && IsDigit(format[i])) value = std::min(value * 10 + (format[i++] - '0'), 1 << 20);
    return true;
  };

  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    ++i;
    if (i >= format.size()) FormatError(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    int width = -1, precision = -1, number = 0;
    bool left = false;
    const size_t mark = i;
    // Digits count as an index only when ":" follows them; otherwise parsing rewinds to `mark` so
    // they are read again as the width: "%1:s" against "%10s".
    if (format[i] != '*' && readNumber(i, number) && i < format.size() && format[i] == ':') {
      // An index beyond the last argument fails here rather than at take.
      if (number >= static_cast<int>(args.size())) throw EConvertError("No argument for format '" + format + "'");
      next = args.begin() + number;
      ++i;
    } else {
      i = mark;
    }
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    readNumber(i, width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A "." with no number means precision 0, so "%.s" prints an empty text.
      if (!readNumber(i, precision)) precision = 0;
    }
    if (i >= format.size()) FormatError(format);
    // Type letters are folded to lower case, so "%D" equals "%d" and "%X" still gives upper-case
    // digits.
    const char type = static_cast<char>(format[i] >= 'A' && format[i] <= 'Z' ? format[i] + 32 : format[i]);
    const TFormatArg& arg = take();
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
        text = IntegerText(arg, type, precision, format);
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'n': {
        if (arg.kind() != TFormatArg::kReal) FormatError(format);
        // e and g treat the precision as significant digits (15 by default); f and n use 18
        // significant digits and treat it as decimals (2 by default). Exponents show at least 3
        // digits, so "%g" of 1.5E-7 gives "1.5E-007".
        const int p = precision < 0 ? -1 : std::min(precision, 18);
        if (type == 'e') text = FloatToStrF(arg.real(), ffExponent, p < 0 ? 15 : p, 3, settings);
        if (type == 'g') text = FloatToStrF(arg.real(), ffGeneral, p < 0 ? 15 : p, 3, settings);
        if (type == 'f') text = FloatToStrF(arg.real(), ffFixed, 18, p < 0 ? 2 : p, settings);
        if (type == 'n') text = FloatToStrF(arg.real(), ffNumber, 18, p < 0 ? 2 : p, settings);
        break;
      }
      case 's':
        if (arg.kind() != TFormatArg::kText) FormatError(format);
        text = arg.text();
        // A precision cuts the text to that many bytes.
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
        break;
      case 'p':
        if (arg.kind() != TFormatArg::kPointer) FormatError(format);
        // Pointers always print as 16 upper-case hexadecimal digits.
        text = IntToHex(reinterpret_cast<uintptr_t>(arg.pointer()), 16);
        break;
      default:
        FormatError(format);
    }
    // Width pads with spaces but never truncates; a negative width from "*" adds nothing.
    if (width > static_cast<int>(text.size())) {
      const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}
