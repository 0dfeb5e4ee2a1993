// HD Photo: the reader object over jxrlib, the read's entry points and the unit's start-up.
#include "iesrc/codecs/iewic.h"

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

bool WICAvailable = false;

namespace {

constexpr int32_t kHDPFormatId = 29;
constexpr int32_t kBand = 16;  // rows per call of the decoder

// The bitmap format and the layout asked of the decoder for a source format.
TIEPixelFormat TargetOf(TJxrFormat source, bool native) {
  if (source == TJxrFormat::BlackWhite) return ie1g;
  if (!native) return ie24RGB;
  switch (source) {
    case TJxrFormat::Gray8: return ie8g;
    case TJxrFormat::Gray16: return ie16g;
    case TJxrFormat::RGB48: return ieRGB48;
    case TJxrFormat::CMYK32: return ieCMYK;
    default: return ie24RGB;
  }
}

// One decoded row in the source layout into a bitmap row of `target`.
void ConvertRow(TJxrFormat source, TIEPixelFormat target, const uint8_t* in, uint8_t* out, int32_t width) {
  const auto word = [](const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); };
  switch (target) {
    case ie1g: std::memcpy(out, in, static_cast<size_t>(width + 7) / 8); return;
    case ie8g: std::memcpy(out, in, static_cast<size_t>(width)); return;
    case ie16g: std::memcpy(out, in, static_cast<size_t>(width) * 2); return;
    case ieRGB48: std::memcpy(out, in, static_cast<size_t>(width) * 6); return;
    case ieCMYK:
      for (int32_t i = 0; i < 4 * width; ++i) out[i] = static_cast<uint8_t>(255 - in[i]);
      return;
    default: break;
  }
  if (source == TJxrFormat::BGR24) {
    std::memcpy(out, in, static_cast<size_t>(width) * 3);
    return;
  }
  // Everything else becomes blue, green, red; 16-bit samples by their high byte; straight alpha
  // goes to the alpha channel (AlphaRow), premultiplied alpha is dropped.
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* o = out + 3 * x;
    switch (source) {
      case TJxrFormat::Gray8: o[0] = o[1] = o[2] = in[x]; break;
      case TJxrFormat::Gray16: o[0] = o[1] = o[2] = static_cast<uint8_t>(word(in + 2 * x) >> 8); break;
      case TJxrFormat::BGR24: std::memcpy(o, in + 3 * x, 3); break;
      case TJxrFormat::RGB24: o[0] = in[3 * x + 2], o[1] = in[3 * x + 1], o[2] = in[3 * x]; break;
      case TJxrFormat::BGR32:
      case TJxrFormat::BGRA32:
      case TJxrFormat::PBGRA32: std::memcpy(o, in + 4 * x, 3); break;
      case TJxrFormat::RGBA32: o[0] = in[4 * x + 2], o[1] = in[4 * x + 1], o[2] = in[4 * x]; break;
      case TJxrFormat::RGB48:
      case TJxrFormat::RGBA64: {
        const int32_t n = source == TJxrFormat::RGB48 ? 6 : 8;
        const uint8_t* p = in + n * x;
        o[0] = static_cast<uint8_t>(word(p + 4) >> 8);
        o[1] = static_cast<uint8_t>(word(p + 2) >> 8);
        o[2] = static_cast<uint8_t>(word(p) >> 8);
        break;
      }
      case TJxrFormat::CMYK32: {
        const uint8_t inverted[4] = {static_cast<uint8_t>(255 - in[4 * x]), static_cast<uint8_t>(255 - in[4 * x + 1]),
                                     static_cast<uint8_t>(255 - in[4 * x + 2]), static_cast<uint8_t>(255 - in[4 * x + 3])};
        const TIEColorTriple c = CMYKToRGB(inverted);
        o[0] = c.b, o[1] = c.g, o[2] = c.r;
        break;
      }
      default: o[0] = o[1] = o[2] = 0; break;
    }
  }
}

bool HasAlpha(TJxrFormat source) {
  return source == TJxrFormat::BGRA32 || source == TJxrFormat::RGBA32 || source == TJxrFormat::RGBA64;
}

// The alpha of one decoded row, as JxrDecApp gives it; 16-bit alpha by its high byte.
void AlphaRow(TJxrFormat source, const uint8_t* in, uint8_t* out, int32_t width) {
  if (source == TJxrFormat::RGBA64) {
    for (int32_t x = 0; x < width; ++x) out[x] = in[8 * x + 7];
    return;
  }
  for (int32_t x = 0; x < width; ++x) out[x] = in[4 * x + 3];
}

void Progress(TIEProgressRec& progress, int32_t percent) {
  if (progress.ProgressProc) progress.ProgressProc(progress.Sender, percent);
}

// The picture's bytes, from the stream's position to its end, for jxrlib: in place when the
// stream is in memory (its content does not change during a read), else read into `copy`. The
// stream is left at its end. Null when the stream does not give them.
const uint8_t* PictureBytes(TStream* stream, std::vector<uint8_t>& copy, size_t& size, std::string& error) {
  const int64_t start = stream->Position();
  const int64_t left = stream->Size() - start;
  if (left < 8 || static_cast<uint64_t>(left) > SIZE_MAX) {
    error = "not an HD Photo file";
    return nullptr;
  }
  size = static_cast<size_t>(left);
  const uint8_t* memory = nullptr;
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(stream); m && m->Memory() && m->Size() == stream->Size()) {
    memory = static_cast<const uint8_t*>(m->Memory());
  } else if (auto* text = dynamic_cast<TStringStream*>(stream)) {
    memory = reinterpret_cast<const uint8_t*>(text->DataString().data());
  }
  if (memory) {
    stream->SetPosition(start + left);
    return memory + start;
  }
  copy.resize(size);
  if (stream->Read(copy.data(), left) != left) {
    error = "the stream could not be read";
    return nullptr;
  }
  return copy.data();
}

// The header of the picture at the position, for the parameters alone.
void ReadHeaderParams(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress) {
  const int64_t start = stream->Position();
  std::vector<uint8_t> copy;
  size_t size = 0;
  std::string error;
  const uint8_t* bytes = PictureBytes(stream, copy, size, error);
  stream->SetPosition(start);
  if (!bytes) return IEFail(progress, "hdp: " + error);
  if (!JxrCheckContainer(bytes, size, error)) return IEFail(progress, "hdp: " + error);
  TJxrChildDecoder decoder;
  if (!decoder.Open(bytes, size, false, 0, error)) return IEFail(progress, "hdp: " + error);
  const TIEPixelFormat format = TargetOf(decoder.Format(), params.NativePixelFormat);
  int32_t channels = 3, bits = 8;
  switch (format) {
    case ie1g: channels = 1, bits = 1; break;
    case ie8g: channels = 1, bits = 8; break;
    case ie16g: channels = 1, bits = 16; break;
    case ieRGB48: channels = 3, bits = 16; break;
    case ieCMYK: channels = 4, bits = 8; break;
    default: break;
  }
  params.BitsPerSample = bits;
  params.SamplesPerPixel = channels;
  params.Width = params.OriginalWidth = decoder.Width();
  params.Height = params.OriginalHeight = decoder.Height();
  params.SetDpiX(static_cast<int32_t>(Trunc(static_cast<double>(decoder.DpiX()))));
  params.SetDpiY(static_cast<int32_t>(Trunc(static_cast<double>(decoder.DpiY()))));
  stream->SetPosition(start);
  ReadTiffExif(stream, params);
  stream->SetPosition(start);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

TIEWICReader::TIEWICReader() : DpiX(DefaultDpiX), DpiY(DefaultDpiY), available_(WICAvailable) {}
TIEWICReader::~TIEWICReader() { CloseDecoder(); }

void TIEWICReader::CloseDecoder() {
  frame_ = false;
  decoder_.reset();
}

bool TIEWICReader::IsAvailable() const { return available_ && WICAvailable; }

bool TIEWICReader::Open(TStream* stream, int32_t formatId) {
  if (!IsAvailable()) return false;
  stream_ = stream;
  startPosition_ = stream->Position();
  if (formatId != kHDPFormatId) return false;
  CloseDecoder();
  error_.clear();
  // jxrlib reads from memory: a child must not move the caller's stream (a file's offset is
  // shared with the child), and our own walk of the container checks the same bytes.
  data_ = PictureBytes(stream, bytes_, size_, error_);
  if (!data_ || !JxrCheckContainer(data_, size_, error_)) return false;
  if (DecodeInChild) {
    auto child = std::make_unique<TJxrChildDecoder>();
    if (!child->Open(data_, size_, true, IEMaxPixelCount, error_)) return false;
    decoder_ = std::move(child);
  } else {
    auto here = std::make_unique<TJxrDecoder>();
    if (!here->Open(data_, size_, error_)) return false;
    decoder_ = std::move(here);
  }
  return true;
}

void TIEWICReader::ReadFrame(int32_t index, TIEBitmap* bitmap, bool* abortFlag, TIOParamsVals* params) {
  const auto abort = [&](const std::string& why) {
    if (!why.empty()) error_ = why;
    IESetAbortFlag(abortFlag);
  };
  if (!IsAvailable() || !decoder_) return abort({});
  frame_ = false;
  if (index < 0 || static_cast<uint32_t>(index) >= decoder_->FrameCount()) {
    return abort("the file has no frame " + std::to_string(index));
  }
  frame_ = true;
  DpiX = decoder_->DpiX();
  DpiY = decoder_->DpiY();
  const bool native = !params || params->NativePixelFormat;
  // Thumbnails do not occur in what jxrlib reads: GetThumbnail loads the frame. The picture is
  // built aside and handed over whole, so that a decoder that fails half-way leaves the bitmap.
  TIEBitmap work;
  if (!CopySourceToBitmap(decoder_.get(), &work, native)) return abort({});
  std::string why;
  if (!decoder_->Finish(why)) return abort(why);
  if (bitmap->Location() == ieTBitmap) {
    bitmap->Assign(&work);
  } else {
    work.MoveDataTo(bitmap);
  }
  if (!params) return;
  const int32_t channels = bitmap->GetChannelCount();
  params->BitsPerSample = channels > 0 ? bitmap->GetBitCount() / channels : 0;
  params->SamplesPerPixel = channels;
  params->OriginalWidth = GetFrameWidth();
  params->OriginalHeight = GetFrameHeight();
  params->Width = bitmap->Width();
  params->Height = bitmap->Height();
  params->SetDpiX(static_cast<int32_t>(Trunc(DpiX)));
  params->SetDpiY(static_cast<int32_t>(Trunc(DpiY)));
  const int64_t position = stream_->Position();
  stream_->SetPosition(startPosition_);
  ReadTiffExif(stream_, *params);
  stream_->SetPosition(position);
}

bool TIEWICReader::CopySourceToBitmap(TJxrSource* source, TIEBitmap* bitmap, bool native) {
  const TJxrFormat format = source->Format();
  const int32_t w = source->Width(), h = source->Height();
  const uint32_t stride = JxrRowBytes(format, w);
  if (stride == 0) {
    error_ = format == TJxrFormat::Other ? "a pixel format this reader does not take" : "a row too long to decode";
    return false;
  }
  TIEProgressRec none;
  bool aborted = false;
  none.AbortFlag = &aborted;
  none.ErrorText = &error_;
  if (!IECheckImageSize("hdp", w, h, 0, static_cast<int64_t>(size_), none)) return false;
  const TIEPixelFormat target = TargetOf(format, native);
  size_t bandBytes = 0;
  if (!CheckedMul<size_t>(size_t{stride} + 16, kBand, &bandBytes)) return false;
  std::vector<uint8_t> band(bandBytes);
  if (!bitmap->Allocate(w, h, target)) {
    error_ = "out of memory";
    return false;
  }
  TIEBitmap* alpha = nullptr;
  if (HasAlpha(format)) {
    alpha = bitmap->GetAlphaChannel();
    if (!alpha || alpha->Width() != w || alpha->Height() != h) {
      error_ = "out of memory";
      return false;
    }
    alpha->SetFull(false);
  }
  TIEAccessModeGuard mode(bitmap, iedWrite);
  TIEAccessModeGuard alphaMode(alpha, iedWrite);
  for (int32_t y = 0; y < h; y += kBand) {
    const int32_t rows = std::min(kBand, h - y);
    if (!source->CopyRows(y, rows, band.data(), stride)) {
      error_ = source->Error();
      return false;
    }
    for (int32_t i = 0; i < rows; ++i) {
      const uint8_t* row = band.data() + static_cast<size_t>(i) * stride;
      ConvertRow(format, target, row, static_cast<uint8_t*>(bitmap->GetScanLine(y + i)), w);
      if (alpha) AlphaRow(format, row, static_cast<uint8_t*>(alpha->GetScanLine(y + i)), w);
    }
  }
  return true;
}

int32_t TIEWICReader::GetFrameWidth() const { return decoder_ && frame_ ? decoder_->Width() : 0; }
int32_t TIEWICReader::GetFrameHeight() const { return decoder_ && frame_ ? decoder_->Height() : 0; }

// ---------------------------------------------------------------------------------------------
// Entry points

void ReadHDPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool, TIEProgressRec& progress) {
  Progress(progress, 0);
  try {
    IECodecGuard(progress, [&] {
      TIEWICReader reader;
      reader.Open(stream, kHDPFormatId);
      // The parameters are set only on success.
      reader.ReadFrame(params.ImageIndex(), bitmap, progress.AbortFlag, &params);
      // The size check's own text names the codec already.
      const std::string& error = reader.LastError();
      if (IEAborted(progress) && !error.empty()) IEFail(progress, error.rfind("hdp ", 0) == 0 ? error : "hdp: " + error);
    });
  } catch (...) {
    Progress(progress, 100);
    throw;
  }
  Progress(progress, 100);
}

void ReadHDPParams(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress) {
  if (!WICAvailable) return IESetAbort(progress);
  IECodecGuard(progress, [&] { ReadHeaderParams(stream, params, progress); });
}

void InitWIC() { WICAvailable = JxrAvailable(); }
void DoneWIC() {}
