/*
 * Checks the conversions between numbers and text: FloatToStr's fifteen-digit general form,
 * FloatToStrF in its formats, Format's directives and error messages, the separators taken from a
 * TFormatSettings or the process-wide FormatSettings, parsing that refuses anything but a number
 * and leaves the output untouched on failure, and independence from the C library's numeric
 * locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Formats.h"

namespace {

// Runs f and returns the EConvertError message; "(no exception)" makes a missing throw show up in
// the comparison, and any other exception passes through.
template <typename F>
std::string ConvertErrorOf(F f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace

// Fifteen significant digits with trailing zeros dropped; the exponent form takes over at 1E15,
// which would need sixteen digits, and below 0.0001, and has no plus sign or padding.
TEST(Formats, FloatToStrIsFifteenDigitGeneralFormat) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { long double value; const char* text; };
  // -0.0 prints as "0", and NaN and the infinities as NAN, INF and -INF.
  const Case cases[] = {
      {0.0, "0"}, {-0.0, "0"}, {1.0, "1"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {0.3, "0.3"}, {1.05, "1.05"},
      {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"}, {595.0, "595"}, {100.0, "100"},
      {999999999999999.0, "999999999999999"}, {1e15, "1E15"}, {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"}, {-0.00012345, "-0.00012345"},
      {1e308, "1E308"}, {5e-324, "4.94065645841247E-324"},
      {64.5f, "64.5"}, {0.1f, "0.100000001490116"},  // the single-precision value as stored
      {1.0L / 3, "0.333333333333333"},
      {std::nan(""), "NAN"}, {inf, "INF"}, {-inf, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << static_cast<double>(c.value);
}

TEST(Formats, FloatToStrFFormats) {
  struct Case { long double value; TFloatFormat format; int precision, digits; const char* text; };
  // precision counts significant digits; digits counts decimals for ffFixed and ffNumber but is
  // the exponent's least width for ffExponent and ffGeneral, e.g. 1.5 with 4 and 2 gives
  // "1.500E+00" and 123456 with ffGeneral, 3 and 2 gives "1.23E05"; 100000000000000.5 is held
  // exactly, so fifteen digits meet a true tie and round up.
  const Case cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {1234.5678, ffNumber, 15, 2, "1,234.57"},
      {1234567.891, ffNumber, 15, 1, "1,234,567.9"},
      {123.0, ffNumber, 15, 0, "123"},
      {0.5, ffFixed, 15, 0, "1"},  // halves go away from zero in decimal rounding
      {2.5, ffFixed, 15, 0, "3"},
      {0.96, ffFixed, 15, 1, "1.0"},
      {-0.001, ffFixed, 15, 2, "0.00"},  // a rounded zero has no sign
      {1e-10, ffFixed, 15, 8, "0.00000000"},
      {0.0625, ffFixed, 15, 6, "0.062500"},
      {123456.0, ffFixed, 4, 2, "1.235E5"},  // more integer digits than the precision
      {1.5, ffExponent, 4, 2, "1.500E+00"},
      {12345.0, ffExponent, 3, 0, "1.23E+4"},
      {-0.00123, ffExponent, 2, 3, "-1.2E-003"},
      {0.0, ffExponent, 3, 2, "0.00E+00"},
      {1.56, ffGeneral, 2, 0, "1.6"},
      {0.125, ffGeneral, 2, 0, "0.13"},  // an exact tie rounds away from zero, not to even
      {100000000000000.5, ffGeneral, 15, 0, "100000000000001"},
      {123456.0, ffGeneral, 3, 2, "1.23E05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << static_cast<double>(c.value);
  }
}

TEST(Formats, FormatDirectives) {
  struct Case { std::string got, want; };
  // %f alone gives two decimals; %x prints upper-case hex sized by the argument's type (-1 as int
  // is eight digits, as int64_t sixteen); a precision on %d or %x pads with zeros, as in -005 and
  // 0409; "%1:s" sets the argument index and the next plain directive goes on from there, giving
  // "b a b"; "*" takes a width from the arguments; %e's precision counts significant digits.
  const Case cases[] = {
      {Format("%1.8f", 0.123456789), "0.12345679"},
      {Format("v %1.8f %1.8f %1.8f", 1.0, -0.5, 1.0 / 3), "v 1.00000000 -0.50000000 0.33333333"},
      {Format("vt %1.8f %1.8f", 0.0f, 1e-9), "vt 0.00000000 0.00000000"},
      {Format("f %d// %d// %d//", 1, 2, 3), "f 1// 2// 3//"},
      {Format("%.4f; %.4f; %.4f", 0.5, -2.0, 100.12345), "0.5000; -2.0000; 100.1235"},
      {Format("%f", 2.0), "2.00"},
      {Format("%4.4x%4.4x", 0x409, 0x4E4), "040904E4"},
      {Format("Context activation failed: %X, %s", 1282, "no context"), "Context activation failed: 502, no context"},
      {Format("%s[%d]", std::string("Items"), 3), "Items[3]"},
      {Format("%5d|%-5d|%.3d", 42, 42, -5), "   42|42   |-005"},
      {Format("%x %x", -1, int64_t{-1}), "FFFFFFFF FFFFFFFFFFFFFFFF"},
      {Format("%u %d", -1, uint64_t{18446744073709551615u}), "4294967295 18446744073709551615"},
      {Format("100%%"), "100%"},
      {Format("%1:s %0:s %s", "a", "b"), "b a b"},
      {Format("%*d|%-*s|", 4, 7, 3, "z"), "   7|z  |"},
      {Format("%.2s", "abcdef"), "ab"},
      {Format("[%s%3s]", 'c', '/'), "[c  /]"},
      {Format("%e", 1.5), "1.50000000000000E+000"},
      {Format("%.3e", -12345.0), "-1.23E+004"},
      {Format("%g", 0.1), "0.1"},
      {Format("%n", 1234567.5), "1,234,567.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // A type mismatch, an unknown letter and a lone trailing "%" all give one message quoting the
  // whole format string; too few arguments has its own message.
  EXPECT_EQ(ConvertErrorOf([] { Format("%d", 1.5); }), "Format '%d' invalid or incompatible with argument");
  EXPECT_EQ(ConvertErrorOf([] { Format("%s", 5); }), "Format '%s' invalid or incompatible with argument");
  EXPECT_EQ(ConvertErrorOf([] { Format("%f", "x"); }), "Format '%f' invalid or incompatible with argument");
  EXPECT_EQ(ConvertErrorOf([] { Format("%q", 1); }), "Format '%q' invalid or incompatible with argument");
  EXPECT_EQ(ConvertErrorOf([] { Format("abc %"); }), "Format 'abc %' invalid or incompatible with argument");
  EXPECT_EQ(ConvertErrorOf([] { Format("%d %d", 1); }), "No argument for format '%d %d'");
}

// Parsing follows the chosen separator too: with "," a "." is refused, and with the default
// settings "," is refused.
TEST(Formats, SettingsChooseTheDecimalSeparator) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  EXPECT_EQ(FloatToStr(0.5, comma), "0,5");
  EXPECT_EQ(Format(comma, "%1.2f", 1.5), "1,50");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1, comma), "1.234,5");
  EXPECT_DOUBLE_EQ(StrToFloat("1,5", comma), 1.5);
  EXPECT_THROW(StrToFloat("1.5", comma), EConvertError);
  EXPECT_THROW(StrToFloat("1,5"), EConvertError);

  // The process-wide record drives the plain overloads.
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(2.25), "2,25");
  FormatSettings = saved;
  EXPECT_EQ(FloatToStr(2.25), "2.25");
}

TEST(Formats, StrToFloatAcceptsNumbersOnly) {
  struct Good { const char* text; double value; };
  // Spaces around the number, a sign and a bare leading or trailing dot are accepted; a value too
  // small for a double becomes zero or a subnormal instead of failing.
  const Good good[] = {
      {"1.5", 1.5}, {" -2.25e3 ", -2250.0}, {"+3", 3.0}, {".5", 0.5}, {"5.", 5.0}, {"1E+2", 100.0},
      {"0.1", 0.1}, {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1e-400", 0.0}, {"4.94065645841247E-324", 4.94065645841247E-324}, {"1e-310", 1e-310},
      {"0.0000000001e-320", 0.0}, {"-1000e-330", -0.0},
  };
  for (const auto& g : good) {
    double v = -1;
    ASSERT_TRUE(TryStrToFloat(g.text, v)) << g.text;
    EXPECT_EQ(v, g.value) << g.text;  // exact: correctly rounded
  }
  // Refused: inner spaces, trailing text, words such as INF and NAN, hex, and values too large for
  // a double, such as 0.001e312, which is 1e309.
  const char* bad[] = {"", " ", "abc", ".", "1e", "1e+", "1.5x", "1 5", "--1", "1e400", "0.001e312", "INF", "NAN", "0x10"};
  for (const char* b : bad) {
    double v = 7;
    EXPECT_FALSE(TryStrToFloat(b, v)) << b;
    EXPECT_EQ(v, 7) << "value changed by a failed conversion: " << b;
  }
  EXPECT_EQ(ConvertErrorOf([] { StrToFloat("abc"); }), "'abc' is not a valid floating point value");
  EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);

  // Every 15-digit text reads back to the value it came from, to 15 digits.
  for (double x : {0.1, 1.0 / 3, 2.0 / 3, 1e-5, 123456.789, -9.87654321e200}) {
    const double back = StrToFloat(FloatToStr(x));
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-14) << x;
  }
}

TEST(Formats, IntegerTexts) {
  struct Good { const char* text; int32_t value; };
  // A "$" or "0x" prefix reads hex, and hex fills all 32 bits, so $ffffffff is -1; a sign goes
  // before the "$".
  const Good good[] = {{"42", 42}, {" -17", -17}, {"+5", 5}, {"$FF", 255}, {"0x10", 16}, {"$ffffffff", -1},
                       {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"-$10", -16}};
  for (const auto& g : good) EXPECT_EQ(StrToInt(g.text), g.value) << g.text;
  // Leading spaces are accepted but trailing ones are not; decimal values outside int32_t and hex
  // longer than eight digits are refused.
  const char* bad[] = {"", "-", "$", "12 ", "abc", "2147483648", "-2147483649", "$100000000", "1.0", "0x"};
  for (const char* b : bad) {
    int32_t v = 9;
    EXPECT_FALSE(TryStrToInt(b, v)) << b;
    EXPECT_EQ(v, 9) << b;
  }
  EXPECT_EQ(ConvertErrorOf([] { StrToInt("abc"); }), "'abc' is not a valid integer value");
  EXPECT_EQ(StrToIntDef("x", 7), 7);
  EXPECT_EQ(StrToIntDef("8", 7), 8);
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);

  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(uint32_t{4000000000u}), "4000000000");
  // The width is only a minimum; a negative value prints every digit of its type, and an int16_t
  // is taken as 32 bits.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x1234ABCD, 0), "1234ABCD");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(int16_t{-1}, 0), "FFFFFFFF");
}

// Number texts keep "." even when the C library's numeric locale uses ",".
TEST(Formats, NumberTextsIgnoreTheCLocale) {
  const std::string wanted = "de_DE.UTF-8";
  pelutest::TempDir localeDir;
  if (std::setlocale(LC_NUMERIC, wanted.c_str()) == nullptr) {
    // Build the locale privately when the system has not generated it.
    PELU_REQUIRE_TOOL("localedef");
    // localedef compiles the locale into the temporary folder, and LOCPATH makes the C library
    // look there for it.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + localeDir.file(wanted) + "'";
    std::string output;
    ASSERT_EQ(pelutest::RunCommand(command, &output), 0) << output << "\n(install the 'locales' package)";
    setenv("LOCPATH", localeDir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, wanted.c_str()), nullptr);
  }
  // Resets the C locale and LOCPATH on every way out of the test, including a failed ASSERT.
  struct Restore {
    ~Restore() {
      std::setlocale(LC_NUMERIC, "C");
      unsetenv("LOCPATH");
    }
  } restore;

  char probe[32];
  // Proves snprintf now prints "1,5", so the checks below really run under the comma locale.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_EQ(std::string(probe), "1,5") << "the locale is not in effect";

  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(1e-7), "1E-7");
  EXPECT_EQ(Format("v %1.8f", -0.25), "v -0.25000000");
  // ffNumber still uses the default settings' "," for thousands and "." for decimals.
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), "1,234.5");
  EXPECT_EQ(StrToFloat("2.5"), 2.5);
  EXPECT_THROW(StrToFloat("2,5"), EConvertError);
  EXPECT_EQ(StrToInt("12"), 12);
}
