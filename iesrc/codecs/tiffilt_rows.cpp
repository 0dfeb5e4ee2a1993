// One TIFF strip, tile or plane of a strip decompressed row by row, by the page's compression;
// every read stays inside the block's bytes.
#include <zlib.h>
#if PELU_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tifccitt.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

bool IsCCITT(uint16_t compression) { return compression >= 2 && compression <= 4; }

int32_t ClampedLength(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX)); }

// Blocks up to this size inflate whole; a page in one large strip keeps to a row at a time
// rather than hold its picture twice.
constexpr int64_t kWholeInflateLimit = int64_t{4} << 20;

}  // namespace

TTIFFBlockWork::TTIFFBlockWork() = default;

TTIFFBlockWork::~TTIFFBlockWork() {
  if (zlibStarted_) inflateEnd(zlib_.get());
#if PELU_HAVE_LIBDEFLATE
  if (whole_) libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(whole_));
#endif
}

uint8_t* TTIFFBlockWork::Room(TBuffer& buffer, size_t size) {
  if (size > buffer.Capacity || !buffer.Data) {
    buffer.Data.reset(new uint8_t[std::max<size_t>(size, 1)]);
    buffer.Capacity = size;
  }
  return buffer.Data.get();
}

uint8_t* TTIFFBlockWork::Bytes(size_t plane, int64_t size) {
  if (plane >= planes_.size()) planes_.resize(plane + 1);
  return Room(planes_[plane], static_cast<size_t>(std::max<int64_t>(size, 0)));
}

uint8_t* TTIFFBlockWork::ZeroRow(size_t index, size_t size) {
  uint8_t* row = Room(rows_[index], size);
  std::memset(row, 0, size);
  return row;
}

z_stream_s* TTIFFBlockWork::Inflater() {
  if (zlibFailed_) return nullptr;
  if (zlibStarted_) return inflateReset(zlib_.get()) == Z_OK ? zlib_.get() : nullptr;
  zlib_ = std::make_unique<z_stream_s>();
  if (inflateInit(zlib_.get()) != Z_OK) {
    zlibFailed_ = true;
    return nullptr;
  }
  zlibStarted_ = true;
  return zlib_.get();
}

uint8_t* TTIFFBlockWork::InflateWhole(const uint8_t* data, int64_t size, int64_t bytes) {
#if PELU_HAVE_LIBDEFLATE
  if (size <= 0 || bytes <= 0) return nullptr;
  if (!whole_) whole_ = libdeflate_alloc_decompressor();
  if (!whole_) return nullptr;
  // Room past the last row, as a row buffer has, for unpacking that reads a byte ahead.
  uint8_t* out = Room(inflated_, static_cast<size_t>(bytes) + 8);
  size_t in = 0, got = 0;
  // A stream that is damaged, cut short or longer than the block inflates row by row, which
  // keeps what comes before the fault.
  if (libdeflate_zlib_decompress_ex(static_cast<libdeflate_decompressor*>(whole_), data, static_cast<size_t>(size), out,
                                    static_cast<size_t>(bytes), &in, &got) != LIBDEFLATE_SUCCESS) {
    return nullptr;
  }
  std::memset(out + got, 0, static_cast<size_t>(bytes) + 8 - got);
  return out;
#else
  (void)data;
  (void)size;
  (void)bytes;
  return nullptr;
#endif
}

TTIFFRowDecoder::TTIFFRowDecoder(const TTIFFVars& v, const uint8_t* data, int64_t size, int64_t length,
                                 int32_t width, TTIFFBlockWork* work, int64_t rows)
    : v_(v), data_(data), size_(size), length_(length), width_(width), work_(work), rows_(rows) {
  if (IsCCITT(v.Compression)) reference_.assign(static_cast<size_t>((int64_t{width} + 7) / 8), 0xFF);
  if (v.Compression == 34676 || v.Compression == 34677) pixels_.assign(static_cast<size_t>(width), 0);
}

TTIFFRowDecoder::~TTIFFRowDecoder() {
  if (lzw_ && v_.LZWDecompress) v_.LZWDecompress(nullptr, 0, 0, lzw_, v_.FillOrder);
  if (zlib_ && !inflateEnded_) inflateEnd(zlib_.get());
}

uint8_t* TTIFFRowDecoder::NextInPlace(uint8_t* row) {
  if (v_.Compression == 5 && v_.LZWDecompress == &TIFFLZWDecompress) {
    return v_.LZWDecompress(data_, ClampedLength(size_), ClampedLength(length_), lzw_, v_.FillOrder);
  }
  if (v_.Compression == 8 || v_.Compression == 32946) {
    if (uint8_t* inflated = InflatedRow()) return inflated;
  }
  return Next(row) ? row : nullptr;
}

uint8_t* TTIFFRowDecoder::InflatedRow() {
  if (!triedWhole_) {
    triedWhole_ = true;
    const int64_t bytes = rows_ > 0 && length_ > 0 && rows_ <= INT64_MAX / length_ ? rows_ * length_ : 0;
    if (work_ && bytes > 0 && bytes <= kWholeInflateLimit && !inflater_) {
      const uint8_t* data = data_;
      if (v_.FillOrder == 2) {
        work_->Reversed.assign(data_, data_ + size_);
        for (uint8_t& b : work_->Reversed) b = IEReverseBits[b];
        data = work_->Reversed.data();
      }
      inflated_ = work_->InflateWhole(data, size_, bytes);
    }
  }
  // Only the rows the block was inflated for are asked for.
  if (!inflated_ || inflatedRow_ >= rows_) return nullptr;
  return inflated_ + length_ * inflatedRow_++;
}

bool TTIFFRowDecoder::Next(uint8_t* row) {
  switch (v_.Compression) {
    case 1:
      std::memset(row, 0, length_);
      if (consumed_ < size_) std::memcpy(row, data_ + consumed_, std::min(length_, size_ - consumed_));
      consumed_ += length_;
      // Fill order 2 turns the bits of every byte, whatever the samples' width.
      if (v_.FillOrder == 2) {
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
      if (const uint8_t* inflated = InflatedRow()) {
        std::memcpy(row, inflated, length_);
      } else if (inflated_) {
        std::memset(row, 0, length_);
      } else {
        Inflate(row);
      }
      return true;
    case 32773:
      PackBits(row);
      return true;
    case 32809:
      std::memset(row, 0, length_);
      DecodeThunderScanRow(data_, size_, consumed_, row, width_);
      return true;
    case 34676:
      DecodeSGILogRow(data_, size_, consumed_, pixels_.data(), width_, v_.Photometric == kTIFFLogL ? 2 : 4);
      std::memcpy(row, pixels_.data(), std::min<int64_t>(length_, int64_t{width_} * 4));
      return true;
    case 34677:
      DecodeSGILog24Row(data_, size_, consumed_, pixels_.data(), width_);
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
  if (!inflater_ && !inflateEnded_) {
    if (work_) {
      inflater_ = work_->Inflater();
    } else {
      zlib_ = std::make_unique<z_stream_s>();
      if (inflateInit(zlib_.get()) == Z_OK) {
        inflater_ = zlib_.get();
      } else {
        zlib_.reset();
      }
    }
    if (!inflater_) {
      inflateEnded_ = true;
      return;
    }
    // Writers that reverse the bits of a strip's bytes for fill order 2 do so after compressing.
    inflating_ = data_;
    if (v_.FillOrder == 2) {
      std::vector<uint8_t>& reversed = work_ ? work_->Reversed : reversed_;
      reversed.assign(data_, data_ + size_);
      for (uint8_t& b : reversed) b = IEReverseBits[b];
      inflating_ = reversed.data();
    }
    inflater_->next_in = const_cast<Bytef*>(inflating_);
  }
  if (inflateEnded_) return;
  z_stream& z = *inflater_;
  int64_t out = 0;
  while (out < length_) {
    const int64_t in = static_cast<int64_t>(z.next_in - inflating_);
    const uInt inChunk = static_cast<uInt>(std::min<int64_t>(size_ - in, 1 << 30));
    const uInt outChunk = static_cast<uInt>(std::min<int64_t>(length_ - out, 1 << 30));
    z.avail_in = inChunk;
    z.next_out = row + out;
    z.avail_out = outChunk;
    const int status = inflate(&z, Z_NO_FLUSH);
    out += outChunk - z.avail_out;
    if (status != Z_OK || (inChunk == z.avail_in && outChunk == z.avail_out)) {
      // The page's inflater is reset by its next block.
      if (zlib_) inflateEnd(&z);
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
