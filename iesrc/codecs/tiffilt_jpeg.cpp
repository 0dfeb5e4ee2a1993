// JPEG strips and tiles of one page through one decompressor, which keeps its memory from block
// to block. Each block is read as a decompressor of its own would read it: the page's tables
// first, then the block, whose rows go through one strip buffer into the page once the block is
// whole. Whatever that cannot promise goes the plain way.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/tiffilt.h"
#include "platform/rtl/Numbers.h"

namespace {

// The first bytes FF D8 FF within the first 150 bytes, as the JPEG reader looks for them.
int64_t JPEGStart(const uint8_t* data, int64_t size) {
  const int64_t got = std::min<int64_t>(size, 152);
  for (int64_t i = 0; i + 2 < got && i < 150; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xD8 && data[i + 2] == 0xFF) return i;
  }
  return -1;
}

// A source over bytes in memory that ends, as the stream source does, with an EOI wherever the
// bytes end.
struct TBytesSource {
  jpeg_source_mgr Pub;
  const uint8_t* Data;
  size_t Size;
  bool Given;
  bool* AbortFlag;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<TBytesSource*>(cinfo->src);
  if (!source->Given && source->Size > 0) {
    source->Pub.next_input_byte = source->Data;
    source->Pub.bytes_in_buffer = source->Size;
  } else {
    if (!source->Given) IESetAbortFlag(source->AbortFlag);
    source->Pub.next_input_byte = kEndOfImage;
    source->Pub.bytes_in_buffer = 2;
  }
  source->Given = true;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    source->fill_input_buffer(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// A table a block leaves undefined must not come from an earlier block: every table held is
// marked before the block's headers are read, and a header that defines it again clears the
// mark (a DQT writes all 64 values, a DHT writes bits[0] as 0).
constexpr UINT8 kStaleHuffman = 0xFF;

void MarkTables(j_decompress_ptr c) {
  for (JQUANT_TBL* q : c->quant_tbl_ptrs) {
    if (q) q->quantval[0] = 0;
  }
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    if (c->dc_huff_tbl_ptrs[i]) c->dc_huff_tbl_ptrs[i]->bits[0] = kStaleHuffman;
    if (c->ac_huff_tbl_ptrs[i]) c->ac_huff_tbl_ptrs[i]->bits[0] = kStaleHuffman;
  }
}

bool AnyMarked(j_decompress_ptr c) {
  for (JQUANT_TBL* q : c->quant_tbl_ptrs) {
    if (q && q->quantval[0] == 0) return true;
  }
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    if (c->dc_huff_tbl_ptrs[i] && c->dc_huff_tbl_ptrs[i]->bits[0] == kStaleHuffman) return true;
    if (c->ac_huff_tbl_ptrs[i] && c->ac_huff_tbl_ptrs[i]->bits[0] == kStaleHuffman) return true;
  }
  return false;
}

// Makes `data` the decompressor's whole input through `source`.
void AttachBytesSource(jpeg_decompress_struct& info, TBytesSource& source, const uint8_t* data, size_t size,
                       bool* abortFlag) {
  source.Pub.init_source = InitSource;
  source.Pub.fill_input_buffer = FillInput;
  source.Pub.skip_input_data = SkipInput;
  source.Pub.resync_to_restart = jpeg_resync_to_restart;
  source.Pub.term_source = TermSource;
  source.Pub.next_input_byte = nullptr;
  source.Pub.bytes_in_buffer = 0;
  source.Data = data;
  source.Size = size;
  source.Given = false;
  source.AbortFlag = abortFlag;
  info.src = &source.Pub;
}

}  // namespace

struct TTIFFJPEGBlocks::TState {
  explicit TState(const TTIFFVars& v) : Vars(v), Defaults(nullptr) {}
  const TTIFFVars& Vars;
  TIOParamsVals Defaults;  // the JPEG reader's choices for a parameter set of its own
  JPEGErrorManager Err{};
  jpeg_decompress_struct Info{};
  TBytesSource Source{};
  bool Created = false;
  std::unique_ptr<uint8_t[]> Strip, Row;
  size_t StripSize = 0, RowSize = 0;

  void SetSource(const uint8_t* data, size_t size, bool* abortFlag) {
    AttachBytesSource(Info, Source, data, size, abortFlag);
  }
  // Ready for the next block whatever state the last one left.
  void Reset() {
    Err.AbortFlag = nullptr;
    auto abort = [this] { jpeg_abort_decompress(&Info); };
    JPEGRun(Err, abort);
  }
  bool Fail(TIEProgressRec& progress) {
    IEFail(progress, std::string("jpeg: ") + Err.Jump.Message);
    Reset();
    return true;
  }
  static uint8_t* Room(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t size) {
    if (!buffer || size > capacity) {
      buffer.reset(new uint8_t[std::max<size_t>(size, 1)]);
      capacity = size;
    }
    return buffer.get();
  }
};

TTIFFJPEGBlocks::TTIFFJPEGBlocks(const TTIFFVars& vars) : s_(std::make_unique<TState>(vars)) {
  TState& s = *s_;
  JPEGInitErrorManager(s.Err, nullptr);
  s.Info.err = &s.Err.Pub;
  auto create = [&s] { jpeg_CreateDecompress(&s.Info, JPEG_LIB_VERSION, sizeof s.Info); };
  s.Created = JPEGRun(s.Err, create);
}

TTIFFJPEGBlocks::~TTIFFJPEGBlocks() {
  if (!s_->Created) return;
  s_->Info.src = nullptr;
  jpeg_destroy_decompress(&s_->Info);
}

bool TTIFFJPEGBlocks::Store(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                            const uint8_t* data, int64_t size, TIEProgressRec& progress) {
  TState& s = *s_;
  if (!s.Created || bitmap->PixelFormat() != ie24RGB) return false;
  const TTIFFVars& v = s.Vars;
  j_decompress_ptr cinfo = &s.Info;
  const int64_t start = JPEGStart(data, size);
  if (start < 0) {
    IEFail(progress, "jpeg: no start of image within 150 bytes");
    return true;
  }
  JPEGInitErrorManager(s.Err, progress.AbortFlag);
  const bool tables = !v.JPEGTables.empty();
  MarkTables(cinfo);
  if (tables) {
    s.SetSource(v.JPEGTables.data(), v.JPEGTables.size(), progress.AbortFlag);
    auto header = [cinfo] { jpeg_read_header(cinfo, FALSE); };
    if (!JPEGRun(s.Err, header)) return s.Fail(progress);
    if (IEAborted(progress)) {
      s.Reset();
      return true;
    }
  }
  s.SetSource(data + start, static_cast<size_t>(size - start), progress.AbortFlag);
  if (IEAborted(progress)) {
    s.Reset();
    return true;
  }
  auto header = [cinfo] { jpeg_read_header(cinfo, TRUE); };
  if (!JPEGRun(s.Err, header)) return s.Fail(progress);

  // The colour spaces a plain read takes straight to blue-green-red or expands from grey; CMYK
  // and unknown spaces go through the parameter set's conversions. On a page marked RGB with
  // tables, libtiff hands out a YCbCr stream's samples as they are, the first one red: read as
  // an RGB stream, they reach the bitmap in that order unconverted.
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo->out_color_space = JCS_GRAYSCALE; break;
    case JCS_RGB: cinfo->out_color_space = JCS_EXT_BGR; break;
    case JCS_YCbCr:
      if (tables && v.Photometric == 2) cinfo->jpeg_color_space = JCS_RGB;
      cinfo->out_color_space = JCS_EXT_BGR;
      break;
    default: s.Reset(); return false;
  }
  if (AnyMarked(cinfo)) {
    s.Reset();
    return false;
  }
  static const J_DCT_METHOD methods[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
  if (s.Defaults.JPEG_DCTMethod < 3) cinfo->dct_method = methods[s.Defaults.JPEG_DCTMethod];
  const int32_t scale = s.Defaults.JPEG_Scale;
  cinfo->scale_num = 1;
  cinfo->scale_denom = scale >= 1 && scale <= 4 ? 1u << (scale - 1) : 1u;

  int64_t blocks = 0;
  const bool huffman = !cinfo->arith_code && (!cinfo->progressive_mode || cinfo->Ss == 0);
  for (int i = 0; huffman && i < cinfo->comps_in_scan; ++i) {
    const jpeg_component_info* c = cinfo->cur_comp_info[i];
    if (c) blocks = SaturatingAdd(blocks, SaturatingMul(int64_t{c->width_in_blocks}, int64_t{c->height_in_blocks}));
  }
  if (!IECheckImageSize("jpeg", cinfo->image_width, cinfo->image_height, blocks / 8, size - start, progress)) {
    s.Reset();
    return true;
  }
  auto begin = [cinfo] { jpeg_start_decompress(cinfo); };
  if (!JPEGRun(s.Err, begin)) return s.Fail(progress);
  const int32_t w = static_cast<int32_t>(cinfo->output_width), h = static_cast<int32_t>(cinfo->output_height);
  if (!IECheckImageSize("jpeg", w, h, 0, 0, progress)) {
    s.Reset();
    return true;
  }
  const size_t line = static_cast<size_t>(w) * 3;
  uint8_t* strip = TState::Room(s.Strip, s.StripSize, line * static_cast<size_t>(h));
  const bool grey = cinfo->out_color_space == JCS_GRAYSCALE;
  uint8_t* greyRow = grey ? TState::Room(s.Row, s.RowSize, static_cast<size_t>(w)) : nullptr;
  int32_t done = 0;
  bool ok = true;
  while (cinfo->output_scanline < cinfo->output_height && done < h) {
    uint8_t* target = strip + line * static_cast<size_t>(done);
    JSAMPROW row = grey ? greyRow : target;
    JDIMENSION got = 0;
    auto step = [cinfo, &row, &got] { got = jpeg_read_scanlines(cinfo, &row, 1); };
    if (!JPEGRun(s.Err, step)) {
      ok = false;
      IEFail(progress, std::string("jpeg: ") + s.Err.Jump.Message);
      break;
    }
    if (got == 0) break;
    if (grey) {
      for (int32_t i = 0; i < w; ++i) std::memset(target + 3 * i, greyRow[i], 3);
    }
    done += static_cast<int32_t>(got);
    if (IEAborted(progress)) break;
  }
  if (done < h) IESetAbort(progress);
  if (ok && cinfo->output_scanline >= cinfo->output_height && !IEAborted(progress)) {
    // Finishing only reads on to the EOI; nothing it finds makes the block a failure.
    s.Err.AbortFlag = nullptr;
    auto finish = [cinfo] { jpeg_finish_decompress(cinfo); };
    JPEGRun(s.Err, finish);
  }
  s.Reset();
  if (IEAborted(progress) || w == 0) return true;
  const int32_t cw = std::min({width, w, bitmap->Width() - x});
  const int32_t ch = std::min({rows, h, bitmap->Height() - y});
  for (int32_t r = 0; r < ch && cw > 0; ++r) {
    auto* out = static_cast<uint8_t*>(bitmap->GetScanLine(y + r)) + 3 * int64_t{x};
    std::memcpy(out, strip + line * static_cast<size_t>(r), static_cast<size_t>(cw) * 3);
  }
  return true;
}

namespace {

void PutSegment(std::vector<uint8_t>& out, uint8_t marker, size_t length) {
  out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
}

// The JPEG header that a `width` x `height` block of entropy-coded data lacks, made from the
// page's table tags: component k takes table k, or the last one given. Empty when a table cannot
// be read or the layout is not one libjpeg takes.
std::vector<uint8_t> OldJPEGHeader(const TIFFDirectoryReader& r, const TTIFFVars& v, int32_t width, int32_t height) {
  const int32_t components = v.SamplesPerPixel;
  const size_t nq = std::min<size_t>(v.JPEGQTables.size(), NUM_QUANT_TBLS);
  const size_t ndc = std::min<size_t>(v.JPEGDCTables.size(), NUM_HUFF_TBLS);
  const size_t nac = std::min<size_t>(v.JPEGACTables.size(), NUM_HUFF_TBLS);
  if ((components != 1 && components != 3) || nq == 0 || ndc == 0 || nac == 0 || width < 1 || height < 1 ||
      width > 65535 || height > 65535) {
    return {};
  }
  std::vector<uint8_t> h = {0xFF, 0xD8};
  for (size_t i = 0; i < nq; ++i) {
    uint8_t q[64];
    if (!r.ReadAt(v.JPEGQTables[i], q, sizeof q)) return {};
    PutSegment(h, 0xDB, 3 + sizeof q);
    h.push_back(static_cast<uint8_t>(i));
    h.insert(h.end(), q, q + sizeof q);
  }
  for (int kind = 0; kind < 2; ++kind) {
    const std::vector<int64_t>& tables = kind == 0 ? v.JPEGDCTables : v.JPEGACTables;
    for (size_t i = 0; i < (kind == 0 ? ndc : nac); ++i) {
      uint8_t counts[16];
      if (!r.ReadAt(tables[i], counts, sizeof counts)) return {};
      size_t total = 0;
      for (uint8_t c : counts) total += c;
      if (total > 256) return {};
      std::vector<uint8_t> values(total);
      if (total > 0 && !r.ReadAt(tables[i] + 16, values.data(), static_cast<int64_t>(total))) return {};
      PutSegment(h, 0xC4, 3 + sizeof counts + total);
      h.push_back(static_cast<uint8_t>(kind << 4 | i));
      h.insert(h.end(), counts, counts + sizeof counts);
      h.insert(h.end(), values.begin(), values.end());
    }
  }
  if (v.JPEGRestartInterval > 0 && v.JPEGRestartInterval <= 65535) {
    PutSegment(h, 0xDD, 4);
    h.push_back(static_cast<uint8_t>(v.JPEGRestartInterval >> 8));
    h.push_back(static_cast<uint8_t>(v.JPEGRestartInterval));
  }
  PutSegment(h, 0xC0, 8 + 3 * static_cast<size_t>(components));
  h.insert(h.end(), {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                     static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), static_cast<uint8_t>(components)});
  const int32_t hs = std::clamp(v.YCbCrSubsampling[0], 1, 4), vs = std::clamp(v.YCbCrSubsampling[1], 1, 4);
  for (int32_t c = 0; c < components; ++c) {
    const bool luma = c == 0 && components == 3 && v.Photometric == 6;
    h.push_back(static_cast<uint8_t>(c + 1));
    h.push_back(static_cast<uint8_t>(luma ? hs << 4 | vs : 0x11));
    h.push_back(static_cast<uint8_t>(std::min<size_t>(c, nq - 1)));
  }
  PutSegment(h, 0xDA, 6 + 2 * static_cast<size_t>(components));
  h.push_back(static_cast<uint8_t>(components));
  for (int32_t c = 0; c < components; ++c) {
    h.push_back(static_cast<uint8_t>(c + 1));
    h.push_back(static_cast<uint8_t>(std::min<size_t>(c, ndc - 1) << 4 | std::min<size_t>(c, nac - 1)));
  }
  h.insert(h.end(), {0, 63, 0});
  return h;
}

}  // namespace

void ReadOldJPEGTiles(const TIFFDirectoryReader& r, TTIFFVars& v, TIEBitmap* bitmap, TIEProgressRec& progress) {
  if (bitmap->PixelFormat() != ie24RGB || bitmap->Width() == 0) return IEFail(progress, "tiff page has no pixels");
  if (!IECheckImageSize("tiff", v.TileWidth, v.TileLength, 0, r.Size, progress)) return;
  const std::vector<uint8_t> header = OldJPEGHeader(r, v, v.TileWidth, v.TileLength);
  if (header.empty()) return IEFail(progress, "tiff old-style JPEG tables cannot be read");
  JPEGErrorManager err{};
  JPEGInitErrorManager(err, progress.AbortFlag);
  jpeg_decompress_struct info{};
  info.err = &err.Pub;
  auto create = [&info] { jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info); };
  if (!JPEGRun(err, create)) return IEFail(progress, std::string("jpeg: ") + err.Jump.Message);
  struct TDestroy {
    jpeg_decompress_struct& Info;
    ~TDestroy() {
      Info.src = nullptr;
      jpeg_destroy_decompress(&Info);
    }
  } destroy{info};
  // libtiff hands out the samples as the blocks hold them, each chroma sample over its whole
  // block of pixels, and converts them by the page's YCbCr tags.
  const bool ycbcr = v.SamplesPerPixel == 3 && v.Photometric == 6;
  const bool grey = v.SamplesPerPixel == 1;
  const int64_t across = (int64_t{v.Width} + v.TileWidth - 1) / v.TileWidth;
  const int64_t down = (int64_t{v.Height} + v.TileLength - 1) / v.TileLength;
  // With TIFF_GetTile one tile is the whole picture.
  const int32_t only = v.Params ? v.Params->TIFF_GetTile : -1;
  const size_t first = only >= 0 ? static_cast<size_t>(only) : 0;
  const size_t tiles =
      only >= 0 ? std::min(v.TileOffsets.size(), first + 1)
                : static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(v.TileOffsets.size()), across * down));
  IEProgressStart(progress, static_cast<int32_t>(std::min<size_t>(tiles, INT32_MAX)));
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> row(static_cast<size_t>(v.TileWidth) * 3);
  TBytesSource source{};
  j_decompress_ptr cinfo = &info;
  for (size_t t = first; t < tiles && !IEAborted(progress); ++t) {
    const int64_t size = TIFFBlockSize(r, v, v.TileOffsets, v.TileByteCounts, t, 0);
    if (size <= 0) continue;
    bytes.assign(header.begin(), header.end());
    bytes.resize(header.size() + static_cast<size_t>(size));
    if (!r.ReadAt(v.TileOffsets[t], bytes.data() + header.size(), size)) continue;
    AttachBytesSource(info, source, bytes.data(), bytes.size(), progress.AbortFlag);
    const int64_t k = only >= 0 ? 0 : static_cast<int64_t>(t);
    const int32_t x = static_cast<int32_t>(k % across * v.TileWidth);
    const int32_t y = static_cast<int32_t>(k / across * v.TileLength);
    auto begin = [cinfo, ycbcr, grey] {
      jpeg_read_header(cinfo, TRUE);
      cinfo->out_color_space = ycbcr ? JCS_YCbCr : grey ? JCS_GRAYSCALE : JCS_RGB;
      cinfo->do_fancy_upsampling = FALSE;
      cinfo->dct_method = JDCT_ISLOW;
      jpeg_start_decompress(cinfo);
    };
    if (!JPEGRun(err, begin)) return IEFail(progress, std::string("jpeg: ") + err.Jump.Message);
    const int32_t w = std::min<int32_t>(static_cast<int32_t>(cinfo->output_width), v.TileWidth);
    for (int32_t line = 0; cinfo->output_scanline < cinfo->output_height && !IEAborted(progress); ++line) {
      JSAMPROW target = row.data();
      JDIMENSION got = 0;
      auto step = [cinfo, &target, &got] { got = jpeg_read_scanlines(cinfo, &target, 1); };
      if (!JPEGRun(err, step)) return IEFail(progress, std::string("jpeg: ") + err.Jump.Message);
      if (got == 0) break;
      if (y + line < bitmap->Height()) {
        StoreTIFFRowAs(v, ycbcr ? 6 : grey ? 1 : 2, grey ? 1 : 3, 8, bitmap, y + line, x, row.data(), w);
      }
    }
    auto abort = [cinfo] { jpeg_abort_decompress(cinfo); };
    JPEGRun(err, abort);
    IEProgressRow(progress);
  }
}
