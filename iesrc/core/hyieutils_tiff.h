#pragma once
// TIETIFFHandler: a whole TIFF file in memory as pages of tags, each tag with its values, its
// nested directory or its image data, so that tags can be found, deleted, set and copied between
// files and the result written back as a valid TIFF. Belongs to the hyieutils unit.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

struct TIETIFFTag;
using TIETIFFTagList = std::vector<std::unique_ptr<TIETIFFTag>>;

// One directory entry. Raw keeps the 12 bytes in the file's byte order; Block holds values of
// more than 4 bytes (file order), Sub a nested directory, ImageData the blocks of an image data
// offsets tag (its type then LONG, one value per block).
struct TIETIFFTag {
  uint8_t Raw[12] = {};
  std::vector<uint8_t> Block;
  std::unique_ptr<TIETIFFTagList> Sub;
  std::vector<std::vector<uint8_t>> ImageData;
  bool HasImageData = false;
};

class TIETIFFHandler : public TObject {
 public:
  TIETIFFHandler() = default;
  static std::unique_ptr<TIETIFFHandler> CreateFromFile(const std::string& fileName);
  static std::unique_ptr<TIETIFFHandler> CreateFromStream(TStream* stream);

  // False without the file or without a TIFF header.
  bool ReadFile(const std::string& fileName);
  bool ReadStream(TStream* stream);
  // Byte order and magic (unchecked); true for "II" or "MM", the stream then at the first IFD.
  bool ReadHeader(TStream* stream);

  uint16_t OrderWord(uint16_t value) const;
  uint32_t OrderDWord(uint32_t value) const;

  uint16_t Code(const TIETIFFTag& tag) const { return OrderWord(Word(tag.Raw)); }
  uint16_t Type(const TIETIFFTag& tag) const { return OrderWord(Word(tag.Raw + 2)); }
  uint32_t Count(const TIETIFFTag& tag) const { return OrderDWord(DWord(tag.Raw + 4)); }

  int32_t FindTagInList(const TIETIFFTagList& list, uint16_t code) const;
  int32_t FindTag(int32_t page, uint16_t code) const;
  // Address of value n (in the file's byte order); null past the values.
  const uint8_t* GetValuePointer(const TIETIFFTag& tag, int64_t n) const;
  int64_t GetInteger(const TIETIFFTagList& list, int32_t index, int64_t n) const;
  int64_t GetIntegerByCode(const TIETIFFTagList& list, uint16_t code, int64_t n) const;
  static void GetDataTagPair(uint16_t code, uint16_t magic, int32_t& offsetsTag, int32_t& countsTag);
  static bool IsSubIFDTag(uint16_t code);

  void DeleteTagFromList(TIETIFFTagList& list, int32_t index, bool freeImageData);
  void DeleteTagEx(int32_t page, int32_t index, bool freeImageData);
  void DeleteTag(int32_t page, int32_t index) { DeleteTagEx(page, index, true); }
  void DeletePage(int32_t page);
  void FreeData() { pages_.clear(); }

  // Replaces tag `code` with one value of `type`; false for UNDEFINED and unknown types.
  bool SetValue(TIETIFFTagList& list, uint16_t code, uint16_t type, double value, const std::string& text = {});
  // Copies the tag with its values, nested directory and image data; nothing across byte orders.
  void CopyTagFromList(const TIETIFFTagList& source, int32_t index, const TIETIFFHandler& sourceHandler,
                       TIETIFFTagList& destination);
  void CopyTag(int32_t sourcePage, int32_t index, const TIETIFFHandler& sourceHandler, int32_t destinationPage);
  void SortTags(int32_t page);

  // One page when `page` is a valid index, every page otherwise.
  void WriteStream(TStream* stream, int32_t page);
  void WriteFile(const std::string& fileName, int32_t page);

  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  TIETIFFTagList& Page(int32_t page) { return *pages_.at(page); }
  const TIETIFFTagList& Page(int32_t page) const { return *pages_.at(page); }
  bool BigEndian() const { return bigEndian_; }
  void SetBigEndian(bool value) { bigEndian_ = value; }
  uint16_t Magic() const { return magic_; }

  static int32_t TypeSize(uint16_t type);

 private:
  static uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
  static uint32_t DWord(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
  int64_t ValueSize(const TIETIFFTag& tag) const;
  uint32_t FieldValue(const TIETIFFTag& tag) const { return OrderDWord(DWord(tag.Raw + 8)); }
  void SetField(TIETIFFTag& tag, int at, uint32_t value, int width) const;
  bool ReadIFD(TStream* stream, int64_t base, int64_t offset, TIETIFFTagList& list, int depth);
  void ReadImageData(TStream* stream, int64_t base, TIETIFFTagList& list);
  int64_t WriteIFD(TStream* stream, int64_t base, TIETIFFTagList& list, int64_t at);
  std::unique_ptr<TIETIFFTag> CloneTag(const TIETIFFTagList& source, int32_t index,
                                       const TIETIFFHandler& sourceHandler) const;

  bool bigEndian_ = false;
  uint16_t magic_ = 42;
  std::vector<std::unique_ptr<TIETIFFTagList>> pages_;
  int64_t budget_ = 0;       // bytes of image data still to be read from the stream
  std::set<int64_t> seen_;  // directories already read
};
