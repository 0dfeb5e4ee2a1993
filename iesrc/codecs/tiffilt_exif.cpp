// EXIF metadata of a TIFF page: the descriptive IFD0 tags, the EXIF directory (34665), the GPS
// directory (34853) and the maker note (37500) into the parameter set.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "iesrc/codecs/tiffilt.h"

namespace {

constexpr uint16_t kExifPointer = 34665;
constexpr uint16_t kGPSPointer = 34853;
constexpr uint16_t kMakerNote = 37500;
constexpr uint32_t kMaxMakerNoteEntries = 256;

// Reads a tag as an integer, with defaultValue when the tag is absent, and narrows the 64-bit
// result to 32 bits.
int32_t Value(const TIFFDirectoryReader& r, uint16_t tag, int64_t defaultValue = 0) {
  return static_cast<int32_t>(r.GetTagValue(tag, defaultValue));
}

// Referenced texts: a text of up to four bytes lives in the value field; its zeros are padding.
std::string Text(const TIFFDirectoryReader& r, uint16_t tag) {
  std::string text = r.ReadTagText(tag);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Inline texts keep every byte the file counts, so a rewrite keeps the count; longer ones are
// read from their offset.
std::string Inline(const TIFFDirectoryReader& r, uint16_t tag) {
  // Returns an empty string when the tag is absent. A text of up to four bytes keeps its trailing
  // zeros, so a reference read as "N" plus its zero has length 2, and the writer stores count 2
  // again.
  const int32_t i = r.FindTIFFTag(tag);
  if (i < 0) return {};
  if (r.Entries[i].Count <= 4) return r.ReadTagInlineText(tag);
  const std::vector<uint8_t> bytes = r.ReadTagBytes(tag);
  return std::string(bytes.begin(), bytes.end());
}

// Windows' XP texts are UCS-2 little-endian whatever the file's byte order.
std::u16string XPText(const TIFFDirectoryReader& r, uint16_t tag) {
  // Each pair of bytes is one code unit, low byte first. Reading stops at the first zero unit, and
  // an odd last byte is ignored. For example, the bytes 41 00 42 00 00 00 give a two-unit text.
  const std::vector<uint8_t> bytes = r.ReadTagBytes(tag);
  std::u16string text;
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    const char16_t c = static_cast<char16_t>(bytes[k] | bytes[k + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return text;
}

template <size_t N>
void Rationals(const TIFFDirectoryReader& r, uint16_t tag, std::array<double, N>& out) {
  // All N slots are filled, one rational per item index, so the array size decides how many items
  // are read, whatever the tag's count.
  for (size_t k = 0; k < N; ++k) out[k] = r.GetTagRationalItem(tag, static_cast<int32_t>(k));
}

// A sub-directory whose offset sits in `tag` of IFD0; an empty reader when there is none.
TIFFDirectoryReader SubDirectory(const TIFFDirectoryReader& ifd0, uint16_t tag) {
  // The sub-reader shares IFD0's stream, byte order and base, so offsets in the sub-directory
  // count from the same header.
  TIFFDirectoryReader sub(ifd0.Stream, ifd0.LittleEndian, ifd0.Base);
  const int64_t offset = ifd0.GetTagValue(tag, 0);
  int32_t counter = 0;
  // An offset of 0 or less leaves the reader without entries. The directory readers then assign
  // every field what their helpers give for a missing tag, which replaces values left by a
  // previous page.
  if (offset > 0) sub.ReadTIFFDirectory(0, offset, counter);
  return sub;
}

// The defaults are orientation 1, resolution unit 2 and rating -1. The writer reads a rating of -1
// as no rating and leaves the tag out.
void ReadIFD0(const TIFFDirectoryReader& r, TIOParamsVals& p) {
  p.SetEXIFOrientation2(Value(r, 274, 1));
  p.EXIF_Make = Text(r, 271);
  p.EXIF_Model = Text(r, 272);
  p.EXIF_Software = Text(r, 305);
  p.EXIF_DateTime = Text(r, 306);
  p.EXIF_Artist = Text(r, 315);
  p.EXIF_ResolutionUnit = Value(r, 296, 2);
  Rationals(r, 318, p.EXIF_WhitePoint);
  Rationals(r, 319, p.EXIF_PrimaryChromaticities);
  Rationals(r, 529, p.EXIF_YCbCrCoefficients);
  p.EXIF_YCbCrPositioning = Value(r, 531);
  Rationals(r, 532, p.EXIF_ReferenceBlackWhite);
  p.EXIF_Rating = Value(r, 18246, -1);
  p.EXIF_Copyright = Text(r, 33432);
  p.EXIF_XPTitle = XPText(r, 40091);
  p.EXIF_XPComment = XPText(r, 40092);
  p.EXIF_XPAuthor = XPText(r, 40093);
  p.EXIF_XPKeywords = XPText(r, 40094);
  p.EXIF_XPSubject = XPText(r, 40095);
}

void ReadExifDirectory(const TIFFDirectoryReader& r, TIOParamsVals& p) {
  p.EXIF_ExposureTime = r.GetTagRational(33434);
  p.EXIF_FNumber = r.GetTagRational(33437);
  p.EXIF_ExposureProgram = Value(r, 34850);
  // The ISO tag may hold one or two values. A missing second item reads as 0, and the writer uses
  // that 0 to choose between one and two SHORTs.
  p.EXIF_ISOSpeedRatings[0] = static_cast<int32_t>(r.GetTagItem(34855, 0, 0));
  p.EXIF_ISOSpeedRatings[1] = static_cast<int32_t>(r.GetTagItem(34855, 1, 0));
  // Versions go through Inline so that the four raw bytes are kept rather than cut at a zero.
  p.EXIF_ExifVersion = Inline(r, 36864);
  p.EXIF_DateTimeOriginal = Text(r, 36867);
  p.EXIF_DateTimeDigitized = Text(r, 36868);
  p.EXIF_CompressedBitsPerPixel = r.GetTagRational(37122);
  p.EXIF_ShutterSpeedValue = r.GetTagRational(37377);
  p.EXIF_ApertureValue = r.GetTagRational(37378);
  p.EXIF_BrightnessValue = r.GetTagRational(37379);
  p.EXIF_ExposureBiasValue = r.GetTagRational(37380);
  p.EXIF_MaxApertureValue = r.GetTagRational(37381);
  p.EXIF_SubjectDistance = r.GetTagRational(37382);
  p.EXIF_MeteringMode = Value(r, 37383);
  p.EXIF_LightSource = Value(r, 37384);
  p.EXIF_Flash = Value(r, 37385);
  p.EXIF_FocalLength = r.GetTagRational(37386);
  // The maker note is decoded into its own tag handler. Any rejection inside leaves that handler
  // empty.
  ReadTIFFMakerNote(r, kMakerNote, p.EXIF_MakerNote);
  // The first eight bytes name the character code; UNDEFINED and ASCII forms read alike.
  const int32_t comment = r.FindTIFFTag(37510);
  // An absent or zero-length comment clears both the code and the text, rather than keeping a
  // previous page's values.
  if (comment < 0 || r.Entries[comment].Count == 0) {
    p.EXIF_UserCommentCode.clear();
    p.EXIF_UserComment.clear();
  } else {
    const std::vector<uint8_t> bytes = r.ReadTagBytes(37510);
    std::string all(bytes.begin(), bytes.end());
    // Type 2 is ASCII. Only that form drops trailing zeros, so an UNDEFINED comment keeps its
    // bytes exactly.
    if (r.Entries[comment].Type == 2) {
      while (!all.empty() && all.back() == '\0') all.pop_back();
    }
    // Example: a 20-byte value gives an 8-byte code and a 12-byte text, and a 5-byte value gives a
    // 5-byte code and an empty text.
    p.EXIF_UserCommentCode = all.substr(0, std::min<size_t>(8, all.size()));
    p.EXIF_UserComment = all.size() > 8 ? all.substr(8) : std::string();
  }
  p.EXIF_SubsecTime = Text(r, 37520);
  p.EXIF_SubsecTimeOriginal = Text(r, 37521);
  p.EXIF_SubsecTimeDigitized = Text(r, 37522);
  p.EXIF_FlashPixVersion = Inline(r, 40960);
  p.EXIF_ColorSpace = Value(r, 40961);
  p.EXIF_ExifImageWidth = Value(r, 40962);
  p.EXIF_ExifImageHeight = Value(r, 40963);
  p.EXIF_RelatedSoundFile = Text(r, 40964);
  p.EXIF_FocalPlaneXResolution = r.GetTagRational(41486);
  p.EXIF_FocalPlaneYResolution = r.GetTagRational(41487);
  p.EXIF_FocalPlaneResolutionUnit = Value(r, 41488);
  p.EXIF_ExposureIndex = r.GetTagRational(41493);
  p.EXIF_SensingMethod = Value(r, 41495);
  p.EXIF_FileSource = Value(r, 41728);
  p.EXIF_SceneType = Value(r, 41729);
  p.EXIF_ExposureMode = Value(r, 41986);
  p.EXIF_WhiteBalance = Value(r, 41987);
  p.EXIF_DigitalZoomRatio = r.GetTagRational(41988);
  p.EXIF_FocalLengthIn35mmFilm = Value(r, 41989);
  p.EXIF_SceneCaptureType = Value(r, 41990);
  p.EXIF_GainControl = Value(r, 41991);
  p.EXIF_Contrast = Value(r, 41992);
  p.EXIF_Saturation = Value(r, 41993);
  p.EXIF_Sharpness = Value(r, 41994);
  p.EXIF_SubjectDistanceRange = Value(r, 41996);
  p.EXIF_ImageUniqueID = Text(r, 42016);
}

void ReadGPSDirectory(const TIFFDirectoryReader& r, TIOParamsVals& p) {
  const int32_t version = r.FindTIFFTag(0);
  p.EXIF_GPSVersionID = version < 0 ? std::string() : FormatGPSVersion(r.ReadTagBytes(0));
  p.EXIF_GPSLatitudeRef = Inline(r, 1);
  Rationals(r, 2, p.EXIF_GPSLatitude);
  p.EXIF_GPSLongitudeRef = Inline(r, 3);
  Rationals(r, 4, p.EXIF_GPSLongitude);
  // The altitude reference is kept as the decimal text of the tag's number so that an empty string
  // can mean absent. The writer parses it back into a BYTE.
  p.EXIF_GPSAltitudeRef = r.FindTIFFTag(5) < 0 ? std::string() : std::to_string(r.GetTagValue(5, 0));
  p.EXIF_GPSAltitude = r.GetTagRational(6);
  Rationals(r, 7, p.EXIF_GPSTimeStamp);
  p.EXIF_GPSSatellites = Text(r, 8);
  p.EXIF_GPSStatus = Inline(r, 9);
  p.EXIF_GPSMeasureMode = Inline(r, 10);
  p.EXIF_GPSDOP = r.GetTagRational(11);
  p.EXIF_GPSSpeedRef = Inline(r, 12);
  p.EXIF_GPSSpeed = r.GetTagRational(13);
  p.EXIF_GPSTrackRef = Inline(r, 14);
  p.EXIF_GPSTrack = r.GetTagRational(15);
  p.EXIF_GPSImgDirectionRef = Inline(r, 16);
  p.EXIF_GPSImgDirection = r.GetTagRational(17);
  p.EXIF_GPSMapDatum = Text(r, 18);
  p.EXIF_GPSDestLatitudeRef = Inline(r, 19);
  Rationals(r, 20, p.EXIF_GPSDestLatitude);
  p.EXIF_GPSDestLongitudeRef = Inline(r, 21);
  Rationals(r, 22, p.EXIF_GPSDestLongitude);
  p.EXIF_GPSDestBearingRef = Inline(r, 23);
  p.EXIF_GPSDestBearing = r.GetTagRational(24);
  p.EXIF_GPSDestDistanceRef = Inline(r, 25);
  p.EXIF_GPSDestDistance = r.GetTagRational(26);
  p.EXIF_GPSDateStamp = Text(r, 29);
}

// Swaps each element of `size` bytes (1, 2 or 4 wide, rationals as two 4-byte halves) from the
// file's order into little-endian order.
void ToMachineOrder(bool littleEndian, uint16_t type, uint8_t* data, int64_t size) {
  if (littleEndian) return;
  // Rationals are two 4-byte integers, so each half is reversed on its own. Type 12 is an 8-byte
  // double, and other types take the reader's type size. Example: a big-endian SHORT 01 02 becomes
  // 02 01.
  const int32_t width = type == 5 || type == 10 ? 4 : type == 12 ? 8 : TIFFDirectoryReader::TypeSize(type);
  // Single-byte types such as ASCII, BYTE and UNDEFINED need no swap.
  if (width == 1) return;
  // A trailing piece shorter than width is left as it is.
  for (int64_t at = 0; at + width <= size; at += width) std::reverse(data + at, data + at + width);
}

}  // namespace

// Joins the bytes as decimal numbers separated by dots. An empty vector gives an empty string.
std::string FormatGPSVersion(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t k = 0; k < bytes.size(); ++k) {
    if (k > 0) text += '.';
    text += std::to_string(bytes[k]);
  }
  return text;
}

std::vector<uint8_t> ParseGPSVersion(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    bytes.push_back(error == std::errc() && end == part.data() + part.size() ? static_cast<uint8_t>(value) : 0);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return bytes;
}

// Copies a maker note laid out as an IFD into the handler as a self-contained little-endian block.
// The block's out-of-line data offsets count from the block's own start, which is the layout
// AddIFDBlockTag writes back.
void ReadTIFFMakerNote(const TIFFDirectoryReader& r, uint16_t tag, TIETagsHandler& handler) {
  // The handler is cleared first, so every early return leaves it empty.
  handler.Clear();
  const int32_t i = r.FindTIFFTag(tag);
  if (i < 0) return;
  const TIFFEntry& note = r.Entries[i];
  // The value field holds the block's offset. Reading it as signed makes offsets of 2^31 or more
  // negative, so the next check rejects them.
  const int64_t offset = static_cast<int32_t>(r.U32(note.Raw));
  const int64_t count = note.Count;
  // The block must start inside the stream, hold at least the 2-byte entry count, and end within
  // the stream.
  if (offset < 0 || offset + r.Base >= r.Size || count < 2 || count > r.Size - (offset + r.Base)) return;
  std::vector<uint8_t> block(static_cast<size_t>(count));
  if (!r.ReadAt(offset, block.data(), count)) return;
  const uint32_t n = r.U16(block.data());
  // Example: n = 3 needs at least 2 + 36 = 38 bytes. A shorter note, or one with more than
  // kMaxMakerNoteEntries entries, is dropped.
  if (n > kMaxMakerNoteEntries || count < 2 + 12 * int64_t{n}) return;

  // Block layout: count, n entry slots, then the data of the entries that did not fit inline.
  std::vector<uint8_t> out(2 + 12 * size_t{n}, 0);
  uint16_t kept = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* at = &block[2 + 12 * k];
    const uint16_t entryTag = r.U16(at), type = r.U16(at + 2);
    const uint32_t entryCount = r.U32(at + 4);
    // An unknown type ends the whole note, and the handler stays empty because nothing has been
    // written to it yet.
    if (type > 12) return;
    const int64_t size = IECheckedMul(entryCount, TIFFDirectoryReader::TypeSize(type));
    uint8_t value[4];
    std::memcpy(value, at + 8, 4);
    // An entry whose byte size is rejected, or whose count is at least the stream size, is skipped
    // and the loop continues.
    if (size < 0 || entryCount >= r.Size) continue;
    if (size <= 4) {
      // An inline value is swapped within its own bytes. For a SHORT with count 1, only the first
      // two bytes are touched.
      ToMachineOrder(r.LittleEndian, type, value, size);
    } else {
      const int64_t dataOffset = r.U32(at + 8);
      // A data offset must be positive and its data must end within r.Size.
      if (dataOffset <= 0 || dataOffset + size > r.Size) continue;
      std::vector<uint8_t> data(static_cast<size_t>(size));
      if (!r.ReadAt(dataOffset, data.data(), size)) continue;
      ToMachineOrder(r.LittleEndian, type, data.data(), size);
      // The entry's value becomes the data's position inside out. With n = 3, the first
      // out-of-line data lands at 38, and each later one follows the previous data.
      const uint32_t position = static_cast<uint32_t>(out.size());
      std::memcpy(value, &position, 4);
      out.insert(out.end(), data.begin(), data.end());
    }
    uint8_t* slot = &out[2 + 12 * size_t{kept}];
    std::memcpy(slot, &entryTag, 2);
    std::memcpy(slot + 2, &type, 2);
    std::memcpy(slot + 4, &entryCount, 4);
    std::memcpy(slot + 8, value, 4);
    ++kept;
  }
  // The count at the head is the number of entries kept, not n.
  std::memcpy(out.data(), &kept, 2);
  handler.Data().Write(out.data(), static_cast<int64_t>(out.size()));
  // The stream is rewound so that ReadTags parses the block from its start.
  handler.Data().SetPosition(0);
  handler.ReadTags();
}

void ReadTIFFEXIF(const TIFFDirectoryReader& ifd0, TIOParamsVals& params) {
  ReadIFD0(ifd0, params);
  // The flag is set when the EXIF pointer exists, but it is never cleared here.
  if (ifd0.GetTagValue(kExifPointer, 0) > 0) params.EXIF_HasEXIFData = true;
  // Both directories are read even when their pointers are absent, so their fields are reset to
  // missing-tag values.
  ReadExifDirectory(SubDirectory(ifd0, kExifPointer), params);
  ReadGPSDirectory(SubDirectory(ifd0, kGPSPointer), params);
}
