// JPEG 2000 and HD Photo at 4096 x 4096, lossless: our readers into ie24RGB beside a plain decode
// of the same bytes by OpenJPEG (one thread each, its default) and by jxrlib.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000.h"
#include "iesrc/codecs/iewic.h"
#include "iesrc/codecs/iewic_jxr.h"

namespace {

// Side of the square test picture: 4096 x 4096 pixels at three bytes each is 48 MiB of pixels for
// every decode.
constexpr int32_t kSide = 4096;

// The picture is built on the first call and kept for the process, so both encoders get the same
// pixels. Each channel is a smooth sine-cosine field around 128 with amplitude 90, plus a
// per-pixel grain, clamped to 0..255.
TIEBitmap& Photo() {
  static TIEBitmap b;
  if (b.IsEmpty()) {
    b.Allocate(kSide, kSide, ie24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kSide; ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < kSide; ++x) {
        // The generator takes one step per pixel, and all three channels share it. The picture
        // therefore depends only on the fixed seed.
        seed = seed * 1664525u + 1013904223u;
        // The top three bits give 0..7, so the grain runs from -4 to 3.
        const int grain = static_cast<int>(seed >> 29) - 4;
        for (int c = 0; c < 3; ++c) {
          const double v = 128 + 90 * std::sin(x * 0.0031 * (c + 1) + y * 0.0023) * std::cos(y * 0.0017 - c);
          row[3 * x + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v + grain))));
        }
      }
    }
  }
  return b;
}

const std::string& JP2File() {
  // The file is encoded once, on first use, outside every timed loop, and StaticInitialize runs
  // before the writer.
  static const std::string file = [] {
    StaticInitialize();
    TStringStream out;
    TIOParamsVals params(nullptr);
    TIEProgressRec progress;
    WriteJ2000Stream(&out, &Photo(), params, 0, progress);
    return out.DataString();
  }();
  return file;
}

const std::string& HDPFile() {
  static const std::string file = [] {
    StaticInitialize();
    TStringStream out;
    TIOParamsVals params(nullptr);
    // Only lossless is set here; every other HD Photo parameter keeps its default.
    params.HDP_Lossless = true;
    TIEProgressRec progress;
    WriteHDPStream(&out, &Photo(), params, progress);
    return out.DataString();
  }();
  return file;
}

struct TMemory {
  const std::string* Data;
  size_t At = 0;
};
// This is OpenJPEG's read callback over the string. It copies at most what remains after At and
// moves At past it. When nothing remains it returns (OPJ_SIZE_T)-1, the value OpenJPEG takes as
// end of stream.
OPJ_SIZE_T MemRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* m = static_cast<TMemory*>(user);
  const size_t n = std::min(count, m->Data->size() - m->At);
  if (n == 0) return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(buffer, m->Data->data() + m->At, n);
  m->At += n;
  return n;
}
// Moves At forward, but never past the end of the data.
OPJ_OFF_T MemSkip(OPJ_OFF_T count, void* user) {
  auto* m = static_cast<TMemory*>(user);
  m->At = std::min(m->Data->size(), m->At + static_cast<size_t>(count));
  return count;
}
// Seeks to an absolute position, clamped to the size of the data.
OPJ_BOOL MemSeek(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<TMemory*>(user);
  m->At = std::min(m->Data->size(), static_cast<size_t>(to));
  return OPJ_TRUE;
}

void BM_J2000Decode_Ours(benchmark::State& state) {
  const std::string& file = JP2File();
  // The bitmap outlives the iterations, so the reader can reuse its storage.
  TIEBitmap b;
  for (auto _ : state) {
    TStringStream stream(file);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    // A failed read shows up through this flag, which is checked after the call.
    progress.AbortFlag = &aborting;
    ReadJ2000Stream(&stream, &b, params, false, progress);
    if (aborting) state.SkipWithError("read failed");
    // Stops the writes into b from being treated as dead stores.
    benchmark::ClobberMemory();
  }
}

// OpenJPEG alone: header, decode, the component planes left as they are.
void BM_J2000Decode_OpenJPEG(benchmark::State& state) {
  const std::string& file = JP2File();
  for (auto _ : state) {
    // A new cursor at offset 0 each iteration, so every decode reads the whole file.
    TMemory m{&file};
    opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(s, &m, nullptr);
    // Gives OpenJPEG the total length, which the callbacks alone do not tell it.
    opj_stream_set_user_data_length(s, file.size());
    opj_stream_set_read_function(s, MemRead);
    opj_stream_set_skip_function(s, MemSkip);
    opj_stream_set_seek_function(s, MemSeek);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t setup;
    opj_set_default_decoder_parameters(&setup);
    opj_setup_decoder(codec, &setup);
    opj_image_t* image = nullptr;
    // The checks short-circuit: a failed header skips the decode, and a failed decode skips
    // end_decompress.
    if (!opj_read_header(s, codec, &image) || !opj_decode(codec, s, image) || !opj_end_decompress(codec, s)) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(image);
    // Teardown runs in reverse order of creation, and it also runs after a failure.
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(s);
  }
}

void BM_HDPDecode_Ours(benchmark::State& state) {
  const std::string& file = HDPFile();
  TIEBitmap b;
  for (auto _ : state) {
    TStringStream stream(file);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadHDPStream(&stream, &b, params, false, progress);
    if (aborting) state.SkipWithError("read failed");
    benchmark::ClobberMemory();
  }
}

// jxrlib alone (through the thin wrapper that holds its headers): the whole picture in its
// stored layout into one buffer, in one call.
void BM_HDPDecode_Jxrlib(benchmark::State& state) {
  const std::string& file = HDPFile();
  // Room for 4096 rows of 4096 three-byte pixels, which is 50331648 bytes, plus 4096 spare bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 3 + 4096);
  for (auto _ : state) {
    TStringStream stream(file);
    TJxrDecoder decoder;
    std::string error;
    // Copies rows 0 up to kSide into pixels, with a stride of kSide * 3 = 12288 bytes.
    if (!decoder.Open(&stream, error) || !decoder.CopyRows(0, kSide, pixels.data(), kSide * 3)) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}

}  // namespace

// All four benchmarks report in milliseconds, so our readers and the libraries can be compared
// side by side.
BENCHMARK(BM_J2000Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000Decode_OpenJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HDPDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HDPDecode_Jxrlib)->Unit(benchmark::kMillisecond);
