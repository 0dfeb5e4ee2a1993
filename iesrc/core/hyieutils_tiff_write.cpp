// TIETIFFHandler: setting and copying tags, and writing the pages back as a TIFF.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_tiff.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

// The write seeks first, then writes. A failed write ends the whole write by throwing
// EStreamError.
void WriteAt(TStream* stream, int64_t at, const void* buffer, int64_t count) {
  stream->SetPosition(at);
  bool aborting = false;
  WriteToStreamChecked(stream, aborting, buffer, count);
  if (aborting) throw EStreamError("TIFF tags could not be written");
}

// TIFF offsets must be even, counted from base. The one byte written is the empty literal's
// terminator, a zero. Example: at - base = 131 writes a pad at 131 and returns 132.
int64_t Even(TStream* stream, int64_t base, int64_t at) {
  if ((at - base) & 1) {
    WriteAt(stream, at, "", 1);
    ++at;
  }
  return at;
}

}  // namespace

// An existing tag with the code is replaced. The new tag is appended unsorted; WriteStream sorts
// before writing. Text is used only for ASCII (type 2).
bool TIETIFFHandler::SetValue(TIETIFFTagList& list, uint16_t code, uint16_t type, double value,
                              const std::string& text) {
  if (type == 0 || type == 7 || type > 12) return false;
  DeleteTagFromList(list, FindTagInList(list, code), true);
  auto tag = std::make_unique<TIETIFFTag>();
  SetField(*tag, 0, code, 2);
  SetField(*tag, 2, type, 2);
  std::vector<uint8_t> bytes;
  // Numbers in the handler's byte order, as every other value of the file.
  auto put = [&](uint64_t v, int width) {
    // Big-endian puts the most significant byte first.
    for (int b = 0; b < width; ++b) {
      const int shift = bigEndian_ ? 8 * (width - 1 - b) : 8 * b;
      bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
  };
  uint32_t count = 1;
  switch (type) {
    // Trunc goes toward zero. A negative value for an unsigned type keeps its low bytes, so -1 as
    // a BYTE is stored as 0xFF.
    case 1: case 6: put(static_cast<uint64_t>(Trunc(value)), 1); break;
    case 3: case 8: put(static_cast<uint64_t>(Trunc(value)), 2); break;
    case 4: case 9: put(static_cast<uint64_t>(Trunc(value)), 4); break;
    // Rationals are stored as value × 10000 over 10000, so 0.5 becomes 5000/10000. The clamp keeps
    // the product within a 32-bit numerator before conversion.
    case 5: case 10:
      put(static_cast<uint64_t>(Trunc(std::clamp(value * 10000, -2147483648.0, 4294967295.0))), 4);
      put(10000, 4);
      break;
    case 11: {
      const float f = static_cast<float>(value);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put(bits, 4);
      break;
    }
    case 12: {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      put(bits, 8);
      break;
    }
    // ASCII is stored as the text plus a NUL, and the count includes the NUL, so an empty text has
    // count 1.
    default:  // ASCII
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      count = static_cast<uint32_t>(bytes.size());
      break;
  }
  SetField(*tag, 4, count, 4);
  // Up to 4 bytes go inline, left-aligned, and the rest of the value field stays zero. "abc" plus
  // its NUL fits exactly.
  if (bytes.size() <= 4) {
    std::memcpy(tag->Raw + 8, bytes.data(), bytes.size());
  } else {
    tag->Block = std::move(bytes);
  }
  list.push_back(std::move(tag));
  return true;
}

// This is a deep copy, recursing into nested directories. Raw is copied untouched, so it only
// reads right in a handler of the same byte order.
std::unique_ptr<TIETIFFTag> TIETIFFHandler::CloneTag(const TIETIFFTagList& source, int32_t index,
                                                     const TIETIFFHandler& sourceHandler) const {
  const TIETIFFTag& from = *source[index];
  auto copy = std::make_unique<TIETIFFTag>();
  std::memcpy(copy->Raw, from.Raw, 12);
  copy->Block = from.Block;
  copy->ImageData = from.ImageData;
  copy->HasImageData = from.HasImageData;
  if (from.Sub) {
    copy->Sub = std::make_unique<TIETIFFTagList>();
    for (int32_t k = 0; k < static_cast<int32_t>(from.Sub->size()); ++k) {
      copy->Sub->push_back(CloneTag(*from.Sub, k, sourceHandler));
    }
  }
  return copy;
}

void TIETIFFHandler::CopyTagFromList(const TIETIFFTagList& source, int32_t index, const TIETIFFHandler& sourceHandler,
                                     TIETIFFTagList& destination) {
  // Nothing is copied across byte orders, since the raw entries would be misread. A tag with the
  // same code in the destination is replaced.
  if (index < 0 || index >= static_cast<int32_t>(source.size()) || sourceHandler.bigEndian_ != bigEndian_) return;
  auto copy = CloneTag(source, index, sourceHandler);
  DeleteTagFromList(destination, FindTagInList(destination, sourceHandler.Code(*copy)), true);
  destination.push_back(std::move(copy));
}

void TIETIFFHandler::CopyTag(int32_t sourcePage, int32_t index, const TIETIFFHandler& sourceHandler,
                             int32_t destinationPage) {
  if (sourcePage < 0 || sourcePage >= sourceHandler.PageCount()) return;
  if (destinationPage < 0 || destinationPage >= PageCount()) return;
  CopyTagFromList(*sourceHandler.pages_[sourcePage], index, sourceHandler, *pages_[destinationPage]);
}

// Writes the directory at `at` with its data behind it and a next-IFD field of 0; gives the end
// of the data. Offsets count from `base`.
int64_t TIETIFFHandler::WriteIFD(TStream* stream, int64_t base, TIETIFFTagList& list, int64_t at) {
  // A JPEG interchange picture without strips gets strip offsets at its scan while written.
  const bool addStrips = FindTagInList(list, 513) >= 0 && FindTagInList(list, 273) < 0;
  // n includes the extra StripOffsets entry when one will be added.
  const size_t n = list.size() + (addStrips ? 1 : 0);
  // The directory's place is filled first: streams that cannot seek past their end then put
  // the data right behind it.
  std::vector<uint8_t> skeleton(2 + 12 * n + 4, 0);
  const uint16_t count = OrderWord(static_cast<uint16_t>(n));
  std::memcpy(skeleton.data(), &count, 2);
  WriteAt(stream, at, skeleton.data(), static_cast<int64_t>(skeleton.size()));
  // Data starts after the count, the entries and the zero next-IFD field.
  int64_t data = at + static_cast<int64_t>(skeleton.size());
  bool added = false;
  for (size_t i = 0; i < list.size(); ++i) {
    // Each entry is rewritten in a working copy, so the page's own tags keep the offsets they were
    // read with.
    TIETIFFTag tag;
    std::memcpy(tag.Raw, list[i]->Raw, 12);
    std::vector<uint8_t> block = list[i]->Block;
    const TIETIFFTag& from = *list[i];
    int64_t scan = -1;
    // Blocks are written one after another at data, each recorded as an offset from base. The tag
    // then becomes a LONG array of those offsets.
    if (from.HasImageData) {
      std::vector<uint32_t> offsets;
      for (const auto& image : from.ImageData) {
        offsets.push_back(static_cast<uint32_t>(data - base));
        if (!image.empty()) WriteAt(stream, data, image.data(), static_cast<int64_t>(image.size()));
        data += static_cast<int64_t>(image.size());
      }
      // The scan position is where the first block's FF DA start-of-scan marker lies. Without a
      // marker, search returns end, and scan is the offset just past the block.
      if (Code(from) == 513 && !from.ImageData.empty()) {
        const auto& jpeg = from.ImageData[0];
        const uint8_t marker[2] = {0xFF, 0xDA};
        const auto found = std::search(jpeg.begin(), jpeg.end(), marker, marker + 2);
        scan = offsets[0] + (found - jpeg.begin());
      }
      SetField(tag, 4, static_cast<uint32_t>(offsets.size()), 4);
      block.clear();
      // One offset fits inline. Several go into the value block written below. With no blocks, the
      // count becomes 0 and the value field keeps its old bytes.
      if (offsets.size() == 1) {
        SetField(tag, 8, offsets[0], 4);
      } else {
        for (uint32_t o : offsets) {
          const uint32_t v = OrderDWord(o);
          for (int b = 0; b < 4; ++b) block.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
      }
    } else if (from.Sub) {
      // The nested directory starts at an even offset, and the value field points at it. Its data
      // follows it, and data continues after that.
      data = Even(stream, base, data);
      SetField(tag, 8, static_cast<uint32_t>(data - base), 4);
      data = WriteIFD(stream, base, *from.Sub, data);
    }
    // Values of more than 4 bytes, and a multi-offset array, go behind at an even offset.
    if (!block.empty()) {
      data = Even(stream, base, data);
      WriteAt(stream, data, block.data(), static_cast<int64_t>(block.size()));
      SetField(tag, 8, static_cast<uint32_t>(data - base), 4);
      data += static_cast<int64_t>(block.size());
    }
    // SetValue appends StripOffsets to the list. The loop rereads list.size(), so it also writes
    // that tag, into the last slot that n reserved.
    WriteAt(stream, at + 2 + 12 * static_cast<int64_t>(i), tag.Raw, 12);
    if (scan >= 0 && addStrips && !added) {
      SetValue(list, 273, 4, static_cast<double>(scan));
      added = true;
    }
  }
  // The strip offsets were only for the file: the page in memory stays as it was.
  if (added) list.pop_back();
  // The stream is left at this directory's next-IFD field, which stays 0 until WriteStream patches
  // it.
  stream->SetPosition(at + 2 + 12 * static_cast<int64_t>(n));
  return data;
}

// The header is written at the current position, naming the first directory at offset 8. Each page
// is sorted in memory before it is written. It then starts at an even offset, and the previous
// page's next-IFD field is patched to point at it.
void TIETIFFHandler::WriteStream(TStream* stream, int32_t page) {
  const int64_t base = stream->Position();
  uint8_t header[8] = {};
  header[0] = header[1] = bigEndian_ ? 'M' : 'I';
  const uint16_t magic = OrderWord(magic_);
  std::memcpy(header + 2, &magic, 2);
  const uint32_t first = OrderDWord(8);
  std::memcpy(header + 4, &first, 4);
  WriteAt(stream, base, header, 8);
  int64_t at = base + 8;
  int64_t nextField = -1;
  for (int32_t p = 0; p < PageCount(); ++p) {
    // A valid page index writes only that page. Any other value, such as -1, writes all pages.
    if (page >= 0 && page < PageCount() && p != page) continue;
    SortTags(p);
    at = Even(stream, base, at);
    if (nextField >= 0) {
      const uint32_t offset = OrderDWord(static_cast<uint32_t>(at - base));
      WriteAt(stream, nextField, &offset, 4);
    }
    TIETIFFTagList& list = *pages_[p];
    const int64_t end = WriteIFD(stream, base, list, at);
    // This repeats WriteIFD's count of entries, including an added StripOffsets. WriteIFD has
    // already popped the added tag, so the sizes match. Example: 10 tags with 513 but no 273 put
    // the field at at + 2 + 12 × 11.
    nextField = at + 2 + 12 * static_cast<int64_t>(list.size() + (FindTagInList(list, 513) >= 0 && FindTagInList(list, 273) < 0 ? 1 : 0));
    at = end;
  }
  // With no pages, the first-IFD offset of 8 in the header is overwritten with 0.
  if (PageCount() == 0) WriteAt(stream, base + 4, "\0\0\0\0", 4);
  stream->SetPosition(nextField >= 0 ? nextField : base + 8);
}

void TIETIFFHandler::WriteFile(const std::string& fileName, int32_t page) {
  // fmCreate makes the file, or replaces an existing one.
  TIEWideFileStream stream(fileName, fmCreate);
  WriteStream(&stream, page);
}
