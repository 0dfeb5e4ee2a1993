// JPEG 2000: the probes, the YCbCr tables and the reader: our checks of the headers, then
// OpenJPEG's decode, then the samples into the bitmap.
#include "iesrc/codecs/iej2000.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

TIEYCbCrTables g_tables;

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

// Which components make the picture, and how their samples become bytes.
enum class TJ2KSpace { Grey, RGB, YCbCr };

struct TComponentMap {
  const opj_image_comp_t* Comp;
  std::vector<int32_t> Column;  // sample index of each image column
  int32_t Shift;                // left shift that puts the sample's top bit at bit 31
  int32_t Offset;               // added to signed samples first
  bool Identity;                // column x is sample x (full resolution, no offset)
};

bool ChooseSpace(const opj_image_t* image, TJ2KSpace& space, std::string& why) {
  const auto& c = image->comps;
  switch (image->color_space) {
    case OPJ_CLRSPC_SRGB: space = TJ2KSpace::RGB; return true;
    case OPJ_CLRSPC_GRAY: space = TJ2KSpace::Grey; return true;
    case OPJ_CLRSPC_SYCC: space = TJ2KSpace::YCbCr; return true;
    case OPJ_CLRSPC_CMYK: why = "CMYK"; return false;
    case OPJ_CLRSPC_EYCC: why = "e-YCC"; return false;
    default: break;
  }
  if (image->numcomps < 3) {
    space = TJ2KSpace::Grey;
  } else {
    const bool sub = c[1].dx > c[0].dx || c[1].dy > c[0].dy || c[2].dx > c[0].dx || c[2].dy > c[0].dy;
    space = sub ? TJ2KSpace::YCbCr : TJ2KSpace::RGB;
  }
  return true;
}

// The colour components: the first ones not marked alpha, in order; missing ones fall back to
// component i (RGB) or 0 (grey, YCbCr).
std::vector<int32_t> ChooseComponents(const opj_image_t* image, TJ2KSpace space) {
  const int32_t wanted = space == TJ2KSpace::Grey ? 1 : 3;
  std::vector<int32_t> chosen;
  for (uint32_t i = 0; i < image->numcomps && static_cast<int32_t>(chosen.size()) < wanted; ++i) {
    if (!image->comps[i].alpha) chosen.push_back(static_cast<int32_t>(i));
  }
  while (static_cast<int32_t>(chosen.size()) < wanted) {
    const int32_t i = static_cast<int32_t>(chosen.size());
    chosen.push_back(space == TJ2KSpace::RGB && i < static_cast<int32_t>(image->numcomps) ? i : 0);
  }
  return chosen;
}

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
    TJP2Boxes boxes;
    if (jp2 && !J2KReadBoxes(stream_, start, boxes, codeStart, codeEnd, why)) return IEFail(progress_, "j2k: " + why);
    // OpenJPEG sees only what our parse of the headers let through.
    TJ2KCodeStream code;
    const bool checked = J2KCheckCodeStream(stream_, codeStart, codeEnd, code, progress_);
    stream_->SetPosition(start);
    if (!checked) return;
    state_.Stream = stream_;
    state_.Start = start;
    state_.End = code.End;
    state_.PatchAt = code.PatchAt;
    const int64_t length = code.End - start;
    TJ2KObjects o;
    o.Stream = J2KCreateStream(state_, true, length);
    o.Codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!o.Stream || !o.Codec) return IEFail(progress_, "j2k: no decoder");
    J2KSetHandlers(o.Codec, messages_);
    opj_dparameters_t setup;
    opj_set_default_decoder_parameters(&setup);
    if (!opj_setup_decoder(o.Codec, &setup)) return Fail("cannot set up the decoder");
    opj_decoder_set_strict_mode(o.Codec, OPJ_FALSE);
    if (!opj_read_header(o.Stream, o.Codec, &o.Image) || !o.Image) return Fail("unreadable header");
    if (!CheckHeader(o.Image, length)) return;
    params_.SetImageCount(1);
    params_.SetDpiX(DefaultDpiX);
    params_.SetDpiY(DefaultDpiY);
    params_.FreeColorMap();
    params_.Width = params_.OriginalWidth = width_;
    params_.Height = params_.OriginalHeight = height_;
    params_.BitsPerSample = static_cast<int32_t>(o.Image->comps[used_[0]].prec);
    params_.SamplesPerPixel = space_ == TJ2KSpace::Grey ? 1 : 3;
    if (paramsOnly) return;
    const bool decoded = opj_decode(o.Codec, o.Stream, o.Image) && opj_end_decompress(o.Codec, o.Stream);
    for (int32_t i : used_) {
      if (!o.Image->comps[i].data) return Fail("no samples decoded");
    }
    const bool oneBit = params_.BitsPerSample == 1 && params_.SamplesPerPixel == 1;
    if (!bitmap_->Allocate(width_, height_, oneBit ? ie1g : ie24RGB)) {
      return IEFail(progress_, "j2k: cannot allocate " + std::to_string(width_) + " x " + std::to_string(height_));
    }
    Convert(o.Image, oneBit);
    // Without strict mode OpenJPEG decodes what a cut stream holds and says nothing; the rows
    // stay, the load counts as failed.
    if (!decoded || code.Cut) Fail("the stream ends early");
  }

 private:
  void Fail(const std::string& what) {
    IEFail(progress_, "j2k: " + (messages_.Error.empty() ? what : messages_.Error));
  }

  bool CheckHeader(const opj_image_t* image, int64_t length) {
    if (image->numcomps < 1 || !image->comps) return Fail("no components"), false;
    if (image->x1 <= image->x0 || image->y1 <= image->y0) return Fail("empty picture"), false;
    const int64_t w = int64_t{image->x1} - image->x0, h = int64_t{image->y1} - image->y0;
    if (!IECheckImageSize("j2k", w, h, 0, length, progress_)) return false;
    width_ = static_cast<int32_t>(w);
    height_ = static_cast<int32_t>(h);
    std::string why;
    if (!ChooseSpace(image, space_, why)) return Fail(why + " pictures are not read"), false;
    used_ = ChooseComponents(image, space_);
    for (int32_t i : used_) {
      const opj_image_comp_t& c = image->comps[i];
      if (c.prec < 1 || c.prec > 31) return Fail("component precision " + std::to_string(c.prec)), false;
      if (c.dx == 0 || c.dy == 0) return Fail("component step 0"), false;
      if (c.w == 0 || c.h == 0) return Fail("a component does not cover the picture"), false;
      // The component must reach the image's last row and column, give or take its step.
      const uint64_t right = (uint64_t{c.x0} + c.w) * c.dx, bottom = (uint64_t{c.y0} + c.h) * c.dy;
      if (right < image->x1 || bottom < image->y1) return Fail("a component does not cover the picture"), false;
    }
    return true;
  }

  // Columns and shifts per used component; sample positions past the edges clamp to the last one.
  std::vector<TComponentMap> Maps(const opj_image_t* image) const {
    std::vector<TComponentMap> maps;
    for (int32_t i : used_) {
      const opj_image_comp_t& c = image->comps[i];
      TComponentMap m{&c, std::vector<int32_t>(static_cast<size_t>(width_)), static_cast<int32_t>(32 - c.prec),
                      c.sgnd ? static_cast<int32_t>(uint32_t{1} << (c.prec - 1)) : 0, true};
      for (int32_t x = 0; x < width_; ++x) {
        const int64_t sx = (int64_t{image->x0} + x) / c.dx - c.x0;
        m.Column[x] = static_cast<int32_t>(std::clamp<int64_t>(sx, 0, int64_t{c.w} - 1));
        m.Identity = m.Identity && m.Column[x] == x;
      }
      maps.push_back(std::move(m));
    }
    return maps;
  }

  static const OPJ_INT32* RowOf(const TComponentMap& m, const opj_image_t* image, int32_t y) {
    const int64_t sy = (int64_t{image->y0} + y) / m.Comp->dy - m.Comp->y0;
    return m.Comp->data + std::clamp<int64_t>(sy, 0, int64_t{m.Comp->h} - 1) * m.Comp->w;
  }

  static uint8_t Byte(const TComponentMap& m, OPJ_INT32 s) {
    return static_cast<uint8_t>((static_cast<uint32_t>(s + m.Offset) << m.Shift) >> 24);
  }

  // Full-resolution RGB, the common case: no column lookups.
  void FullRGBRow(const std::vector<TComponentMap>& m, const OPJ_INT32* r0, const OPJ_INT32* r1,
                  const OPJ_INT32* r2, uint8_t* row) const {
    for (int32_t x = 0; x < width_; ++x) {
      row[3 * x] = Byte(m[2], r2[x]);
      row[3 * x + 1] = Byte(m[1], r1[x]);
      row[3 * x + 2] = Byte(m[0], r0[x]);
    }
  }

  void ColourRow(const std::vector<TComponentMap>& m, const OPJ_INT32* r0, const OPJ_INT32* r1,
                 const OPJ_INT32* r2, uint8_t* row) const {
    for (int32_t x = 0; x < width_; ++x) {
      const uint8_t a = Byte(m[0], r0[m[0].Column[x]]);
      const uint8_t b = Byte(m[1], r1[m[1].Column[x]]);
      const uint8_t c = Byte(m[2], r2[m[2].Column[x]]);
      if (space_ == TJ2KSpace::RGB) {
        row[3 * x] = c;
        row[3 * x + 1] = b;
        row[3 * x + 2] = a;
      } else {
        const int32_t red = a + g_tables.CrR[c], green = a + g_tables.CbG[b] + g_tables.CrG[c];
        const int32_t blue = a + g_tables.CbB[b];
        row[3 * x] = static_cast<uint8_t>(std::clamp(blue, 0, 255));
        row[3 * x + 1] = static_cast<uint8_t>(std::clamp(green, 0, 255));
        row[3 * x + 2] = static_cast<uint8_t>(std::clamp(red, 0, 255));
      }
    }
  }

  void Convert(const opj_image_t* image, bool oneBit) {
    const std::vector<TComponentMap> maps = Maps(image);
    const double step = 100.0 / height_;
    TIEAccessModeGuard mode(bitmap_, iedWrite);
    for (int32_t y = 0; y < height_; ++y) {
      auto* row = static_cast<uint8_t*>(bitmap_->GetScanLine(y));
      const OPJ_INT32* r0 = RowOf(maps[0], image, y);
      if (oneBit) {
        std::memset(row, 0, static_cast<size_t>(width_ + 7) / 8);
        for (int32_t x = 0; x < width_; ++x) {
          if (Byte(maps[0], r0[maps[0].Column[x]]) != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      } else if (space_ == TJ2KSpace::Grey) {
        for (int32_t x = 0; x < width_; ++x) {
          const uint8_t v = Byte(maps[0], r0[maps[0].Column[x]]);
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
      } else {
        const OPJ_INT32* r1 = RowOf(maps[1], image, y);
        const OPJ_INT32* r2 = RowOf(maps[2], image, y);
        if (space_ == TJ2KSpace::RGB && maps[0].Identity && maps[1].Identity && maps[2].Identity) {
          FullRGBRow(maps, r0, r1, r2, row);
        } else {
          ColourRow(maps, r0, r1, r2, row);
        }
      }
      if (progress_.ProgressProc) progress_.ProgressProc(progress_.Sender, static_cast<int32_t>(Trunc(y * step)));
      if (IEAborted(progress_)) break;
    }
  }

  TStream* stream_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  TJ2KStreamState state_;
  TJ2KMessages messages_;
  TJ2KSpace space_ = TJ2KSpace::Grey;
  std::vector<int32_t> used_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace

bool IsJP2Stream(TStream* stream) {
  TPositionKeeper keep(stream);
  uint8_t b[12] = {};
  if (stream->Read(b, 12) != 12) return false;
  return BigEndian32(b) == 12 && BigEndian32(b + 4) == 0x6A502020 && BigEndian32(b + 8) == 0x0D0A870A;
}

bool IsJ2KStream(TStream* stream) {
  TPositionKeeper keep(stream);
  uint8_t b[4] = {};
  if (stream->Read(b, 4) != 4) return false;
  return b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

void ReadJ2000Stream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                     TIEProgressRec& progress) {
  try {
    IECodecGuard(progress, [&] { TJ2KReader(stream, bitmap, params, progress).Read(paramsOnly); });
  } catch (const Exception& e) {
    IEFail(progress, "j2k: " + e.Message());
  } catch (...) {
    IESetAbort(progress);
  }
}

const TIEYCbCrTables& YCbCrTables() { return g_tables; }

void InitYCbCrTables() {
  const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
  const float crR = 2 - 2 * wr, cbB = 2 - 2 * wb;
  const float crG = wr * crR / wg, cbG = wb * cbB / wg;
  for (int32_t i = 0; i < 256; ++i) {
    const float v = static_cast<float>(i - 128);
    g_tables.CrR[i] = static_cast<int32_t>(Round(crR * v));
    g_tables.CbB[i] = static_cast<int32_t>(Round(cbB * v));
    g_tables.CrG[i] = -static_cast<int32_t>(Round(crG * v));
    g_tables.CbG[i] = -static_cast<int32_t>(Round(cbG * v));
  }
}

// OpenJPEG registers its formats itself; the tables are the unit's only start-up work.
void InitJ2000() { InitYCbCrTables(); }
void DoneJ2000() {}
