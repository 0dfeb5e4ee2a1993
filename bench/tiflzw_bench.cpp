// TIFF LZW decoding of a 4096 x 4096 plasma picture (ImageMagick -seed 1 plasma:fractal, LZW with
// the horizontal predictor), strips decoded in memory, beside libtiff in the same run: tiffcp -c
// none of the LZW file minus tiffcp -c none of its uncompressed twin. Goal: ours at most 1.0x
// libtiff's time. The encoder on the decoded rows is timed too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

// Holds the still-compressed strips in file order with the geometry needed to cut them into rows.
// RowBytes is width times samples per pixel, so a 4096-wide picture with 3 samples gives 12288.
struct TStrips {
  std::vector<std::vector<uint8_t>> Strips;
  int32_t RowBytes = 0, RowsPerStrip = 0, Height = 0;
};

// Reads a little-endian value. It returns 0 when the four bytes would pass the end, so a truncated
// entry reads as zero instead of going out of range. The top byte is widened before the shift by
// 24 so that bytes of 0x80 or more do not reach the sign bit of int.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return at + 4 <= d.size() ? d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24 : 0;
}
// The 16-bit form of U32, with the same zero result past the end.
uint32_t U16(const std::vector<uint8_t>& d, size_t at) { return at + 2 <= d.size() ? d[at] | d[at + 1] << 8 : 0; }

// The strips of a little-endian TIFF's first directory.
TStrips ReadStrips(const std::string& file) {
  // A file shorter than 8 bytes or not starting with 'I' gives empty Strips. The benchmarks take
  // that to mean the tools are missing.
  const std::vector<uint8_t> d = benchpeers::Bytes(file);
  TStrips t;
  if (d.size() < 8 || d[0] != 'I') return t;
  const uint32_t ifd = U32(d, 4);
  std::vector<uint32_t> offsets, counts;
  uint32_t width = 0, samples = 1;
  // Each directory entry is 12 bytes after the 2-byte entry count: tag, type, count, then a value
  // or an offset.
  for (uint32_t i = 0, n = U16(d, ifd); i < n; ++i) {
    const size_t at = ifd + 2 + 12 * i;
    const uint32_t tag = U16(d, at), type = U16(d, at + 2), count = U32(d, at + 4);
    // TIFF type 3 (SHORT) is read as 2 bytes; every other type is read as 4.
    const size_t size = type == 3 ? 2 : 4;
    // Values that fit in 4 bytes sit inline at at + 8. Otherwise that field is an offset; for
    // example, 256 LONG strip offsets need 1024 bytes and are read from there.
    const size_t values = count * size <= 4 ? at + 8 : U32(d, at + 8);
    auto value = [&](uint32_t k) { return size == 2 ? U16(d, values + 2 * k) : U32(d, values + 4 * k); };
    std::vector<uint32_t> all;
    // The count is capped at 2^20 values so a corrupt count cannot grow the vector without bound.
    for (uint32_t k = 0; k < count && k < (1u << 20); ++k) all.push_back(value(k));
    if (all.empty()) continue;
    if (tag == 256) width = all[0];
    if (tag == 257) t.Height = static_cast<int32_t>(all[0]);
    if (tag == 277) samples = all[0];
    if (tag == 278) t.RowsPerStrip = static_cast<int32_t>(all[0]);
    if (tag == 273) offsets = all;
    if (tag == 279) counts = all;
  }
  t.RowBytes = static_cast<int32_t>(width * samples);
  // When RowsPerStrip is absent, the whole height is treated as one strip.
  if (t.RowsPerStrip == 0) t.RowsPerStrip = t.Height;
  // Offsets and byte counts are paired only up to the shorter list. The sum is taken in 64 bits so
  // a large offset plus count cannot wrap past the file-size check.
  for (size_t s = 0; s < offsets.size() && s < counts.size(); ++s)
    if (offsets[s] + static_cast<uint64_t>(counts[s]) <= d.size())
      t.Strips.emplace_back(d.begin() + offsets[s], d.begin() + offsets[s] + counts[s]);
  return t;
}

const TStrips& Plasma() {
  // The static lambda runs the convert and tiffcp commands only on the first call. That call also
  // writes plain.tif, which the libtiff benchmark needs.
  static const TStrips strips = [] {
    benchpeers::Timed("convert -size 4096x4096 -seed 1 plasma:fractal -depth 8 -compress LZW "
                      "-define tiff:predictor=2 plasma.tif && tiffcp -c none plasma.tif plain.tif");
    return ReadStrips(benchpeers::File("plasma.tif"));
  }();
  return strips;
}

void BM_TIFFLZWDecode(benchmark::State& state) {
  const TStrips& p = Plasma();
  if (p.Strips.empty()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (size_t s = 0; s < p.Strips.size(); ++s) {
      // The strip's bytes are passed again for every row while the handle starts null, so the
      // handle is what carries the position from one row to the next.
      void* decoder = nullptr;
      // The last strip may be short: with Height 4096 and RowsPerStrip 100, strip 40 gets min(100,
      // 96) = 96 rows.
      const int32_t rows = std::min<int32_t>(p.RowsPerStrip, p.Height - static_cast<int32_t>(s) * p.RowsPerStrip);
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = TIFFLZWDecompress(p.Strips[s].data(), static_cast<int32_t>(p.Strips[s].size()), p.RowBytes,
                                               decoder, 1);
        benchmark::DoNotOptimize(row);
        bytes += p.RowBytes;
      }
      // After a strip's rows, one call with no data is made on its handle.
      TIFFLZWDecompress(nullptr, 0, 0, decoder, 1);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_TIFFLZWDecode)->Unit(benchmark::kMillisecond);

// libtiff's decoding (with the predictor undone) is the difference of the two copies.
void BM_LibtiffLZWDecode(benchmark::State& state) {
  if (Plasma().Strips.empty()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  for (auto _ : state) {
    // Both copies write uncompressed output, so the difference between them leaves libtiff's LZW
    // decoding and predictor.
    const double lzw = benchpeers::Timed("tiffcp -c none plasma.tif out_lzw.tif");
    const double plain = benchpeers::Timed("tiffcp -c none plain.tif out_plain.tif");
    if (lzw < 0 || plain < 0) {
      state.SkipWithError("tiffcp failed");
      return;
    }
    // The time is clamped to 1 microsecond so that timing noise cannot report a zero or negative
    // time.
    state.SetIterationTime(std::max(lzw - plain, 1e-6));
  }
}
BENCHMARK(BM_LibtiffLZWDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TIFFLZWEncode(benchmark::State& state) {
  const TStrips& p = Plasma();
  if (p.Strips.empty()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  // The decoded rows of the first strip, coded again as one strip.
  std::vector<uint8_t> rows;
  void* decoder = nullptr;
  // Only the first strip is decoded. The min covers a RowsPerStrip larger than the height.
  const int32_t count = std::min(p.RowsPerStrip, p.Height);
  for (int32_t y = 0; y < count; ++y) {
    const uint8_t* row = TIFFLZWDecompress(p.Strips[0].data(), static_cast<int32_t>(p.Strips[0].size()), p.RowBytes, decoder, 1);
    // Rows that come back null are skipped, so rows may hold fewer than count rows.
    if (row) rows.insert(rows.end(), row, row + p.RowBytes);
  }
  TIFFLZWDecompress(nullptr, 0, 0, decoder, 1);
  for (auto _ : state) {
    TMemoryStream out;
    void* encoder = nullptr;
    for (size_t at = 0; at < rows.size(); at += p.RowBytes) TIFFLZWCompress(rows.data() + at, p.RowBytes, &out, encoder);
    // A call with no row ends the encoder's stream, mirroring the decoder's closing call.
    TIFFLZWCompress(nullptr, 0, &out, encoder);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_TIFFLZWEncode)->Unit(benchmark::kMillisecond);

}  // namespace
