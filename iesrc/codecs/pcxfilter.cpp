// The PCX reader: the 128-byte header, the palettes, the lines of every plane decoded from the
// bounded reader's buffer, and each row stored by the layout of planes and bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"
#include "platform/rtl/Numbers.h"

int32_t DecodePCXRuns(const uint8_t* data, int64_t size, int64_t& pos, uint8_t* line, int32_t filled, int32_t count,
                      TPCXRunState& state) {
  uint8_t* out = line + filled;
  uint8_t* const outEnd = line + count;
  if (state.Left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(state.Left, outEnd - out));
    std::memset(out, state.Value, static_cast<size_t>(n));
    out += n;
    state.Left -= n;
  }
  const uint8_t* in = data + pos;
  const uint8_t* const end = data + size;
  while (out < outEnd && in < end) {
    const uint8_t b = *in;
    if (b < 0xC0) {
      *out++ = b;
      ++in;
      continue;
    }
    if (end - in < 2) break;
    const int32_t n = b & 0x3F;
    const uint8_t value = in[1];
    in += 2;
    const int32_t room = static_cast<int32_t>(outEnd - out);
    if (n > room) {
      // The rest of the run belongs to the next line.
      std::memset(out, value, static_cast<size_t>(room));
      out += room;
      state.Left = n - room;
      state.Value = value;
      break;
    }
    if (n <= 4) {
      for (int32_t i = 0; i < n; ++i) out[i] = value;
    } else {
      std::memset(out, value, static_cast<size_t>(n));
    }
    out += n;
  }
  pos = in - data;
  return static_cast<int32_t>(out - line);
}

void DecodePCXLine(const uint8_t* data, int64_t size, int64_t& pos, uint8_t* line, int32_t count, bool runLength,
                   TPCXRunState& state) {
  std::memset(line, 0, static_cast<size_t>(count));
  if (!runLength) {
    const int64_t n = std::clamp<int64_t>(size - pos, 0, count);
    std::memcpy(line, data + pos, static_cast<size_t>(n));
    pos += n;
    return;
  }
  // A count byte that the data ends after is used up with nothing to repeat.
  if (DecodePCXRuns(data, size, pos, line, 0, count, state) < count && pos < size) ++pos;
}

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

class TPCXReader {
 public:
  TPCXReader(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress,
             int64_t size)
      : in_(stream, progress), bitmap_(bitmap), params_(params), preview_(preview), progress_(progress), size_(size) {}

  void Read();
  // The stream goes on after the picture's data once that was reached, however much was decoded.
  void LeaveAfterData() {
    if (dataReached_) in_.Seek(dataEnd_);
  }

 private:
  bool Aborted() const { return IEAborted(progress_) || abort_; }
  void Fail(const std::string& why) {
    abort_ = true;
    IEFail(progress_, "pcx: " + why);
  }
  void StoreRow(int32_t y, const uint8_t* lines);
  // One line of bytes-per-line bytes from the data left before dataEnd_.
  void DecodeLine(uint8_t* line, bool runLength, TPCXRunState& state);

  TIEBoundedReader in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  bool preview_;
  TIEProgressRec& progress_;
  int64_t size_;
  int64_t dataStart_ = 0, dataEnd_ = 0;  // stream positions of the lines' data
  bool dataReached_ = false;
  bool abort_ = false;
  int32_t width_ = 0, height_ = 0, bits_ = 0, planes_ = 0, bytesPerLine_ = 0;
  TIEColorTriple colours_[256] = {};  // the header's 16, or the 256-entry palette
};

void TPCXReader::StoreRow(int32_t y, const uint8_t* lines) {
  auto* row = static_cast<uint8_t*>(bitmap_->GetScanLine(y));
  if (bitmap_->PixelFormat() == ie1g) {
    std::memcpy(row, lines, static_cast<size_t>((width_ + 7) / 8));
    return;
  }
  if (bits_ == 8 && planes_ == 3) {
    for (int32_t x = 0; x < width_; ++x) {
      row[x * 3 + 2] = lines[x];
      row[x * 3 + 1] = lines[bytesPerLine_ + x];
      row[x * 3] = lines[2 * bytesPerLine_ + x];
    }
    return;
  }
  // Indexed layouts: plane p gives bits p x bits .. of the index, each plane's pixels packed
  // from the most significant bit.
  const int32_t mask = (1 << bits_) - 1;
  for (int32_t x = 0; x < width_; ++x) {
    const int32_t bit = x * bits_;
    int32_t index = 0;
    for (int32_t p = 0; p < planes_; ++p) {
      const uint8_t byte = lines[p * bytesPerLine_ + bit / 8];
      index |= ((byte >> (8 - bits_ - bit % 8)) & mask) << (p * bits_);
    }
    std::memcpy(row + x * 3, &colours_[index], 3);
  }
}

void TPCXReader::Read() {
  uint8_t h[128] = {};
  if (!in_.Read(h, 128)) return Fail("the header is cut short");
  bits_ = h[3];
  planes_ = h[65];
  bytesPerLine_ = U16(h + 66);
  const int32_t xmin = U16(h + 4), ymin = U16(h + 6), xmax = U16(h + 8), ymax = U16(h + 10);
  if (h[0] != 10) return Fail("manufacturer " + std::to_string(h[0]) + " is not 10");
  if (h[2] > 1) return Fail("encoding " + std::to_string(h[2]));
  if (bits_ > 8) return Fail(std::to_string(bits_) + " bits per pixel");
  if (xmax < xmin || ymax < ymin) return Fail("the window ends before it starts");
  width_ = xmax - xmin + 1;
  height_ = ymax - ymin + 1;
  const bool palette256 = planes_ == 1 && bits_ == 8;
  const bool rgb = bits_ == 8 && planes_ == 3;
  const bool indexed = (bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8) && planes_ >= 1 && bits_ * planes_ <= 8;
  if (!palette256 && !rgb && !indexed) {
    return Fail(std::to_string(planes_) + " planes of " + std::to_string(bits_) + " bits");
  }
  if (int64_t{bytesPerLine_} * 8 < int64_t{width_} * bits_) return Fail("bytes per line too few for the width");
  if (palette256 && size_ < 897) return Fail("no room for the 256-colour palette");

  params_.SetImageCount(1);
  const int32_t dpiX = U16(h + 12), dpiY = U16(h + 14);
  params_.SetDpiX(dpiX == 0 || dpiY == 0 ? DefaultDpiX : dpiX);
  params_.SetDpiY(dpiX == 0 || dpiY == 0 ? DefaultDpiY : dpiY);

  // The data: what the caller gives the picture, as far as the stream holds it. It is decoded
  // from the reader's buffer as it comes, never copied whole.
  const int64_t length = std::clamp<int64_t>(size_ - 128, 0, in_.BytesLeft());
  dataStart_ = in_.Position();
  dataEnd_ = dataStart_ + length;
  dataReached_ = !preview_ || palette256;
  for (int i = 0; i < 16; ++i) colours_[i] = {h[16 + i * 3 + 2], h[16 + i * 3 + 1], h[16 + i * 3]};
  if (palette256) {
    // The last 768 of the picture's bytes, of those there are.
    const int64_t at = size_ - 768 - 128;
    const int64_t from = std::max<int64_t>(at, 0), to = std::min<int64_t>(at + 768, length);
    uint8_t rgb3[768] = {};
    if (to > from) {
      in_.Seek(dataStart_ + from);
      in_.Read(rgb3 + (from - at), to - from);
      in_.Seek(dataStart_);
    }
    for (int i = 0; i < 256; ++i) colours_[i] = {rgb3[i * 3 + 2], rgb3[i * 3 + 1], rgb3[i * 3]};
  }

  params_.BitsPerSample = bits_;
  params_.SamplesPerPixel = planes_;
  params_.Width = params_.OriginalWidth = width_;
  params_.Height = params_.OriginalHeight = height_;
  params_.PCX_Version = h[1];
  params_.FreeColorMap();
  if (!rgb) {
    const int32_t total = bits_ * planes_;
    if (bits_ == 1 && planes_ == 4) {
      params_.BitsPerSample = 4;
      params_.SamplesPerPixel = 1;
    }
    params_.ColorMapCount = 1 << total;
    params_.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(params_.ColorMapCount));
    std::copy(colours_, colours_ + params_.ColorMapCount, params_.ColorMap.get());
  }
  if (preview_) return;

  const bool runLength = h[2] == 1;
  const int64_t lineBytes = int64_t{bytesPerLine_} * planes_;
  int64_t minimum = 0;
  if (!CheckedMul(lineBytes, int64_t{height_}, &minimum)) minimum = INT64_MAX;
  if (runLength) minimum /= 32;
  if (!IECheckImageSize("pcx", width_, height_, minimum, length, progress_)) {
    abort_ = true;
    return;
  }
  // One bit in one plane is black and white, a set bit white, whatever the header's colours say:
  // many writers leave whatever they had in those 48 bytes.
  const TIEPixelFormat format = bits_ == 1 && planes_ == 1 ? ie1g : ie24RGB;
  if (!bitmap_->Allocate(width_, height_, format)) return Fail("out of memory");
  std::vector<uint8_t> lines(static_cast<size_t>(lineBytes));
  TPCXRunState state;
  for (int32_t y = 0; y < height_; ++y) {
    if (progress_.ProgressProc) progress_.ProgressProc(progress_.Sender, static_cast<int32_t>(Trunc(y * 100.0 / height_)));
    if (Aborted()) return;
    for (int32_t p = 0; p < planes_; ++p) DecodeLine(lines.data() + int64_t{p} * bytesPerLine_, runLength, state);
    StoreRow(y, lines.data());
  }
}

void TPCXReader::DecodeLine(uint8_t* line, bool runLength, TPCXRunState& state) {
  int32_t filled = 0;
  // A run left from the line before goes on even where the data has ended.
  if (runLength && state.Left > 0) {
    int64_t none = 0;
    filled = DecodePCXRuns(nullptr, 0, none, line, 0, bytesPerLine_, state);
  }
  while (filled < bytesPerLine_) {
    const int64_t left = dataEnd_ - in_.Position();
    if (left <= 0) break;
    // A count byte is decoded with its value: two bytes buffered when the data has them.
    const int64_t window = std::min<int64_t>(in_.Buffered(2), left);
    if (window <= 0) break;
    int64_t pos = 0;
    if (runLength) {
      const int32_t before = filled;
      filled = DecodePCXRuns(in_.Peek(), window, pos, line, filled, bytesPerLine_, state);
      // A count byte whose value lies past the data's end is used up with nothing to repeat.
      if (filled < bytesPerLine_ && pos < window && (window == left || window < 2)) pos = window;
      if (pos == 0 && filled == before) break;
    } else {
      pos = std::min<int64_t>(window, bytesPerLine_ - filled);
      std::memcpy(line + filled, in_.Peek(), static_cast<size_t>(pos));
      filled += static_cast<int32_t>(pos);
    }
    in_.Consume(static_cast<int32_t>(pos));
  }
  // Data that ended early leaves zeros.
  std::memset(line + filled, 0, static_cast<size_t>(bytesPerLine_ - filled));
}

}  // namespace

void ReadPCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress,
                   int64_t size) {
  try {
    IECodecGuard(progress, [&] {
      TPCXReader reader(stream, bitmap, params, preview, progress, size);
      reader.Read();
      reader.LeaveAfterData();
    });
  } catch (...) {
    IESetAbort(progress);
  }
}
