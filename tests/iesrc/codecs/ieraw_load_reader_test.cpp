// RAW loaders reached through the reader: headerless files that identification knows by their
// size, packed by test-side writers; the sensor values right after the loader (the reader's
// hook) equal the pattern, and files that end exactly with their data load without abort.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "RawLayoutPackers.h"
#include "TestSupport.h"
#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Streams.h"

namespace {

using namespace pelutest;

struct Loaded {
  int height = 0, width = 0, iwidth = 0;
  uint32_t filters = 0;
  std::vector<TRawPixel> image;
  TRawLoader loader = nullptr;
};
Loaded gLoaded;
bool gStopAfterLoad = false;

void Capture(const RawContext& ctx) {
  gLoaded.height = ctx.Height, gLoaded.width = ctx.Width, gLoaded.iwidth = ctx.IWidth;
  gLoaded.filters = ctx.Filters;
  gLoaded.loader = ctx.LoadRaw;
  const int rows = (ctx.Height + ctx.Shrink) >> ctx.Shrink;
  gLoaded.image.assign(ctx.Image.get(), ctx.Image.get() + static_cast<size_t>(rows) * ctx.IWidth);
  // The colour stages of a big picture add nothing here.
  if (gStopAfterLoad) throw Exception("stopped after the loader");
}

struct ReaderRun {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  explicit ReaderRun(const std::string& bytes, bool stop) {
    gLoaded = Loaded();
    gStopAfterLoad = stop;
    RawLoadedHook() = Capture;
    TStringStream stream(bytes);
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    ReadRAWStream(&stream, &bitmap, params, progress, false);
    RawLoadedHook() = nullptr;
  }
  int At(int row, int col) const {
    const int colour = (gLoaded.filters >> ((((row << 1) & 14) | (col & 1)) << 1)) & 3;
    return gLoaded.image[static_cast<size_t>(row) * gLoaded.iwidth + col][colour];
  }
};

TEST(RawLoaderThroughReader, KodakDc20BytesAllTheWay) {
  const int h = 242, w = 249, rw = 256;
  std::string file(62464, '\0');
  const std::vector<int> v = RawPattern(h * rw, 255, 40u);
  for (int i = 0; i < h * rw; ++i) file[257 + i] = static_cast<char>(v[i]);
  ReaderRun run(file, false);
  ASSERT_FALSE(run.aborting) << run.error;
  EXPECT_EQ(gLoaded.loader, &kodak_easy_load_raw);
  ASSERT_EQ(gLoaded.height, h);
  for (int r = 0; r < h; ++r) {
    for (int col = 0; col < w; ++col) ASSERT_EQ(run.At(r, col), v[r * rw + col] << 2) << r << "," << col;
  }
  EXPECT_FALSE(run.bitmap.IsEmpty());
}

// Files whose data runs to their last byte: the bit reader's look-ahead is no short read.
TEST(RawLoaderThroughReader, PackedRowsToTheLastByte) {
  struct Case {
    const char* name;
    int size, height, width, bits, rowBytes, shift;
    TRawLoader loader;
  };
  const Case cases[] = {{"Optio S", 4841984, 1544, 2068, 12, 3136, 2, bitpacked12_load_raw},
                        {"QV-5700", 6218368, 1924, 2576, 10, 3232, 4, packed10_load_raw}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<int> v = RawPattern(k.height * k.width, (1 << k.bits) - 1, 41u);
    std::string file;
    file.reserve(k.size);
    for (int r = 0; r < k.height; ++r) {
      RawBitWriter bits;
      for (int col = 0; col < k.width; ++col) bits.Put(v[static_cast<size_t>(r) * k.width + col], k.bits);
      std::string row = bits.Done();
      row.resize(k.rowBytes, '\0');
      file += row;
    }
    ASSERT_EQ(file.size(), static_cast<size_t>(k.size));
    ReaderRun run(file, true);
    EXPECT_EQ(run.error, "stopped after the loader");
    ASSERT_EQ(gLoaded.loader, k.loader);
    for (int r = 0; r < k.height; ++r) {
      for (int col = 0; col < k.width; ++col) {
        ASSERT_EQ(run.At(r, col), v[static_cast<size_t>(r) * k.width + col] << k.shift) << r << "," << col;
      }
    }
  }
}

}  // namespace

namespace {

// The fuzz seeds of the RAW reader reach the loaders: each seed is identified, read without
// harm, and together they pick the loaders listed.
TEST(RawLoaderThroughReader, FuzzSeedsReachTheLoaders) {
  const std::filesystem::path dir = std::filesystem::path(PELU_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "raw_reader";
  std::set<TRawLoader> reached;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    RawFixture f(bytes);
    if (identify_camera(*f.ctx) == 0) reached.insert(f.ctx->LoadRaw);
    ReaderRun run(bytes, false);
  }
  const std::pair<const char*, TRawLoader> wanted[] = {
      {"ljpeg", ljpeg_load_raw},
      {"canon_compressed", canon_compressed_load_raw},
      {"nikon_compressed", nikon_compressed_load_raw},
      {"nikon_plain", nikon_plain_load_raw},
      {"kodak_easy", kodak_easy_load_raw},
      {"kodak_adaptive", kodak_adaptive_load_raw},
      {"kodak_ycc", kodak_ycc_load_raw},
      {"foveon_tree", foveon_tree_load_raw},
      {"packed10_groups", packed10_groups_load_raw},
      {"nucore", nucore_load_raw},
      {"xor_masked", xor_masked_load_raw},
      {"unpacked", unpacked_load_raw},
  };
  for (const auto& [name, loader] : wanted) EXPECT_TRUE(reached.count(loader)) << name;
}

// Every seed cut short at several places and with bytes changed: each read ends (a picture or
// an abort) without touching memory outside its buffers (the sanitizer build checks that).
TEST(RawLoaderThroughReader, CutAndChangedSeedsEnd) {
  const std::filesystem::path dir = std::filesystem::path(PELU_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "raw_reader";
  std::mt19937 random(45u);
  int runs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) continue;
    for (int k = 1; k < 5; ++k) {
      ReaderRun cut(bytes.substr(0, bytes.size() * k / 5), false);
      ++runs;
    }
    for (int k = 0; k < 12; ++k) {
      std::string changed = bytes;
      for (int n = 0; n < 4; ++n) changed[random() % changed.size()] = static_cast<char>(random());
      ReaderRun run(changed, false);
      ++runs;
    }
  }
  EXPECT_GT(runs, 150);
}

}  // namespace
