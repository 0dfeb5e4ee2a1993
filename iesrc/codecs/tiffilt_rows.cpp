// One TIFF strip, tile or plane of a strip decompressed row by row, by the page's compression;
// every read stays inside the block's bytes.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tifccitt.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

bool IsCCITT(uint16_t compression) { return compression >= 2 && compression <= 4; }

int32_t ClampedLength(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX)); }

}  // namespace

TTIFFRowDecoder::TTIFFRowDecoder(const TTIFFVars& v, const uint8_t* data, int64_t size, int64_t length,
                                 int32_t width)
    : v_(v), data_(data), size_(size), length_(length), width_(width) {
  if (IsCCITT(v.Compression)) reference_.assign(static_cast<size_t>((int64_t{width} + 7) / 8), 0xFF);
  if (v.Compression == 34676) pixels_.assign(static_cast<size_t>(width), 0);
}

TTIFFRowDecoder::~TTIFFRowDecoder() {
  if (lzw_ && v_.LZWDecompress) v_.LZWDecompress(nullptr, 0, 0, lzw_, v_.FillOrder);
  if (zlib_ && !inflateEnded_) inflateEnd(zlib_.get());
}

uint8_t* TTIFFRowDecoder::NextInPlace(uint8_t* row) {
  if (v_.Compression == 5 && v_.LZWDecompress == &TIFFLZWDecompress) {
    return v_.LZWDecompress(data_, ClampedLength(size_), ClampedLength(length_), lzw_, v_.FillOrder);
  }
  return Next(row) ? row : nullptr;
}

bool TTIFFRowDecoder::Next(uint8_t* row) {
  switch (v_.Compression) {
    case 1:
      std::memset(row, 0, length_);
      if (consumed_ < size_) std::memcpy(row, data_ + consumed_, std::min(length_, size_ - consumed_));
      consumed_ += length_;
      if (v_.FillOrder == 2 && v_.BitsPerSample <= 8) {
        for (int64_t i = 0; i < length_; ++i) row[i] = IEReverseBits[row[i]];
      }
      return true;
    case 2: case 3: case 4:
      return NextFax(row);
    case 5: {
      const uint8_t* out = v_.LZWDecompress(data_, ClampedLength(size_), ClampedLength(length_), lzw_, v_.FillOrder);
      if (!out) return false;
      std::memcpy(row, out, length_);
      return true;
    }
    case 8: case 32946:
      Inflate(row);
      return true;
    case 32773:
      PackBits(row);
      return true;
    case 32809:
      DecodeThunderScanRow(data_, size_, consumed_, row, width_);
      return true;
    case 34676:
      DecodeSGILogRow(data_, size_, consumed_, pixels_.data(), width_, v_.Photometric == kTIFFLogL ? 2 : 4);
      std::memcpy(row, pixels_.data(), std::min<int64_t>(length_, int64_t{width_} * 4));
      return true;
    default:
      std::memset(row, 0, length_);
      return true;
  }
}

bool TTIFFRowDecoder::NextFax(uint8_t* row) {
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

// The strip inflates as the rows are asked for, so that no more than a row is held; once the
// data ends or is damaged the rows are zero.
void TTIFFRowDecoder::Inflate(uint8_t* row) {
  std::memset(row, 0, length_);
  if (!zlib_) {
    zlib_ = std::make_unique<z_stream_s>();
    if (inflateInit(zlib_.get()) != Z_OK) {
      inflateEnded_ = true;
      return;
    }
    // Writers that reverse the bits of a strip's bytes for fill order 2 do so after compressing.
    const uint8_t* data = data_;
    if (v_.FillOrder == 2) {
      reversed_.assign(data_, data_ + size_);
      for (uint8_t& b : reversed_) b = IEReverseBits[b];
      data = reversed_.data();
    }
    zlib_->next_in = const_cast<Bytef*>(data);
  }
  if (inflateEnded_) return;
  z_stream& z = *zlib_;
  int64_t out = 0;
  while (out < length_) {
    const int64_t in = static_cast<int64_t>(z.next_in - (reversed_.empty() ? data_ : reversed_.data()));
    const uInt inChunk = static_cast<uInt>(std::min<int64_t>(size_ - in, 1 << 30));
    const uInt outChunk = static_cast<uInt>(std::min<int64_t>(length_ - out, 1 << 30));
    z.avail_in = inChunk;
    z.next_out = row + out;
    z.avail_out = outChunk;
    const int status = inflate(&z, Z_NO_FLUSH);
    out += outChunk - z.avail_out;
    if (status != Z_OK || (inChunk == z.avail_in && outChunk == z.avail_out)) {
      inflateEnd(&z);
      inflateEnded_ = true;
      return;
    }
  }
}

void TTIFFRowDecoder::PackBits(uint8_t* row) {
  std::memset(row, 0, length_);
  int64_t produced = 0;
  const bool reverse = v_.FillOrder == 2;
  auto next = [&]() {
    const uint8_t b = data_[consumed_++];
    return reverse ? IEReverseBits[b] : b;
  };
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
