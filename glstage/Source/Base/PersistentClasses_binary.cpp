// The value-tag writer and reader, the 10-byte extended real and the text conversions they use.
#include <cmath>
#include <cstring>

#include "glstage/Source/Base/PersistentClasses.h"

namespace {

// Bias of the 15-bit exponent: a stored exponent of 16383 means 2^0.
constexpr int kExponentBias = 16383;

// UTF-8 as the archive's tag-20 texts are decoded: the lead byte gives the length, following bytes
// are not validated, and a sequence cut off by the end of the text becomes U+FFFD.
std::u16string DecodeArchiveUtf8(const std::string& bytes) {
  // Example: C3 A9 gives extra 1 and v = (0xC3 << 6) + 0xA9 = 0x3169; subtracting kOffsets[1] =
  // 0x3080 leaves 0xE9.
  static constexpr uint32_t kOffsets[6] = {0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080u, 0x82082080u};
  std::u16string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    // Bytes 0x80..0xBF met as a lead count as one-byte sequences and pass through as code units of
    // the same value.
    const int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3
                                                                      : lead < 0xFC ? 4 : 5;
    // A sequence whose last byte would lie at or past n ends the decoding with one U+FFFD, and the
    // remaining bytes are dropped.
    if (i + static_cast<size_t>(extra) >= n) {
      out += u'\uFFFD';
      break;
    }
    uint32_t v = 0;
    for (int k = 0; k <= extra; ++k) {
      v = (v << 6) + static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]);
    }
    v -= kOffsets[extra];
    i += static_cast<size_t>(extra) + 1;
    // Values up to 0xFFFF become one unit, surrogate values decoded from the bytes included.
    if (v <= 0xFFFF) {
      out += static_cast<char16_t>(v);
    } else if (v > 0x7FFFFFFF) {
      out += u'\uFFFD';
    } else {
      // Values beyond U+10FFFF give out-of-range surrogates, cut to 16 bits as a 16-bit unit is.
      out += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
      // Example: 0x1F600 - 0x10000 = 0xF600 gives the units 0xD800 + 0x3D = 0xD83D and 0xDC00 +
      // 0x200 = 0xDE00.
      out += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace


// ---------------------------------------------------------------------------------------------------
// Extended reals
// ---------------------------------------------------------------------------------------------------

TExtendedBytes ExtendedToBytes(long double x) {
  uint64_t mantissa = 0;
  uint32_t exponent = 0;
  // signbit also keeps the sign of -0 and of NaNs, which the top byte carries.
  const bool negative = std::signbit(x);
  if (std::isnan(x)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;  // the quiet NaN the processor produces
  } else if (std::isinf(x)) {
    exponent = 0x7FFF;
    // Infinity has the exponent all ones and only the integer bit set.
    mantissa = 0x8000000000000000ull;
  } else if (x != 0) {
    int e = 0;
    const long double m = std::frexp(std::fabs(x), &e);  // |x| = m * 2^e, 0.5 <= m < 1
    // frexp's m lies in [0.5, 1), so |x| = (2m) * 2^(e-1) with 2m in [1, 2), which makes e - 1 the
    // unbiased exponent.
    const int biased = e - 1 + kExponentBias;
    if (biased >= 1) {
      exponent = static_cast<uint32_t>(biased);
      // m * 2^64 puts the integer bit at bit 63. Example: x = 1 gives m = 0.5, e = 1, biased
      // 0x3FFF and mantissa 0x8000000000000000, so the bytes are seven 00, then 80, FF, 3F.
      mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    } else {
      // Denormal: the value is mantissa * 2^(1 - bias - 63) with the integer bit clear.
      mantissa = static_cast<uint64_t>(std::ldexp(std::fabs(x), kExponentBias - 1 + 63));
    }
  }
  TExtendedBytes bytes{};
  // Bytes 0..7 hold the mantissa, low byte first; zero leaves them all 0.
  for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(mantissa >> (8 * i));
  const uint32_t top = exponent | (negative ? 0x8000u : 0u);
  // Bytes 8 and 9 hold the exponent, low byte first, with the sign in bit 15.
  bytes[8] = static_cast<uint8_t>(top);
  bytes[9] = static_cast<uint8_t>(top >> 8);
  return bytes;
}

long double BytesToExtended(const TExtendedBytes& bytes) {
  uint64_t mantissa = 0;
  // Shifting in bytes 7 down to 0 rebuilds the little-endian mantissa.
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[static_cast<size_t>(i)];
  const uint32_t top = bytes[8] | (uint32_t{bytes[9]} << 8);
  const bool negative = (top & 0x8000u) != 0;
  const int exponent = static_cast<int>(top & 0x7FFFu);
  long double value;
  if (exponent == 0x7FFF) {
    // With the top exponent, a mantissa that is zero below the integer bit means infinity; any
    // other gives a NaN whose payload is not kept.
    value = (mantissa << 1) == 0 ? HUGE_VALL : std::nanl("");
  } else {
    // Exponent 0 (denormals) uses the same scale as exponent 1.
    const int scale = (exponent == 0 ? 1 : exponent) - kExponentBias - 63;
    // The integer bit is part of the mantissa, so value = mantissa * 2^(exponent - 16383 - 63).
    // Example: exponent 0x3FFF and mantissa 2^63 give 1. Unnormals take the same formula.
    value = std::ldexp(static_cast<long double>(mantissa), scale);
  }
  // Applying the sign after scaling keeps -0 for zero bytes that have the sign bit set.
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------------------------------
// TBinaryWriter
// ---------------------------------------------------------------------------------------------------

void TBinaryWriter::WriteTag(TValueType tag) {
  const uint8_t b = tag;
  Stream()->WriteBuffer(&b, 1);
}

// Raw bytes with no tag, as SaveToStream uses for the signature.
void TBinaryWriter::Write(const void* buffer, int64_t count) { Stream()->WriteBuffer(buffer, count); }

void TBinaryWriter::WriteInteger(int32_t value) {
  uint8_t bytes[5];
  int64_t n;
  // The smallest form that holds the value, little-endian after the tag. Example: 200 goes out as
  // 03 C8 00 and -1 as 02 FF.
  if (value >= -128 && value <= 127) {
    bytes[0] = vaInt8;
    n = 1;
  } else if (value >= -32768 && value <= 32767) {
    bytes[0] = vaInt16;
    n = 2;
  } else {
    bytes[0] = vaInt32;
    n = 4;
  }
  // The unsigned copy makes the shifts yield the two's-complement bytes of negative values.
  const uint32_t u = static_cast<uint32_t>(value);
  for (int64_t i = 0; i < n; ++i) bytes[1 + i] = static_cast<uint8_t>(u >> (8 * i));
  Stream()->WriteBuffer(bytes, n + 1);
}

void TBinaryWriter::WriteBoolean(bool value) { WriteTag(value ? vaTrue : vaFalse); }

// Every text goes out as tag-18 UTF-16; only WriteAnsiString produces tags 6 and 12.
void TBinaryWriter::WriteString(const std::string& text) { WriteWideString(Utf8ToUtf16(text)); }

void TBinaryWriter::WriteWideString(const std::u16string& text) {
  WriteTag(vaWString);
  // The count is of 16-bit units, so a character outside the Basic Multilingual Plane counts 2.
  const uint32_t count = static_cast<uint32_t>(text.size());
  const uint8_t header[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                             static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  Stream()->WriteBuffer(header, 4);
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Low byte first, as ReadString expects.
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  Stream()->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TBinaryWriter::WriteAnsiString(const std::string& bytes) {
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  if (length < 256) {
    const uint8_t header[2] = {vaString, static_cast<uint8_t>(length)};
    Stream()->WriteBuffer(header, 2);
  } else {
    const uint8_t header[5] = {vaLString, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    Stream()->WriteBuffer(header, 5);
  }
  Stream()->WriteBuffer(bytes.data(), static_cast<int64_t>(length));
}

void TBinaryWriter::WriteFloat(long double value) {
  WriteTag(vaExtended);
  const TExtendedBytes bytes = ExtendedToBytes(value);
  Stream()->WriteBuffer(bytes.data(), 10);
}

// Tag 1 opens a list and tag 0 closes it; the reader's EndOfList looks for the closing tag.
void TBinaryWriter::WriteListBegin() { WriteTag(vaList); }
void TBinaryWriter::WriteListEnd() { WriteTag(vaNull); }

// ---------------------------------------------------------------------------------------------------
// TBinaryReader
// ---------------------------------------------------------------------------------------------------

void TBinaryReader::ReadTypeError() { throw EReadError(ClassName() + ", read type error"); }

void TBinaryReader::CheckAvailable(int64_t count) {
  // Compares with the bytes left after the current position; a negative count fails as well.
  if (count < 0 || count > Stream()->Size() - Stream()->Position()) throw EReadError("Stream read error");
}

uint8_t TBinaryReader::ReadTag() {
  uint8_t tag = 0;
  Stream()->ReadBuffer(&tag, 1);
  return tag;
}

void TBinaryReader::Read(void* buffer, int64_t count) { Stream()->ReadBuffer(buffer, count); }

TValueType TBinaryReader::NextValue() {
  const uint8_t tag = ReadTag();
  // Stepping back one byte leaves the tag for the next read, which needs a seekable stream.
  Stream()->Seek(-1, soFromCurrent);
  return static_cast<TValueType>(tag);
}

int32_t TBinaryReader::ReadInteger() {
  uint8_t bytes[4] = {};
  // The tag is consumed even when it is of the wrong kind.
  switch (ReadTag()) {
    case vaInt8:
      Stream()->ReadBuffer(bytes, 1);
      // The casts to int8_t and int16_t sign-extend: byte FF reads as -1, and C8 00 as 200.
      return static_cast<int8_t>(bytes[0]);
    case vaInt16:
      Stream()->ReadBuffer(bytes, 2);
      return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    case vaInt32:
      Stream()->ReadBuffer(bytes, 4);
      return static_cast<int32_t>(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
                                  (uint32_t{bytes[3]} << 24));
    default:
      ReadTypeError();
  }
}

bool TBinaryReader::ReadBoolean() {
  switch (ReadTag()) {
    case vaTrue:
      return true;
    case vaFalse:
      return false;
    default:
      ReadTypeError();
  }
}

std::string TBinaryReader::ReadString() {
  const uint8_t tag = ReadTag();
  int64_t count = 0;
  if (tag == vaString) {
    uint8_t n = 0;
    Stream()->ReadBuffer(&n, 1);
    count = n;
  } else if (tag == vaLString || tag == vaWString || tag == vaUTF8String) {
    uint8_t b[4];
    Stream()->ReadBuffer(b, 4);
    // The count is a signed 32-bit field; the length check below rejects negative ones.
    count = static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                 (uint32_t{b[3]} << 24));
  } else {
    ReadTypeError();
  }
  // Tag-18 counts are units of two bytes. The count stays below 2^31, so doubling it cannot
  // overflow int64_t.
  const int64_t byteCount = tag == vaWString ? count * 2 : count;
  // Checked before the string is allocated, so a huge count in a short stream raises EReadError
  // instead.
  CheckAvailable(byteCount);
  std::string bytes(static_cast<size_t>(byteCount), '\0');
  Stream()->ReadBuffer(bytes.data(), byteCount);
  switch (tag) {
    case vaWString: {
      std::u16string units(static_cast<size_t>(count), u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        // Each unit is read low byte first, as WriteWideString wrote it.
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
      }
      return Utf16ToUtf8(units);
    }
    case vaUTF8String:
      // Tag-20 bytes go through DecodeArchiveUtf8 to UTF-16 and then back to UTF-8.
      return Utf16ToUtf8(DecodeArchiveUtf8(bytes));
    default:
      // Only tags 6 and 12 reach this point; their bytes are converted by AnsiToUtf8.
      return AnsiToUtf8(bytes);
  }
}

long double TBinaryReader::ReadFloat() {
  // Only tag 5 is accepted, so an integer is not taken as a float.
  if (ReadTag() != vaExtended) ReadTypeError();
  TExtendedBytes bytes;
  Stream()->ReadBuffer(bytes.data(), 10);
  return BytesToExtended(bytes);
}

void TBinaryReader::ReadListBegin() {
  if (ReadTag() != vaList) ReadTypeError();
}

void TBinaryReader::ReadListEnd() {
  if (ReadTag() != vaNull) ReadTypeError();
}

// Only peeks: the closing tag stays in the stream for ReadListEnd.
bool TBinaryReader::EndOfList() { return NextValue() == vaNull; }
