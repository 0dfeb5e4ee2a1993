// The HD Photo container walked by our own bounded reader before jxrlib sees it: cheap, clear
// refusals for the damage that would make jxrlib assert or read past its data.
#include <cstdio>

#include "iesrc/codecs/iewic_jxr.h"
#include "platform/rtl/Numbers.h"

namespace {

// Bytes of one value of each entry type 1 .. 12; 0: no such type.
constexpr uint8_t kTypeBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
// The entry types that Descriptive accepts; for an orientation entry, kShort also makes Entry read
// the value from the low 16 bits of the value field.
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kUndefined = 7;

// The descriptive entries of the first directory: jxrlib reads each into one kind of value and
// asserts that it got that kind.
enum class TKind : uint8_t { Text, OneShort, TwoShorts, Bytes };
// One row of kDescriptive: Entry finds the row by tag, Descriptive checks Kind against the entry's
// type and count, and Name only labels the refusal text.
struct TDescriptive {
  uint16_t Tag;
  const char* Name;
  TKind Kind;
};
constexpr TDescriptive kDescriptive[] = {
    {0x010D, "document name", TKind::Text},  {0x010E, "image description", TKind::Text},
    {0x010F, "camera make", TKind::Text},    {0x0110, "camera model", TKind::Text},
    {0x011D, "page name", TKind::Text},      {0x0129, "page number", TKind::TwoShorts},
    {0x0131, "software", TKind::Text},       {0x0132, "date and time", TKind::Text},
    {0x013B, "artist", TKind::Text},         {0x013C, "host computer", TKind::Text},
    {0x4746, "rating stars", TKind::OneShort}, {0x4749, "rating value", TKind::OneShort},
    {0x8298, "copyright", TKind::Text},      {0x9C9B, "caption", TKind::Bytes},
};

constexpr uint16_t kTransformation = 0xBC02;
// Orientation values 0 through 7 pass; 8 or more is refused.
constexpr uint32_t kOrientations = 8;
// The coded picture and its alpha plane start at these offsets. Their byte counts are not
// checked: jxrlib's own encoder writes the end of the file as the alpha plane's count.
constexpr uint16_t kImageOffset = 0xBCC0, kAlphaOffset = 0xBCC2;
// Directories of EXIF, GPS and interoperability data, which jxrlib walks to size them.
constexpr uint16_t kSubDirectories[] = {0x8769, 0x8825, 0xA005};
// Depth 0 is the first directory; a sub-directory may sit at most three levels below it.
constexpr int kDeepest = 3;
// Counts directories at all depths together through seen_, so a damaged file cannot make the walk
// run long.
constexpr size_t kMostDirectories = 16;

// Writes at least four uppercase hex digits, e.g. 0x010D; the 16-byte buffer holds any 32-bit
// value with its prefix and zero.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

class TWalk {
 public:
  TWalk(const uint8_t* data, size_t size, std::string& why) : data_(data), size_(size), why_(why) {}

  // Checks the two byte-order bytes and the format byte (byte 3 is not checked), then walks from
  // the first directory. Returns false with why_ set at the first problem found.
  bool Header() {
    if (size_ < 8 || data_[0] != 'I' || data_[1] != 'I' || data_[2] != 0xBC) {
      why_ = "not an HD Photo file";
      return false;
    }
    const uint32_t first = U32(4);
    if (first < 8) return Fail("the first directory lies at offset " + std::to_string(first) + ", inside the header");
    return Directory(first, 0);
  }

 private:
  // Little-endian reads with no bounds check: callers bound the bytes first, with Inside or
  // through Directory's bound on every entry.
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8)); }
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(data_[at]) | (static_cast<uint32_t>(data_[at + 1]) << 8) |
           (static_cast<uint32_t>(data_[at + 2]) << 16) | (static_cast<uint32_t>(data_[at + 3]) << 24);
  }
  bool Fail(const std::string& text) {
    why_ = "the file is damaged: " + text;
    return false;
  }
  // `bytes` at `offset` lie inside the file.
  bool Inside(uint64_t offset, uint64_t bytes) const {
    uint64_t end = 0;
    // The sum is checked in 64 bits, so an offset near 2^32 plus a large count cannot wrap back
    // inside the file.
    return CheckedAdd<uint64_t>(offset, bytes, &end) && end <= size_;
  }

  // The offset is recorded before anything is read, so a loop between directories is refused on
  // its second visit. The bound covers the 2-byte count, 12 bytes per entry and the 4-byte
  // next-directory offset, which is never followed: 3 entries need 2 + 36 + 4 = 42 bytes from
  // offset.
  bool Directory(uint32_t offset, int depth) {
    const std::string where = "the directory at offset " + std::to_string(offset);
    for (uint32_t seen : seen_) {
      if (seen == offset) return Fail(where + " is reached twice");
    }
    if (seen_.size() >= kMostDirectories) return Fail("more than " + std::to_string(kMostDirectories) + " directories");
    seen_.push_back(offset);
    if (!Inside(offset, 2)) return Fail(where + " lies past the end of the file's " + std::to_string(size_) + " bytes");
    const uint32_t entries = U16(offset);
    uint64_t bytes = 0;
    if (!CheckedMul<uint64_t>(entries, 12, &bytes) || !Inside(uint64_t{offset} + 2, bytes + 4)) {
      return Fail(where + " claims " + std::to_string(entries) + " entries past the end of the file's " +
                  std::to_string(size_) + " bytes");
    }
    // Only the first directory must have entries; an empty sub-directory passes.
    if (depth == 0 && entries == 0) return Fail(where + " has no entries");
    for (uint32_t i = 0; i < entries; ++i) {
      if (!Entry(offset + 2 + size_t{12} * i, depth, where, i)) return false;
    }
    return true;
  }

  // The entry's 12 bytes are already inside the file through Directory's bound. Values of up to
  // four bytes sit in the value field itself, so only larger ones are bounded at offset value: 3
  // shorts are 6 bytes and must fit there.
  bool Entry(size_t at, int depth, const std::string& where, uint32_t index) {
    const uint16_t tag = U16(at), type = U16(at + 2);
    const uint32_t count = U32(at + 4), value = U32(at + 8);
    const std::string entry = "entry " + std::to_string(index) + " (tag " + Hex(tag) + ") of " + where;
    if (type == 0 || type >= sizeof kTypeBytes) return Fail(entry + " has type " + std::to_string(type));
    uint64_t bytes = 0;
    if (!CheckedMul<uint64_t>(count, kTypeBytes[type], &bytes)) return Fail(entry + " claims too many values");
    if (bytes > 4 && !Inside(value, bytes)) {
      return Fail(entry + " claims " + std::to_string(bytes) + " bytes at offset " + std::to_string(value) +
                  ", past the end of the file's " + std::to_string(size_) + " bytes");
    }
    // A sub-directory entry returns from this loop, so it never reaches the first-directory checks
    // below.
    for (uint16_t sub : kSubDirectories) {
      if (tag != sub) continue;
      if (count != 1) return Fail(entry + " points to " + std::to_string(count) + " directories");
      if (depth + 1 > kDeepest) return Fail(entry + " nests directories too deep");
      if (value < 8) return Fail(entry + " points into the header");
      return Directory(value, depth + 1);
    }
    // Entries of sub-directories get only the type and bounds checks above.
    if (depth > 0) return true;
    // An offset equal to the file size is refused: with 1000 bytes, 999 is the last start allowed.
    if ((tag == kImageOffset || tag == kAlphaOffset) && value >= size_) {
      return Fail(std::string(tag == kImageOffset ? "the coded picture" : "the alpha plane") + " starts at offset " +
                  std::to_string(value) + ", past the end of the file's " + std::to_string(size_) + " bytes");
    }
    if (tag == kTransformation && (value >= kOrientations || (type == kShort && (value & 0xFFFF) >= kOrientations))) {
      return Fail("the orientation entry holds " + std::to_string(type == kShort ? value & 0xFFFF : value) + ", at most " +
                  std::to_string(kOrientations - 1));
    }
    for (const TDescriptive& d : kDescriptive) {
      if (d.Tag == tag) return Descriptive(d, type, count, value, bytes);
    }
    return true;
  }

  // Text needs one or more ASCII values and Bytes one or more BYTE or UNDEFINED values; the short
  // kinds need an exact count, which overrides the count > 0 start.
  bool Descriptive(const TDescriptive& d, uint16_t type, uint32_t count, uint32_t value, uint64_t bytes) {
    const std::string entry = std::string("the ") + d.Name + " entry";
    bool fits = count > 0;
    switch (d.Kind) {
      case TKind::Text: fits = fits && type == kAscii; break;
      case TKind::OneShort: fits = type == kShort && count == 1; break;
      case TKind::TwoShorts: fits = type == kShort && count == 2; break;
      case TKind::Bytes: fits = fits && (type == kByte || type == kUndefined); break;
    }
    if (!fits) return Fail(entry + " has type " + std::to_string(type) + " and " + std::to_string(count) + " values");
    // Inline text is read from the value field: an inline 'AB' plus its zero is 0x00004241 with
    // bytes 3, shifted by 16 to 0. Longer text was bounded by Entry, so its last byte lies in the
    // file.
    if (d.Kind == TKind::Text) {
      // The value field holds a text of up to four bytes itself.
      const uint8_t last = bytes <= 4 ? static_cast<uint8_t>(value >> (8 * (bytes - 1))) : data_[value + bytes - 1];
      if (last != 0) return Fail(entry + " lacks its closing zero");
    }
    return true;
  }

  // The walker reads data_ and size_ without owning them, writes refusals into the caller's string
  // through why_, and keeps every directory offset visited in seen_.
  const uint8_t* data_;
  size_t size_;
  std::string& why_;
  std::vector<uint32_t> seen_;
};

}  // namespace

// A fresh walker per call; true when every check passed, otherwise why holds one sentence naming
// the first problem.
bool JxrCheckContainer(const uint8_t* data, size_t size, std::string& why) { return TWalk(data, size, why).Header(); }
