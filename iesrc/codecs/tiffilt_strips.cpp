// TIFF strips and tiles: each one's bytes fetched within the stream, decompressed row by row,
// the predictor undone, narrow samples unpacked, then stored.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tifccitt.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

uint8_t Reversed(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool IsCCITT(uint16_t compression) { return compression >= 2 && compression <= 4; }

// The bytes of strip or tile `index`: its count (missing: the rest of the stream; raised to
// `atLeast`, since some writers count uncompressed strips short) cut to what the stream holds.
std::vector<uint8_t> ReadBlock(const TIFFDirectoryReader& r, const std::vector<int64_t>& offsets,
                               const std::vector<int64_t>& counts, size_t index, int64_t atLeast = 0) {
  std::vector<uint8_t> data;
  if (index >= offsets.size()) return data;
  const int64_t at = offsets[index] + r.Base;
  if (at < 0 || at >= r.Size) return data;
  int64_t size = index < counts.size() ? counts[index] : 0;
  if (size > 0) size = std::max(size, atLeast);
  if (size <= 0 || size > r.Size - at) size = r.Size - at;
  data.resize(static_cast<size_t>(size));
  if (!r.ReadAt(offsets[index], data.data(), size)) data.clear();
  return data;
}

// The decoding state of one strip (or tile, or plane of a strip): rows of `length` bytes.
class TRowDecoder {
 public:
  TRowDecoder(const TTIFFVars& v, const uint8_t* data, int64_t size, int64_t length, int32_t width, int32_t rows)
      : v_(v), data_(data), size_(size), length_(length), width_(width), rows_(rows) {
    if (IsCCITT(v.Compression)) reference_.assign(static_cast<size_t>((width + 7) / 8), 0xFF);
  }
  ~TRowDecoder() {
    if (lzw_ && v_.LZWDecompress) v_.LZWDecompress(nullptr, 0, 0, lzw_, v_.FillOrder);
  }
  TRowDecoder(const TRowDecoder&) = delete;
  TRowDecoder& operator=(const TRowDecoder&) = delete;

  // Row `r` where it lies: our own LZW decoder's buffer, which may be changed in place up to
  // `length` bytes (saves a copy of every row), or else `row` filled by Next; null when damaged.
  uint8_t* NextInPlace(int32_t r, uint8_t* row) {
    if (v_.Compression == 5 && v_.LZWDecompress == &TIFFLZWDecompress) {
      return v_.LZWDecompress(data_, static_cast<int32_t>(size_), static_cast<int32_t>(length_), lzw_, v_.FillOrder);
    }
    return Next(r, row) ? row : nullptr;
  }

  // Row `r` of the strip into `row` (`length` bytes); false when the data is damaged.
  bool Next(int32_t r, uint8_t* row) {
    const uint16_t c = v_.Compression;
    if (c == 1) {
      std::memset(row, 0, length_);
      if (consumed_ < size_) std::memcpy(row, data_ + consumed_, std::min(length_, size_ - consumed_));
      consumed_ += length_;
      if (v_.FillOrder == 2 && v_.BitsPerSample <= 8) {
        for (int64_t i = 0; i < length_; ++i) row[i] = Reversed(row[i]);
      }
      return true;
    }
    if (IsCCITT(c)) return NextFax(row);
    if (c == 5) {
      const uint8_t* out = v_.LZWDecompress(data_, static_cast<int32_t>(size_), static_cast<int32_t>(length_), lzw_,
                                            v_.FillOrder);
      if (!out) return false;
      std::memcpy(row, out, length_);
      return true;
    }
    if (c == 8 || c == 32946) {
      if (r == 0) Inflate();
      std::memset(row, 0, length_);
      const int64_t at = int64_t{r} * length_;
      if (at < static_cast<int64_t>(inflated_.size())) {
        std::memcpy(row, inflated_.data() + at, std::min<int64_t>(length_, inflated_.size() - at));
      }
      return true;
    }
    if (c == 32773) {
      PackBits(row);
      return true;
    }
    std::memset(row, 0, length_);
    return true;
  }

 private:
  bool NextFax(uint8_t* row) {
    const int64_t bits = size_ * 8;
    if (bitPosition_ >= bits) {
      // Rows the data does not reach stay white.
      std::memset(row, 0xFF, length_);
      return true;
    }
    switch (v_.Compression) {
      case 2: {
        const int64_t used = DecodeMHRow(row, data_ + bitPosition_ / 8, size_ - bitPosition_ / 8, v_.FillOrder, width_);
        bitPosition_ += std::max<int64_t>(used, 1) * 8;
        break;
      }
      case 3:
        if (v_.T4Options & 1) {
          bitPosition_ = DecodeT4Row2D(row, data_, size_, true, v_.FillOrder, bitPosition_, reference_.data(), width_);
        } else {
          bitPosition_ = DecodeT4Row1D(row, data_, size_, v_.FillOrder, bitPosition_, width_);
        }
        break;
      default:
        bitPosition_ = DecodeT4Row2D(row, data_, size_, (v_.T4Options & 4) != 0, v_.FillOrder, bitPosition_,
                                     reference_.data(), width_);
        break;
    }
    return true;
  }

  // The whole strip, at most rows x length bytes.
  void Inflate() {
    const int64_t limit = int64_t{rows_} * length_;
    inflated_.assign(static_cast<size_t>(limit), 0);
    // Writers that reverse the bits of a strip's bytes for fill order 2 do so after compressing.
    const uint8_t* data = data_;
    std::vector<uint8_t> reversed;
    if (v_.FillOrder == 2) {
      reversed.assign(data_, data_ + size_);
      for (uint8_t& b : reversed) b = Reversed(b);
      data = reversed.data();
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    int64_t in = 0, out = 0;
    int status = Z_OK;
    while (status == Z_OK && out < limit) {
      const uInt inChunk = static_cast<uInt>(std::min<int64_t>(size_ - in, 1 << 30));
      const uInt outChunk = static_cast<uInt>(std::min<int64_t>(limit - out, 1 << 30));
      z.next_in = const_cast<Bytef*>(data + in);
      z.avail_in = inChunk;
      z.next_out = inflated_.data() + out;
      z.avail_out = outChunk;
      status = inflate(&z, Z_NO_FLUSH);
      in += inChunk - z.avail_in;
      out += outChunk - z.avail_out;
      if (status == Z_BUF_ERROR || (inChunk == z.avail_in && outChunk == z.avail_out)) break;
    }
    inflateEnd(&z);
  }

  void PackBits(uint8_t* row) {
    std::memset(row, 0, length_);
    int64_t produced = 0;
    const bool reverse = v_.FillOrder == 2;
    auto next = [&]() { const uint8_t b = data_[consumed_++]; return reverse ? Reversed(b) : b; };
    while (produced < length_ && consumed_ < size_) {
      const int8_t h = static_cast<int8_t>(next());
      if (h == -128) continue;
      if (h < 0) {
        if (consumed_ >= size_) break;
        const uint8_t b = next();
        const int64_t n = std::min<int64_t>(1 - h, length_ - produced);
        std::memset(row + produced, b, n);
        produced += n;
      } else {
        for (int k = 0; k <= h && consumed_ < size_; ++k) {
          const uint8_t b = next();
          if (produced < length_) row[produced++] = b;
        }
      }
    }
  }

  const TTIFFVars& v_;
  const uint8_t* data_;
  int64_t size_;
  int64_t length_;
  int32_t width_;
  int32_t rows_;
  int64_t consumed_ = 0;
  int64_t bitPosition_ = 0;
  std::vector<uint8_t> reference_;
  std::vector<uint8_t> inflated_;
  void* lzw_ = nullptr;
};

// Samples of 2 to 7 bits (and palette indexes of 1 bit) one per byte, most significant first.
bool Unpacks(const TTIFFVars& v) {
  return v.BitsPerSample < 8 && (v.BitsPerSample > 1 || v.Photometric == 3);
}
void Unpack(const uint8_t* packed, uint8_t* out, int64_t count, int32_t bits) {
  const uint32_t mask = (1u << bits) - 1;
  int64_t bit = 0;
  for (int64_t i = 0; i < count; ++i, bit += bits) {
    const int64_t byte = bit >> 3;
    const uint32_t word = uint32_t{packed[byte]} << 8 | packed[byte + 1];
    out[i] = static_cast<uint8_t>((word >> (16 - bits - (bit & 7))) & mask);
  }
}

// Subsampled YCbCr: a row of blocks covers `vs` pixel rows; it becomes those rows of Y, Cb, Cr.
void ExpandYCbCrBlocks(const uint8_t* blocks, int32_t width, int32_t hs, int32_t vs, int32_t line, uint8_t* out) {
  const int32_t across = (width + hs - 1) / hs;
  const int32_t unit = hs * vs + 2;
  for (int32_t b = 0; b < across; ++b) {
    const uint8_t* u = blocks + int64_t{b} * unit;
    for (int32_t i = 0; i < hs; ++i) {
      const int32_t x = b * hs + i;
      if (x >= width) break;
      uint8_t* p = out + int64_t{x} * 3;
      p[0] = u[line * hs + i];
      p[1] = u[hs * vs];
      p[2] = u[hs * vs + 1];
    }
  }
}

// 8-bit RGB with the horizontal predictor, into a 24-bit bitmap: the sums go straight into the
// bitmap's B, G, R order, one pass instead of undoing the predictor and then storing.
bool StoresPredictedRGB(const TTIFFVars& v, TIEBitmap* bitmap) {
  const uint16_t c = v.Compression;
  return v.Predictor == 2 && (c == 5 || c == 8 || c == 32946) && v.Photometric == 2 && v.SamplesPerPixel == 3 &&
         v.BitsPerSample == 8 && bitmap->PixelFormat() == ie24RGB;
}

void StorePredictedRGBRow(TIEBitmap* bitmap, int32_t y, int32_t x, const uint8_t* row, int32_t width) {
  if (y < 0 || y >= bitmap->Height() || x >= bitmap->Width() || width <= 0) return;
  const int32_t n = std::min(width, bitmap->Width() - x);
  uint8_t* d = static_cast<uint8_t*>(bitmap->GetScanLine(y)) + 3 * int64_t{x};
  uint8_t r = 0, g = 0, b = 0;
  for (int32_t i = 0; i < n; ++i, d += 3, row += 3) {
    d[2] = r = static_cast<uint8_t>(r + row[0]);
    d[1] = g = static_cast<uint8_t>(g + row[1]);
    d[0] = b = static_cast<uint8_t>(b + row[2]);
  }
}

bool Subsampled(const TTIFFVars& v) {
  return v.Photometric == 6 && v.Compression != 7 && (v.YCbCrSubsampling[0] != 1 || v.YCbCrSubsampling[1] != 1);
}

// Rows of one contiguous strip or tile, stored from pixel (x, y).
void StoreBlockRows(const TTIFFVars& v, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                    const std::vector<uint8_t>& data, TIEProgressRec& progress, bool rowProgress) {
  const int32_t s = v.SamplesPerPixel, b = v.BitsPerSample;
  if (Subsampled(v)) {
    const int32_t hs = std::clamp(v.YCbCrSubsampling[0], 1, 4), vs = std::clamp(v.YCbCrSubsampling[1], 1, 4);
    const int64_t length = int64_t{(width + hs - 1) / hs} * (hs * vs + 2);
    const int32_t blockRows = (rows + vs - 1) / vs;
    TRowDecoder decoder(v, data.data(), static_cast<int64_t>(data.size()), length, width, blockRows);
    std::vector<uint8_t> blocks(static_cast<size_t>(length) + 2), row(static_cast<size_t>(width) * 3 + 2);
    for (int32_t br = 0; br < blockRows && !IEAborted(progress); ++br) {
      if (!decoder.Next(br, blocks.data())) return IEFail(progress, "tiff strip data is damaged");
      for (int32_t line = 0; line < vs && br * vs + line < rows; ++line) {
        ExpandYCbCrBlocks(blocks.data(), width, hs, vs, line, row.data());
        StoreTIFFRow(v, bitmap, y + br * vs + line, x, row.data(), width);
        if (rowProgress) IEProgressRow(progress);
      }
    }
    return;
  }
  const int64_t length = (int64_t{s} * width * b + 7) / 8;
  TRowDecoder decoder(v, data.data(), static_cast<int64_t>(data.size()), length, width, rows);
  std::vector<uint8_t> row(static_cast<size_t>(length) + 2);
  std::vector<uint8_t> unpacked(Unpacks(v) ? static_cast<size_t>(s) * width : 0);
  const bool predictedRGB = StoresPredictedRGB(v, bitmap);
  for (int32_t r = 0; r < rows && !IEAborted(progress); ++r) {
    uint8_t* stored = decoder.NextInPlace(r, row.data());
    if (!stored) return IEFail(progress, "tiff strip data is damaged");
    if (predictedRGB) {
      StorePredictedRGBRow(bitmap, y + r, x, stored, width);
      if (rowProgress) IEProgressRow(progress);
      continue;
    }
    UndoTIFFPredictor(v, stored, width, s);
    if (Unpacks(v)) {
      Unpack(stored, unpacked.data(), int64_t{s} * width, b);
      stored = unpacked.data();
    }
    StoreTIFFRow(v, bitmap, y + r, x, stored, width);
    if (rowProgress) IEProgressRow(progress);
  }
}

// One strip of each plane, interleaved row by row into contiguous pixels.
void StorePlanarRows(const TTIFFVars& v, TIEBitmap* bitmap, int32_t y, int32_t rows,
                     const std::vector<std::vector<uint8_t>>& planes, TIEProgressRec& progress) {
  const int32_t s = v.SamplesPerPixel, width = v.Width, bytes = v.BitsPerSample / 8;
  const int64_t length = int64_t{width} * bytes;
  std::vector<std::unique_ptr<TRowDecoder>> decoders;
  for (const auto& plane : planes) {
    decoders.push_back(std::make_unique<TRowDecoder>(v, plane.data(), static_cast<int64_t>(plane.size()), length,
                                                     width, rows));
  }
  std::vector<uint8_t> planeRow(static_cast<size_t>(length) + 2), row(static_cast<size_t>(length) * s + 2);
  for (int32_t r = 0; r < rows && !IEAborted(progress); ++r) {
    for (int32_t c = 0; c < s; ++c) {
      if (!decoders[c]->Next(r, planeRow.data())) return IEFail(progress, "tiff strip data is damaged");
      UndoTIFFPredictor(v, planeRow.data(), width, 1);
      for (int32_t px = 0; px < width; ++px) {
        std::memcpy(&row[(int64_t{px} * s + c) * bytes], &planeRow[int64_t{px} * bytes], bytes);
      }
    }
    StoreTIFFRow(v, bitmap, y + r, 0, row.data(), width);
    IEProgressRow(progress);
  }
}

}  // namespace

void UndoTIFFPredictor(const TTIFFVars& v, uint8_t* row, int32_t width, int32_t samples) {
  const uint16_t c = v.Compression;
  if (v.Predictor != 2 || !(c == 5 || c == 8 || c == 32946)) return;
  const int64_t count = int64_t{width} * samples;
  if (v.BitsPerSample == 8 && samples == 3) {
    uint8_t r = row[0], g = row[1], b = row[2];
    for (int64_t i = 3; i < count; i += 3) {
      row[i] = r = static_cast<uint8_t>(row[i] + r);
      row[i + 1] = g = static_cast<uint8_t>(row[i + 1] + g);
      row[i + 2] = b = static_cast<uint8_t>(row[i + 2] + b);
    }
  } else if (v.BitsPerSample == 8) {
    for (int64_t i = samples; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
  } else if (v.BitsPerSample == 16) {
    const int hi = v.LittleEndian ? 1 : 0, lo = 1 - hi;
    for (int64_t i = samples; i < count; ++i) {
      uint8_t* p = row + 2 * i;
      const uint8_t* q = row + 2 * (i - samples);
      const uint16_t sum = static_cast<uint16_t>((p[hi] << 8 | p[lo]) + (q[hi] << 8 | q[lo]));
      p[hi] = static_cast<uint8_t>(sum >> 8);
      p[lo] = static_cast<uint8_t>(sum);
    }
  }
}

void DecodeTIFFStrips(const TIFFDirectoryReader& r, TTIFFVars& v, TIEBitmap* bitmap, TIEProgressRec& progress) {
  IEProgressStart(progress, v.Height);
  const int32_t perStrip = static_cast<int32_t>(v.RowsPerStrip);
  if (v.PlanarConfig == 2 && v.SamplesPerPixel > 1) {
    const size_t perPlane = v.StripOffsets.size() / v.SamplesPerPixel;
    int32_t y = 0;
    for (size_t a = 0; a < perPlane && y < v.Height && !IEAborted(progress); ++a, y += perStrip) {
      std::vector<std::vector<uint8_t>> planes;
      for (int32_t c = 0; c < v.SamplesPerPixel; ++c) {
        planes.push_back(ReadBlock(r, v.StripOffsets, v.StripByteCounts, c * perPlane + a));
      }
      StorePlanarRows(v, bitmap, y, std::min(perStrip, v.Height - y), planes, progress);
    }
    return;
  }
  const bool oneStrip = v.StripOffsets.size() == 1;
  int32_t y = 0;
  for (size_t i = 0; i < v.StripOffsets.size() && y < v.Height && !IEAborted(progress); ++i, y += perStrip) {
    const int32_t rows = std::min(perStrip, v.Height - y);
    const int64_t plain = v.Compression == 1 ? (int64_t{v.SamplesPerPixel} * v.Width * v.BitsPerSample + 7) / 8 * rows : 0;
    const std::vector<uint8_t> data = ReadBlock(r, v.StripOffsets, v.StripByteCounts, i, plain);
    if (v.Compression == 7) {
      StoreTIFFJPEG(v, bitmap, 0, y, v.Width, rows, data, progress, oneStrip);
      if (!oneStrip) IEProgressRow(progress);
    } else {
      StoreBlockRows(v, bitmap, 0, y, v.Width, rows, data, progress, true);
    }
  }
}

void DecodeTIFFTiles(const TIFFDirectoryReader& r, TTIFFVars& v, TIEBitmap* bitmap, TIEProgressRec& progress) {
  if (v.PlanarConfig == 2 && v.SamplesPerPixel > 1) return IEFail(progress, "tiff planar tiles are not supported");
  if (v.TileWidth < 1 || v.TileLength < 1) return IEFail(progress, "tiff tile has no pixels");
  const TIEPixelFormat format = bitmap->PixelFormat();
  if (format == ieCMYK || format == ieRGB48) return IEFail(progress, "tiff tiles into this format are not supported");
  if (!IECheckImageSize("tiff", v.TileWidth, v.TileLength, 0, r.Size, progress)) return;
  const int64_t across = (int64_t{v.Params->TIFF_GetTile >= 0 ? v.TileWidth : v.Width} + v.TileWidth - 1) / v.TileWidth;
  const size_t first = v.Params->TIFF_GetTile >= 0 ? static_cast<size_t>(v.Params->TIFF_GetTile) : 0;
  const size_t count = v.TileOffsets.size();
  IEProgressStart(progress, static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)));
  for (size_t t = first; t < count && !IEAborted(progress); ++t) {
    const int64_t k = v.Params->TIFF_GetTile >= 0 ? 0 : static_cast<int64_t>(t);
    const int64_t x = (k % across) * v.TileWidth, y = (k / across) * v.TileLength;
    if (y >= v.Height) break;
    const std::vector<uint8_t> data = ReadBlock(r, v.TileOffsets, v.TileByteCounts, t);
    if (v.Compression == 7) {
      StoreTIFFJPEG(v, bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y), v.TileWidth, v.TileLength, data,
                    progress, false);
    } else {
      StoreBlockRows(v, bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y), v.TileWidth, v.TileLength, data,
                     progress, false);
    }
    IEProgressRow(progress);
    if (v.Params->TIFF_GetTile >= 0) break;
  }
}
