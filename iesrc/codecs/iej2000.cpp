// JPEG 2000: the probes, the YCbCr tables and the reader: our checks of the headers, then
// OpenJPEG's decode, then the samples into the bitmap.
#include "iesrc/codecs/iej2000.h"

#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

// Filled once by InitYCbCrTables and handed out by YCbCrTables.
TIEYCbCrTables g_tables;

// Restores the stream's position when it goes out of scope, so the probes below leave the stream
// where they found it on every return path.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream* stream) : stream_(stream), position_(stream->Position()) {}
  ~TPositionKeeper() { stream_->SetPosition(position_); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream* stream_;
  int64_t position_;
};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads one picture per object: our header checks bound the code stream OpenJPEG is given, then
// the decoded planes are placed in the bitmap.
class TJ2KReader {
 public:
  TJ2KReader(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress)
      : stream_(stream), bitmap_(bitmap), params_(params), progress_(progress) {}

  void Read(bool paramsOnly) {
    const bool jp2 = IsJP2Stream(stream_);
    if (!jp2 && !IsJ2KStream(stream_)) return IEFail(progress_, "j2k: neither a JP2 file nor a code stream");
    const int64_t start = stream_->Position();
    int64_t codeStart = start, codeEnd = stream_->Size();
    std::string why;
    // For JP2, the box parse finds the code stream's bounds; a bare code stream runs from start to
    // the stream's end.
    if (jp2 && !J2KReadBoxes(stream_, start, boxes_, codeStart, codeEnd, why)) return IEFail(progress_, "j2k: " + why);
    const TJP2Boxes* boxes = jp2 ? &boxes_ : nullptr;
    // OpenJPEG sees only what our parse of the headers let through.
    TJ2KCodeStream code;
    const bool checked = J2KCheckCodeStream(stream_, codeStart, codeEnd, code, progress_);
    // Rewinds whether or not the check passed, so a failed load leaves the stream at its start.
    stream_->SetPosition(start);
    if (!checked) return;
    state_.Stream = stream_;
    state_.Start = start;
    state_.End = code.End;
    state_.PatchAt = code.PatchAt;
    TJ2KObjects o;
    // OpenJPEG is given only the bytes from start up to the end our check found.
    o.Stream = J2KCreateStream(state_, true, code.End - start);
    o.Codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!o.Stream || !o.Codec) return IEFail(progress_, "j2k: no decoder");
    // messages_ gathers OpenJPEG's messages; Fail prefers its error text to our own.
    J2KSetHandlers(o.Codec, messages_);
    opj_dparameters_t setup;
    opj_set_default_decoder_parameters(&setup);
    if (!opj_setup_decoder(o.Codec, &setup)) return Fail("cannot set up the decoder");
    opj_decoder_set_strict_mode(o.Codec, OPJ_FALSE);
    if (!opj_read_header(o.Stream, o.Codec, &o.Image) || !o.Image) return Fail("unreadable header");
    TJ2KLayout layout;
    // This first layout comes from the planes the headers announce, so parameter-only loads can
    // report size and depth without decoding.
    if (!J2KChooseLayout(J2KPlannedPlanes(code, boxes), boxes, code.Size, layout, why)) return Fail(why);
    params_.SetImageCount(1);
    params_.SetDpiX(DefaultDpiX);
    params_.SetDpiY(DefaultDpiY);
    params_.FreeColorMap();
    SetSize(layout);
    if (paramsOnly) return;
    // The decode result is kept rather than returned on, so a partial decode still reaches the
    // bitmap.
    const bool decoded = opj_decode(o.Codec, o.Stream, o.Image) && opj_end_decompress(o.Codec, o.Stream);
    // The palette and channel definitions are applied now: the decoded components decide.
    const std::vector<TJ2KPlane> planes = J2KDecodedPlanes(o.Image, boxes);
    if (!J2KChooseLayout(planes, boxes, code.Size, layout, why)) return Fail(why);
    // Unused slots are negative; every used plane must have decoded samples.
    for (int32_t i : {layout.Colour[0], layout.Colour[1], layout.Colour[2], layout.Alpha}) {
      if (i >= 0 && !planes[static_cast<size_t>(i)].Data) return Fail("no samples decoded");
    }
    // Only a single 1-bit sample gives ie1g; every other layout is stored as 24-bit RGB.
    const bool oneBit = layout.Bits == 1 && layout.Samples == 1;
    if (!bitmap_->Allocate(layout.Width, layout.Height, oneBit ? ie1g : ie24RGB)) {
      return IEFail(progress_,
                    "j2k: cannot allocate " + std::to_string(layout.Width) + " x " + std::to_string(layout.Height));
    }
    // Set again because the layout taken from the decoded planes can differ from the planned one.
    SetSize(layout);
    J2KConvert(planes, layout, boxes, bitmap_, progress_);
    // Without strict mode OpenJPEG decodes what a cut stream holds and says nothing; the rows
    // stay, the load counts as failed.
    if (!decoded || code.Cut) Fail("the stream ends early");
  }

 private:
  void Fail(const std::string& what) {
    IEFail(progress_, "j2k: " + (messages_.Error.empty() ? what : messages_.Error));
  }

  void SetSize(const TJ2KLayout& layout) {
    params_.Width = params_.OriginalWidth = layout.Width;
    params_.Height = params_.OriginalHeight = layout.Height;
    params_.BitsPerSample = layout.Bits;
    params_.SamplesPerPixel = layout.Samples;
  }

  TStream* stream_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  TJ2KStreamState state_;
  TJ2KMessages messages_;
  TJP2Boxes boxes_;
};

}  // namespace

bool IsJP2Stream(TStream* stream) {
  TPositionKeeper keep(stream);
  uint8_t b[12] = {};
  if (stream->Read(b, 12) != 12) return false;
  // The first 12 bytes must be the JP2 signature box: a length of 12 followed by two fixed words.
  return BigEndian32(b) == 12 && BigEndian32(b + 4) == 0x6A502020 && BigEndian32(b + 8) == 0x0D0A870A;
}

bool IsJ2KStream(TStream* stream) {
  TPositionKeeper keep(stream);
  uint8_t b[4] = {};
  if (stream->Read(b, 4) != 4) return false;
  // A bare code stream opens with the start-of-codestream marker followed by the SIZ marker.
  return b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

void ReadJ2000Stream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                     TIEProgressRec& progress) {
  try {
    // Exceptions carrying a message become a failure; any other exception only sets the abort
    // flag.
    IECodecGuard(progress, [&] { TJ2KReader(stream, bitmap, params, progress).Read(paramsOnly); });
  } catch (const Exception& e) {
    IEFail(progress, "j2k: " + e.Message());
  } catch (...) {
    IESetAbort(progress);
  }
}

const TIEYCbCrTables& YCbCrTables() { return g_tables; }

void InitYCbCrTables() {
  // BT.601 luma weights give crR = 1.402, cbB = 1.772, crG ≈ 0.714 and cbG ≈ 0.344.
  const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
  const float crR = 2 - 2 * wr, cbB = 2 - 2 * wb;
  const float crG = wr * crR / wg, cbG = wb * cbB / wg;
  for (int32_t i = 0; i < 256; ++i) {
    // Tables are indexed by the byte value, centred at 128: index 255 gives v = 127 and CrR =
    // round(178.05) = 178.
    const float v = static_cast<float>(i - 128);
    g_tables.CrR[i] = static_cast<int32_t>(Round(crR * v));
    g_tables.CbB[i] = static_cast<int32_t>(Round(cbB * v));
    g_tables.CrG[i] = -static_cast<int32_t>(Round(crG * v));
    g_tables.CbG[i] = -static_cast<int32_t>(Round(cbG * v));
  }
}

// OpenJPEG registers its formats itself; the tables are the unit's only start-up work.
void InitJ2000() { InitYCbCrTables(); }
// The tables are static, so there is nothing to release.
void DoneJ2000() {}
