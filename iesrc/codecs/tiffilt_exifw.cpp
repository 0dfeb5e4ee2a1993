// EXIF metadata into a little-endian TIFF: the descriptive IFD0 entries, the EXIF and GPS
// directories and the maker-note block.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "iesrc/codecs/tiffilt.h"

namespace {

// Builds entries whose out-of-line data goes to the stream at once, each value at an even
// position; offsets count from the TIFF header at `base`.
class TEntryMaker {
 public:
  // The list and the flag are held by reference and the stream by pointer, so all three must
  // outlive the maker. Several makers may append to one list, as WriteEXIFTags and
  // WriteGPSDirectory do.
  TEntryMaker(std::vector<TIFFEntry>& list, TStream* stream, int64_t base, bool& aborting)
      : list_(list), stream_(stream), base_(base), aborting_(aborting) {}

  // At most four bytes are copied into the value field. Raw is zero-initialised, so a shorter
  // value is padded with zeros.
  void Inline(uint16_t tag, uint16_t type, uint32_t count, const void* bytes, size_t size) {
    TIFFEntry e{tag, type, count, {}};
    std::memcpy(e.Raw, bytes, std::min<size_t>(size, 4));
    list_.push_back(e);
  }
  // Data longer than four bytes goes to the stream at once, at the next even position, and the
  // entry gets its offset. Out-of-line data therefore appears in the stream in the order the
  // entries are made.
  void Data(uint16_t tag, uint16_t type, uint32_t count, const void* bytes, size_t size) {
    if (size <= 4) return Inline(tag, type, count, bytes, size);
    const uint32_t offset = Align();
    WriteToStreamChecked(stream_, aborting_, bytes, static_cast<int64_t>(size));
    Inline(tag, type, count, &offset, 4);
  }
  // Example: -1 becomes LONG 0xFFFFFFFF, and 70000 becomes a LONG as well.
  void Short(uint16_t tag, int32_t value) {
    // Values past 16 bits keep their size as a LONG.
    if (value < 0 || value > 0xFFFF) return Long(tag, static_cast<uint32_t>(value));
    const uint16_t v = static_cast<uint16_t>(value);
    Inline(tag, 3, 1, &v, 2);
  }
  void Long(uint16_t tag, uint32_t value) { Inline(tag, 4, 1, &value, 4); }
  void Byte(uint16_t tag, uint8_t value) { Inline(tag, 1, 1, &value, 1); }
  void Undefined(uint16_t tag, const std::string& bytes) {
    Data(tag, 7, static_cast<uint32_t>(bytes.size()), bytes.data(), bytes.size());
  }
  void Ascii(uint16_t tag, const std::string& text) {
    if (text.empty()) return;
    // Texts of up to four characters are stored inline with no terminating zero, and their count
    // equals their length. Longer texts get one, so "abcde" is written out of line as six bytes
    // with count 6.
    if (text.size() <= 4) return Inline(tag, 2, static_cast<uint32_t>(text.size()), text.data(), text.size());
    Data(tag, 2, static_cast<uint32_t>(text.size() + 1), text.c_str(), text.size() + 1);
  }
  // A text that was read keeps its count; a short one set without its zero gets one, as
  // ASCII values end with a zero for every other reader.
  void InlineAscii(uint16_t tag, const std::string& text) {
    std::string value = text.substr(0, 4);
    // Example: "N" becomes "N\0" with count 2, "N\0" as read by Inline stays at count 2, and
    // "ABCD" keeps count 4 with no zero.
    if (value.size() < 4 && (value.empty() || value.back() != '\0')) value += '\0';
    Inline(tag, 2, static_cast<uint32_t>(value.size()), value.data(), value.size());
  }
  // UCS-2 in BYTE entries, zero-terminated.
  void Wide(uint16_t tag, const std::u16string& text) {
    if (text.empty()) return;
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Two zero bytes end the text, so "AB" gives six bytes, written out of line with count 6.
    bytes.insert(bytes.end(), {0, 0});
    Data(tag, 1, static_cast<uint32_t>(bytes.size()), bytes.data(), bytes.size());
  }
  // Type 5 for unsigned values (negative ones clamp to 0), type 10 for signed ones.
  void Rationals(uint16_t tag, const double* values, size_t n, bool isSigned = false) {
    std::vector<uint32_t> pairs;
    for (size_t k = 0; k < n; ++k) {
      uint32_t denominator = 1;
      // Each pair holds the numerator, then the denominator, eight bytes per value, so even a
      // single rational goes out of line.
      int32_t numerator = RationalFromDouble(values[k], denominator);
      if (!isSigned && numerator < 0) numerator = 0;
      pairs.push_back(static_cast<uint32_t>(numerator));
      pairs.push_back(denominator);
    }
    Data(tag, isSigned ? 10 : 5, static_cast<uint32_t>(n), pairs.data(), pairs.size() * 4);
  }
  void Rational(uint16_t tag, double value, bool isSigned = false) { Rationals(tag, &value, 1, isSigned); }

  // The stream made even; the position as an offset from the header.
  uint32_t Align() {
    // Evenness is measured from base, not from the stream's start, so offsets are even relative to
    // the header.
    if ((stream_->Position() - base_) & 1) {
      const uint8_t zero = 0;
      WriteToStreamChecked(stream_, aborting_, &zero, 1);
    }
    return static_cast<uint32_t>(stream_->Position() - base_);
  }
  TStream* Stream() const { return stream_; }
  int64_t Base() const { return base_; }
  bool& Aborting() { return aborting_; }

 private:
  std::vector<TIFFEntry>& list_;
  TStream* stream_;
  int64_t base_;
  bool& aborting_;
};

// The directory at an even position: count, entries by tag, a next offset of 0. Gives its offset.
uint32_t WriteDirectory(TEntryMaker& maker, std::vector<TIFFEntry>& entries) {
  // Readers expect entries in ascending tag order. stable_sort keeps duplicates of one tag in the
  // order they were made.
  std::stable_sort(entries.begin(), entries.end(), [](const TIFFEntry& a, const TIFFEntry& b) { return a.Tag < b.Tag; });
  // The directory follows all data written so far, including its own entries' out-of-line data,
  // which was written when those entries were made.
  const uint32_t offset = maker.Align();
  // Example: three entries take 2 + 36 + 4 = 42 bytes, and the last four bytes stay zero as the
  // next-directory offset.
  std::vector<uint8_t> bytes(2 + 12 * entries.size() + 4, 0);
  const uint16_t count = static_cast<uint16_t>(entries.size());
  std::memcpy(bytes.data(), &count, 2);
  for (size_t k = 0; k < entries.size(); ++k) {
    uint8_t* at = &bytes[2 + 12 * k];
    std::memcpy(at, &entries[k].Tag, 2);
    std::memcpy(at + 2, &entries[k].Type, 2);
    std::memcpy(at + 4, &entries[k].Count, 4);
    std::memcpy(at + 8, entries[k].Raw, 4);
  }
  WriteToStreamChecked(maker.Stream(), maker.Aborting(), bytes.data(), static_cast<int64_t>(bytes.size()));
  return offset;
}

void AddIFD0Entries(TEntryMaker& m, const TIOParamsVals& p) {
  // A page read from a TIFF keeps its description in TIFF_ImageDescription.
  m.Ascii(270, p.EXIF_ImageDescription.empty() ? p.TIFF_ImageDescription : p.EXIF_ImageDescription);
  m.Ascii(271, p.EXIF_Make);
  m.Ascii(272, p.EXIF_Model);
  m.Short(274, p.TIFF_Orientation);
  // Resolutions are clamped to the non-negative 32-bit range before Trunc, and a zero result
  // leaves the tag out.
  const double xResolution = Trunc(std::clamp(p.EXIF_XResolution, 0.0, 2147483647.0));
  const double yResolution = Trunc(std::clamp(p.EXIF_YResolution, 0.0, 2147483647.0));
  if (xResolution != 0) m.Rational(282, xResolution);
  if (yResolution != 0) m.Rational(283, yResolution);
  // The resolution unit is always written as 2, whatever EXIF_ResolutionUnit holds.
  m.Short(296, 2);
  m.Ascii(305, p.EXIF_Software);
  m.Ascii(306, p.EXIF_DateTime);
  m.Ascii(315, p.EXIF_Artist);
  m.Rationals(318, p.EXIF_WhitePoint.data(), 2);
  m.Rationals(319, p.EXIF_PrimaryChromaticities.data(), 6);
  m.Rationals(529, p.EXIF_YCbCrCoefficients.data(), 3);
  m.Short(531, p.EXIF_YCbCrPositioning);
  m.Rationals(532, p.EXIF_ReferenceBlackWhite.data(), 6);
  // A negative rating, which is -1 after reading a file without one, leaves the tag out.
  if (p.EXIF_Rating >= 0) m.Short(18246, p.EXIF_Rating);
  m.Ascii(33432, p.EXIF_Copyright);
  m.Wide(40091, p.EXIF_XPTitle);
  m.Wide(40092, p.EXIF_XPComment);
  m.Wide(40093, p.EXIF_XPAuthor);
  m.Wide(40094, p.EXIF_XPKeywords);
  m.Wide(40095, p.EXIF_XPSubject);
}

// -1 marks these fields as absent.
void ShortIfSet(TEntryMaker& m, uint16_t tag, int32_t value) {
  if (value != -1) m.Short(tag, value);
}

void AddExifEntries(TEntryMaker& m, const TIOParamsVals& p) {
  m.Rational(33434, p.EXIF_ExposureTime);
  m.Rational(33437, p.EXIF_FNumber);
  m.Short(34850, p.EXIF_ExposureProgram);
  const auto& iso = p.EXIF_ISOSpeedRatings;
  // Two ISO values are written only when the second one is nonzero. Otherwise one is written if
  // the first is nonzero, and none when both are 0.
  if (iso[1] != 0) {
    const uint16_t two[2] = {static_cast<uint16_t>(iso[0]), static_cast<uint16_t>(iso[1])};
    // Two SHORTs are four bytes, so they fit the value field.
    m.Inline(34855, 3, 2, two, 4);
  } else if (iso[0] != 0) {
    m.Short(34855, iso[0]);
  }
  // Versions and comments are UNDEFINED: ASCII would end the text at the comment code's zeros.
  if (!p.EXIF_ExifVersion.empty()) m.Undefined(36864, p.EXIF_ExifVersion.substr(0, 4));
  m.Ascii(36867, p.EXIF_DateTimeOriginal);
  m.Ascii(36868, p.EXIF_DateTimeDigitized);
  m.Rational(37122, p.EXIF_CompressedBitsPerPixel);
  m.Rational(37377, p.EXIF_ShutterSpeedValue, true);
  m.Rational(37378, p.EXIF_ApertureValue);
  m.Rational(37379, p.EXIF_BrightnessValue, true);
  m.Rational(37380, p.EXIF_ExposureBiasValue, true);
  m.Rational(37381, p.EXIF_MaxApertureValue);
  m.Rational(37382, p.EXIF_SubjectDistance);
  m.Short(37383, p.EXIF_MeteringMode);
  m.Short(37384, p.EXIF_LightSource);
  m.Short(37385, p.EXIF_Flash);
  m.Rational(37386, p.EXIF_FocalLength);
  // Code and text are joined in the order ReadExifDirectory split them, so an 8-byte code followed
  // by text round-trips.
  const std::string comment = p.EXIF_UserCommentCode + p.EXIF_UserComment;
  if (!comment.empty()) m.Undefined(37510, comment);
  m.Ascii(37520, p.EXIF_SubsecTime);
  m.Ascii(37521, p.EXIF_SubsecTimeOriginal);
  m.Ascii(37522, p.EXIF_SubsecTimeDigitized);
  // As with the EXIF version, only the first four bytes are kept.
  if (!p.EXIF_FlashPixVersion.empty()) m.Undefined(40960, p.EXIF_FlashPixVersion.substr(0, 4));
  m.Short(40961, p.EXIF_ColorSpace);
  m.Short(40962, p.EXIF_ExifImageWidth);
  m.Short(40963, p.EXIF_ExifImageHeight);
  m.Ascii(40964, p.EXIF_RelatedSoundFile);
  m.Rational(41486, p.EXIF_FocalPlaneXResolution);
  m.Rational(41487, p.EXIF_FocalPlaneYResolution);
  m.Short(41488, p.EXIF_FocalPlaneResolutionUnit);
  m.Rational(41493, p.EXIF_ExposureIndex);
  m.Short(41495, p.EXIF_SensingMethod);
  // File source and scene type are always written, each as one UNDEFINED byte holding the low
  // eight bits of the value.
  m.Undefined(41728, std::string(1, static_cast<char>(p.EXIF_FileSource)));
  m.Undefined(41729, std::string(1, static_cast<char>(p.EXIF_SceneType)));
  ShortIfSet(m, 41986, p.EXIF_ExposureMode);
  ShortIfSet(m, 41987, p.EXIF_WhiteBalance);
  // -1 marks an absent zoom ratio.
  if (p.EXIF_DigitalZoomRatio != -1) m.Rational(41988, p.EXIF_DigitalZoomRatio);
  ShortIfSet(m, 41989, p.EXIF_FocalLengthIn35mmFilm);
  ShortIfSet(m, 41990, p.EXIF_SceneCaptureType);
  ShortIfSet(m, 41991, p.EXIF_GainControl);
  ShortIfSet(m, 41992, p.EXIF_Contrast);
  ShortIfSet(m, 41993, p.EXIF_Saturation);
  ShortIfSet(m, 41994, p.EXIF_Sharpness);
  ShortIfSet(m, 41996, p.EXIF_SubjectDistanceRange);
  m.Ascii(42016, p.EXIF_ImageUniqueID);
}

bool AnySet(const std::array<double, 3>& triple) { return triple[0] != 0 || triple[1] != 0 || triple[2] != 0; }

// GPS entries only for the values that are there: a zero without its reference is "absent".
void AddGPSEntries(TEntryMaker& m, const TIOParamsVals& p) {
  const std::vector<uint8_t> version = ParseGPSVersion(p.EXIF_GPSVersionID);
  m.Inline(0, 1, static_cast<uint32_t>(std::min<size_t>(version.size(), 4)), version.data(), version.size());
  auto reference = [&](uint16_t tag, const std::string& text) {
    // References go through InlineAscii, so a value that was read keeps its count and a short
    // value that was set gains its zero.
    if (!text.empty()) m.InlineAscii(tag, text);
  };
  auto triple = [&](uint16_t tag, const std::array<double, 3>& values, const std::string& ref) {
    // A triple is written when any value is nonzero or its reference is present, so 0,0,0 with
    // reference "N" still appears.
    if (AnySet(values) || !ref.empty()) m.Rationals(tag, values.data(), 3);
  };
  auto single = [&](uint16_t tag, double value, const std::string& ref) {
    if (value != 0 || !ref.empty()) m.Rational(tag, value);
  };
  reference(1, p.EXIF_GPSLatitudeRef);
  triple(2, p.EXIF_GPSLatitude, p.EXIF_GPSLatitudeRef);
  reference(3, p.EXIF_GPSLongitudeRef);
  triple(4, p.EXIF_GPSLongitude, p.EXIF_GPSLongitudeRef);
  // The altitude reference text is parsed back into a BYTE, and text that is not all digits writes
  // 0.
  if (!p.EXIF_GPSAltitudeRef.empty()) {
    int value = 0;
    const std::string& t = p.EXIF_GPSAltitudeRef;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    m.Byte(5, error == std::errc() && end == t.data() + t.size() ? static_cast<uint8_t>(value) : 0);
  }
  single(6, p.EXIF_GPSAltitude, p.EXIF_GPSAltitudeRef);
  // The time stamp and DOP have no reference, so they appear only when nonzero.
  triple(7, p.EXIF_GPSTimeStamp, {});
  m.Ascii(8, p.EXIF_GPSSatellites);
  reference(9, p.EXIF_GPSStatus);
  reference(10, p.EXIF_GPSMeasureMode);
  single(11, p.EXIF_GPSDOP, {});
  reference(12, p.EXIF_GPSSpeedRef);
  single(13, p.EXIF_GPSSpeed, p.EXIF_GPSSpeedRef);
  reference(14, p.EXIF_GPSTrackRef);
  single(15, p.EXIF_GPSTrack, p.EXIF_GPSTrackRef);
  reference(16, p.EXIF_GPSImgDirectionRef);
  single(17, p.EXIF_GPSImgDirection, p.EXIF_GPSImgDirectionRef);
  m.Ascii(18, p.EXIF_GPSMapDatum);
  reference(19, p.EXIF_GPSDestLatitudeRef);
  triple(20, p.EXIF_GPSDestLatitude, p.EXIF_GPSDestLatitudeRef);
  reference(21, p.EXIF_GPSDestLongitudeRef);
  triple(22, p.EXIF_GPSDestLongitude, p.EXIF_GPSDestLongitudeRef);
  reference(23, p.EXIF_GPSDestBearingRef);
  single(24, p.EXIF_GPSDestBearing, p.EXIF_GPSDestBearingRef);
  reference(25, p.EXIF_GPSDestDistanceRef);
  single(26, p.EXIF_GPSDestDistance, p.EXIF_GPSDestDistanceRef);
  m.Ascii(29, p.EXIF_GPSDateStamp);
}

}  // namespace

// Picks the largest power-of-ten denominator up to 1000000 that keeps the scaled value below about
// 2^31, then rounds. Example: 0.5 gives 500000/1000000. 5000 is too large at 10^6 and gives
// 500000000/100000. 1e10 reaches denominator 1 and clamps to 2147483647. NaN gives 0/1.
int32_t RationalFromDouble(double x, uint32_t& denominator) {
  denominator = 1;
  if (std::isnan(x)) return 0;
  const double magnitude = std::fabs(x);
  int64_t d = 1000000;
  while (d > 1 && static_cast<double>(d) * magnitude > 2147483640.0) d /= 10;
  denominator = static_cast<uint32_t>(d);
  const double scaled = std::clamp(static_cast<double>(d) * x, -2147483647.0, 2147483647.0);
  // nearbyint rounds in the current rounding mode, which is to nearest by default.
  return static_cast<int32_t>(std::nearbyint(scaled));
}

// Writes the GPS entries' data, then the GPS directory, and adds a LONG 34853 pointing to it to
// the ifd0 list.
void WriteGPSDirectory(std::vector<TIFFEntry>& ifd0, TStream* stream, int64_t base, const TIOParamsVals& params,
                       bool& aborting) {
  std::vector<TIFFEntry> entries;
  TEntryMaker maker(entries, stream, base, aborting);
  AddGPSEntries(maker, params);
  const uint32_t offset = WriteDirectory(maker, entries);
  // A temporary maker appends the pointer entry. Long writes nothing to the stream.
  TEntryMaker(ifd0, stream, base, aborting).Long(34853, offset);
}

// The steps run in this order: IFD0 entries and their data, EXIF entries' data, the maker-note
// block, the EXIF directory and its pointer, and the GPS part last. The ifd0 list only gathers
// entries here, and no directory is written for it.
void WriteEXIFTags(std::vector<TIFFEntry>& ifd0, TStream* stream, int64_t base, const TIOParamsVals& params,
                   bool& aborting) {
  TEntryMaker top(ifd0, stream, base, aborting);
  AddIFD0Entries(top, params);
  std::vector<TIFFEntry> entries;
  TEntryMaker maker(entries, stream, base, aborting);
  AddExifEntries(maker, params);
  // Maker-note entries whose data is 1024 bytes or more are dropped.
  AddIFDBlockTag(entries, stream, base, 37500, 1024, aborting, params.EXIF_MakerNote);
  top.Long(34665, WriteDirectory(maker, entries));
  // An empty GPS version, which ReadGPSDirectory gives when the tag is absent, leaves out the
  // whole GPS directory.
  if (!params.EXIF_GPSVersionID.empty()) WriteGPSDirectory(ifd0, stream, base, params, aborting);
}

// Writes a block in the layout ReadTIFFMakerNote produces as one UNDEFINED entry. That layout is a
// count, 12-byte slots, then out-of-line data addressed from the block start, and the data offsets
// are rebased to count from the TIFF header.
void AddIFDBlockTag(std::vector<TIFFEntry>& entries, TStream* stream, int64_t base, uint16_t tag, int64_t limit,
                    bool& aborting, const TIETagsHandler& handler) {
  // Size() is not const, though reading it changes nothing.
  auto& source = const_cast<TMemoryStream&>(handler.Data());
  const int64_t blockSize = source.Size();
  // A block too small for the count plus one slot writes no tag at all.
  if (blockSize < 12) return;
  const uint8_t* block = static_cast<const uint8_t*>(source.Memory());
  uint16_t n = 0;
  std::memcpy(&n, block, 2);
  // The count is capped at the slots that fit. For example, a 30-byte block with count 5 yields
  // two.
  const int64_t entryCount = std::min<int64_t>(n, (blockSize - 2) / 12);
  auto read = [&](int64_t k, uint16_t& type, uint32_t& count, uint32_t& value) {
    const uint8_t* at = block + 2 + 12 * k;
    std::memcpy(&type, at + 2, 2);
    std::memcpy(&count, at + 4, 4);
    std::memcpy(&value, at + 8, 4);
    // Gives the entry's data size, or -1 for an unknown type or a size the checked multiply
    // rejects.
    return type <= 12 ? IECheckedMul(count, TIFFDirectoryReader::TypeSize(type)) : int64_t{-1};
  };
  uint16_t kept = 0;
  for (int64_t k = 0; k < entryCount; ++k) {
    uint16_t type;
    uint32_t count, value;
    const int64_t size = read(k, type, count, value);
    // A first pass counts the kept entries, so the slot area can be sized before any data is
    // placed after it.
    if (size >= 0 && size < limit) ++kept;
  }
  TEntryMaker maker(entries, stream, base, aborting);
  // start is the block's offset from the header, and each rebased data offset adds to it.
  const uint32_t start = maker.Align();
  std::vector<uint8_t> out(2 + 12 * size_t{kept}, 0);
  std::memcpy(out.data(), &kept, 2);
  size_t slot = 0;
  for (int64_t k = 0; k < entryCount; ++k) {
    uint16_t type;
    uint32_t count, value;
    const int64_t size = read(k, type, count, value);
    if (size < 0 || size >= limit) continue;
    uint8_t* at = &out[2 + 12 * slot++];
    std::memcpy(at, block + 2 + 12 * k, 8);
    if (size > 4) {
      const size_t position = out.size();
      // Data is padded to an even length so that the next value starts at an even offset. Example:
      // with two slots the area ends at 26, and 5 bytes of data are copied to 26 and take 6 bytes.
      out.resize(position + static_cast<size_t>((size + 1) & ~int64_t{1}), 0);
      // Data that lies outside the source block is left as zeros.
      if (value <= blockSize && size <= blockSize - value) std::memcpy(&out[position], block + value, size);
      value = start + static_cast<uint32_t>(position);
      // resize may reallocate out, so the slot pointer is taken again.
      at = &out[2 + 12 * (slot - 1)];
    }
    // Values of four bytes or less are copied unchanged.
    std::memcpy(at + 8, &value, 4);
  }
  WriteToStreamChecked(stream, aborting, out.data(), static_cast<int64_t>(out.size()));
  // The entry's count is the whole block's size and its value is the block's offset, even when the
  // block is only the 2-byte count.
  maker.Inline(tag, 7, static_cast<uint32_t>(out.size()), &start, 4);
}
