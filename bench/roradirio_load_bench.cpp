// Whole loads and saves of a 4096 x 4096 photo-like picture through TRoradIrIO::LoadFromFile and
// SaveToFile, and Lanczos3 resampling from 6000 x 4000 to 1024 x 1024 on 1 and 8 threads, each
// beside Pillow (python3-pil) timed in the same run. Every row prints our fastest time (ours_ms),
// the peer's fastest (pillow_ms) and how many times faster we are (x_pillow); the loads also give
// the plain peers the goals name: one read of the file into a fresh buffer (raw Targa), a plain
// libjpeg-turbo decode into one buffer (JPEG), libpng's own decode (PNG); the plain decodes also
// into a fresh buffer each time (the _fresh columns), whose pages are faulted in as ours are, and
// our load also into one picture kept from load to load beside the plain kept buffer (the
// _both_kept columns). Goals: raw Targa x_pillow >= 5 and x_read <= 2; run-length Targa >= 4;
// BMP >= 5; PNG >= 1.2 with x_libpng <= 1.05; JPEG x_libjpeg <= 1.05 with both sides' memory
// alike (_fresh and _both_kept); Lanczos3 on 8 threads x_one_thread >= 5. Three-plane PCX, "P6"
// and 256 x 256 icons (32-bit bitmap entry; PNG entry written by Pillow) load, and Targa, BMP and
// "P6" save (ours syncing the file, Pillow not), each at least as fast as Pillow's (x_pillow >= 1;
// saves x_pillow >= 0.83).
// The machine should be idle: compare the columns of one run, never runs with each other.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "PhotoPicture.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/LargeBlocks.h"

namespace {

enum Kind { kTgaRaw, kTgaRle, kBmp, kPng, kJpeg, kPcx, kPpm, kIco32, kIcoPng };
const char* const kFiles[] = {"photo_raw.tga", "photo_rle.tga", "photo.bmp", "photo.png", "photo.jpg",
                              "photo.pcx",     "photo.ppm",     "photo32.ico", "photo_png.ico"};

// The icons' picture: the photo's 256 x 256 corner below its sky.
void IconPicture(TIEBitmap& icon) {
  const TIEBitmap& photo = benchpictures::Photo();
  icon.Allocate(256, 256, ie24RGB);
  for (int y = 0; y < 256; ++y) {
    std::memcpy(icon.GetScanLine(y), const_cast<TIEBitmap&>(photo).GetScanLine(benchpictures::kPhotoSide / 2 + y), 256 * 3);
  }
}

// Runs a Python snippet with `f` bound to the argument; what it prints, as a number (-1: failed).
double Python(const std::string& code, const std::string& argument) {
  const std::string script = benchpeers::File("peer.py");
  if (FILE* out = std::fopen(script.c_str(), "w")) {
    std::fputs(("import sys, time\nfrom PIL import Image\nf = sys.argv[1]\n" + code).c_str(), out);
    std::fclose(out);
  }
  // Debian's own interpreter has python3-pil; another python3 may come first on the PATH.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  FILE* pipe = ::popen((std::string(python) + " '" + script + "' '" + argument + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  ::pclose(pipe);
  return value;
}

const std::string& FileOf(int kind) {
  StaticInitialize();
  static std::map<int, std::string> made;
  auto it = made.find(kind);
  if (it != made.end()) return it->second;
  const std::string file = benchpeers::File(kFiles[kind]);
  if (kind == kIcoPng) {
    // Large icons hold PNG data; our writer makes bitmap entries, so Pillow writes this one.
    TIEBitmap icon;
    IconPicture(icon);
    const std::string bmp = benchpeers::File("icon_source.bmp");
    TRoradIrIO source(nullptr);
    source.AttachedIEBitmap(&icon);
    source.SaveToFile(bmp);
    Python("Image.open(f).save(sys.argv[2], sizes=[(256, 256)])\nprint(0)\n", bmp + "' '" + file);
    return made[kind] = file;
  }
  TRoradIrIO io(nullptr);
  TIEBitmap copy;
  if (kind == kIco32) {
    IconPicture(copy);
  } else {
    copy.Assign(&benchpictures::Photo());
  }
  io.AttachedIEBitmap(&copy);
  io.Params().TGA_Compressed = kind == kTgaRle;
  io.Params().PNG_Compression = 6;
  io.Params().JPEG_Quality = 90;
  if (kind == kPcx || kind == kPpm) {
    // 24 bits: three planes of PCX, "P6".
    io.Params().BitsPerSample = 8;
    io.Params().SamplesPerPixel = 3;
  }
  if (kind == kIco32) {
    io.Params().ICO_Sizes = {};
    io.Params().ICO_Sizes[0] = {256, 256};
    io.Params().ICO_BitCount[0] = 32;
  }
  io.SaveToFile(file);
  return made[kind] = file;
}

// Fastest of five, in milliseconds, of the statement after "t = time.perf_counter()".
std::string FastestOfFive(const std::string& setup, const std::string& body) {
  return setup + "best = 1e9\nfor i in range(5):\n    t = time.perf_counter()\n    " + body +
         "\n    best = min(best, time.perf_counter() - t)\nprint(best * 1000)\n";
}

double PillowLoadMs(int kind) {
  return Python(FastestOfFive("", "im = Image.open(f); im.load()"), FileOf(kind));
}

// Our fastest iteration, in milliseconds.
class TFastest {
 public:
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Stop() {
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start_;
    best_ = std::min(best_, took.count());
  }
  double Ms() const { return best_; }

 private:
  std::chrono::steady_clock::time_point start_;
  double best_ = 1e300;
};

// One read of the whole file into a buffer made for it.
double ReadWholeFileMs(const std::string& file) {
  TFastest fastest;
  for (int i = 0; i < 8; ++i) {
    fastest.Start();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    for (off_t done = 0; done < size;) {
      const ssize_t n = ::read(fd, buffer.get() + done, static_cast<size_t>(size - done));
      if (n <= 0) break;
      done += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
    fastest.Stop();
  }
  return fastest.Ms();
}

// The plain decodes' target: one buffer kept from decode to decode, or a fresh block each time
// from the allocator of our pictures (huge pages where it can, zeroed by the kernel alone).
class TPlainBuffer {
 public:
  explicit TPlainBuffer(bool fresh) : fresh_(fresh) {}
  ~TPlainBuffer() { Release(); }
  TPlainBuffer(const TPlainBuffer&) = delete;
  TPlainBuffer& operator=(const TPlainBuffer&) = delete;
  uint8_t* Get(size_t bytes) {
    if (!fresh_) {
      kept_.resize(bytes);
      return kept_.data();
    }
    Release();
    block_ = AllocZeroedBlock(bytes);
    if (!block_) throw std::bad_alloc();
    return static_cast<uint8_t*>(block_);
  }
  void Release() {
    FreeZeroedBlock(block_);
    block_ = nullptr;
  }

 private:
  bool fresh_;
  std::vector<uint8_t> kept_;
  void* block_ = nullptr;
};

// One plain libjpeg-turbo decode of the bytes.
void PlainLibjpeg(const std::vector<uint8_t>& jpeg, TPlainBuffer& target) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t stride = size_t{cinfo.output_width} * 3;
  uint8_t* buffer = target.Get(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  benchmark::DoNotOptimize(buffer);
}

// libpng's own decode of the bytes; false when libpng refused the file.
bool PlainLibpng(const std::vector<uint8_t>& png, TPlainBuffer& target) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_BGR;
  uint8_t* buffer = target.Get(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, buffer, 0, nullptr);
  benchmark::DoNotOptimize(buffer);
  return true;
}

void BM_LoadFromFile(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& file = FileOf(kind);
  const std::vector<uint8_t> bytes = kind == kJpeg || kind == kPng ? benchpeers::Bytes(file) : std::vector<uint8_t>{};
  TPlainBuffer kept(false), fresh(true);
  // The plain decodes run between our loads, so a change of the machine's load meets both
  // columns alike: into one buffer kept from decode to decode, and into a fresh one, as ours.
  TFastest fastest, plain, plainFresh, oursKept;
  TIEBitmap keptTarget;
  for (auto _ : state) {
    // A fresh picture each time, as Pillow makes one: its pages are faulted in by the load.
    fastest.Start();
    {
      TIEBitmap target;
      TRoradIrIO io(nullptr);
      io.AttachedIEBitmap(&target);
      io.LoadFromFile(file);
      if (io.Aborting()) state.SkipWithError("load failed");
    }
    fastest.Stop();
    if (bytes.empty()) continue;
    // And into one picture kept from load to load, as the plain decode's kept buffer.
    oursKept.Start();
    {
      TRoradIrIO io(nullptr);
      io.AttachedIEBitmap(&keptTarget);
      io.LoadFromFile(file);
      if (io.Aborting()) state.SkipWithError("load failed");
    }
    oursKept.Stop();
    for (TPlainBuffer* buffer : {&kept, &fresh}) {
      TFastest& column = buffer == &fresh ? plainFresh : plain;
      column.Start();
      if (kind == kJpeg) {
        PlainLibjpeg(bytes, *buffer);
      } else if (!PlainLibpng(bytes, *buffer)) {
        state.SkipWithError("libpng refused the file");
      }
      // A fresh buffer's pages go back as a freed picture's do.
      if (buffer == &fresh) fresh.Release();
      column.Stop();
    }
  }
  const double pillow = PillowLoadMs(kind);
  state.counters["ours_ms"] = fastest.Ms();
  state.counters["pillow_ms"] = pillow;
  state.counters["x_pillow"] = pillow / fastest.Ms();
  if (kind == kTgaRaw) state.counters["x_read"] = fastest.Ms() / ReadWholeFileMs(file);
  const char* const peer = kind == kJpeg ? "x_libjpeg" : kind == kPng ? "x_libpng" : nullptr;
  if (peer) {
    state.counters[peer] = fastest.Ms() / plain.Ms();
    state.counters[std::string(peer) + "_fresh"] = fastest.Ms() / plainFresh.Ms();
    state.counters[std::string(peer) + "_both_kept"] = oursKept.Ms() / plain.Ms();
  }
}
BENCHMARK(BM_LoadFromFile)
    ->ArgName("tga_raw0_rle1_bmp2_png3_jpg4_pcx5_ppm6_ico7_icopng8")
    ->DenseRange(kTgaRaw, kIcoPng)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string source = FileOf(kind);
  const std::string file = benchpeers::File(std::string("saved_") + kFiles[kind]);
  TIEBitmap picture;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&picture);
  io.LoadFromFile(source);
  if (io.Aborting()) state.SkipWithError("load failed");
  io.Params().TGA_Compressed = kind == kTgaRle;
  TFastest fastest;
  for (auto _ : state) {
    fastest.Start();
    io.SaveToFile(file);
    fastest.Stop();
    if (io.Aborting()) state.SkipWithError("save failed");
  }
  // Pillow's save writes without syncing; ours syncs before it replaces the file.
  const double pillow = Python(FastestOfFive("im = Image.open(f); im.load()\n",
                                             std::string("im.save('") + file + ".peer" +
                                                 (kind == kBmp ? ".bmp" : kind == kPpm ? ".ppm" : ".tga") + "'" +
                                                 (kind == kTgaRle ? ", compression='tga_rle'" : "") + ")"),
                               source);
  state.counters["ours_ms"] = fastest.Ms();
  state.counters["pillow_ms"] = pillow;
  state.counters["x_pillow"] = pillow / fastest.Ms();
}
BENCHMARK(BM_SaveToFile)
    ->ArgName("tga_raw0_rle1_bmp2_ppm6")
    ->DenseRange(kTgaRaw, kBmp)
    ->Arg(kPpm)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The 6000 x 4000 source, as a file Pillow reads too.
TIEBitmap& ResampleSource() {
  static TIEBitmap* source = [] {
    auto* b = new TIEBitmap(6000, 4000, ie24RGB);
    for (int32_t y = 0; y < 4000; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < 3 * 6000; ++x) row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x * 0.013 + y * 0.021 + (x % 3)));
    }
    return b;
  }();
  return *source;
}

void BM_Lanczos3Down(benchmark::State& state) {
  static double oneThreadMs = 0;
  const int threads = static_cast<int>(state.range(0));
  setenv("PELU_RESAMPLE_THREADS", std::to_string(threads).c_str(), 1);
  TIEBitmap& source = ResampleSource();
  TIEBitmap target(1024, 1024, ie24RGB);
  TFastest fastest;
  for (auto _ : state) {
    fastest.Start();
    ResampleBitmap(&source, &target, rfLanczos3, nullptr);
    fastest.Stop();
  }
  unsetenv("PELU_RESAMPLE_THREADS");
  if (threads == 1) oneThreadMs = fastest.Ms();
  static double pillow = [&] {
    const std::string file = benchpeers::File("resample_source.bmp");
    TRoradIrIO io(nullptr);
    TIEBitmap copy;
    copy.Assign(&source);
    io.AttachedIEBitmap(&copy);
    io.SaveToFile(file);
    return Python(FastestOfFive("im = Image.open(f); im.load()\n", "im.resize((1024, 1024), Image.LANCZOS)"), file);
  }();
  state.counters["ours_ms"] = fastest.Ms();
  state.counters["pillow_ms"] = pillow;
  state.counters["x_pillow"] = pillow / fastest.Ms();
  if (oneThreadMs > 0) state.counters["x_one_thread"] = oneThreadMs / fastest.Ms();
}
BENCHMARK(BM_Lanczos3Down)->ArgName("threads")->Arg(1)->Arg(8)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
