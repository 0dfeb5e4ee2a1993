// The GIF reader: the header and global table, the block loop up to the wanted frame's data,
// then its indices stored as ie1g, ie8p or ie24RGB with the transparency mask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/giffilter.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Numbers.h"

namespace {

void Report(TIEProgressRec& progress, int32_t percent) {
  if (progress.ProgressProc) progress.ProgressProc(progress.Sender, percent);
}

// A frame whose table is missing gets a grey ramp of its size.
void GreyRamp(TIEColorTriple* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Worked example: count 4 gives 0, 85, 170 and 255, from 255 * i / 3 rounded; std::max keeps a
    // count of 1 from dividing by zero, which leaves a single black entry.
    const auto v = static_cast<uint8_t>(Round(255.0 * i / std::max(1, count - 1)));
    table[i] = {v, v, v};
  }
}

// Read walks the blocks. The graphic control extension met while counter equals the wanted index
// leaves flags_, delay_ and transparent_ for ReadImageBlock, which fills params_ and passes the
// frame's data to DecodeFrame and then to Store; one reader serves one call of ReadGIFStream.
class TGIFReader {
 public:
  TGIFReader(TStream* stream, TIEBitmap* bitmap, bool ignoreAlpha, std::unique_ptr<TIEMask>& alphaMask,
             bool preview, TIEProgressRec& progress, TIOParamsVals& params)
      : stream_(stream), in_(stream, progress), bitmap_(bitmap), ignoreAlpha_(ignoreAlpha),
        alphaMask_(alphaMask), preview_(preview), progress_(progress), params_(params) {}

  int32_t Read();

 private:
  // Either flag ends the work: abort_ belongs to this reader alone, while Abort raises it together
  // with the shared flag in progress_.
  bool Aborted() const { return IEAborted(progress_) || abort_; }
  void Abort() {
    abort_ = true;
    IESetAbort(progress_);
  }
  // Reads what the data holds; the end of the data is no failure here.
  uint8_t Byte() { return in_.BytesLeft() > 0 ? in_.U8() : 0; }
  // Clamped to the bytes left, so a skip past the end stops at the end instead of failing.
  void SkipBytes(int64_t n) { in_.Skip(std::min(n, in_.BytesLeft())); }
  void SkipSubBlocks();
  void ReadTable(TIEColorTriple* table, int32_t count);
  void ReadGraphicControl();
  void ReadComment();
  // True to go on with the block loop.
  bool ReadImageBlock(int32_t counter, int32_t wanted);
  bool DecodeFrame(int32_t width, int32_t height, bool interlaced, const TIEColorTriple* table, int32_t bits);
  void Store(const uint8_t* indices, int32_t width, int32_t height, const TIEColorTriple* table, int32_t bits);

  TStream* stream_;
  TIEBoundedReader in_;
  TIEBitmap* bitmap_;
  bool ignoreAlpha_;
  std::unique_ptr<TIEMask>& alphaMask_;
  bool preview_;
  TIEProgressRec& progress_;
  TIOParamsVals& params_;
  bool abort_ = false;
  TIEColorTriple global_[256] = {};
  int32_t globalBits_ = 1;
  bool hasGlobal_ = false;
  uint8_t flags_ = 0;
  int32_t delay_ = 0;
  uint8_t transparent_ = 0;
};

void TGIFReader::SkipSubBlocks() {
  // Through the buffer, never past it: a skip beyond the bytes fetched would make the reader
  // fetch small blocks again, and a frame's data would cost a read per few sub-blocks.
  while (in_.Buffered(1) > 0) {
    const uint8_t length = *in_.Peek();
    in_.Consume(1);
    // A zero length is the terminator of the block chain; the loop also ends once Buffered reports
    // no byte.
    if (length == 0) return;
    in_.Consume(std::min<int32_t>(length, in_.Buffered(length)));
  }
}

// GIF stores each entry as R, G, B, and the triple is filled in reverse member order, which the
// writer's {c.r, c.g, c.b} undoes. The buffer is zeroed, so a table cut off by the end of the data
// keeps black entries; count is at most 1 << 8, so 768 bytes always suffice.
void TGIFReader::ReadTable(TIEColorTriple* table, int32_t count) {
  uint8_t rgb[768] = {};
  const int64_t bytes = std::min<int64_t>(count * 3, in_.BytesLeft());
  in_.Read(rgb, bytes);
  for (int32_t i = 0; i < count; ++i) table[i] = {rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]};
}

// The block is zeroed first, so a short or empty block leaves a zero packed byte, a zero delay and
// transparent index 0. Byte 0 holds the transparency flag in bit 0 and the disposal in bits 2 to
// 4, bytes 1 and 2 the delay as little-endian, and byte 3 the transparent index.
void TGIFReader::ReadGraphicControl() {
  uint8_t block[256] = {};
  const uint8_t size = Byte();
  in_.Read(block, std::min<int64_t>(size, in_.BytesLeft()));
  flags_ = block[0];
  delay_ = block[1] | (block[2] << 8);
  transparent_ = block[3];
  // A longer block than the usual four bytes still ends with its terminator.
  SkipSubBlocks();
}

// Each sub-block adds one GIF_Comments entry, cut at its first zero byte; strnlen is bounded by
// the bytes read, so text without a terminator is still measured correctly, and a sub-block that
// starts with a zero adds nothing.
void TGIFReader::ReadComment() {
  char text[256];
  while (in_.BytesLeft() > 0) {
    const uint8_t length = in_.U8();
    if (length == 0) return;
    const int64_t got = std::min<int64_t>(length, in_.BytesLeft());
    in_.Read(text, got);
    const size_t n = strnlen(text, static_cast<size_t>(got));
    if (n > 0) params_.GIF_Comments.Add(std::string(text, n));
  }
}

// The descriptor is left, top, width and height as 16-bit little-endian values, then a packed
// byte: bit 7 marks a local table, bit 6 interlacing, and bits 0 to 2 give the table size. For
// example 0x87 means a local table of 256 entries. The local table is read even for a frame that
// is skipped, because it sits before the frame's data.
bool TGIFReader::ReadImageBlock(int32_t counter, int32_t wanted) {
  uint8_t header[9] = {};
  in_.Read(header, std::min<int64_t>(9, in_.BytesLeft()));
  const int32_t left = header[0] | (header[1] << 8), top = header[2] | (header[3] << 8);
  const int32_t width = header[4] | (header[5] << 8), height = header[6] | (header[7] << 8);
  const uint8_t packed = header[8];
  TIEColorTriple local[256] = {};
  const bool hasLocal = (packed & 0x80) != 0;
  const int32_t localBits = (packed & 7) + 1;
  if (hasLocal) ReadTable(local, 1 << localBits);
  if (counter != wanted) {
    // A frame that is not wanted skips its LZW code-size byte and then its sub-blocks, so the loop
    // resumes at the next introducer.
    SkipBytes(1);
    SkipSubBlocks();
    return true;
  }
  Report(progress_, 30);
  if (Aborted()) return false;
  const TIEColorTriple* table = hasLocal ? local : global_;
  const int32_t bits = hasLocal ? localBits : globalBits_;
  // Without a graphic control extension for this frame transparent_ stays 0, so entry 0 is
  // reported.
  params_.GIF_TranspColor = table[transparent_];
  params_.GIF_XPos = left;
  params_.GIF_YPos = top;
  params_.Width = params_.OriginalWidth = width;
  params_.Height = params_.OriginalHeight = height;
  params_.GIF_DelayTime = delay_;
  params_.GIF_FlagTranspColor = (flags_ & 1) != 0;
  params_.GIF_Interlaced = (packed & 0x40) != 0;
  params_.GIF_Action = static_cast<uint8_t>((flags_ >> 2) & 7);
  params_.FreeColorMap();
  params_.BitsPerSample = bits;
  // At most 256 entries, so the copy stays inside the 256-entry local or global table.
  params_.ColorMapCount = 1 << bits;
  params_.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(params_.ColorMapCount));
  std::copy(table, table + params_.ColorMapCount, params_.ColorMap.get());
  // The preview path returns true, so the loop goes on and still counts every later frame.
  if (preview_) {
    SkipBytes(1);
    SkipSubBlocks();
    return true;
  }
  if (!DecodeFrame(width, height, params_.GIF_Interlaced, table, bits)) return false;
  Report(progress_, 70);
  return !Aborted();
}

bool TGIFReader::DecodeFrame(int32_t width, int32_t height, bool interlaced, const TIEColorTriple* table,
                             int32_t bits) {
  // Only a two-entry table that is exactly black then white counts as bilevel.
  const bool bilevel = bits == 1 && table[0] == TIEColorTriple{0, 0, 0} && table[1] == TIEColorTriple{255, 255, 255};
  // LZW codes of at most 12 bits give at most 4096 pixels each: a frame needs a byte of data per
  // 16384 pixels at the very least.
  const int64_t pixels = int64_t{width} * height;
  if (!IECheckImageSize("gif", width, height, pixels / 16384, in_.BytesLeft(), progress_)) {
    abort_ = true;
    return false;
  }
  if (!bilevel && (width >= 65001 || height >= 65001) && in_.BytesLeft() < 2000) {
    Abort();
    return false;
  }
  // The parameter set's decoder comes first, and the unit-wide one is the fall-back.
  const TGIFLZWDecompressFunc decompress = params_.GIF_LZWDecompress ? params_.GIF_LZWDecompress : IEGIFLZWDecompress;
  if (!decompress) {
    IEFail(progress_, "gif: no LZW decoder");
    abort_ = true;
    return false;
  }
  std::vector<uint8_t> indices;
  try {
    // Data that ends early leaves index 0.
    indices.assign(static_cast<size_t>(pixels), 0);
  } catch (const std::bad_alloc&) {
    IEFail(progress_, "out of memory");
    abort_ = true;
    return false;
  }
  // An empty frame has nothing to decode, but its code-size byte and sub-blocks are still skipped
  // to keep the loop aligned with the next block.
  if (pixels == 0) {
    SkipBytes(1);
    SkipSubBlocks();
    return true;
  }
  // The decoder reads the raw stream, so the stream is placed at the bounded reader's position
  // first, and the reader is moved to wherever the decoder stopped. A decoder that leaves the
  // stream where it began is treated as a failure.
  const int64_t start = in_.Position();
  stream_->SetPosition(start);
  decompress(stream_, height, width, indices.data(), interlaced);
  const int64_t end = stream_->Position();
  if (end == start) {
    Abort();
    return false;
  }
  in_.Seek(end);
  Store(indices.data(), width, height, table, bits);
  return !Aborted();
}

void TGIFReader::Store(const uint8_t* indices, int32_t width, int32_t height, const TIEColorTriple* table,
                       int32_t bits) {
  const bool bilevel = bits == 1 && table[0] == TIEColorTriple{0, 0, 0} && table[1] == TIEColorTriple{255, 255, 255};
  // A paletted bitmap is used only when NativePixelFormat asks for one; otherwise each index is
  // expanded to 24-bit RGB.
  const TIEPixelFormat format = bilevel ? ie1g : (params_.NativePixelFormat ? ie8p : ie24RGB);
  if (!bitmap_->Allocate(width, height, format)) return IEFail(progress_, "out of memory");
  // Indices past the table are black, as the entries the table does not hold.
  TIEColorTriple colours[256] = {};
  std::copy(table, table + (1 << bits), colours);
  if (format == ie8p) {
    // All 256 palette slots are set, and those past the table get black; PaletteUsed is 2^bits.
    for (int32_t i = 0; i < 256; ++i) bitmap_->SetPaletteColor(i, colours[i]);
    bitmap_->PaletteUsed = 1 << bits;
  }
  const bool masked = params_.GIF_FlagTranspColor && !ignoreAlpha_;
  if (masked) {
    if (!alphaMask_) alphaMask_ = std::make_unique<TIEMask>();
    // The mask is 8 bits per pixel and starts fully opaque at 255. Only pixels whose index equals
    // transparent_ drop to 0, and a mask that stays fully opaque is freed.
    alphaMask_->AllocateBits(width, height, 8);
    alphaMask_->Fill(255);
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = indices + int64_t{y} * width;
    auto* row = static_cast<uint8_t*>(bitmap_->GetScanLine(y));
    if (format == ie1g) {
      std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
      for (int32_t x = 0; x < width; ++x) {
        // Index 1 (white) sets a bit, most significant first. For example, x = 10 sets 0x20 in
        // byte 1.
        if (src[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else if (format == ie8p) {
      std::memcpy(row, src, static_cast<size_t>(width));
    } else {
      // Each pixel copies 3 bytes of its triple in member order, which is the order ie24RGB rows
      // take.
      for (int32_t x = 0; x < width; ++x) std::memcpy(row + x * 3, &colours[src[x]], 3);
    }
    if (masked) {
      uint8_t* alpha = alphaMask_->GetScanLine(y);
      for (int32_t x = 0; x < width; ++x) {
        if (src[x] == transparent_) alpha[x] = 0;
      }
    }
  }
  if (masked) {
    alphaMask_->SyncFull();
    if (alphaMask_->Full()) alphaMask_.reset();
  }
}

// The 13-byte header is the signature and version, the screen width and height, a packed byte, the
// background index and the aspect ratio. Only the three "GIF" bytes are checked.
int32_t TGIFReader::Read() {
  Report(progress_, 0);
  const int32_t wanted = params_.GIF_ImageIndex;
  uint8_t header[13] = {};
  in_.Read(header, std::min<int64_t>(13, in_.BytesLeft()));
  if (std::memcmp(header, "GIF", 3) != 0) {
    IEFail(progress_, "gif: no GIF signature");
    abort_ = true;
    return 0;
  }
  params_.GIF_Version = std::string(reinterpret_cast<const char*>(header), 6);
  params_.GIF_WinWidth = header[6] | (header[7] << 8);
  params_.GIF_WinHeight = header[8] | (header[9] << 8);
  params_.GIF_Ratio = header[12];
  params_.SetDpiX(DefaultDpiX);
  params_.SetDpiY(DefaultDpiY);
  params_.SamplesPerPixel = 1;
  // For example, a packed byte of 0xF7 gives 8 bits, that is 256 global entries.
  globalBits_ = (header[10] & 7) + 1;
  hasGlobal_ = (header[10] & 0x80) != 0;
  if (hasGlobal_) {
    ReadTable(global_, 1 << globalBits_);
    params_.GIF_Background = global_[header[11]];
  } else {
    GreyRamp(global_, 1 << globalBits_);
  }
  if (in_.BytesLeft() <= 0) {
    IEFail(progress_, "gif: the stream ends after the header");
    abort_ = true;
    return 0;
  }
  int32_t counter = 0;
  // A ';' ends the stream, a '!' starts an extension and a ',' starts an image. Any other byte is
  // dropped one at a time.
  while (!Aborted() && in_.BytesLeft() > 0) {
    const uint8_t introducer = in_.U8();
    if (introducer == ';') break;
    if (introducer == '!') {
      const uint8_t label = Byte();
      // Graphic control extensions of other frames are skipped, so only the wanted frame's
      // settings reach ReadImageBlock.
      if (label == 0xF9 && counter == wanted) {
        ReadGraphicControl();
      } else if (label == 0xFE) {
        ReadComment();
      } else {
        SkipSubBlocks();
      }
    } else if (introducer == ',') {
      const bool goOn = ReadImageBlock(counter, wanted);
      // Counted even when the frame stops the loop. After the wanted frame is decoded, later
      // frames are still skipped and counted.
      ++counter;
      if (!goOn) break;
    }
  }
  params_.SetImageCount(counter);
  if (!Aborted()) Report(progress_, 100);
  return counter;
}

}  // namespace

void ReadGIFStream(TStream* stream, TIEBitmap* bitmap, int32_t& frameCount, bool ignoreAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, bool preview, TIEProgressRec& progress,
                   TIOParamsVals& params) {
  // Zeroed first, so the count stays 0 when Read does not return.
  frameCount = 0;
  IECodecGuard(progress, [&] {
    TGIFReader reader(stream, bitmap, ignoreAlpha, alphaMask, preview, progress, params);
    frameCount = reader.Read();
  });
}
