// TIFF pages of 1- and 2-bit samples, several to a pixel (RGB, RGBA with its alpha into the mask),
// decoded from memory, beside writing the bytes such a load leaves: the 24-bit picture copied and
// the mask set. The pages are uncompressed, so the lines time the unpacking and storing, and the
// allocation of a fresh picture, mask and alpha channel. Goal: the unpacking and storing a small
// part of a load; the rest is the memory a load of that size takes (on a virtual machine the
// kernel's clearing of fresh pages alone can be most of it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "iesrc/io/roradirio.h"

namespace {

constexpr int32_t kSide = 4096;

void Put16(std::string& s, uint16_t v) { s.append({char(v), char(v >> 8)}); }
void Put32(std::string& s, uint32_t v) { s.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); }

// One little-endian page of one strip; the samples a pattern that changes along the row.
std::string Page(int32_t bits, int32_t samples) {
  const uint32_t rowBytes = (uint32_t(kSide) * samples * bits + 7) / 8;
  const uint32_t dataBytes = rowBytes * kSide;
  const uint32_t bitsAt = 8, dataAt = 16;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 4, 1, uint32_t(kSide)},
                                {257, 4, 1, uint32_t(kSide)},
                                {258, 3, uint32_t(samples), bitsAt},
                                {259, 3, 1, 1},
                                {262, 3, 1, 2},
                                {273, 4, 1, dataAt},
                                {277, 3, 1, uint32_t(samples)},
                                {278, 4, 1, uint32_t(kSide)},
                                {279, 4, 1, dataBytes},
                                {284, 3, 1, 1}};
  if (samples == 4) entries.push_back({338, 3, 1, 2});
  std::string t = "II*";
  t.push_back('\0');
  Put32(t, dataAt + dataBytes);
  for (int32_t i = 0; i < 4; ++i) Put16(t, uint16_t(bits));  // BitsPerSample, at 8
  for (uint32_t i = 0; i < dataBytes; ++i) t.push_back(char((i * 37) ^ (i / rowBytes)));
  Put16(t, uint16_t(entries.size()));
  for (const Entry& e : entries) {
    Put16(t, e.tag);
    Put16(t, e.type);
    Put32(t, e.count);
    if (e.type == 3 && e.count == 1) {
      Put16(t, uint16_t(e.value));
      Put16(t, 0);
    } else {
      Put32(t, e.value);
    }
  }
  Put32(t, 0);
  return t;
}

void Decode(benchmark::State& state, int32_t bits, int32_t samples) {
  TMemoryStream stream;
  const std::string page = Page(bits, samples);
  stream.WriteBuffer(page.data(), int64_t(page.size()));
  for (auto _ : state) {
    // A fresh picture each time: one that held an alpha channel would have it taken off first.
    TIEBitmap target;
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(&target);
    stream.SetPosition(0);
    io.LoadFromStreamTIFF(&stream);
    if (io.Aborting() || target.Width() != kSide) {
      state.SkipWithError("the load failed");
      return;
    }
    benchmark::DoNotOptimize(target.GetScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
void BM_DecodeRGB1(benchmark::State& state) { Decode(state, 1, 3); }
void BM_DecodeRGB2(benchmark::State& state) { Decode(state, 2, 3); }
void BM_DecodeRGBA1(benchmark::State& state) { Decode(state, 1, 4); }
void BM_DecodeRGBA2(benchmark::State& state) { Decode(state, 2, 4); }

// The bytes such a load writes: 3 a pixel copied, and 1 a pixel set for the mask when there is one.
void Write(benchmark::State& state, bool mask) {
  const size_t pixels = size_t{kSide} * kSide;
  std::vector<uint8_t> decoded(pixels * 3, 0x5A), picture(pixels * 3), alpha(mask ? pixels : 0);
  for (auto _ : state) {
    std::memcpy(picture.data(), decoded.data(), picture.size());
    if (mask) std::memset(alpha.data(), 255, alpha.size());
    benchmark::DoNotOptimize(picture.data());
    benchmark::DoNotOptimize(alpha.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pixels));
}
void BM_WriteRGB(benchmark::State& state) { Write(state, false); }
void BM_WriteRGBA(benchmark::State& state) { Write(state, true); }

}  // namespace

BENCHMARK(BM_DecodeRGB1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRGB2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRGBA1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRGBA2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRGBA)->Unit(benchmark::kMillisecond);
