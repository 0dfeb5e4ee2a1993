// The TIFF writer's strips: each row in the page's sample layout, coded by the page's compression
// (none, fax, LZW, PackBits, Deflate) into strips of about 512 KB, or the page as one JPEG.
#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/tifccitt.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/core/hyieutils_markers.h"
#include "iesrc/proc/roradirproc_quantizer.h"

namespace {

// Hands a coder's writes on to the output and notes a stream that takes fewer bytes.
class TCheckedStream : public TStream {
 public:
  // Reads, writes and seeks pass straight through; only Write notes a short count, which the strip
  // writers turn into an abort.
  explicit TCheckedStream(TStream* out) : out_(out) {}
  int64_t Read(void* buffer, int64_t count) override { return out_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = out_->Write(buffer, count);
    if (n != count) Short = true;
    return n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return out_->Seek(offset, origin); }
  bool Short = false;

 private:
  TStream* out_;
};

// The coder state of one strip.
struct TStripCoder {
  // Passed by reference to LZWCompress, which keeps its state there between rows; a null row ends
  // it.
  void* LZW = nullptr;
  // Reference, PendingCount and PendingByte carry the fax coders' previous row and unfinished byte
  // from one row to the next.
  std::vector<uint8_t> Reference;
  int32_t PendingCount = 0;
  uint8_t PendingByte = 0;
  z_stream Zip{};
  bool ZipOpen = false;
  std::vector<uint8_t> ZipOut;
};

// Runs deflate into ZipOut and writes what it produced. It repeats while a pass fills ZipOut
// completely, meaning deflate may have more, and stops early if the writer reports a short write.
void DeflateOut(TStripCoder& c, TIEStreamWriter& writer, int flush) {
  do {
    c.Zip.next_out = c.ZipOut.data();
    c.Zip.avail_out = static_cast<uInt>(c.ZipOut.size());
    deflate(&c.Zip, flush);
    writer.Write(c.ZipOut.data(), static_cast<int64_t>(c.ZipOut.size() - c.Zip.avail_out));
  } while (c.Zip.avail_out == 0 && !writer.ShortWrite());
}

// Ends the strip's coder and resets its state.
void FinishTIFFStrip(const TIFFWriterOptions& options, TStripCoder& c, TStream* out, TIEStreamWriter& writer,
                     bool& aborting) {
  // A null row of length 0 asks the strip's coder to finish, so each strip is coded apart from the
  // others.
  const int32_t fill = options.FillOrder;
  switch (options.Compression) {
    case 3:
      if (options.TwoDimensional) {
        EncodeT4Row2D(nullptr, 0, out, fill, aborting, c.Reference, c.PendingCount, c.PendingByte);
      } else {
        EncodeT4Row1D(nullptr, 0, out, fill, aborting, c.PendingCount, c.PendingByte);
      }
      break;
    case 4: EncodeT6Row(nullptr, 0, out, fill, aborting, c.Reference, c.PendingCount, c.PendingByte); break;
    case 5:
      if (c.LZW) options.LZWCompress(nullptr, 0, out, c.LZW);
      break;
    case 32946:
      if (c.ZipOpen) {
        c.Zip.next_in = nullptr;
        c.Zip.avail_in = 0;
        DeflateOut(c, writer, Z_FINISH);
        deflateEnd(&c.Zip);
        c.ZipOpen = false;
      }
      break;
    default: break;
  }
  // The state is cleared even where the coder did not use it, so the next strip starts with no
  // reference row and no pending bits.
  c.LZW = nullptr;
  c.Reference.clear();
  c.PendingCount = 0;
  c.PendingByte = 0;
}

// Bytes of one written row.
int64_t TIFFRowBytes(TIEPixelFormat format, const TIFFWriterOptions& o, int32_t width) {
  // For example, 100 pixels of 1-bit give 13 bytes. A 24-bit source written as 4-bit palette gives
  // (400 + 7) / 8 = 50, or 400 when alpha is written.
  const int64_t w = width;
  switch (format) {
    case ie1g: return (w + 7) / 8;
    case ie8g: return w;
    case ie16g: return 2 * w;
    case ieCMYK: return 4 * w;
    case ieRGB48: return 6 * w;
    case ie24RGB:
      if (o.Kind == TTIFFWriterKind::Grey || o.Kind == TTIFFWriterKind::Palette) return (w * o.BitsPerSample + 7) / 8;
      if (o.Kind == TTIFFWriterKind::CMYK || o.AlphaWritten) return 4 * w;
      return 3 * w;
    // Zero for any other format makes WriteTIFFStrips fail the page.
    default: return 0;
  }
}

// Row y of the bitmap in the page's layout.
void BuildTIFFRow(TIEBitmap* b, int32_t y, const TIFFWriterOptions& o, uint8_t* out, int64_t length,
                  std::vector<uint8_t>& scratch) {
  const int32_t w = b->Width();
  const auto* src = static_cast<const uint8_t*>(b->GetScanLine(y));
  switch (b->PixelFormat()) {
    case ie24RGB: break;
    case ieCMYK:
      // CMYK samples are written inverted, each as 255 minus the bitmap's byte.
      for (int64_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(255 - src[i]);
      return;
    default:
      std::memcpy(out, src, static_cast<size_t>(length));
      return;
  }
  const TIEConvertPixelRowProc convert = ConvertPixelRowProc ? ConvertPixelRowProc : ConvertPixelRow;
  switch (o.Kind) {
    case TTIFFWriterKind::Grey:
    case TTIFFWriterKind::Palette: {
      scratch.resize(static_cast<size_t>(w));
      // MapRow24 leaves one byte per pixel in scratch, which is then widened or packed to
      // BitsPerSample.
      o.Quantizer->MapRow24(src, scratch.data(), w);
      const int32_t bits = o.BitsPerSample;
      if (bits == 8) {
        std::memcpy(out, scratch.data(), static_cast<size_t>(w));
      } else if (bits == 16) {
        for (int32_t x = 0; x < w; ++x) {
          // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 128 becomes 32896.
          const uint16_t v = static_cast<uint16_t>(scratch[x] * 257);
          out[2 * x] = static_cast<uint8_t>(v);
          out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
      } else {
        std::memset(out, 0, static_cast<size_t>(length));
        const int32_t mask = (1 << bits) - 1;
        for (int64_t x = 0, bit = 0; x < w; ++x, bit += bits) {
          // Samples are packed most significant bits first: with 4 bits, pixel 1 starts at bit 4
          // and is shifted by 8 - 4 - 4 = 0 into the low nibble of byte 0.
          out[bit >> 3] |= static_cast<uint8_t>((scratch[x] & mask) << (8 - bits - (bit & 7)));
        }
      }
      return;
    }
    case TTIFFWriterKind::CMYK:
      convert(const_cast<uint8_t*>(src), 1, out, o.Params, w, 2);
      // Inverted after conversion, like the CMYK bitmap path.
      for (int64_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
      return;
    default: break;
  }
  // With alpha, the three colour bytes go to scratch first and are then interleaved with alpha
  // into out.
  uint8_t* rgb = out;
  if (o.AlphaWritten) {
    scratch.resize(static_cast<size_t>(w) * 3);
    rgb = scratch.data();
  }
  if (o.Kind == TTIFFWriterKind::CIELab) {
    convert(const_cast<uint8_t*>(src), 1, rgb, o.Params, w, 4);
  } else {
    for (int32_t x = 0; x < w; ++x) {
      // The bitmap holds blue, green, red; the row is written red, green, blue.
      rgb[3 * x] = src[3 * x + 2];
      rgb[3 * x + 1] = src[3 * x + 1];
      rgb[3 * x + 2] = src[3 * x];
    }
    if (o.Predictor == 2) {
      // Horizontal differencing runs from the right, so each pixel is reduced by its left
      // neighbour before that neighbour changes; pixel 0 stays as it is.
      for (int32_t x = w - 1; x > 0; --x) {
        for (int k = 0; k < 3; ++k) rgb[3 * x + k] = static_cast<uint8_t>(rgb[3 * x + k] - rgb[3 * x - 3 + k]);
      }
    }
  }
  if (o.AlphaWritten) {
    const auto* alpha = static_cast<const uint8_t*>(b->GetAlphaChannel()->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(out + 4 * x, rgb + 3 * x, 3);
      out[4 * x + 3] = alpha[x];
    }
  }
}

}  // namespace

// A literal takes a header of its length minus 1 (0 to 127). A run of four or more equal bytes
// takes 1 - k as a byte, then the byte. For example, AAAAAB gives 0xFC, A, then 0x00, B. Runs of
// two or three stay inside the literal.
void PackBitsEncode(const uint8_t* row, int32_t length, TIEStreamWriter& writer) {
  int32_t p = 0, s = 0;
  auto flush = [&] {
    if (p - s > 0) {
      writer.U8(static_cast<uint8_t>(p - s - 1));
      writer.Write(row + s, p - s);
    }
  };
  while (p < length) {
    int32_t k = 1;
    while (k < 128 && p + k < length && row[p + k] == row[p]) ++k;
    if (k < 4) {
      // A literal is flushed once it holds 128 bytes, the most one header can count.
      if (p - s == 128) {
        flush();
        s = p;
      } else {
        ++p;
      }
    } else {
      flush();
      writer.U8(static_cast<uint8_t>(1 - k));
      writer.U8(row[p]);
      p += k;
      s = p;
    }
  }
  flush();
}

void WriteTIFFStrips(TIEStreamWriter& writer, TIEBitmap* b, TTIFFEntryList& entries, TIEProgressRec& progress,
                     TIFFWriterOptions& o) {
  const int32_t width = b->Width(), height = b->Height();
  if (width <= 0 || height <= 0) return IEFail(progress, "tiff: nothing to write");
  // Compression 7 writes the page as one JPEG strip and records the height as its row count, the
  // strip's start and its length.
  if (o.Compression == 7) {
    const uint32_t start = entries.Offset();
    WriteJPEGStrip(writer, b, o, progress);
    if (IEAborted(progress)) return;
    entries.AddLongTag(278, static_cast<uint32_t>(height));
    entries.AddLongTag(273, start);
    entries.AddLongTag(279, entries.Offset() - start);
    return;
  }
  const int64_t rowBytes = TIFFRowBytes(b->PixelFormat(), o, width);
  if (rowBytes <= 0) return IEFail(progress, "tiff: the pixel format cannot be written");
  int64_t strips = 1, rowsPerStrip = height;
  if (o.Compression != 32946) {
    // Strips hold about 512 KB of bitmap rows. Height 1000 with 3000-byte rows gives 3,000,000 /
    // 524288 = 5 strips of 200 rows. Height 1001 also gives 200 rows per strip, plus a sixth strip
    // of one row. Deflate keeps the page as one strip.
    strips = std::clamp<int64_t>(int64_t{height} * b->GetRowLen() / 524288, 1, height);
    rowsPerStrip = height / strips;
    if (height % strips != 0) ++strips;
  }
  std::vector<uint32_t> offsets, counts;
  offsets.reserve(static_cast<size_t>(strips));
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), scratch;
  TCheckedStream out(writer.Stream());
  TStripCoder coder;
  bool aborting = false;
  if (o.Compression == 32946) coder.ZipOut.resize(65536);
  static const int kZipLevels[] = {1, Z_DEFAULT_COMPRESSION, 9};
  // TIFF_ZIPCompression values 0, 1 and 2 pick zlib level 1, the default and level 9. Other values
  // are clamped, and with no Params the default level is used.
  const int level = kZipLevels[std::clamp(o.Params ? o.Params->TIFF_ZIPCompression : 1, 0, 2)];

  TIEAccessModeGuard access(b, iedRead);
  TIEAccessModeGuard alphaAccess(o.AlphaWritten ? b->GetAlphaChannel() : nullptr, iedRead);
  int64_t inStrip = 0;
  // The first strip starts where the stream is now, before any row is coded.
  offsets.push_back(entries.Offset());
  for (int32_t y = 0; y < height; ++y) {
    if (IEAborted(progress)) break;
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(int64_t{y} * 100 / height));
    BuildTIFFRow(b, y, o, row.data(), rowBytes, scratch);
    const int32_t n = static_cast<int32_t>(rowBytes);
    switch (o.Compression) {
      case 2: EncodeMHRow(row.data(), width, &out, o.FillOrder, aborting); break;
      case 3:
        if (o.TwoDimensional) {
          EncodeT4Row2D(row.data(), width, &out, o.FillOrder, aborting, coder.Reference, coder.PendingCount,
                        coder.PendingByte);
        } else {
          EncodeT4Row1D(row.data(), width, &out, o.FillOrder, aborting, coder.PendingCount, coder.PendingByte);
        }
        break;
      case 4:
        EncodeT6Row(row.data(), width, &out, o.FillOrder, aborting, coder.Reference, coder.PendingCount,
                    coder.PendingByte);
        break;
      case 5: o.LZWCompress(row.data(), n, &out, coder.LZW); break;
      case 32773: PackBitsEncode(row.data(), n, writer); break;
      case 32946:
        if (!coder.ZipOpen) {
          if (deflateInit(&coder.Zip, level) != Z_OK) throw std::bad_alloc();
          coder.ZipOpen = true;
        }
        coder.Zip.next_in = row.data();
        coder.Zip.avail_in = static_cast<uInt>(n);
        DeflateOut(coder, writer, Z_NO_FLUSH);
        break;
      default: writer.Write(row.data(), rowBytes); break;
    }
    // A coder's abort or a short write stops the loop at the next row's IEAborted check.
    if (aborting || out.Short) IESetAbort(progress);
    // A strip ends after rowsPerStrip rows or at the last row; its byte count is the distance from
    // its start to where the stream now is.
    if (++inStrip == rowsPerStrip || y == height - 1) {
      FinishTIFFStrip(o, coder, &out, writer, aborting);
      if (aborting || out.Short) IESetAbort(progress);
      counts.push_back(entries.Offset() - offsets.back());
      inStrip = 0;
      if (y != height - 1) offsets.push_back(entries.Offset());
    }
  }
  // An aborted loop can leave a coder open; these lines release it.
  if (coder.ZipOpen) deflateEnd(&coder.Zip);
  if (coder.LZW) o.LZWCompress(nullptr, 0, &out, coder.LZW);
  b->UnmapRows();
  if (IEAborted(progress)) return;
  // Records the rows per strip, then the strip starts and byte counts: inline for one strip, as
  // lists for several.
  entries.AddLongTag(278, static_cast<uint32_t>(rowsPerStrip));
  if (offsets.size() == 1) {
    entries.AddLongTag(273, offsets[0]);
    entries.AddLongTag(279, counts[0]);
  } else {
    entries.AddLongArrayTag(273, offsets);
    entries.AddLongArrayTag(279, counts);
  }
}

// Coder errors become a failed progress record instead of an exception, and a short write only
// sets the abort.
void WriteJPEGStrip(TIEStreamWriter& writer, TIEBitmap* bitmap, TIFFWriterOptions& options, TIEProgressRec& progress) {
  TIOParamsVals jpeg(nullptr);
  jpeg.JPEG_Quality = options.JPEGQuality;
  jpeg.JPEG_ColorSpace = static_cast<uint8_t>(options.JPEGColorSpace);
  // The sampling a TIFF reader assumes when no YCbCrSubsampling entry says otherwise.
  jpeg.JPEG_Subsampling = 1;
  TCheckedStream out(writer.Stream());
  try {
    // Old-style pages hold a whole JPEG file, which keeps the file's CMYK convention.
    WriteJPEGStream(&out, bitmap, jpeg, progress, options.Compression == 7);
  } catch (const EIEJpegException& e) {
    IEFail(progress, e.Message());
  }
  if (out.Short) IESetAbort(progress);
}

// Codes the JPEG in memory and writes it whole. It records the whole stream's start and length,
// and the part from the first start-of-scan marker to the end as the page's one strip. For
// example, a 20000-byte JPEG whose scan begins at byte 600, written at offset 1000, gives a strip
// at 1600 of 19400 bytes.
void WriteOldJPEGStrip(TIEStreamWriter& writer, TIEBitmap* bitmap, TTIFFEntryList& entries, TIEProgressRec& progress,
                       TIFFWriterOptions& options) {
  TMemoryStream memory;
  TIEStreamWriter memoryWriter(&memory, progress);
  WriteJPEGStrip(memoryWriter, bitmap, options, progress);
  if (IEAborted(progress)) return;
  const auto* data = static_cast<const uint8_t*>(memory.Memory());
  const int64_t length = memory.Size();
  int64_t scan = -1;
  for (int64_t i = 0; i + 1 < length; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xDA) {
      scan = i;
      break;
    }
  }
  if (scan < 0) return IEFail(progress, "tiff: the JPEG has no start of scan");
  const uint32_t p = entries.Offset();
  writer.Write(data, length);
  if (IEAborted(progress)) return;
  entries.AddLongTag(514, static_cast<uint32_t>(length));
  entries.AddLongTag(513, p);
  entries.AddLongTag(278, static_cast<uint32_t>(bitmap->Height()));
  entries.AddLongTag(279, static_cast<uint32_t>(length - scan));
  entries.AddLongTag(273, p + static_cast<uint32_t>(scan));
  entries.AddShortTag(512, 1);
  entries.AddShortArrayTag(530, {2, 2});
}
