// The TIFF writer's directory entries: inline values, out-of-line values at even positions, the
// metadata blocks, and the directory itself sorted by tag.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/hyieutils_annot.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/core/hyieutils_icc.h"

namespace {

enum : uint16_t { ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5, ttUndefined = 7 };

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Returns the stream position less Base, so every offset put into an entry or a strip list counts
// from Base rather than from the stream's start.
uint32_t TTIFFEntryList::Offset() const {
  return static_cast<uint32_t>(Writer.Stream()->Position() - Base);
}

// Out-of-line values must start at an even offset, so one zero byte is written when the current
// offset is odd; for example, offset 11 becomes 12.
void TTIFFEntryList::TIFFWordAlign() {
  if (Offset() & 1) Writer.U8(0);
}

// Values of up to four bytes are stored in the entry itself, left-justified. Longer ones are
// written to the stream at once, after aligning so the recorded offset is where they land, and the
// entry keeps that offset. Out-of-line data therefore precedes the directory that WriteDirectory
// writes later.
void TTIFFEntryList::AddData(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* bytes,
                             int64_t length) {
  Entry e;
  e.Tag = tag;
  e.Type = type;
  e.Count = count;
  if (length <= 4) {
    if (length > 0) std::memcpy(e.Value, bytes, static_cast<size_t>(length));
  } else {
    TIFFWordAlign();
    PutU32(e.Value, Offset());
    Writer.Write(bytes, length);
  }
  Entries.push_back(e);
}

void TTIFFEntryList::AddLongTag(uint16_t tag, uint32_t value) {
  uint8_t b[4];
  PutU32(b, value);
  AddData(tag, ttLong, 1, b, 4);
}

void TTIFFEntryList::AddShortTag(uint16_t tag, uint16_t value) {
  uint8_t b[2];
  PutU16(b, value);
  AddData(tag, ttShort, 1, b, 2);
}

void TTIFFEntryList::AddByteTag(uint16_t tag, uint8_t value) { AddData(tag, ttByte, 1, &value, 1); }

// Count is the number of values: two SHORTs (4 bytes) stay inline, while three (6 bytes) go out of
// line.
void TTIFFEntryList::AddShortArrayTag(uint16_t tag, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) PutU16(&bytes[i * 2], values[i]);
  AddData(tag, ttShort, static_cast<uint32_t>(values.size()), bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TTIFFEntryList::AddLongArrayTag(uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) PutU32(&bytes[i * 4], values[i]);
  Entry e;
  e.Tag = tag;
  e.Type = ttLong;
  e.Count = static_cast<uint32_t>(values.size());
  // Always out of line, even a single value.
  TIFFWordAlign();
  PutU32(e.Value, Offset());
  Writer.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  Entries.push_back(e);
}

void TTIFFEntryList::AddRationalTag(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  AddRationalArrayTag(tag, {numerator, denominator});
}

// pairs alternates numerator and denominator, and Count is the number of pairs. For example, {72,
// 1, 300, 1} gives count 2 and 16 bytes out of line, and even one rational (8 bytes) is out of
// line.
void TTIFFEntryList::AddRationalArrayTag(uint16_t tag, const std::vector<uint32_t>& pairs) {
  std::vector<uint8_t> bytes(pairs.size() * 4);
  for (size_t i = 0; i < pairs.size(); ++i) PutU32(&bytes[i * 4], pairs[i]);
  AddData(tag, ttRational, static_cast<uint32_t>(pairs.size() / 2), bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TTIFFEntryList::AddAsciiTag(uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  // Short texts sit in the value field without their terminating zero.
  if (text.size() <= 4) return AddData(tag, ttAscii, static_cast<uint32_t>(text.size()), bytes, static_cast<int64_t>(text.size()));
  // Longer texts count and write their terminating zero: five characters give count 6 and six
  // bytes out of line, while a four-character text gives count 4 inline with no zero.
  AddData(tag, ttAscii, static_cast<uint32_t>(text.size() + 1), bytes, static_cast<int64_t>(text.size() + 1));
}

// Nothing reaches the stream here: Value holds at most the first four bytes while Count is the
// full length, so only texts of up to four bytes are stored whole.
void TTIFFEntryList::AddInlineAsciiTag(uint16_t tag, const std::string& text) {
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(text.size()), 4);
  Entry e;
  e.Tag = tag;
  e.Type = ttAscii;
  e.Count = static_cast<uint32_t>(text.size());
  std::memcpy(e.Value, text.data(), static_cast<size_t>(n));
  Entries.push_back(e);
}

void TTIFFEntryList::AddInlineByteTextTag(uint16_t tag, const std::string& text) {
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(text.size()), 4);
  Entry e;
  e.Tag = tag;
  e.Type = ttByte;
  e.Count = static_cast<uint32_t>(text.size());
  std::memcpy(e.Value, text.data(), static_cast<size_t>(n));
  Entries.push_back(e);
}

// Each UTF-16 unit goes out low byte first, and one zero unit ends the text. Count is in bytes, so
// two units give 6 bytes, written out of line.
void TTIFFEntryList::AddWideTextTag(uint16_t tag, const std::u16string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) PutU16(&bytes[i * 2], static_cast<uint16_t>(text[i]));
  AddData(tag, ttByte, static_cast<uint32_t>(bytes.size()), bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TTIFFEntryList::AddIPTCTag(TIOParamsVals& params) {
  std::unique_ptr<uint8_t[]> block;
  int32_t size = 0;
  params.IPTC_Info.SaveToBuffer(block, size, false);
  if (!block || size <= 0) return;
  Entry e;
  e.Tag = 33723;
  e.Type = ttLong;
  // Count rounds the byte size up to whole LONGs, so a 10-byte block gives 3.
  e.Count = static_cast<uint32_t>((static_cast<int64_t>(size) + 3) / 4);
  // The block goes out as it is, not padded to its declared LONGs.
  TIFFWordAlign();
  PutU32(e.Value, Offset());
  Writer.Write(block.get(), size);
  Entries.push_back(e);
}

void TTIFFEntryList::AddXMPTag(TIOParamsVals& params) {
  const std::string& xmp = params.XMP_Info;
  if (xmp.empty()) return;
  Entry e;
  e.Tag = 700;
  e.Type = ttByte;
  e.Count = static_cast<uint32_t>(xmp.size());
  // The XMP text goes out of line whatever its length, one BYTE per character with no terminating
  // zero.
  TIFFWordAlign();
  PutU32(e.Value, Offset());
  Writer.Write(xmp.data(), static_cast<int64_t>(xmp.size()));
  Entries.push_back(e);
}

void TTIFFEntryList::AddAnnotationsTag(TIOParamsVals& params) {
  if (!params.HasImagingAnnot()) return;
  const std::vector<uint8_t> block = params.GetImagingAnnot()->SaveToBuffer();
  if (block.empty()) return;
  AddData(32932, ttByte, static_cast<uint32_t>(block.size()), block.data(), static_cast<int64_t>(block.size()));
}

void TTIFFEntryList::AddICCTag(TIOParamsVals& params) {
  if (!params.HasInputICC()) return;
  TIEICC* icc = params.GetInputICC();
  // The profile is embedded only when it is valid, not already applied to the pixels, and has raw
  // bytes.
  if (!icc->IsValid() || icc->Applied() || !icc->Raw() || icc->RawLength() <= 0) return;
  AddData(34675, ttUndefined, static_cast<uint32_t>(icc->RawLength()), icc->Raw(), icc->RawLength());
}

void TTIFFEntryList::WriteDirectory(uint32_t nextOffset) {
  // Sorts by ascending tag; the stable sort keeps same-tag entries in the order added. Entries
  // added after this call never reach the file.
  std::stable_sort(Entries.begin(), Entries.end(), [](const Entry& a, const Entry& b) { return a.Tag < b.Tag; });
  // The block is two bytes of count, twelve per entry and four for the next offset, so ten entries
  // give 126 bytes.
  std::vector<uint8_t> block(2 + Entries.size() * 12 + 4);
  PutU16(block.data(), static_cast<uint16_t>(Entries.size()));
  uint8_t* p = block.data() + 2;
  for (const Entry& e : Entries) {
    PutU16(p, e.Tag);
    PutU16(p + 2, e.Type);
    PutU32(p + 4, e.Count);
    std::memcpy(p + 8, e.Value, 4);
    p += 12;
  }
  PutU32(p, nextOffset);
  Writer.Write(block.data(), static_cast<int64_t>(block.size()));
}
