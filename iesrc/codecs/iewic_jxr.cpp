// The jxrlib side of the HD Photo codec: its stream interface over a TStream, its decoder and
// its banded encoder. jxrlib's headers come last: they define macros that clash with C++ names.
#include "iesrc/codecs/iewic_jxr.h"

#include <cstring>

#include <JXRGlue.h>

namespace {

// jxrlib's stream over a TStream; offsets count from the picture's first byte. jxrlib frees
// the stream through Close when it releases the codec.
struct TJxrStream {
  WMPStream Base;  // first: jxrlib hands back a WMPStream*
  TStream* Stream;
  int64_t Start;
};

TJxrStream* Of(WMPStream* s) { return reinterpret_cast<TJxrStream*>(s); }

ERR StreamClose(WMPStream** s) {
  if (s && *s) {
    delete Of(*s);
    *s = nullptr;
  }
  return WMP_errSuccess;
}
Bool StreamEOS(WMPStream* s) { return Of(s)->Stream->Position() >= Of(s)->Stream->Size(); }
ERR StreamRead(WMPStream* s, void* buffer, size_t count) {
  return Of(s)->Stream->Read(buffer, static_cast<int64_t>(count)) == static_cast<int64_t>(count) ? WMP_errSuccess
                                                                                                   : WMP_errFileIO;
}
ERR StreamWrite(WMPStream* s, const void* buffer, size_t count) {
  if (count == 0) return WMP_errSuccess;
  return Of(s)->Stream->Write(buffer, static_cast<int64_t>(count)) == static_cast<int64_t>(count) ? WMP_errSuccess
                                                                                                    : WMP_errFileIO;
}
ERR StreamSetPos(WMPStream* s, size_t offset) {
  TJxrStream* j = Of(s);
  const int64_t target = j->Start + static_cast<int64_t>(offset);
  if (static_cast<int64_t>(offset) < 0) return WMP_errFileIO;
  j->Stream->SetPosition(target);
  return j->Stream->Position() == target ? WMP_errSuccess : WMP_errFileIO;
}
ERR StreamGetPos(WMPStream* s, size_t* offset) {
  *offset = static_cast<size_t>(Of(s)->Stream->Position() - Of(s)->Start);
  return WMP_errSuccess;
}

WMPStream* MakeStream(TStream* stream) {
  auto* j = new TJxrStream{};
  j->Stream = stream;
  j->Start = stream->Position();
  j->Base.Close = StreamClose;
  j->Base.EOS = StreamEOS;
  j->Base.Read = StreamRead;
  j->Base.Write = StreamWrite;
  j->Base.SetPos = StreamSetPos;
  j->Base.GetPos = StreamGetPos;
  return &j->Base;
}

struct TFormatRow {
  const PKPixelFormatGUID* Guid;
  TJxrFormat Format;
  int32_t Bytes;
};
const TFormatRow kFormats[] = {
    {&GUID_PKPixelFormatBlackWhite, TJxrFormat::BlackWhite, 0}, {&GUID_PKPixelFormat8bppGray, TJxrFormat::Gray8, 1},
    {&GUID_PKPixelFormat16bppGray, TJxrFormat::Gray16, 2},      {&GUID_PKPixelFormat24bppBGR, TJxrFormat::BGR24, 3},
    {&GUID_PKPixelFormat24bppRGB, TJxrFormat::RGB24, 3},        {&GUID_PKPixelFormat32bppBGR, TJxrFormat::BGR32, 4},
    {&GUID_PKPixelFormat32bppBGRA, TJxrFormat::BGRA32, 4},      {&GUID_PKPixelFormat32bppRGBA, TJxrFormat::RGBA32, 4},
    {&GUID_PKPixelFormat32bppPBGRA, TJxrFormat::PBGRA32, 4},    {&GUID_PKPixelFormat48bppRGB, TJxrFormat::RGB48, 6},
    {&GUID_PKPixelFormat64bppRGBA, TJxrFormat::RGBA64, 8},      {&GUID_PKPixelFormat32bppCMYK, TJxrFormat::CMYK32, 4},
};

TJxrFormat FormatOf(const PKPixelFormatGUID& guid) {
  for (const TFormatRow& row : kFormats) {
    if (IsEqualGUID(*row.Guid, guid)) return row.Format;
  }
  return TJxrFormat::Other;
}
const PKPixelFormatGUID* GuidOf(TJxrFormat format) {
  for (const TFormatRow& row : kFormats) {
    if (row.Format == format) return row.Guid;
  }
  return nullptr;
}

// jxrlib stops the whole program on a text entry of the first directory that does not end in
// a zero, so such a file is refused before jxrlib sees it. Unreadable heads are left to jxrlib.
bool TextEntriesTerminated(TStream* stream) {
  const int64_t start = stream->Position(), size = stream->Size();
  auto byteAt = [&](int64_t at, uint8_t* out, int64_t n) {
    if (at < start || at + n > size) return false;
    stream->SetPosition(at);
    return stream->Read(out, n) == n;
  };
  auto u16 = [](const uint8_t* b) { return static_cast<uint32_t>(b[0] | (b[1] << 8)); };
  auto u32 = [](const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  };
  bool ok = true;
  uint8_t head[8];
  uint8_t countBytes[2];
  if (byteAt(start, head, 8) && head[0] == 'I' && head[1] == 'I' && head[2] == 0xBC &&
      byteAt(start + u32(head + 4), countBytes, 2)) {
    const int64_t first = start + u32(head + 4) + 2;
    const uint32_t entries = u16(countBytes);
    for (uint32_t i = 0; ok && i < entries; ++i) {
      uint8_t e[12];
      if (!byteAt(first + int64_t{12} * i, e, 12)) break;
      const uint32_t count = u32(e + 4);
      if (u16(e + 2) != 2 || count == 0) continue;
      uint8_t last = 0;
      if (count <= 4) {
        last = e[8 + count - 1];
      } else if (!byteAt(start + u32(e + 8) + count - 1, &last, 1)) {
        ok = false;
      }
      ok = ok && last == 0;
    }
  }
  stream->SetPosition(start);
  return ok;
}

}  // namespace

int32_t JxrBytesPerPixel(TJxrFormat format) {
  for (const TFormatRow& row : kFormats) {
    if (row.Format == format) return row.Bytes;
  }
  return 0;
}

struct TJxrDecoder::TState {
  PKImageDecode* Decoder = nullptr;
};

TJxrDecoder::TJxrDecoder() : state_(std::make_unique<TState>()) {}
TJxrDecoder::~TJxrDecoder() {
  if (state_->Decoder) state_->Decoder->Release(&state_->Decoder);
}

bool TJxrDecoder::Open(TStream* stream, std::string& error) {
  if (state_->Decoder || PKImageDecode_Create_WMP(&state_->Decoder) < 0 || !state_->Decoder) {
    error = "no decoder";
    return false;
  }
  if (!TextEntriesTerminated(stream)) {
    error = "a text entry without its closing zero";
    return false;
  }
  WMPStream* s = MakeStream(stream);
  if (state_->Decoder->Initialize(state_->Decoder, s) < 0) {
    // The decoder owns the stream once it has it, also when it fails.
    if (state_->Decoder->pStream != s) StreamClose(&s);
    error = "not an HD Photo file";
    return false;
  }
  PKImageDecode* d = state_->Decoder;
  PKPixelFormatGUID guid;
  I32 w = 0, h = 0;
  Float rx = 0, ry = 0;
  U32 frames = 0;
  if (d->GetPixelFormat(d, &guid) < 0 || d->GetSize(d, &w, &h) < 0 || d->GetResolution(d, &rx, &ry) < 0 ||
      d->GetFrameCount(d, &frames) < 0) {
    error = "unreadable header";
    return false;
  }
  format_ = FormatOf(guid);
  width_ = w;
  height_ = h;
  dpiX_ = rx;
  dpiY_ = ry;
  frames_ = frames;
  return true;
}

bool TJxrDecoder::CopyRows(int32_t y, int32_t count, uint8_t* buffer, uint32_t stride) {
  PKImageDecode* d = state_->Decoder;
  if (!d) return false;
  PKRect rect = {0, y, width_, count};
  return d->Copy(d, &rect, buffer, stride) >= 0;
}

struct TJxrEncoder::TState {
  PKImageEncode* Encoder = nullptr;
  bool Begun = false;
  bool Ended = false;
};

TJxrEncoder::TJxrEncoder() : state_(std::make_unique<TState>()) {}
TJxrEncoder::~TJxrEncoder() { Finish(); }

bool TJxrEncoder::Open(TStream* stream) {
  if (state_->Encoder || PKImageEncode_Create_WMP(&state_->Encoder) < 0 || !state_->Encoder) return false;
  // Initialize comes with the settings in Begin; until then the stream is only noted.
  state_->Encoder->pStream = MakeStream(stream);
  return true;
}

bool TJxrEncoder::Begin(TJxrFormat format, int32_t width, int32_t height, float dpiX, float dpiY,
                        const TJxrEncodeSettings& settings) {
  PKImageEncode* e = state_->Encoder;
  const PKPixelFormatGUID* guid = GuidOf(format);
  if (!e || !guid || width <= 0 || height <= 0) return false;
  PKPixelInfo info = {};
  info.pGUIDPixFmt = guid;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) return false;
  CWMIStrCodecParam scp = {};
  scp.bVerbose = FALSE;
  scp.cfColorFormat = info.cfColorFormat == Y_ONLY || info.cfColorFormat == CMYK ? info.cfColorFormat : YUV_444;
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = settings.FrequencyOrder ? FREQUENCY : SPATIAL;
  scp.bProgressiveMode = settings.FrequencyOrder ? TRUE : FALSE;
  scp.olOverlap = OL_ONE;
  scp.cNumOfSliceMinus1H = 0;
  scp.cNumOfSliceMinus1V = 0;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = 0;
  scp.uiDefaultQPIndex = static_cast<U8>(settings.QuantizerIndex < 1 ? 1 : settings.QuantizerIndex > 255 ? 255 : settings.QuantizerIndex);
  // Tile slices of equal size in 16-pixel macroblocks.
  const U32 mbWide = static_cast<U32>((width + 15) / 16), mbHigh = static_cast<U32>((height + 15) / 16);
  const auto slices = [](int32_t n, U32 blocks, U32& minus1, U32* sizes) {
    U32 count = static_cast<U32>(n < 0 ? 0 : n);
    if (count >= MAX_TILES) count = MAX_TILES - 1;
    if (count >= blocks) count = blocks ? blocks - 1 : 0;
    minus1 = count;
    for (U32 i = 0; i < count; ++i) sizes[i] = blocks / (count + 1);
  };
  slices(settings.VerticalTileSlices, mbWide, scp.cNumOfSliceMinus1V, scp.uiTileX);
  slices(settings.HorizontalTileSlices, mbHigh, scp.cNumOfSliceMinus1H, scp.uiTileY);
  WMPStream* s = e->pStream;
  e->pStream = nullptr;
  if (e->Initialize(e, s, &scp, sizeof scp) < 0) {
    // jxrlib's release closes the stream and needs one.
    if (!e->pStream) e->pStream = s;
    return false;
  }
  if (e->SetPixelFormat(e, *guid) < 0 || e->SetSize(e, width, height) < 0 || e->SetResolution(e, dpiX, dpiY) < 0) {
    return false;
  }
  if (e->WritePixelsBandedBegin(e, nullptr) < 0) return false;
  state_->Begun = true;
  return true;
}

bool TJxrEncoder::WriteRows(int32_t count, uint8_t* rows, uint32_t stride, bool last) {
  PKImageEncode* e = state_->Encoder;
  if (!e || !state_->Begun || state_->Ended) return false;
  if (e->WritePixelsBanded(e, static_cast<U32>(count), rows, stride, last ? TRUE : FALSE) < 0) return false;
  if (last) {
    state_->Ended = true;
    return e->WritePixelsBandedEnd(e) >= 0;
  }
  return true;
}

bool TJxrEncoder::Finish() {
  if (!state_->Encoder) return true;
  PKImageEncode* e = state_->Encoder;
  const bool ok = !state_->Begun || state_->Ended;
  e->Release(&state_->Encoder);
  state_->Encoder = nullptr;
  return ok;
}

bool JxrAvailable() {
  PKImageDecode* d = nullptr;
  bool ok = PKImageDecode_Create_WMP(&d) >= 0 && d;
  if (d) d->Release(&d);
  TStringStream empty;
  TJxrEncoder e;
  return ok && e.Open(&empty);
}
