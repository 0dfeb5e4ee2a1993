// The DICOM element walk: tags, value representations and lengths, the kept elements and the
// description of the picture in group 0028.
#include "iesrc/codecs/iedicom.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/codecs/iecodec.h"

namespace {

const char* const kImplicitLittleEndian = "1.2.840.10008.1.2";
const char* const kExplicitBigEndian = "1.2.840.10008.1.2.2";
const char* const kDeflatedLittleEndian = "1.2.840.10008.1.2.1.99";

enum class TWalkEnd { PixelData, DataEnd, Deflated };

// Representations whose explicit form has two reserved bytes and a 32-bit length.
bool LongLength(const char vr[2]) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong) {
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  }
  return false;
}

int32_t ValueUnit(const std::string& vr) {
  if (vr == "SS" || vr == "US") return 2;
  if (vr == "UL" || vr == "SL" || vr == "FL") return 4;
  if (vr == "FD") return 8;
  return 1;
}

std::string Trimmed(const uint8_t* data, int64_t length) {
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

class TWalk {
 public:
  TWalk(TDICOMContext& context, TIEProgressRec& progress) : c_(context), progress_(progress) {}
  // Walks context.Input to the pixel data element at the top level, to the data's end, or, in a
  // deflated file, to where the deflated data set begins after the file meta group.
  TWalkEnd Run();

 private:
  uint16_t U16(bool littleEndian) { return littleEndian ? c_.Input->U16LE() : c_.Input->U16BE(); }
  uint32_t U32(bool littleEndian) { return littleEndian ? c_.Input->U32LE() : c_.Input->U32BE(); }
  bool ExplicitVR(uint16_t group, const uint8_t vr[2]) const;
  bool MetaGroupEnds();
  void Describe(uint16_t element, const uint8_t* value, int64_t length, int64_t number);

  TDICOMContext& c_;
  TIEProgressRec& progress_;
  bool syntaxKnown_ = false;
  bool syntaxExplicit_ = true;
  bool deflated_ = false;  // the data set after the meta group is deflated, not yet inflated
  int64_t metaEnd_ = -1;  // the meta group's end by its group length, -1: not given
};

bool TWalk::ExplicitVR(uint16_t group, const uint8_t vr[2]) const {
  if (group == 2) return true;
  // Once the transfer syntax is known it decides; guessing from the bytes misreads an implicit
  // length whose low bytes happen to be capital letters.
  if (syntaxKnown_) return syntaxExplicit_;
  return IsDICOMUpperLetter(vr[0]) && IsDICOMUpperLetter(vr[1]);
}

bool TWalk::MetaGroupEnds() {
  TIEBoundedReader& in = *c_.Input;
  if (metaEnd_ >= 0) return in.Position() >= metaEnd_;
  // Without a group length the meta group ends at the first tag of another group.
  return in.Buffered(2) < 2 || in.Peek()[0] != 2 || in.Peek()[1] != 0;
}

TWalkEnd TWalk::Run() {
  TIEDICOMTags& tags = c_.Params->DICOM_Tags;
  // Undefined-length sequences and encapsulated values nest; only top-level elements describe
  // the picture (an icon's group 0028 and pixel data do not).
  int64_t depth = 0;
  TIEBoundedReader& in = *c_.Input;
  while (in.Position() < in.Size() && !IEAborted(progress_)) {
    if (deflated_ && MetaGroupEnds()) {
      deflated_ = false;
      return TWalkEnd::Deflated;
    }
    if (in.BytesLeft() < 8) return IEFail(progress_, "dicom element header cut short"), TWalkEnd::DataEnd;
    uint16_t group = in.U16LE();
    uint16_t element = in.U16LE();
    if (group != 2 && !c_.LittleEndian) {
      group = static_cast<uint16_t>((group >> 8) | (group << 8));
      element = static_cast<uint16_t>((element >> 8) | (element << 8));
    }
    const bool lengthLE = group == 2 || c_.LittleEndian;
    std::string vr = DICOMDictionaryVR(group, element);
    uint8_t fileVR[2];
    in.Read(fileVR, 2);
    int64_t length;
    if (vr == "!!") {
      in.Seek(in.Position() - 2);
      length = static_cast<int32_t>(U32(lengthLE));
    } else if (ExplicitVR(group, fileVR)) {
      if (vr == "xs" && IsDICOMUpperLetter(fileVR[0]) && IsDICOMUpperLetter(fileVR[1])) {
        vr.assign(reinterpret_cast<char*>(fileVR), 2);
      }
      if (LongLength(reinterpret_cast<const char*>(fileVR))) {
        in.Skip(2);
        length = static_cast<int32_t>(U32(lengthLE));
      } else {
        length = U16(lengthLE);
      }
    } else {
      in.Seek(in.Position() - 2);
      length = static_cast<int32_t>(U32(lengthLE));
    }
    if (in.ShortRead()) return TWalkEnd::DataEnd;

    if (group == 0xFFFE) {
      if (element == 0xE0DD && depth > 0) --depth;
      // An item of a defined length is kept as one value, like any element.
      if (element != 0xE000 || length <= 0) {
        tags.AddTag(group, element, vr, nullptr, -1);
        continue;
      }
    }
    if (group == 0x7FE0 && element == 0x0010 && depth == 0) {
      c_.PixelDataLength = length < 0 ? -1 : length;
      if (vr != "!!" && ExplicitVR(group, fileVR)) c_.PixelDataVR.assign(reinterpret_cast<char*>(fileVR), 2);
      return TWalkEnd::PixelData;
    }
    if (length < 0) {
      // Undefined length: a sequence, or an encapsulated value ended by a delimitation item.
      ++depth;
      tags.AddTag(group, element, vr, nullptr, -1);
      continue;
    }
    if (length > in.BytesLeft()) {
      // A value past the data is not read; the tag stays and the walk ends at the data's end.
      tags.AddTag(group, element, vr, nullptr, -1);
      in.Seek(in.Size());
      break;
    }
    const int32_t unit = ValueUnit(vr);
    const int64_t count = length / unit;
    auto value = std::make_unique<uint8_t[]>(static_cast<size_t>(length) + 1);
    in.Read(value.get(), length);
    value[static_cast<size_t>(unit * count)] = 0;
    int64_t number = 0;
    if (count == 1 && unit <= 4) {
      const uint8_t* v = value.get();
      if (unit == 1) number = v[0];
      if (unit == 2) number = lengthLE ? v[0] | (v[1] << 8) : (v[0] << 8) | v[1];
      if (unit == 4) {
        number = lengthLE ? v[0] | (v[1] << 8) | (v[2] << 16) | (int64_t{v[3]} << 24)
                          : (int64_t{v[0]} << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
      }
    }
    if (depth == 0 && group == 2 && element == 0x10) {
      c_.TransferSyntax = Trimmed(value.get(), length);
      // Trailing zero padding is not part of the UID.
      while (!c_.TransferSyntax.empty() && c_.TransferSyntax.back() == '\0') c_.TransferSyntax.pop_back();
      syntaxKnown_ = true;
      syntaxExplicit_ = c_.TransferSyntax != kImplicitLittleEndian;
      if (c_.TransferSyntax == kExplicitBigEndian) c_.LittleEndian = false;
      deflated_ = c_.TransferSyntax == kDeflatedLittleEndian;
    }
    if (depth == 0 && group == 2 && element == 0 && count == 1 && unit == 4) metaEnd_ = in.Position() + number;
    if (depth == 0 && group == 0x0028) Describe(element, value.get(), length, number);
    tags.AddTag(group, element, vr, std::move(value), static_cast<int32_t>(length));
  }
  return TWalkEnd::DataEnd;
}

void TWalk::Describe(uint16_t element, const uint8_t* value, int64_t length, int64_t number) {
  const auto bytes = [](int32_t bits) { return (bits + 7) / 8; };
  const auto clampInt = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 65535)); };
  switch (element) {
    case 0x0002: c_.SamplesPerPixel = clampInt(number); break;
    case 0x0004: c_.Photometric = Trimmed(value, length); break;
    case 0x0006: c_.PlanarConfiguration = clampInt(number); break;
    case 0x0008: {
      const std::string text = Trimmed(value, length);
      int32_t frames = 1;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
      c_.Frames = error == std::errc() && frames > 0 ? frames : 1;
      break;
    }
    case 0x0010: c_.Rows = clampInt(number); break;
    case 0x0011: c_.Columns = clampInt(number); break;
    case 0x0100:
      c_.BitsAllocated = clampInt(number);
      if (c_.BitsStored == 0) c_.BitsStored = c_.BitsAllocated;
      c_.BytesPerSample = std::max(c_.BytesPerSample, bytes(c_.BitsAllocated));
      break;
    case 0x0101:
      c_.BitsStored = clampInt(number);
      if (c_.BitsAllocated == 0) c_.BitsAllocated = c_.BitsStored;
      c_.BytesPerSample = std::max(c_.BytesPerSample, bytes(c_.BitsStored));
      break;
    case 0x0102: c_.HighBit = clampInt(number); break;
    case 0x0103: c_.PixelRepresentation = clampInt(number); break;
    case 0x1050: {
      const std::string text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length));
      c_.WindowCentre = DICOMStrToFloat(text, -1);
      if (c_.WindowCentre == 0) c_.WindowCentre = -1;
      break;
    }
    case 0x1051:
      c_.WindowWidth = DICOMStrToFloat(std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length)), -1);
      break;
    case 0x1052:
      c_.RescaleIntercept = DICOMStrToFloat(std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length)), 0);
      break;
    case 0x1053:
      c_.RescaleSlope = DICOMStrToFloat(std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length)), 1);
      break;
    case 0x1101: case 0x1102: case 0x1103: {
      // US\US\US (or SS for the first mapped value), 6 bytes.
      if (length < 6) break;
      int32_t* d = c_.PaletteDescriptor[element - 0x1101];
      for (int i = 0; i < 3; ++i) {
        const uint8_t* v = value + 2 * i;
        d[i] = c_.LittleEndian ? v[0] | (v[1] << 8) : (v[0] << 8) | v[1];
      }
      break;
    }
    case 0x1201: case 0x1202: case 0x1203:
      c_.Palette[element - 0x1201].assign(value, value + length);
      break;
    case 0x1221: case 0x1222: case 0x1223:
      c_.SegmentedPalette[element - 0x1221].assign(value, value + length);
      break;
    default: break;
  }
}

}  // namespace

bool IsDICOMUpperLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }

double DICOMStrToFloat(const std::string& text, double otherwise) {
  std::string first = text.substr(0, text.find('\\'));
  std::replace(first.begin(), first.end(), ',', '.');
  const size_t start = first.find_first_not_of(' ');
  if (start == std::string::npos) return otherwise;
  const char* begin = first.data() + start;
  if (*begin == '+') ++begin;
  double value = otherwise;
  const auto [end, error] = std::from_chars(begin, first.data() + first.size(), value);
  return error == std::errc() ? value : otherwise;
}

std::string DICOMDictionaryVR(uint16_t group, uint16_t element) {
  if (group == 0xFFFE && (element == 0xE000 || element == 0xE00D || element == 0xE0DD)) return "!!";
  const TDICOMDictionaryEntry* end = DICOMDictionary + DICOMDictionaryCount;
  const TDICOMDictionaryEntry* at = std::lower_bound(
      DICOMDictionary, end, std::make_pair(group, element), [](const TDICOMDictionaryEntry& e, std::pair<uint16_t, uint16_t> key) {
        return e.Group != key.first ? e.Group < key.first : e.Element < key.second;
      });
  if (at != end && at->Group == group && at->Element == element) return std::string(at->VR, 2);
  return "xs";
}

bool IsDICOMStream(TStream* stream) {
  if (!stream) return false;
  const int64_t position = stream->Position();
  bool result = false;
  try {
    uint8_t magic[4] = {};
    if (stream->Size() - position >= 132) {
      stream->SetPosition(position + 128);
      result = stream->Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0;
    }
  } catch (...) {
    result = false;
  }
  stream->SetPosition(position);
  return result;
}

void ReadDICOMStream(TStream* stream, TIOParamsVals& params, TIEBitmap* bitmap, bool paramsOnly,
                     TIEProgressRec& progress, bool relativePositions) {
  IECodecGuard(progress, [&] {
    TIEBufferedReadStream buffered(stream, relativePositions, 8192);
    TIEBoundedReader in(&buffered, progress);
    TDICOMContext context;
    context.Params = &params;
    context.Progress = &progress;
    context.Input = &in;
    // The picture is decoded aside and handed over only when whole, so a failed read leaves the
    // target as it was.
    TIEBitmap work;
    context.Bitmap = &work;

    bool preamble = false;
    if (in.Size() >= 132) {
      in.Seek(128);
      uint8_t magic[4];
      in.Read(magic, 4);
      preamble = std::memcmp(magic, "DICM", 4) == 0;
    }
    if (!preamble) in.Seek(0);

    TWalk walk(context, progress);
    TWalkEnd end = walk.Run();
    // A deflated data set is walked on from its inflated bytes, which must outlive the read.
    std::vector<uint8_t> inflated;
    std::unique_ptr<TIEMemStream> inflatedStream;
    std::unique_ptr<TIEBoundedReader> inflatedInput;
    if (end == TWalkEnd::Deflated) {
      if (!InflateDICOMDataSet(in, inflated, progress)) return;
      inflatedStream = std::make_unique<TIEMemStream>(inflated.data(), static_cast<int64_t>(inflated.size()));
      inflatedInput = std::make_unique<TIEBoundedReader>(inflatedStream.get(), progress);
      context.Input = inflatedInput.get();
      end = walk.Run();
    }
    if (end != TWalkEnd::PixelData) {
      if (!IEAborted(progress)) IEFail(progress, "dicom data end without pixel data");
      return;
    }
    // Frames of uncompressed data are counted only as far as the data hold them.
    const int64_t frameBytes = DICOMNativeFrameBytes(context);
    if (context.PixelDataLength >= 0 && frameBytes > 0) {
      context.Frames = static_cast<int32_t>(std::clamp<int64_t>(context.PixelDataLength / frameBytes, 1, context.Frames));
    }
    params.BitsPerSample = context.BitsStored;
    params.SamplesPerPixel = context.SamplesPerPixel;
    params.Width = params.OriginalWidth = context.Columns;
    params.Height = params.OriginalHeight = context.Rows;
    params.SetImageCount(context.Frames);
    if (paramsOnly || !bitmap) return;
    ReadDICOMPixelData(context);
    if (IEAborted(progress) || work.Width() == 0) return;
    if (bitmap->Location() == ieTBitmap) {
      if (work.PixelFormat() != ie24RGB && work.PixelFormat() != ie1g) work.SetPixelFormat(ie24RGB);
      bitmap->Assign(&work);
    } else {
      work.MoveDataTo(bitmap);
    }
    params.SetImageCount(context.Frames);
  });
}
