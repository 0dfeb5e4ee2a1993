// TIETIFFHandler: reading a TIFF into pages of tags, editing them, writing them back.
#include "iesrc/core/hyieutils_tiff.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "iesrc/core/hyieutils.h"

namespace {

// Nested directories deeper than this are dropped: a file may point a sub-IFD at itself.
constexpr int kMaxDepth = 8;

// Every bound is checked before seeking. The test is written as count > Size - at, not at + count
// > Size, so large values cannot overflow. A short read also gives false.
bool ReadAt(TStream* stream, int64_t at, void* buffer, int64_t count) {
  if (at < 0 || count < 0 || at > stream->Size() || count > stream->Size() - at) return false;
  stream->SetPosition(at);
  return stream->Read(buffer, count) == count;
}

}  // namespace

// A handler comes back even when reading fails; it then has no pages.
std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromFile(const std::string& fileName) {
  auto handler = std::make_unique<TIETIFFHandler>();
  handler->ReadFile(fileName);
  return handler;
}

std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromStream(TStream* stream) {
  auto handler = std::make_unique<TIETIFFHandler>();
  handler->ReadStream(stream);
  return handler;
}

bool TIETIFFHandler::ReadFile(const std::string& fileName) {
  if (!FileExistsWide(fileName)) return false;
  TIEWideFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return ReadStream(&stream);
}

// The magic is stored whatever its value, for GetDataTagPair's 444 check. The first-IFD offset in
// bytes 4..7 is not parsed here; ReadStream reads it again.
bool TIETIFFHandler::ReadHeader(TStream* stream) {
  uint8_t header[8];
  if (stream->Read(header, 8) != 8) return false;
  if (header[0] == 'I' && header[1] == 'I') {
    bigEndian_ = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    bigEndian_ = true;
  } else {
    return false;
  }
  magic_ = OrderWord(Word(header + 2));
  return true;
}

// Every offset in the file counts from the stream's position at the call, so a TIFF embedded in a
// larger stream reads correctly. FreeData runs first, so a failed read leaves no pages. The result
// is true once the header is read, even if no directory could be read.
bool TIETIFFHandler::ReadStream(TStream* stream) {
  FreeData();
  const int64_t base = stream->Position();
  if (!ReadHeader(stream)) return false;
  uint8_t four[4];
  stream->SetPosition(base + 4);
  if (stream->Read(four, 4) != 4) return false;
  // The budget of image bytes spans all pages and sub-IFDs of this read.
  budget_ = stream->Size();
  // seen_ is shared by the page chain and the sub-IFDs. A next-IFD loop, or a sub-IFD that points
  // at a page, therefore stops at the first directory read twice.
  seen_.clear();
  int64_t offset = OrderDWord(DWord(four));
  while (offset != 0 && offset + base < stream->Size() && seen_.insert(offset).second) {
    auto list = std::make_unique<TIETIFFTagList>();
    // ReadIFD fails only when the entry count itself cannot be read; the page is then not added.
    if (!ReadIFD(stream, base, offset, *list, 0)) break;
    uint8_t two[2];
    // This reads the same two bytes ReadIFD just read. The file's entry count is used, not the
    // list size, because dropped tags still occupy their 12 bytes.
    ReadAt(stream, base + offset, two, 2);
    // Example: a directory at offset 8 with 10 entries has its next-IFD field at base + 8 + 2 +
    // 120 = base + 130.
    const int64_t next = base + offset + 2 + 12 * int64_t{OrderWord(Word(two))};
    pages_.push_back(std::move(list));
    if (!ReadAt(stream, next, four, 4)) break;
    offset = OrderDWord(DWord(four));
  }
  return true;
}

// These are the TIFF field types: SHORT and SSHORT take 2 bytes; LONG, SLONG and FLOAT take 4;
// RATIONAL, SRATIONAL and DOUBLE take 8. BYTE, ASCII, SBYTE, UNDEFINED and any unknown type count
// as 1 byte.
int32_t TIETIFFHandler::TypeSize(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
  }
}

// The product is 64-bit, so a count near 2^32 times 8 cannot overflow.
int64_t TIETIFFHandler::ValueSize(const TIETIFFTag& tag) const {
  return int64_t{Count(tag)} * TypeSize(Type(tag));
}

bool TIETIFFHandler::ReadIFD(TStream* stream, int64_t base, int64_t offset, TIETIFFTagList& list, int depth) {
  uint8_t two[2];
  if (!ReadAt(stream, base + offset, two, 2)) return false;
  const int64_t size = stream->Size();
  // No more entries than the stream holds.
  const int64_t count = std::min<int64_t>(OrderWord(Word(two)), (size - (base + offset + 2)) / 12);
  for (int64_t k = 0; k < count; ++k) {
    auto tag = std::make_unique<TIETIFFTag>();
    // Raw keeps the file's byte order. Code, Type and Count swap on each access.
    if (!ReadAt(stream, base + offset + 2 + 12 * k, tag->Raw, 12)) break;
    const int64_t valueSize = ValueSize(*tag);
    if (valueSize > 4) {
      // A value of more than 4 bytes lives at the offset held in the value field. A tag whose
      // block lies outside the stream, or cannot be read, is dropped, because continue skips the
      // push_back.
      const int64_t at = base + FieldValue(*tag);
      if (valueSize >= size || at > size || valueSize > size - at) continue;
      tag->Block.resize(static_cast<size_t>(valueSize));
      if (!ReadAt(stream, at, tag->Block.data(), valueSize)) continue;
    } else if (IsSubIFDTag(Code(*tag))) {
      // Exif, GPS and interoperability pointers become nested lists, but only when the value fits
      // inline as one offset. A sub-IFD that fails to read drops its tag.
      const int64_t subOffset = FieldValue(*tag);
      // Every directory is read once: a file may point its sub-IFDs at each other.
      if (depth >= kMaxDepth || subOffset <= 0 || !seen_.insert(subOffset).second) continue;
      tag->Sub = std::make_unique<TIETIFFTagList>();
      if (!ReadIFD(stream, base, subOffset, *tag->Sub, depth + 1)) continue;
    }
    list.push_back(std::move(tag));
  }
  // Image data is read only after every entry, because a counts tag can come after its offsets
  // tag.
  ReadImageData(stream, base, list);
  // Old-style JPEG: the interchange format carries the picture; strip offsets and tables go.
  const int32_t compression = FindTagInList(list, 259);
  if (compression >= 0 && GetInteger(list, compression, 0) == 6 && FindTagInList(list, 273) >= 0 &&
      FindTagInList(list, 513) >= 0) {
    for (uint16_t code : {uint16_t{273}, uint16_t{519}, uint16_t{520}, uint16_t{521}}) {
      DeleteTagFromList(list, FindTagInList(list, code), true);
    }
  }
  // The sort is stable: tags with equal codes keep the file's order.
  std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) { return Code(*a) < Code(*b); });
  return true;
}

// For each offsets tag, block k is read at base plus its k-th value, with the length taken from
// the k-th value of the paired counts tag. Without a counts tag every block is empty.
void TIETIFFHandler::ReadImageData(TStream* stream, int64_t base, TIETIFFTagList& list) {
  for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i) {
    TIETIFFTag& tag = *list[i];
    int32_t offsetsTag, countsTag;
    // The pairs are StripOffsets/StripByteCounts, TileOffsets/TileByteCounts and
    // JPEGInterchangeFormat/Length. The 48320 and 48322 pairs count only when the magic is 444.
    GetDataTagPair(Code(tag), magic_, offsetsTag, countsTag);
    if (offsetsTag < 0 || tag.Sub) continue;
    const int32_t counts = FindTagInList(list, static_cast<uint16_t>(countsTag));
    const uint32_t n = Count(tag);
    std::vector<std::vector<uint8_t>> blocks(n);
    for (uint32_t k = 0; k < n; ++k) {
      // GetInteger gives 0 for a value it cannot reach, so such a block is read from base.
      const int64_t at = base + GetInteger(list, i, k);
      int64_t length = counts >= 0 ? GetInteger(list, counts, k) : 0;
      // Blocks stop at the stream's end, and all of them together read the stream once at most.
      length = std::clamp<int64_t>(std::min(length, stream->Size() - at), 0, budget_);
      budget_ -= length;
      blocks[k].resize(static_cast<size_t>(length));
      if (length > 0 && !ReadAt(stream, at, blocks[k].data(), length)) blocks[k].clear();
    }
    // The offsets are recomputed when writing, so the stored value block goes and the type becomes
    // LONG (4).
    tag.ImageData = std::move(blocks);
    tag.HasImageData = true;
    tag.Block.clear();
    SetField(tag, 2, 4, 2);
  }
}

// Word and DWord assemble bytes little-endian first, so only big-endian files need a swap.
uint16_t TIETIFFHandler::OrderWord(uint16_t value) const {
  return bigEndian_ ? static_cast<uint16_t>(value << 8 | value >> 8) : value;
}

uint32_t TIETIFFHandler::OrderDWord(uint32_t value) const { return bigEndian_ ? __builtin_bswap32(value) : value; }

// at is a byte offset into Raw: 0 for the code, 2 the type, 4 the count, 8 the value. The value is
// put in the file's order and stored low byte first, the inverse of Word/DWord plus
// OrderWord/OrderDWord.
void TIETIFFHandler::SetField(TIETIFFTag& tag, int at, uint32_t value, int width) const {
  if (width == 2) {
    const uint16_t v = OrderWord(static_cast<uint16_t>(value));
    tag.Raw[at] = static_cast<uint8_t>(v);
    tag.Raw[at + 1] = static_cast<uint8_t>(v >> 8);
  } else {
    const uint32_t v = OrderDWord(value);
    for (int b = 0; b < 4; ++b) tag.Raw[at + b] = static_cast<uint8_t>(v >> (8 * b));
  }
}

// This gives the first tag with the code, or -1 when none has it.
int32_t TIETIFFHandler::FindTagInList(const TIETIFFTagList& list, uint16_t code) const {
  for (size_t i = 0; i < list.size(); ++i) {
    if (Code(*list[i]) == code) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TIETIFFHandler::FindTag(int32_t page, uint16_t code) const {
  if (page < 0 || page >= PageCount()) return -1;
  return FindTagInList(*pages_[page], code);
}

// Values totalling 4 bytes or fewer sit inline from Raw + 8, so SHORT values 0 and 1 lie at Raw +
// 8 and Raw + 10. Larger values sit in Block. The result is null when n lies past Count or past
// what Block holds.
const uint8_t* TIETIFFHandler::GetValuePointer(const TIETIFFTag& tag, int64_t n) const {
  const int32_t width = TypeSize(Type(tag));
  if (n < 0 || n >= Count(tag)) return nullptr;
  if (ValueSize(tag) <= 4) return tag.Raw + 8 + n * width;
  if (static_cast<size_t>((n + 1) * width) > tag.Block.size()) return nullptr;
  return tag.Block.data() + n * width;
}

// The result is 0 for a bad index, an unreachable value, and the RATIONAL, FLOAT and DOUBLE types.
// SSHORT and SLONG come back as their unsigned patterns: an SSHORT of -1 gives 65535.
int64_t TIETIFFHandler::GetInteger(const TIETIFFTagList& list, int32_t index, int64_t n) const {
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return 0;
  const TIETIFFTag& tag = *list[index];
  const uint8_t* p = GetValuePointer(tag, n);
  if (!p) return 0;
  switch (Type(tag)) {
    case 1: case 2: case 7: return p[0];
    case 6: return static_cast<int8_t>(p[0]);
    case 3: case 8: return OrderWord(Word(p));
    case 4: case 9: return OrderDWord(DWord(p));
    default: return 0;
  }
}

int64_t TIETIFFHandler::GetIntegerByCode(const TIETIFFTagList& list, uint16_t code, int64_t n) const {
  const int32_t index = FindTagInList(list, code);
  return index < 0 ? 0 : GetInteger(list, index, n);
}

// Both outputs stay -1 for any code that is not an image data offsets tag.
void TIETIFFHandler::GetDataTagPair(uint16_t code, uint16_t magic, int32_t& offsetsTag, int32_t& countsTag) {
  offsetsTag = countsTag = -1;
  switch (code) {
    case 273: offsetsTag = 273, countsTag = 279; break;
    case 324: offsetsTag = 324, countsTag = 325; break;
    case 513: offsetsTag = 513, countsTag = 514; break;
    case 48320: if (magic == 444) offsetsTag = 48320, countsTag = 48321; break;
    case 48322: if (magic == 444) offsetsTag = 48322, countsTag = 48323; break;
    default: break;
  }
}

bool TIETIFFHandler::IsSubIFDTag(uint16_t code) { return code == 34665 || code == 34853 || code == 40965; }

// An index out of range, such as -1 from FindTagInList, does nothing, so callers pass a lookup
// result straight in.
void TIETIFFHandler::DeleteTagFromList(TIETIFFTagList& list, int32_t index, bool freeImageData) {
  // Every tag owns its own copy of its image data, so there is nothing to keep for others.
  static_cast<void>(freeImageData);
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return;
  list.erase(list.begin() + index);
}

void TIETIFFHandler::DeleteTagEx(int32_t page, int32_t index, bool freeImageData) {
  if (page >= 0 && page < PageCount()) DeleteTagFromList(*pages_[page], index, freeImageData);
}

// Later pages move down one index.
void TIETIFFHandler::DeletePage(int32_t page) {
  if (page >= 0 && page < PageCount()) pages_.erase(pages_.begin() + page);
}

void TIETIFFHandler::SortTags(int32_t page) {
  if (page < 0 || page >= PageCount()) return;
  auto& list = *pages_[page];
  std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) { return Code(*a) < Code(*b); });
}
