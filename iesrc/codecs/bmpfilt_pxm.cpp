// The any-map codec: P1 to P6 read, P4, P5 and P6 written.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

namespace {

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Tokens of an any-map header and of its text pixels. Letters and digits run into one token; a
// "#" runs to the end of the line. Only the first kKeep characters are kept: a run of a million
// digits is still one token, read to its end, and parses as no number.
class TPXMTokens {
 public:
  static constexpr size_t kKeep = 24;
  explicit TPXMTokens(TIEBoundedReader& in) : in_(in) {}

  // False at the end of the data. `comment` tells a "#" token, whose text is then in Text().
  bool Next(bool& comment) {
    text_.clear();
    comment = false;
    for (;;) {
      if (in_.BytesLeft() <= 0) return false;
      const uint8_t c = in_.U8();
      if (c == '#') {
        comment = true;
        ReadComment();
        return true;
      }
      if (IsAlnum(c)) {
        text_.push_back(static_cast<char>(c));
        break;
      }
    }
    while (in_.BytesLeft() > 0) {
      const uint8_t c = in_.U8();  // the character that ends the token is consumed
      if (!IsAlnum(c)) break;
      if (text_.size() < kKeep) text_.push_back(static_cast<char>(c));
      else overlong_ = true;
    }
    return true;
  }
  // The next token that is not a comment; comments go to `comments` when given.
  bool NextValue(TStringList* comments) {
    bool comment = false;
    while (Next(comment)) {
      if (!comment) return true;
      if (comments) comments->Add(text_);
    }
    return false;
  }
  const std::string& Text() const { return text_; }
  // The token as a decimal number; -1 when it is none or does not fit 31 bits.
  int64_t Number() {
    const bool overlong = overlong_;
    overlong_ = false;
    if (text_.empty() || overlong) return -1;
    int64_t v = 0;
    for (char c : text_) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
      if (v > 0x7FFFFFFF) return -1;
    }
    return v;
  }

 private:
  void ReadComment() {
    std::string line;
    while (in_.BytesLeft() > 0) {
      const uint8_t c = in_.U8();
      if (c == '\n' || c == '\r') break;
      if (line.size() < 4096) line.push_back(static_cast<char>(c));
    }
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t");
    text_ = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
  }

  TIEBoundedReader& in_;
  std::string text_;
  bool overlong_ = false;
};

// Samples 0 .. maximum to 0 .. 255 as Trunc(s / maximum x 255); larger and unparsable samples
// are clamped first.
struct TSampleScale {
  std::vector<uint8_t> Table;
  int64_t Maximum;
  explicit TSampleScale(int64_t maximum) : Table(static_cast<size_t>(maximum) + 1), Maximum(maximum) {
    for (int64_t s = 0; s <= maximum; ++s) {
      Table[static_cast<size_t>(s)] = static_cast<uint8_t>(static_cast<long double>(s) / maximum * 255);
    }
  }
  uint8_t operator()(int64_t s) const { return Table[static_cast<size_t>(std::clamp<int64_t>(s, 0, Maximum))]; }
};

void ReadPXM(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
             TIEProgressRec& progress) {
  TIEBoundedReader in(stream, progress);
  TPXMTokens tokens(in);
  params.PXM_Comments.Clear();
  std::string magic;
  int64_t width = -1, height = -1, maximum = -1;
  int got = 0;
  while (tokens.NextValue(&params.PXM_Comments)) {
    if (got == 0) {
      magic = tokens.Text();
      if (magic == "P1" || magic == "P4") maximum = 1;
    } else if (got == 1) {
      width = tokens.Number();
    } else if (got == 2) {
      height = tokens.Number();
    } else {
      maximum = tokens.Number();
    }
    ++got;
    if (got == 3 && maximum == 1 && (magic == "P1" || magic == "P4")) break;
    if (got == 4) break;
  }
  if (width <= 0 || height <= 0) {
    return IEFail(progress, "pnm header gives no size (" + std::to_string(width) + " x " +
                                std::to_string(height) + ")");
  }
  const int kind = magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6' ? magic[1] - '0' : 0;
  if (kind == 0) return IEFail(progress, "pnm magic \"" + magic + "\" unknown");
  if (maximum < 1 || maximum > 65535) {
    return IEFail(progress, "pnm maximum " + std::to_string(maximum) + " outside 1 .. 65535");
  }
  params.FreeColorMap();
  params.Width = params.OriginalWidth = static_cast<int32_t>(width);
  params.Height = params.OriginalHeight = static_cast<int32_t>(height);
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  const bool wide = maximum > 255;
  const bool native48 = kind == 6 && wide && params.NativePixelFormat;
  switch (kind) {
    case 1: case 4: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
    case 2: case 5: params.BitsPerSample = 8, params.SamplesPerPixel = 1; break;
    default: params.BitsPerSample = wide && kind == 6 ? 16 : 8, params.SamplesPerPixel = 3; break;
  }
  if (preview) return;

  // Sides of up to 31 bits each: the products saturate rather than overflow.
  const int64_t pixels = SaturatingMul(width, height);
  const int64_t sampleBytes = wide ? 2 : 1;
  const int64_t minimum = kind == 4 ? SaturatingMul((width + 7) / 8, height)
                        : kind == 5 ? SaturatingMul(pixels, sampleBytes)
                        : kind == 6 ? SaturatingMul(pixels, 3 * sampleBytes)
                        : kind == 3 ? SaturatingMul(pixels, int64_t{3})
                                    : pixels;  // text: a character a sample at least
  if (!IECheckImageSize("pnm", width, height, minimum, in.BytesLeft(), progress)) return;
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const TIEPixelFormat format = kind == 1 || kind == 4 ? ie1g : native48 ? ieRGB48 : ie24RGB;
  // The size check above passed: only short data can fail from here on, and it leaves zeros.
  TIEBitmap& result = *bitmap;
  if (!result.Allocate(w, h, format)) return IEFail(progress, "out of memory");
  TIEAccessModeGuard access(&result, iedWrite);
  IEProgressStart(progress, h);
  const TSampleScale scale(maximum);
  const size_t rowBytes = format == ie1g ? static_cast<size_t>((w + 7) / 8) : size_t{3} * w * (native48 ? 2 : 1);
  std::vector<uint8_t> raw(static_cast<size_t>(kind == 5 ? w * sampleBytes : kind == 6 ? w * 3 * sampleBytes : 0));
  // 8-bit colour rows are swapped into the picture straight from the reader's buffer (which
  // grows as the rows come): one pass over each row. A row that is not all buffered, as where the
  // data ends early, takes the plain way.
  const bool inPlace = kind == 6 && !wide && rowBytes <= static_cast<size_t>(INT32_MAX);
  for (int32_t y = 0; y < h && !IEAborted(progress); ++y) {
    auto* row = static_cast<uint8_t*>(result.GetScanLine(y));
    if (inPlace && in.Buffered(static_cast<int32_t>(rowBytes)) >= static_cast<int32_t>(rowBytes)) {
      CopySwapRB(row, in.Peek(), w);
      in.Consume(static_cast<int32_t>(rowBytes));
      if (maximum < 255) {
        for (size_t i = 0; i < rowBytes; ++i) row[i] = scale(row[i]);
      }
      IEProgressRow(progress);
      continue;
    }
    std::memset(row, 0, rowBytes);
    switch (kind) {
      case 1:
        for (int32_t x = 0; x < w && in.BytesLeft() > 0;) {
          const uint8_t c = in.U8();
          if (c == '#') {  // a comment between pixels
            for (uint8_t e = 0; in.BytesLeft() > 0 && e != '\n' && e != '\r';) e = in.U8();
          } else if (c == '0' || c == '1') {
            if (c == '0') row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            ++x;
          }
        }
        break;
      case 2:
      case 3:
        for (int32_t x = 0; x < w; ++x) {
          uint8_t v[3];
          for (int c = 0; c < (kind == 3 ? 3 : 1); ++c) {
            v[c] = tokens.NextValue(nullptr) ? scale(tokens.Number()) : 0;
          }
          if (kind == 2) v[1] = v[2] = v[0];
          row[3 * x] = v[2];
          row[3 * x + 1] = v[1];
          row[3 * x + 2] = v[0];
        }
        break;
      case 4:
        in.Read(row, static_cast<int64_t>(rowBytes));
        break;
      case 5:
        in.Read(raw.data(), static_cast<int64_t>(raw.size()));
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t g = wide ? scale((raw[2 * x] << 8) | raw[2 * x + 1]) : maximum < 255 ? scale(raw[x]) : raw[x];
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
        }
        break;
      default:
        if (native48) {
          in.Read(row, static_cast<int64_t>(rowBytes));
          for (size_t i = 0; i < rowBytes; i += 2) std::swap(row[i], row[i + 1]);
        } else if (wide) {
          in.Read(raw.data(), static_cast<int64_t>(raw.size()));
          for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = raw[6 * x + 4];
            row[3 * x + 1] = raw[6 * x + 2];
            row[3 * x + 2] = raw[6 * x];
          }
        } else {
          in.Read(row, static_cast<int64_t>(rowBytes));
          SwapRB(row, w);
          if (maximum < 255) {
            for (size_t i = 0; i < rowBytes; ++i) row[i] = scale(row[i]);
          }
        }
        break;
    }
    if (kind != 1 || y < h - 1) IEProgressRow(progress);
  }
  result.UnmapRows();
  if (kind == 4) InvertBitmapBits(&result);
}

void WriteHeaderText(TIEStreamWriter& out, const std::string& text) { out.Write(text.data(), static_cast<int64_t>(text.size())); }

void WritePXM(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  TIEStreamWriter out(stream, progress);
  const TIEPixelFormat format = bitmap->PixelFormat();
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  std::string comments;
  for (int32_t i = 0; i < params.PXM_Comments.Count(); ++i) comments += "\n# " + params.PXM_Comments[i] + "\n";
  const std::string size = std::to_string(w) + " " + std::to_string(h);
  const int bps = params.BitsPerSample, spp = params.SamplesPerPixel;
  enum { kNone, kP4, kP5, kP6Wide24, kP6Wide48, kP6 } kind = kNone;
  if ((bps == 1 && spp == 1) || format == ie1g) kind = kP4;
  else if (bps == 8 && spp == 1) kind = kP5;
  else if (bps == 16 && spp == 3 && format == ie24RGB) kind = kP6Wide24;
  else if (format == ieRGB48) kind = kP6Wide48;
  else if ((bps == 8 && spp == 3) || format == ie24RGB) kind = kP6;
  if (kind == kNone) return;
  // A colour picture asked for one bit goes out from a black and white copy.
  TIEBitmap copy;
  TIEBitmap* source = bitmap;
  if (kind == kP4 && format != ie1g) {
    copy.Assign(bitmap);
    copy.SetPixelFormat(ie1g);
    source = &copy;
  }
  switch (kind) {
    case kP4: WriteHeaderText(out, "P4 " + comments + size + "\n"); break;
    case kP5: WriteHeaderText(out, "P5 " + comments + size + " 255\n"); break;
    case kP6Wide24: case kP6Wide48: WriteHeaderText(out, "P6 " + comments + size + " 65535\n"); break;
    default: WriteHeaderText(out, "P6 " + comments + size + " 255\n"); break;
  }
  TIEAccessModeGuard access(source, iedRead);
  const size_t outBytes = kind == kP4 ? static_cast<size_t>((w + 7) / 8)
                        : kind == kP5 ? static_cast<size_t>(w)
                        : static_cast<size_t>(w) * (kind == kP6 ? 3 : 6);
  // Rows go out in bands of about 256 KB: a stream with no buffer of its own gets few writes.
  const size_t bandRows = std::max<size_t>(1, (size_t{256} << 10) / std::max<size_t>(1, outBytes));
  std::vector<uint8_t> band(outBytes * bandRows);
  size_t pending = 0;
  for (int32_t y = 0; y < h && !IEAborted(progress); ++y) {
    const auto* row = static_cast<const uint8_t*>(source->GetScanLine(y));
    uint8_t* o = band.data() + pending * outBytes;
    switch (kind) {
      case kP4:
        for (size_t i = 0; i < outBytes; ++i) o[i] = static_cast<uint8_t>(~row[i]);
        break;
      case kP5:
        if (format == ie24RGB) {
          // TripleLuminance with the weights read once a row.
          const int32_t wr = GrayWeightRed, wg = GrayWeightGreen, wb = GrayWeightBlue;
          for (int32_t x = 0; x < w; ++x) {
            o[x] = static_cast<uint8_t>((row[3 * x + 2] * wr + row[3 * x + 1] * wg + row[3 * x] * wb) / 100);
          }
          break;
        }
        for (int32_t x = 0; x < w; ++x) {
          TIEColorTriple c;
          if (format == ieRGB48) {
            const auto* s = reinterpret_cast<const uint16_t*>(row) + 3 * x;
            c = MakeColorTriple(static_cast<uint8_t>(s[0] >> 8), static_cast<uint8_t>(s[1] >> 8),
                                static_cast<uint8_t>(s[2] >> 8));
          } else {
            c = MakeColorTriple(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
          }
          o[x] = static_cast<uint8_t>(TripleLuminance(c));
        }
        break;
      case kP6Wide24:
        for (int32_t x = 0; x < w; ++x) {
          for (int c = 0; c < 3; ++c) o[6 * x + 2 * c] = o[6 * x + 2 * c + 1] = row[3 * x + 2 - c];
        }
        break;
      case kP6Wide48: {
        const auto* s = reinterpret_cast<const uint16_t*>(row);
        for (int32_t i = 0; i < 3 * w; ++i) {
          o[2 * i] = static_cast<uint8_t>(s[i] >> 8);
          o[2 * i + 1] = static_cast<uint8_t>(s[i]);
        }
        break;
      }
      default:
        CopySwapRB(o, row, w);
        break;
    }
    if (++pending == bandRows) {
      out.Write(band.data(), static_cast<int64_t>(pending * outBytes));
      pending = 0;
    }
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>((int64_t{y} + 1) * 100 / h));
  }
  // The rows made before a stop are written, as they are when they go out one by one.
  out.Write(band.data(), static_cast<int64_t>(pending * outBytes));
}

}  // namespace

bool IsPXMStream(TStream* stream) {
  const int64_t position = stream->Position();
  bool result = false;
  {
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TIEBoundedReader in(stream, progress);
    TPXMTokens tokens(in);
    int count = 0;
    bool comment = false;
    int got = 0;
    int64_t width = -1, height = -1;
    while (count < 501 && got < 3 && tokens.Next(comment)) {
      ++count;
      if (comment) continue;
      if (got == 0) {
        const std::string& m = tokens.Text();
        if (m.size() != 2 || m[0] != 'P' || m[1] < '1' || m[1] > '6') break;
      } else if (got == 1) {
        width = tokens.Number();
      } else {
        height = tokens.Number();
      }
      ++got;
    }
    result = got == 3 && width > 0 && height > 0;
  }
  stream->SetPosition(position);
  return result;
}

void ReadPXMStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { ReadPXM(stream, bitmap, params, preview, progress); });
}

void WritePXMStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { WritePXM(stream, bitmap, params, progress); });
}
