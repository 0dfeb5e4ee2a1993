// DICOM pixel data: the encapsulated frame and the decoders by transfer syntax (JPEG through the
// adapter or the reader's own decoders, RLE; uncompressed data in iedicom_native.cpp); the
// samples go into the bitmap in iedicom_samples.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"
#include "iesrc/codecs/jpegfilt.h"
#include "platform/rtl/Numbers.h"

namespace {

const std::string kSyntaxPrefix = "1.2.840.10008.1.2";

// The compressions of encapsulated pixel data by their transfer syntax, after the common prefix.
struct TSyntaxName {
  const char* Suffix;
  const char* Name;
};
constexpr TSyntaxName kSyntaxNames[] = {
    {".4.50", "JPEG baseline"},       {".4.51", "JPEG extended"},
    {".4.57", "lossless JPEG"},       {".4.70", "lossless JPEG"},
    {".5", "RLE"},                    {".4.80", "JPEG-LS lossless"},
    {".4.81", "JPEG-LS near-lossless"}, {".4.90", "JPEG 2000 lossless"},
    {".4.91", "JPEG 2000"},           {".4.92", "JPEG 2000 multi-component lossless"},
    {".4.93", "JPEG 2000 multi-component"}, {".4.94", "JPIP"},
    {".4.95", "JPIP deflated"},       {".4.201", "High-Throughput JPEG 2000 lossless"},
    {".4.202", "High-Throughput JPEG 2000 lossless (RPCL)"}, {".4.203", "High-Throughput JPEG 2000"},
    {".4.100", "MPEG-2"},             {".4.101", "MPEG-2"},
    {".4.102", "MPEG-4 AVC/H.264"},   {".4.103", "MPEG-4 AVC/H.264"},
    {".4.104", "MPEG-4 AVC/H.264"},   {".4.105", "MPEG-4 AVC/H.264"},
    {".4.106", "MPEG-4 AVC/H.264"},   {".4.107", "HEVC/H.265"},
    {".4.108", "HEVC/H.265"},         {".1.98", "encapsulated uncompressed"},
};

std::string SyntaxName(const std::string& syntax) {
  // The rfind at position 0 is a starts-with test, so a syntax that merely contains the prefix
  // further along is not matched.
  if (syntax.rfind(kSyntaxPrefix, 0) == 0) {
    const std::string suffix = syntax.substr(kSyntaxPrefix.size());
    // Only an exact match of the whole remainder counts: the prefix plus ".4.50" gives "JPEG
    // baseline", while the prefix plus ".1" or a foreign syntax falls through to the generic name.
    for (const TSyntaxName& n : kSyntaxNames) {
      if (suffix == n.Suffix) return n.Name;
    }
  }
  return "encapsulated";
}

// The fragments of the frame ImageIndex names (after the item tag that opened the offset table).
bool ReadFrameFragments(TDICOMContext& c, std::vector<uint8_t>& data) {
  TIEBoundedReader& in = *c.Input;
  // The item tag was already consumed by ReadDICOMPixelData, so the next four bytes are the offset
  // table's length.
  const uint32_t tableLength = in.U32LE();
  if (tableLength > in.BytesLeft()) return DICOMFail(c, "offset table of " + std::to_string(tableLength) + " bytes past the data"), false;
  std::vector<int64_t> offsets;
  // Only whole 4-byte entries are read, and entries beyond the frame count are read but dropped so
  // that the stream still moves past them.
  for (uint32_t i = 0; i + 4 <= tableLength; i += 4) {
    const uint32_t offset = in.U32LE();
    if (static_cast<int32_t>(offsets.size()) < c.Frames) offsets.push_back(offset);
  }
  // Skips the leftover bytes of a length that is not a multiple of 4; a length of 10 reads two
  // entries and skips 2.
  in.Skip(tableLength % 4);
  // Writing the clamped index back lets the caller see which frame was actually read.
  const int32_t index = std::clamp(c.Params->ImageIndex(), 0, c.Frames - 1);
  c.Params->SetImageIndex(index);
  // Table offsets count from here, the first byte after the table.
  const int64_t first = in.Position();

  int64_t end = -1;  // stream position of the next frame's first item, -1: none known
  bool single = false;
  if (!offsets.empty()) {
    if (index >= static_cast<int32_t>(offsets.size())) return DICOMFail(c, "offset table has no frame " + std::to_string(index)), false;
    // Checked before the Seek, against the bytes from the first item to the end of the stream.
    if (offsets[index] > in.Size() - first) return DICOMFail(c, "frame offset past the data"), false;
    in.Seek(first + offsets[index]);
    // Only a following entry bounds the frame; the last frame reads until the sequence delimiter
    // or the end of the data.
    if (index + 1 < static_cast<int32_t>(offsets.size())) end = first + offsets[index + 1];
  } else if (c.Frames > 1) {
    // Without a table each frame is one fragment.
    single = true;
    for (int32_t skipped = 0; skipped < index; ++skipped) {
      // The length check comes first in the condition, so neither U16LE read can run past the
      // data.
      if (in.BytesLeft() < 8 || in.U16LE() != 0xFFFE || in.U16LE() != 0xE000) return DICOMFail(c, "frame item missing"), false;
      const uint32_t length = in.U32LE();
      if (length > in.BytesLeft()) return DICOMFail(c, "item past the data"), false;
      in.Skip(length);
    }
  }
  // With a table, every item up to the next frame's offset, the delimiter or the last 8 bytes is
  // appended. Without a table and with at most one frame, all fragments are joined into a single
  // frame.
  while (in.BytesLeft() >= 8 && (end < 0 || in.Position() < end)) {
    const uint16_t group = in.U16LE(), element = in.U16LE();
    const uint32_t length = in.U32LE();
    if (group == 0xFFFE && element == 0xE0DD) break;
    if (group != 0xFFFE || element != 0xE000) return DICOMFail(c, "item tag missing"), false;
    if (length > in.BytesLeft()) return DICOMFail(c, "item of " + std::to_string(length) + " bytes past the data"), false;
    // Fragments are appended one after another, so the decoders receive one contiguous buffer.
    const size_t at = data.size();
    data.resize(at + length);
    in.Read(data.data() + at, length);
    if (single) break;
  }
  // Also fails when the only items found have zero length.
  if (data.empty()) return DICOMFail(c, "frame has no data"), false;
  return true;
}

// Samples of the reader's own JPEG decoders.
void PutDecoded(TDICOMContext& c, const TDICOMLosslessImage& image, const char* what) {
  // The reader's own decoders take their size from the JPEG markers, so a frame that disagrees
  // with the header is refused rather than copied into a bitmap of the header's size.
  if (image.Width != c.Columns || image.Height != c.Rows || image.Components != c.SamplesPerPixel) {
    return DICOMFail(c, std::string(what) + " frame of " + std::to_string(image.Width) + " x " + std::to_string(image.Height) +
                            " x " + std::to_string(image.Components) + " differs from the header's " + DICOMDescription(c));
  }
  TDICOMSamples<uint16_t> samples;
  samples.Data = image.Samples.data();
  // The third argument is the window flag, so decoded grey goes through the window and the stretch
  // in FinishDICOMGrey.
  PutDICOMSamples(c, samples, true);
}

// Components the JPEG library took for what the photometric interpretation says they are not:
// stored RGB taken as YCbCr comes out in file order; YBR taken as RGB comes out unconverted.
void MendJPEGColours(TDICOMContext& c, int32_t libraryColourSpace) {
  const std::string photometric = DICOMPhotometric(c);
  const bool rgb = photometric == "RGB", ybr = photometric.rfind("YBR_", 0) == 0;
  // Any other pairing of photometric interpretation and library colour space leaves the bitmap as
  // it is.
  if (!(rgb && libraryColourSpace == 2) && !(ybr && libraryColourSpace == 0)) return;
  std::vector<uint8_t> row(static_cast<size_t>(3) * c.Columns);
  for (int32_t y = 0; y < c.Rows; ++y) {
    auto* p = static_cast<uint8_t*>(c.Bitmap->GetScanLine(y));
    // ie24RGB rows hold each pixel's bytes in reverse order (PutColour writes blue first), so
    // swapping bytes 0 and 2 restores the file's component order.
    if (rgb) {
      for (int32_t x = 0; x < c.Columns; ++x) std::swap(p[3 * x], p[3 * x + 2]);
      continue;
    }
    // Reverses each pixel into file order, so that ConvertDICOMYBR sees Y, Cb and Cr in that
    // order; the result is reversed again on the way back into the row.
    for (int32_t x = 0; x < c.Columns; ++x) {
      row[3 * x] = p[3 * x + 2];
      row[3 * x + 1] = p[3 * x + 1];
      row[3 * x + 2] = p[3 * x];
    }
    ConvertDICOMYBR(row.data(), c.Columns, photometric == "YBR_FULL_422");
    for (int32_t x = 0; x < c.Columns; ++x) {
      p[3 * x] = row[3 * x + 2];
      p[3 * x + 1] = row[3 * x + 1];
      p[3 * x + 2] = row[3 * x];
    }
  }
}

void ReadJPEG(TDICOMContext& c, std::vector<uint8_t>& data) {
  const int64_t size = static_cast<int64_t>(data.size());
  // Precision is read from the frame's own markers, not from the header's bits allocated.
  if (DICOMJPEGPrecision(data.data(), size) > 8) {
    // The JPEG library decodes 8-bit samples only.
    TDICOMLosslessImage image;
    std::string why;
    if (!DecodeSequentialJPEG(data.data(), size, DICOMFrameSamples(c), image, why)) return DICOMFail(c, why);
    return PutDecoded(c, image, "jpeg");
  }
  TIEMemStream stream(data.data(), size);
  // Collects what the library reports about the stream; JPEG_ColorSpace is read back from it
  // further down.
  TIOParamsVals temporary(nullptr);
  // Components stored as RGB are taken as they are, whatever the library guesses from the markers.
  const bool keep = c.SamplesPerPixel == 3 && DICOMPhotometric(c) == "RGB";
  try {
    ReadJPEGStream(&stream, nullptr, c.Bitmap, true, -1, true, true, false, false, keep, false, *c.Progress, temporary);
  } catch (const Exception& e) {
    return DICOMFail(c, e.Message());
  }
  // After an abort the bitmap may be partial, so no size check or colour step follows.
  if (IEAborted(*c.Progress)) return;
  if (c.Bitmap->Width() != c.Columns || c.Bitmap->Height() != c.Rows) return DICOMFail(c, "jpeg frame size differs from the header");
  // The colour repair applies only when the library produced 24-bit output for a three-sample
  // picture.
  if (c.Bitmap->PixelFormat() == ie24RGB && c.SamplesPerPixel == 3) return MendJPEGColours(c, temporary.JPEG_ColorSpace);
  if (c.SamplesPerPixel == 1 && c.Bitmap->PixelFormat() == ie8g) FinishDICOMGrey(c, true);
}

void ReadLossless(TDICOMContext& c, const std::vector<uint8_t>& data) {
  TDICOMLosslessImage image;
  if (!DecodeLosslessJPEG(data.data(), static_cast<int64_t>(data.size()), DICOMFrameSamples(c), image)) {
    return DICOMFail(c, "lossless jpeg data are damaged");
  }
  PutDecoded(c, image, "lossless jpeg");
}

void ReadRLE(TDICOMContext& c, const std::vector<uint8_t>& data) {
  if (c.BitsAllocated != 8 && c.BitsAllocated != 16) return DICOMFail(c, "rle of " + DICOMDescription(c) + " is not read");
  // A segment per byte of each sample, most significant first.
  const int bytes = c.BitsAllocated / 8, needed = c.SamplesPerPixel * bytes;
  const int64_t size = static_cast<int64_t>(data.size());
  // The RLE header is 64 bytes: the segment count followed by 15 offset slots.
  if (size < 64) return DICOMFail(c, "rle header cut short");
  // Little-endian read; the top byte is widened to int64_t first, so values of 2^31 and above stay
  // positive.
  const auto u32 = [&](int64_t at) {
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (int64_t{data[at + 3]} << 24);
  };
  const int64_t segments = u32(0);
  // More segments than needed are allowed up to 15; the extra ones are not decoded but still bound
  // the last needed segment.
  if (segments < needed || segments > 15) return DICOMFail(c, "rle has " + std::to_string(segments) + " segments");
  int64_t count = 0, total = 0;
  // count is the number of bytes in one plane and total the bytes of all planes; an overflow in
  // either product fails.
  if (!CheckedMul(int64_t{c.Columns}, int64_t{c.Rows}, &count) || !CheckedMul(count, int64_t{needed}, &total)) {
    return DICOMFail(c, "rle of " + DICOMDescription(c) + " does not fit");
  }
  // A run of two bytes gives at most 128.
  if (!IECheckImageSize("dicom rle", c.Columns, c.Rows, total / 64, size, *c.Progress)) return;
  // Every byte is written by the segments (or the read fails).
  const auto planes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(total));
  for (int i = 0; i < needed; ++i) {
    const int64_t start = u32(4 + 4 * i);
    // A segment ends where the next declared one begins, or at the item's end when it is the last
    // declared segment.
    const int64_t end = i + 1 < segments ? u32(8 + 4 * i) : size;
    if (start < 64 || start > end || end > size) return DICOMFail(c, "rle segment offsets out of order or past the item");
    // The segment decoder returns -1 on damage and a short count when its input runs out, so
    // anything other than exactly count fails.
    if (DecodeDICOMRLESegment(data.data() + start, end - start, planes.get() + i * count, count) != count) {
      return DICOMFail(c, "rle segment " + std::to_string(i + 1) + " does not fill the picture");
    }
  }
  // Planes stay separate: for 16-bit grey, plane 0 holds the high bytes and Low points at plane 1
  // with the low bytes, which PutGrey joins.
  if (bytes == 1 || c.SamplesPerPixel == 1) {
    TDICOMSamples<uint8_t> samples;
    samples.Data = planes.get();
    samples.Planar = true;
    if (bytes == 2) samples.Low = planes.get() + count;
    return PutDICOMSamples(c, samples, true);
  }
  const auto cells = std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(total / 2));
  for (int k = 0; k < c.SamplesPerPixel; ++k) {
    // Sample k's high and low bytes are planes 2k and 2k+1; total / 2 equals count times the
    // samples per pixel.
    const uint8_t* high = planes.get() + 2 * k * count;
    const uint8_t* low = high + count;
    uint16_t* out = cells.get() + k * count;
    for (int64_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>((high[i] << 8) | low[i]);
  }
  TDICOMSamples<uint16_t> samples;
  samples.Data = cells.get();
  samples.Planar = true;
  PutDICOMSamples(c, samples, true);
}

}  // namespace

// Every DICOM failure reaches the progress record with the same "dicom " prefix.
void DICOMFail(TDICOMContext& c, const std::string& why) { IEFail(*c.Progress, "dicom " + why); }

int64_t DICOMFrameSamples(const TDICOMContext& c) {
  int64_t pixels = 0, samples = 0;
  // Returns -1 when columns × rows × samples overflows 64 bits; 512 × 512 × 3 gives 786432.
  if (!CheckedMul(int64_t{c.Columns}, int64_t{c.Rows}, &pixels) || !CheckedMul(pixels, int64_t{c.SamplesPerPixel}, &samples)) return -1;
  return samples;
}

// PackBits decoding: a control byte n from 0 to 127 copies the next n + 1 bytes, and -1 to -127
// repeats the next byte 1 − n times. Returns the bytes written, -1 on damage, and ignores input
// left once count bytes are out.
int64_t DecodeDICOMRLESegment(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count) {
  int64_t i = 0, o = 0;
  while (o < count && i < inSize) {
    // The control byte's sign chooses literal or repeat; bytes FE 07 give n = −2, a run of 3, and
    // output 07 07 07.
    const auto n = static_cast<int8_t>(in[i++]);
    // -128 writes nothing and is skipped.
    if (n == -128) continue;
    const int64_t run = n >= 0 ? n + 1 : 1 - n;
    // A run that crosses the end of the output is damage, not padding.
    if (o + run > count) return -1;
    if (n >= 0) {
      if (i + run > inSize) return -1;
      std::memcpy(out + o, in + i, static_cast<size_t>(run));
      i += run;
    } else {
      // A repeat needs its value byte.
      if (i >= inSize) return -1;
      std::memset(out + o, in[i++], static_cast<size_t>(run));
    }
    o += run;
  }
  return o;
}

void ReadDICOMPixelData(TDICOMContext& c) {
  TIEBoundedReader& in = *c.Input;
  if (c.Columns <= 0 || c.Rows <= 0) return DICOMFail(c, "picture of " + DICOMDescription(c));
  const int64_t start = in.Position();
  bool encapsulated = false;
  // Peeks at the first tag. An item tag marks encapsulated data and is left consumed for
  // ReadFrameFragments; anything else rewinds so the native reader starts at the same byte.
  if (in.BytesLeft() >= 8) {
    const uint16_t group = in.U16LE(), element = in.U16LE();
    encapsulated = group == 0xFFFE && element == 0xE000;
    if (!encapsulated) in.Seek(start);
  }
  const std::string& syntax = c.TransferSyntax;
  const bool jpeg = syntax == kSyntaxPrefix + ".4.50" || syntax == kSyntaxPrefix + ".4.51";
  const bool lossless = syntax == kSyntaxPrefix + ".4.70" || syntax == kSyntaxPrefix + ".4.57";
  const bool rle = syntax == kSyntaxPrefix + ".5";
  // A compression that is not decoded is named before anything else is said about the samples.
  if (encapsulated && !jpeg && !lossless && !rle) {
    return DICOMFail(c, SyntaxName(syntax) + " pixel data (transfer syntax " + syntax + ") are not decoded");
  }
  // The sample layout is checked for native and encapsulated data alike.
  if (!DICOMSamplesReadable(c)) return;
  if (!encapsulated) return ReadDICOMNative(c);
  // Encapsulated frames still have to fit the picture's size limit.
  if (!IECheckImageSize("dicom", c.Columns, c.Rows, 1, in.BytesLeft(), *c.Progress)) return;
  std::vector<uint8_t> data;
  if (!ReadFrameFragments(c, data)) return;
  if (jpeg) return ReadJPEG(c, data);
  if (lossless) return ReadLossless(c, data);
  // Only RLE can remain here, since any other encapsulated syntax failed above.
  ReadRLE(c, data);
}
