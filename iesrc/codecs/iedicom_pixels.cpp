// DICOM pixel data: the encapsulated frame, the decoders by transfer syntax and the palette; the
// grey steps are in iedicom_window.cpp.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"
#include "iesrc/codecs/jpegfilt.h"
#include "platform/rtl/Numbers.h"

namespace {

const std::string kSyntaxPrefix = "1.2.840.10008.1.2";

void Fail(TDICOMContext& c, const std::string& why) { IEFail(*c.Progress, "dicom " + why); }

std::string Size(const TDICOMContext& c) {
  return std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + " x " + std::to_string(c.SamplesPerPixel) +
         " samples of " + std::to_string(c.BitsAllocated) + " bits";
}

bool IsPalette(const TDICOMContext& c) { return c.SamplesPerPixel == 1 && c.Photometric == "PALETTE COLOR"; }

// The fragments of the frame ImageIndex names (after the item tag that opened the offset table).
bool ReadFrameFragments(TDICOMContext& c, std::vector<uint8_t>& data) {
  TIEBoundedReader& in = *c.Input;
  const uint32_t tableLength = in.U32LE();
  if (tableLength > in.BytesLeft()) return Fail(c, "offset table of " + std::to_string(tableLength) + " bytes past the data"), false;
  std::vector<int64_t> offsets;
  for (uint32_t i = 0; i + 4 <= tableLength; i += 4) {
    const uint32_t offset = in.U32LE();
    if (static_cast<int32_t>(offsets.size()) < c.Frames) offsets.push_back(offset);
  }
  in.Skip(tableLength % 4);
  const int32_t index = std::clamp(c.Params->ImageIndex(), 0, c.Frames - 1);
  c.Params->SetImageIndex(index);
  const int64_t first = in.Position();

  int64_t end = -1;  // stream position of the next frame's first item, -1: none known
  bool single = false;
  if (!offsets.empty()) {
    if (index >= static_cast<int32_t>(offsets.size())) return Fail(c, "offset table has no frame " + std::to_string(index)), false;
    if (offsets[index] > in.Size() - first) return Fail(c, "frame offset past the data"), false;
    in.Seek(first + offsets[index]);
    if (index + 1 < static_cast<int32_t>(offsets.size())) end = first + offsets[index + 1];
  } else if (c.Frames > 1) {
    // Without a table each frame is one fragment.
    single = true;
    for (int32_t skipped = 0; skipped < index; ++skipped) {
      if (in.BytesLeft() < 8 || in.U16LE() != 0xFFFE || in.U16LE() != 0xE000) return Fail(c, "frame item missing"), false;
      const uint32_t length = in.U32LE();
      if (length > in.BytesLeft()) return Fail(c, "item past the data"), false;
      in.Skip(length);
    }
  }
  while (in.BytesLeft() >= 8 && (end < 0 || in.Position() < end)) {
    const uint16_t group = in.U16LE(), element = in.U16LE();
    const uint32_t length = in.U32LE();
    if (group == 0xFFFE && element == 0xE0DD) break;
    if (group != 0xFFFE || element != 0xE000) return Fail(c, "item tag missing"), false;
    if (length > in.BytesLeft()) return Fail(c, "item of " + std::to_string(length) + " bytes past the data"), false;
    const size_t at = data.size();
    data.resize(at + length);
    in.Read(data.data() + at, length);
    if (single) break;
  }
  if (data.empty()) return Fail(c, "frame has no data"), false;
  return true;
}

// Grey rows end with the window (unless `window` is false) and the MONOCHROME1 inversion;
// palette rows become colours.
void FinishGrey(TDICOMContext& c, bool window);

void PutGrey(TDICOMContext& c, const uint8_t* high, const uint8_t* low, bool sixteen) {
  TIEBitmap* b = c.Bitmap;
  const int64_t w = c.Columns;
  for (int32_t y = 0; y < c.Rows; ++y) {
    const int64_t at = y * w;
    if (sixteen) {
      auto* row = static_cast<uint16_t*>(b->GetScanLine(y));
      for (int64_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>((high[at + x] << 8) | low[at + x]);
    } else {
      std::memcpy(b->GetScanLine(y), high + at, static_cast<size_t>(w));
    }
  }
}

void PutPlanes(TDICOMContext& c, const uint8_t* r, const uint8_t* g, const uint8_t* bl, int64_t step, int shift) {
  for (int32_t y = 0; y < c.Rows; ++y) {
    auto* row = static_cast<uint8_t*>(c.Bitmap->GetScanLine(y));
    for (int64_t x = 0; x < c.Columns; ++x) {
      const int64_t at = (y * int64_t{c.Columns} + x) * step;
      row[3 * x] = static_cast<uint8_t>(bl[at] << shift);
      row[3 * x + 1] = static_cast<uint8_t>(g[at] << shift);
      row[3 * x + 2] = static_cast<uint8_t>(r[at] << shift);
    }
  }
}

bool Allocate(TDICOMContext& c, TIEPixelFormat format) {
  if (!c.Bitmap->Allocate(c.Columns, c.Rows, format)) return Fail(c, "out of memory"), false;
  return true;
}

void ReadJPEGBaseline(TDICOMContext& c, std::vector<uint8_t>& data) {
  TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  TIOParamsVals temporary(nullptr);
  try {
    ReadJPEGStream(&stream, nullptr, c.Bitmap, true, -1, true, true, false, false, false, false, *c.Progress, temporary);
  } catch (const Exception& e) {
    return Fail(c, e.Message());
  }
  if (IEAborted(*c.Progress)) return;
  if (c.Bitmap->Width() != c.Columns || c.Bitmap->Height() != c.Rows) return Fail(c, "jpeg frame size differs from the header");
  if (c.SamplesPerPixel == 1 && c.Bitmap->PixelFormat() == ie8g) FinishGrey(c, true);
}

void ReadLossless(TDICOMContext& c, const std::vector<uint8_t>& data) {
  const bool grey = c.SamplesPerPixel == 1, rgb = c.SamplesPerPixel == 3 && c.BitsStored <= 8;
  if (!grey && !rgb) return Fail(c, "lossless jpeg of " + Size(c) + " is not read");
  TDICOMLosslessImage image;
  const int64_t samples = int64_t{c.Columns} * c.Rows * c.SamplesPerPixel;
  if (!DecodeLosslessJPEG(data.data(), static_cast<int64_t>(data.size()), samples, image)) return Fail(c, "lossless jpeg data are damaged");
  if (image.Width != c.Columns || image.Height != c.Rows || image.Components != c.SamplesPerPixel) {
    return Fail(c, "lossless jpeg frame differs from the header");
  }
  const bool sixteen = grey && c.BitsStored > 8;
  if (!Allocate(c, rgb ? ie24RGB : sixteen ? ie16g : ie8g)) return;
  const uint16_t* s = image.Samples.data();
  for (int32_t y = 0; y < c.Rows; ++y) {
    void* row = c.Bitmap->GetScanLine(y);
    if (rgb) {
      auto* p = static_cast<uint8_t*>(row);
      for (int32_t x = 0; x < c.Columns; ++x, s += 3, p += 3) {
        p[0] = static_cast<uint8_t>(s[2]);
        p[1] = static_cast<uint8_t>(s[1]);
        p[2] = static_cast<uint8_t>(s[0]);
      }
    } else if (sixteen) {
      std::memcpy(row, s, static_cast<size_t>(c.Columns) * 2);
      s += c.Columns;
    } else {
      auto* p = static_cast<uint8_t*>(row);
      for (int32_t x = 0; x < c.Columns; ++x) p[x] = static_cast<uint8_t>(*s++);
    }
  }
  if (grey) FinishGrey(c, true);
}

void ReadRLE(TDICOMContext& c, const std::vector<uint8_t>& data) {
  const bool grey8 = c.SamplesPerPixel == 1 && c.BitsAllocated <= 8;
  const bool grey16 = c.SamplesPerPixel == 1 && !grey8 && c.BitsAllocated <= 16;
  const bool rgb = c.SamplesPerPixel == 3 && c.BitsAllocated <= 8;
  if (!grey8 && !grey16 && !rgb) return Fail(c, "rle of " + Size(c) + " is not read");
  const int needed = grey8 ? 1 : grey16 ? 2 : 3;
  const int64_t size = static_cast<int64_t>(data.size());
  if (size < 64) return Fail(c, "rle header cut short");
  const auto u32 = [&](int64_t at) {
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (int64_t{data[at + 3]} << 24);
  };
  const int64_t segments = u32(0);
  if (segments < needed || segments > 15) return Fail(c, "rle has " + std::to_string(segments) + " segments");
  const int64_t count = int64_t{c.Columns} * c.Rows;
  std::vector<uint8_t> planes(static_cast<size_t>(count * needed));
  for (int i = 0; i < needed; ++i) {
    const int64_t start = u32(4 + 4 * i);
    const int64_t end = i + 1 < segments ? u32(8 + 4 * i) : size;
    if (start < 64 || start > end || end > size) return Fail(c, "rle segment offsets out of order or past the item");
    if (DecodeDICOMRLESegment(data.data() + start, end - start, planes.data() + i * count, count) != count) {
      return Fail(c, "rle segment " + std::to_string(i + 1) + " does not fill the picture");
    }
  }
  if (!Allocate(c, rgb ? ie24RGB : grey16 ? ie16g : ie8g)) return;
  const uint8_t* p = planes.data();
  if (rgb) return PutPlanes(c, p, p + count, p + 2 * count, 1, 0);
  PutGrey(c, p, grey16 ? p + count : p, grey16);
  FinishGrey(c, true);
}

void ReadNative(TDICOMContext& c) {
  TIEBoundedReader& in = *c.Input;
  const int64_t bytes = (c.BitsAllocated + 7) / 8;
  const bool grey = c.SamplesPerPixel == 1 && c.BitsAllocated >= 8 && c.BitsAllocated <= 16;
  const bool rgb = c.SamplesPerPixel == 3 && c.BitsAllocated == 8;
  if (!grey && !rgb) return Fail(c, "uncompressed " + Size(c) + " is not read");
  const int64_t frame = int64_t{c.Columns} * c.Rows * c.SamplesPerPixel * bytes;
  if (!IECheckImageSize("dicom", c.Columns, c.Rows, frame, in.BytesLeft(), *c.Progress)) return;
  std::vector<uint8_t> data(static_cast<size_t>(frame));
  in.Read(data.data(), frame);
  const int shift = std::clamp(8 - c.BitsStored, 0, 7);
  const int64_t n = int64_t{c.Columns} * c.Rows;
  if (rgb) {
    if (!Allocate(c, ie24RGB)) return;
    const uint8_t* p = data.data();
    if (c.PlanarConfiguration == 1) return PutPlanes(c, p, p + n, p + 2 * n, 1, shift);
    return PutPlanes(c, p, p + 1, p + 2, 3, shift);
  }
  if (bytes == 1) {
    if (!Allocate(c, ie8g)) return;
    if (!IsPalette(c)) {
      for (uint8_t& v : data) v = static_cast<uint8_t>(v << shift);
    }
    PutGrey(c, data.data(), data.data(), false);
    return FinishGrey(c, false);
  }
  if (!Allocate(c, ie16g)) return;
  for (int32_t y = 0; y < c.Rows; ++y) {
    auto* row = static_cast<uint16_t*>(c.Bitmap->GetScanLine(y));
    const uint8_t* s = data.data() + y * int64_t{c.Columns} * 2;
    for (int32_t x = 0; x < c.Columns; ++x, s += 2) {
      row[x] = c.LittleEndian ? static_cast<uint16_t>(s[0] | (s[1] << 8)) : static_cast<uint16_t>((s[0] << 8) | s[1]);
    }
  }
  FinishGrey(c, true);
}

// The table entry of one index: descriptors give entries (0: 65536), first mapped value and bits.
uint8_t PaletteEntry(const TDICOMContext& c, int channel, int64_t index) {
  const std::vector<uint8_t>& table = c.Palette[channel];
  const int32_t* d = c.PaletteDescriptor[channel];
  const int64_t entries = d[0] == 0 ? 65536 : d[0];
  const bool packed = d[2] == 8 && static_cast<int64_t>(table.size()) == entries;
  const int64_t available = packed ? static_cast<int64_t>(table.size()) : static_cast<int64_t>(table.size()) / 2;
  if (available == 0) return 0;
  const int64_t at = std::clamp<int64_t>(index - d[1], 0, std::min(entries, available) - 1);
  if (packed) return table[at];
  const uint16_t word = c.LittleEndian ? static_cast<uint16_t>(table[2 * at] | (table[2 * at + 1] << 8))
                                       : static_cast<uint16_t>((table[2 * at] << 8) | table[2 * at + 1]);
  return static_cast<uint8_t>(d[2] == 8 ? word & 0xFF : word >> 8);
}

void ApplyPalette(TDICOMContext& c) {
  TIEBitmap colours;
  if (!colours.Allocate(c.Columns, c.Rows, ie24RGB)) return Fail(c, "out of memory");
  const bool sixteen = c.Bitmap->PixelFormat() == ie16g;
  for (int32_t y = 0; y < c.Rows; ++y) {
    const void* in = c.Bitmap->GetScanLine(y);
    auto* out = static_cast<uint8_t*>(colours.GetScanLine(y));
    for (int32_t x = 0; x < c.Columns; ++x) {
      const int64_t index = sixteen ? static_cast<const uint16_t*>(in)[x] : static_cast<const uint8_t*>(in)[x];
      for (int ch = 0; ch < 3; ++ch) out[3 * x + 2 - ch] = PaletteEntry(c, ch, index);
    }
  }
  colours.MoveDataTo(c.Bitmap);
}

void FinishGrey(TDICOMContext& c, bool window) {
  if (IsPalette(c)) return ApplyPalette(c);
  if (c.Bitmap->PixelFormat() == ie16g) {
    ApplyDICOMWindow16(c, c.Bitmap);
    return InvertMonochrome1Rows16(c, c.Bitmap);
  }
  if (window) ApplyDICOMWindow8(c, c.Bitmap);
  InvertMonochrome1Rows8(c, c.Bitmap);
}

}  // namespace

int64_t DecodeDICOMRLESegment(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count) {
  int64_t i = 0, o = 0;
  while (o < count && i < inSize) {
    const auto n = static_cast<int8_t>(in[i++]);
    if (n == -128) continue;
    const int64_t run = n >= 0 ? n + 1 : 1 - n;
    // A run that crosses the end of the output is damage, not padding.
    if (o + run > count) return -1;
    if (n >= 0) {
      if (i + run > inSize) return -1;
      std::memcpy(out + o, in + i, static_cast<size_t>(run));
      i += run;
    } else {
      if (i >= inSize) return -1;
      std::memset(out + o, in[i++], static_cast<size_t>(run));
    }
    o += run;
  }
  return o;
}

void ReadDICOMPixelData(TDICOMContext& c) {
  TIEBoundedReader& in = *c.Input;
  if (c.Columns <= 0 || c.Rows <= 0) return Fail(c, "picture of " + Size(c));
  if (c.BitsAllocated < 1 || c.BitsAllocated > 16 || c.BitsStored > c.BitsAllocated ||
      (c.SamplesPerPixel != 1 && c.SamplesPerPixel != 3)) {
    return Fail(c, "samples of " + Size(c) + " are not read");
  }
  const int64_t start = in.Position();
  bool encapsulated = false;
  if (in.BytesLeft() >= 8) {
    const uint16_t group = in.U16LE(), element = in.U16LE();
    encapsulated = group == 0xFFFE && element == 0xE000;
    if (!encapsulated) in.Seek(start);
  }
  const std::string& syntax = c.TransferSyntax;
  if (!encapsulated) return ReadNative(c);

  // Encapsulated frames still have to fit the picture's size limit.
  if (!IECheckImageSize("dicom", c.Columns, c.Rows, 1, in.BytesLeft(), *c.Progress)) return;
  std::vector<uint8_t> data;
  if (!ReadFrameFragments(c, data)) return;
  if (syntax == kSyntaxPrefix + ".4.50") return ReadJPEGBaseline(c, data);
  if (syntax == kSyntaxPrefix + ".4.70" || syntax == kSyntaxPrefix + ".4.57") return ReadLossless(c, data);
  if (syntax == kSyntaxPrefix + ".5") return ReadRLE(c, data);
  Fail(c, "transfer syntax " + syntax + " is not decoded");
}
