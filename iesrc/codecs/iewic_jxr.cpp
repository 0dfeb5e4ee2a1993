// The jxrlib side of the HD Photo codec in this process: its streams over memory and over a
// TStream, its decoder and its banded encoder. jxrlib's headers come last: they define macros
// that clash with C++ names.
#include "iesrc/codecs/iewic_jxr.h"

#include <cstdint>
#include <cstring>


#include <JXRGlue.h>

namespace {

// jxrlib's streams are ours: jxrlib closes only the streams it opened itself, so each one lives
// in the object that made it and Close only forgets it.
ERR StreamForget(WMPStream** s) {
  if (s) *s = nullptr;
  return WMP_errSuccess;
}
ERR NoWrite(WMPStream*, const void*, size_t) { return WMP_errFileIO; }

// A read-only stream over bytes in memory; no read goes past them.
struct TMemoryJxrStream {
  WMPStream Base;  // first: jxrlib hands back a WMPStream*
  const uint8_t* Data;
  size_t Size;
  size_t At;
};
TMemoryJxrStream* MemoryOf(WMPStream* s) { return reinterpret_cast<TMemoryJxrStream*>(s); }

Bool MemoryEOS(WMPStream* s) { return MemoryOf(s)->At >= MemoryOf(s)->Size; }
// A read past the end hands out what there is (the rest zeroed), ends at the end and fails:
// jxrlib reads its bit buffers in whole packets and takes a short last one when the stream is
// at its end.
ERR MemoryRead(WMPStream* s, void* buffer, size_t count) {
  TMemoryJxrStream* m = MemoryOf(s);
  const size_t there = count < m->Size - m->At ? count : m->Size - m->At;
  std::memcpy(buffer, m->Data + m->At, there);
  m->At += there;
  if (there == count) return WMP_errSuccess;
  std::memset(static_cast<uint8_t*>(buffer) + there, 0, count - there);
  return WMP_errFileIO;
}
ERR MemorySetPos(WMPStream* s, size_t offset) {
  TMemoryJxrStream* m = MemoryOf(s);
  if (offset > m->Size) return WMP_errFileIO;
  m->At = offset;
  return WMP_errSuccess;
}
ERR MemoryGetPos(WMPStream* s, size_t* offset) {
  *offset = MemoryOf(s)->At;
  return WMP_errSuccess;
}

void MakeMemoryStream(TMemoryJxrStream& m, const uint8_t* data, size_t size) {
  m = TMemoryJxrStream{};
  m.Data = data;
  m.Size = size;
  m.Base.Close = StreamForget;
  m.Base.EOS = MemoryEOS;
  m.Base.Read = MemoryRead;
  m.Base.Write = NoWrite;
  m.Base.SetPos = MemorySetPos;
  m.Base.GetPos = MemoryGetPos;
}

// The encoder's stream over a TStream; offsets count from the picture's first byte.
struct TJxrStream {
  WMPStream Base;  // first: jxrlib hands back a WMPStream*
  TStream* Stream;
  int64_t Start;
};

TJxrStream* Of(WMPStream* s) { return reinterpret_cast<TJxrStream*>(s); }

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
  // Start is a stream position, 0 or more.
  if (offset > static_cast<uint64_t>(INT64_MAX - j->Start)) return WMP_errFileIO;
  const int64_t target = j->Start + static_cast<int64_t>(offset);
  j->Stream->SetPosition(target);
  return j->Stream->Position() == target ? WMP_errSuccess : WMP_errFileIO;
}
ERR StreamGetPos(WMPStream* s, size_t* offset) {
  *offset = static_cast<size_t>(Of(s)->Stream->Position() - Of(s)->Start);
  return WMP_errSuccess;
}

void MakeStream(TJxrStream& j, TStream* stream) {
  j = TJxrStream{};
  j.Stream = stream;
  j.Start = stream->Position();
  j.Base.Close = StreamForget;
  j.Base.EOS = StreamEOS;
  j.Base.Read = StreamRead;
  j.Base.Write = StreamWrite;
  j.Base.SetPos = StreamSetPos;
  j.Base.GetPos = StreamGetPos;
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

}  // namespace

int32_t JxrBytesPerPixel(TJxrFormat format) {
  for (const TFormatRow& row : kFormats) {
    if (row.Format == format) return row.Bytes;
  }
  return 0;
}

struct TJxrDecoder::TState {
  PKImageDecode* Decoder = nullptr;
  TMemoryJxrStream Stream;
};

TJxrDecoder::TJxrDecoder() : state_(std::make_unique<TState>()) {}
TJxrDecoder::~TJxrDecoder() {
  if (state_->Decoder) state_->Decoder->Release(&state_->Decoder);
}

bool TJxrDecoder::Open(TStream* stream, std::string& error) {
  const int64_t left = stream->Size() - stream->Position();
  if (left < 0 || static_cast<uint64_t>(left) > SIZE_MAX) {
    error = "no bytes to read";
    return false;
  }
  copy_.resize(static_cast<size_t>(left));
  if (left > 0 && stream->Read(copy_.data(), left) != left) {
    error = "the stream could not be read";
    return false;
  }
  return Open(copy_.data(), copy_.size(), error);
}

bool TJxrDecoder::Open(const uint8_t* data, size_t size, std::string& error) {
  if (state_->Decoder || PKImageDecode_Create_WMP(&state_->Decoder) < 0 || !state_->Decoder) {
    error = "no decoder";
    return false;
  }
  PKImageDecode* d = state_->Decoder;
  d->fStreamOwner = FALSE;
  MakeMemoryStream(state_->Stream, data, size);
  const ERR err = d->Initialize(d, &state_->Stream.Base);
  if (err < 0) {
    error = "not an HD Photo file (jxrlib error " + std::to_string(err) + ")";
    return false;
  }
  // jxrlib leaves the alpha plane undecoded unless asked (its samples are then whatever the
  // buffer held); JxrDecApp asks for the picture and its planar alpha.
  d->WMP.wmiSCP.uAlphaMode = d->WMP.bHasAlpha ? 2 : 0;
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
  const ERR err = d->Copy(d, &rect, buffer, stride);
  if (err < 0) error_ = "rows " + std::to_string(y) + " to " + std::to_string(y + count - 1) + " could not be decoded (jxrlib error " + std::to_string(err) + ")";
  return err >= 0;
}

struct TJxrEncoder::TState {
  PKImageEncode* Encoder = nullptr;
  TJxrStream Stream;
  bool Begun = false;
  bool Ended = false;
};

TJxrEncoder::TJxrEncoder() : state_(std::make_unique<TState>()) {}
TJxrEncoder::~TJxrEncoder() { Finish(); }

bool TJxrEncoder::Open(TStream* stream) {
  if (state_->Encoder || PKImageEncode_Create_WMP(&state_->Encoder) < 0 || !state_->Encoder) return false;
  // Initialize comes with the settings in Begin; until then the stream is only noted.
  MakeStream(state_->Stream, stream);
  state_->Encoder->pStream = &state_->Stream.Base;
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
