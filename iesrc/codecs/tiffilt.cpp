// The TIFF directory chain, the tag getters and the three probes.
#include <cstring>
#include <set>

#include "iesrc/codecs/iecodec_read.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

// Caps the chain walk in ReadTIFFDirectory, so a long chain with no repeated offset still ends.
constexpr int32_t kMaxDirectories = 65536;
// Text tags whose count is above this read as empty in ReadTagText and ReadTagWideText, which
// bounds the string each may allocate.
constexpr uint32_t kMaxText = 1048575;

// Puts the stream back where it was on every path.
class TPositionKeeper {
 public:
  // The position is taken once, at construction, so it is the position the probe was entered with.
  explicit TPositionKeeper(TStream* stream) : stream_(stream), position_(stream->Position()) {}
  ~TPositionKeeper() {
    // A destructor that throws during unwinding ends in std::terminate, so any exception from
    // SetPosition is swallowed and the position is simply left where it is.
    try {
      stream_->SetPosition(position_);
    } catch (...) {
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream* stream_;
  int64_t position_;
};

// The header at the position: byte order and first-directory offset. BigTIFF (magic 43) is
// refused: its directories have another layout.
bool ReadHeader(TStream* stream, bool& littleEndian, uint32_t& firstOffset, uint8_t (&header)[9]) {
  // Zeroing all nine bytes leaves byte 8, which only IsTIFFStream fills afterwards, defined for
  // every caller.
  std::memset(header, 0, sizeof header);
  if (IEReadFully(stream, header, 8) != 8) return false;
  if (header[0] == 'I' && header[1] == 'I') {
    littleEndian = true;
  } else if (header[0] == 'M' && header[1] == 'M') {
    littleEndian = false;
  } else {
    return false;
  }
  // For "II" followed by the bytes 2A 00 this gives 42. Only 43 is refused; any other magic
  // passes.
  const uint16_t magic = littleEndian ? header[2] | header[3] << 8 : header[2] << 8 | header[3];
  if (magic == 43) return false;
  // The top byte is widened to uint32_t before the shift, so a byte of 0x80 or more cannot
  // overflow a signed int. For example, "II" with bytes 08 00 00 00 gives an offset of 8.
  firstOffset = littleEndian ? header[4] | header[5] << 8 | header[6] << 16 | uint32_t{header[7]} << 24
                             : uint32_t{header[4]} << 24 | header[5] << 16 | header[6] << 8 | header[7];
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Directory reader

TIFFDirectoryReader::TIFFDirectoryReader(TStream* stream, bool littleEndian, int64_t base)
    : LittleEndian(littleEndian), Stream(stream), Base(base), Size(stream->Size()) {}

uint16_t TIFFDirectoryReader::U16(const uint8_t* p) const {
  return LittleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t TIFFDirectoryReader::U32(const uint8_t* p) const {
  return LittleEndian ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24
                      : uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The check `at > Size` comes before `Size - at`, so the comparison never overflows. With Size
// 100, offset 96 (Base 0) and count 8, 8 > 4 fails and nothing is read.
bool TIFFDirectoryReader::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  const int64_t at = offset + Base;
  if (offset < 0 || count < 0 || at > Size || count > Size - at) return false;
  Stream->SetPosition(at);
  return IEReadFully(Stream, buffer, count) == count;
}

// Follows the TIFF field types: SHORT/SSHORT are 2 bytes; LONG, SLONG and FLOAT are 4; RATIONAL,
// SRATIONAL and DOUBLE are 8. Everything else is 1, including type 13, which ReadTagArray treats
// as LONG itself.
int32_t TIFFDirectoryReader::TypeSize(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
  }
}

int64_t TIFFDirectoryReader::DataSize(const TIFFEntry& entry) {
  return IECheckedMul(entry.Count, TypeSize(entry.Type));
}

bool TIFFDirectoryReader::EntryData(const TIFFEntry& entry, std::vector<uint8_t>& out) const {
  const int64_t size = DataSize(entry);
  // Checking the size against Size before resizing keeps a huge claimed count from allocating more
  // than the stream could hold.
  if (size < 0 || size > Size) return false;
  out.resize(static_cast<size_t>(size));
  if (size == 0) return true;
  if (size <= 4) {
    std::memcpy(out.data(), entry.Raw, static_cast<size_t>(size));
    return true;
  }
  // Data of more than four bytes lies at the offset held in the value field, relative to Base.
  return ReadAt(U32(entry.Raw), out.data(), size);
}

// Only directory `index` has its table read; every other directory costs just its entry count and
// next-offset field.
bool TIFFDirectoryReader::ReadTIFFDirectory(int32_t index, int64_t firstOffset, int32_t& counter) {
  counter = 0;
  Entries.clear();
  bool loaded = false;
  std::set<int64_t> seen;
  int64_t offset = firstOffset;
  while (offset != 0 && counter < kMaxDirectories && seen.insert(offset).second) {
    uint8_t two[2];
    if (!ReadAt(offset, two, 2)) break;
    const uint16_t count = U16(two);
    // A directory with no entries ends the walk and is not counted.
    if (count == 0) break;
    const int64_t tableSize = int64_t{count} * 12;
    if (counter == index) {
      std::vector<uint8_t> table(static_cast<size_t>(tableSize));
      // A table cut by the stream's end keeps the entries that are whole.
      const int64_t whole = std::min<int64_t>(tableSize, std::max<int64_t>(0, Size - (offset + Base + 2))) / 12 * 12;
      if (whole > 0 && ReadAt(offset + 2, table.data(), whole)) {
        for (int64_t at = 0; at < whole; at += 12) {
          TIFFEntry e;
          e.Tag = U16(&table[at]);
          e.Type = U16(&table[at + 2]);
          e.Count = U32(&table[at + 4]);
          std::memcpy(e.Raw, &table[at + 8], 4);
          Entries.push_back(e);
        }
        loaded = true;
      }
    }
    uint8_t four[4];
    // The next offset is read after the full table, even a cut one. If that read fails, the walk
    // breaks before the counter is raised, yet a directory already loaded still returns true.
    if (!ReadAt(offset + 2 + tableSize, four, 4)) break;
    int64_t next = U32(four);
    // A next offset pointing at the directory itself, below 8 (inside the header) or past the
    // stream's end ends the chain after this directory.
    if (next == offset || next + Base < Base + 8 || next + Base >= Size) next = 0;
    ++counter;
    offset = next;
  }
  return loaded;
}

// A linear scan that returns the first entry carrying the tag, so a later duplicate is never seen.
int32_t TIFFDirectoryReader::FindTIFFTag(uint16_t tag) const {
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].Tag == tag) return static_cast<int32_t>(i);
  }
  return -1;
}

// Reads the value field whatever the count. For a LONG array that field is an offset, and types 1,
// 6 and 7 give their first byte unsigned.
int64_t TIFFDirectoryReader::GetTagValue(uint16_t tag, int64_t defaultValue) const {
  const int32_t i = FindTIFFTag(tag);
  if (i < 0) return defaultValue;
  const TIFFEntry& e = Entries[i];
  if (e.Type == 3 || e.Type == 8) return U16(e.Raw);
  if (e.Type == 1 || e.Type == 6 || e.Type == 7) return e.Raw[0];
  return U32(e.Raw);
}

// Rationals are eight bytes and never inline, so the item is always read at the offset in the
// value field. An absent tag, a bad index or a failed read each give 0.
double TIFFDirectoryReader::GetTagRationalItem(uint16_t tag, int32_t index) const {
  const int32_t i = FindTIFFTag(tag);
  if (i < 0 || index < 0 || static_cast<uint32_t>(index) >= Entries[i].Count) return 0;
  const TIFFEntry& e = Entries[i];
  uint8_t pair[8];
  if (!ReadAt(int64_t{U32(e.Raw)} + 8 * int64_t{index}, pair, 8)) return 0;
  // RATIONAL is unsigned, SRATIONAL signed.
  double num, den;
  if (e.Type == 10) {
    num = static_cast<int32_t>(U32(pair));
    den = static_cast<int32_t>(U32(pair + 4));
  } else {
    num = U32(pair);
    den = U32(pair + 4);
  }
  // A zero denominator counts as 1, so 300/0 gives 300.
  if (den == 0) den = 1;
  return num / den;
}

double TIFFDirectoryReader::GetTagRational(uint16_t tag) const { return GetTagRationalItem(tag, 0); }

int64_t TIFFDirectoryReader::GetTagItem(uint16_t tag, int32_t index, int64_t defaultValue) const {
  const int32_t i = FindTIFFTag(tag);
  if (i < 0 || index < 0 || static_cast<uint32_t>(index) >= Entries[i].Count) return defaultValue;
  const TIFFEntry& e = Entries[i];
  // Type 13 (IFD) is read like LONG. A single value is inline; otherwise item `index` is read out
  // of line.
  if (e.Type == 4 || e.Type == 13) {
    if (e.Count == 1) return U32(e.Raw);
    uint8_t four[4];
    return ReadAt(int64_t{U32(e.Raw)} + 4 * int64_t{index}, four, 4) ? U32(four) : defaultValue;
  }
  if (e.Type == 3) {
    // Up to two SHORTs fit in the value field; item 1 is its bytes 2 and 3.
    if (e.Count <= 2) return U16(e.Raw + 2 * index);
    uint8_t two[2];
    return ReadAt(int64_t{U32(e.Raw)} + 2 * int64_t{index}, two, 2) ? U16(two) : defaultValue;
  }
  return defaultValue;
}

std::vector<int64_t> TIFFDirectoryReader::ReadTagArray(uint16_t tag) const {
  std::vector<int64_t> values;
  const int32_t i = FindTIFFTag(tag);
  if (i < 0) return values;
  // The entry is copied so the type change below stays local.
  TIFFEntry e = Entries[i];
  if (e.Type != 3 && e.Type != 4 && e.Type != 13) return values;
  // IFD offsets are LONGs; the type table gives unknown types a byte.
  if (e.Type == 13) e.Type = 4;
  std::vector<uint8_t> data;
  if (!EntryData(e, data)) return values;
  const int32_t size = TypeSize(e.Type);
  // EntryData has already made `data` hold Count times the type size, so every index below is in
  // range.
  values.resize(e.Count);
  for (uint32_t k = 0; k < e.Count; ++k) {
    values[k] = size == 2 ? U16(&data[size_t{k} * 2]) : U32(&data[size_t{k} * 4]);
  }
  return values;
}

std::vector<uint8_t> TIFFDirectoryReader::ReadTagBytes(uint16_t tag) const {
  std::vector<uint8_t> data;
  const int32_t i = FindTIFFTag(tag);
  if (i < 0 || !EntryData(Entries[i], data)) data.clear();
  return data;
}

std::string TIFFDirectoryReader::ReadTagText(uint16_t tag) const {
  const int32_t i = FindTIFFTag(tag);
  if (i < 0) return {};
  const TIFFEntry& e = Entries[i];
  // Inline text keeps its NUL bytes, unlike the out-of-line text, which has trailing NULs trimmed
  // below.
  if (e.Count <= 4) return ReadTagInlineText(tag);
  if (e.Count > kMaxText) return {};
  std::string text(e.Count, '\0');
  if (!ReadAt(U32(e.Raw), text.data(), e.Count)) return {};
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string TIFFDirectoryReader::ReadTagInlineText(uint16_t tag) const {
  const int32_t i = FindTIFFTag(tag);
  if (i < 0) return {};
  const TIFFEntry& e = Entries[i];
  return std::string(reinterpret_cast<const char*>(e.Raw), std::min<uint32_t>(e.Count, 4));
}

std::u16string TIFFDirectoryReader::ReadTagWideText(uint16_t tag) const {
  const int32_t i = FindTIFFTag(tag);
  if (i < 0) return {};
  const TIFFEntry& e = Entries[i];
  // Up to four bytes give one character, made from the first two.
  if (e.Count <= 4) return std::u16string(1, static_cast<char16_t>(U16(e.Raw)));
  if (e.Count > kMaxText) return {};
  std::vector<uint8_t> data(e.Count);
  if (!ReadAt(U32(e.Raw), data.data(), e.Count)) return {};
  // The last two bytes are dropped as the terminator. A count of 10 gives 4 units; an odd count
  // rounds down.
  std::u16string text((e.Count - 2) / 2, u'\0');
  for (size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char16_t>(U16(&data[2 * k]));
  return text;
}

// ---------------------------------------------------------------------------------------------
// Probes

bool IsTIFFStream(TStream* stream) {
  if (!stream) return false;
  TPositionKeeper keep(stream);
  const int64_t start = stream->Position();
  TIEBufferedReadStream buffered(stream, BufferedReadOption, 1024);
  const int64_t size = buffered.Size();
  // Without BufferedReadOption the start position is taken off the size. Either way more than
  // eight bytes must remain.
  if (size - (BufferedReadOption ? 0 : start) <= 8) return false;
  bool le = true;
  uint32_t first = 0;
  uint8_t header[9];
  if (!ReadHeader(&buffered, le, first, header)) return false;
  // The ninth byte is kept in header[8] for the big-endian test below.
  if (buffered.Read(header + 8, 1) != 1) return false;
  // The first directory must start inside the stream.
  if (first >= size) return false;
  if (!le && header[8] == 0xBA) return false;
  TIFFDirectoryReader reader(&buffered, le, 0);
  int32_t count = 0;
  if (!reader.ReadTIFFDirectory(0, first, count)) return false;
  // Directory 0 must load and hold tags 256 and 257 (image width and length).
  return reader.FindTIFFTag(256) >= 0 && reader.FindTIFFTag(257) >= 0;
}

namespace {

// Directory 0 of the stream at its position, for the two container probes.
bool LoadFirstDirectory(TStream* stream, std::unique_ptr<TIEBufferedReadStream>& buffered,
                        std::unique_ptr<TIFFDirectoryReader>& reader, bool littleEndianOnly) {
  // The buffered stream and the reader go back through the out parameters. The reader keeps a
  // pointer to the buffered stream, so the caller must keep both alive together.
  buffered = std::make_unique<TIEBufferedReadStream>(stream, BufferedReadOption, 1024);
  bool le = true;
  uint32_t first = 0;
  uint8_t header[9];
  if (!ReadHeader(buffered.get(), le, first, header)) return false;
  if (littleEndianOnly && !le) return false;
  reader = std::make_unique<TIFFDirectoryReader>(buffered.get(), le, 0);
  int32_t count = 0;
  return reader->ReadTIFFDirectory(0, first, count);
}

}  // namespace

// Any one of three tests suffices: tag 50706 as four BYTEs; photometric as a single SHORT of 32803
// or 34892; or tag 330 together with 37398 on a small first page.
bool IsRAWInTIFF(TStream* stream) {
  if (!stream) return false;
  TPositionKeeper keep(stream);
  std::unique_ptr<TIEBufferedReadStream> buffered;
  std::unique_ptr<TIFFDirectoryReader> reader;
  if (!LoadFirstDirectory(stream, buffered, reader, false)) return false;
  const int32_t dng = reader->FindTIFFTag(50706);
  if (dng >= 0 && reader->Entries[dng].Type == 1 && reader->Entries[dng].Count == 4) return true;
  const int32_t photometric = reader->FindTIFFTag(262);
  if (photometric >= 0 && reader->Entries[photometric].Type == 3 && reader->Entries[photometric].Count == 1) {
    const int64_t v = reader->GetTagValue(262, 0);
    if (v == 32803 || v == 34892) return true;
  }
  // GetTagValue gives the default 0 for a missing dimension, so an absent width or length passes
  // the "under 200" test.
  return reader->FindTIFFTag(330) >= 0 && reader->FindTIFFTag(37398) >= 0 &&
         reader->GetTagValue(256, 0) < 200 && reader->GetTagValue(257, 0) < 200;
}

// Unlike IsTIFFStream, the size is always measured from the current position, and only "II"
// headers are taken.
bool IsHDPhotoTIFF(TStream* stream) {
  if (!stream) return false;
  TPositionKeeper keep(stream);
  if (stream->Size() - stream->Position() <= 8) return false;
  std::unique_ptr<TIEBufferedReadStream> buffered;
  std::unique_ptr<TIFFDirectoryReader> reader;
  if (!LoadFirstDirectory(stream, buffered, reader, true)) return false;
  // Every one of the five tags must be present in directory 0; the first one missing refuses the
  // stream.
  for (uint16_t tag : {48256, 48257, 48129, 48320, 48321}) {
    if (reader->FindTIFFTag(tag) < 0) return false;
  }
  return true;
}
