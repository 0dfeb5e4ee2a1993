// GIF loads through every kind of stream: a file, a memory stream (read where its bytes lie) and
// a string stream (read through a buffer) give the same picture, frame count and transparency,
// for the real files, the corpus frames and built animations, interlaced and transparent frames,
// and code data cut into sub-blocks of every length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "tests/iesrc/codecs/GifTestFiles.h"

namespace {

using pelutest::GifFrame;

// What a load gave: the rows as stored, the alpha rows, the count and the abort flag.
struct TLoaded {
  bool Aborting = false;
  int32_t Frames = 0;
  int32_t W = 0, H = 0;
  TIEPixelFormat Format = ieNull;
  std::vector<uint8_t> Rows;
  std::vector<uint8_t> Alpha;
};

TLoaded Capture(TRoradIrIO& io, int32_t frames) {
  TLoaded l;
  l.Aborting = io.Aborting();
  l.Frames = frames;
  TIEBitmap& b = *io.IEBitmap();
  l.W = b.Width();
  l.H = b.Height();
  l.Format = b.PixelFormat();
  const size_t row = l.Format == ie1g ? static_cast<size_t>((l.W + 7) / 8)
                                      : static_cast<size_t>(l.W) * (l.Format == ie24RGB ? 3 : 1);
  for (int32_t y = 0; y < l.H && l.W > 0; ++y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
    l.Rows.insert(l.Rows.end(), p, p + row);
    if (b.HasAlphaChannel()) {
      const auto* a = static_cast<const uint8_t*>(b.GetAlphaChannel()->GetScanLine(y));
      l.Alpha.insert(l.Alpha.end(), a, a + l.W);
    }
  }
  return l;
}

enum class TSource { File, Memory, String };

TLoaded Load(const std::string& file, TSource source, int32_t index, bool native) {
  TRoradIrIO io(nullptr);
  io.Params().GIF_ImageIndex = index;
  io.Params().NativePixelFormat = native;
  int32_t frames = 0;
  if (source == TSource::File) {
    frames = io.LoadFromFileGIF(file);
  } else if (source == TSource::Memory) {
    TMemoryStream memory;
    memory.LoadFromFile(file);
    frames = io.LoadFromStreamGIF(&memory);
  } else {
    const std::vector<uint8_t> bytes = pelutest::ReadBytes(file);
    TStringStream text(std::string(bytes.begin(), bytes.end()));
    frames = io.LoadFromStreamGIF(&text);
  }
  return Capture(io, frames);
}

// Loads every frame of the file (and one past the last) from the three sources; all must agree. Returns the loads from the file, one per frame index.
std::vector<TLoaded> LoadsAgree(const std::string& file, bool native) {
  std::vector<TLoaded> loads;
  for (int32_t index = 0;; ++index) {
    const TLoaded f = Load(file, TSource::File, index, native);
    for (TSource s : {TSource::Memory, TSource::String}) {
      const TLoaded other = Load(file, s, index, native);
      const std::string what = file + " frame " + std::to_string(index) + (s == TSource::Memory ? " memory" : " string");
      EXPECT_EQ(other.Aborting, f.Aborting) << what;
      EXPECT_EQ(other.Frames, f.Frames) << what;
      EXPECT_EQ(other.W, f.W) << what;
      EXPECT_EQ(other.H, f.H) << what;
      EXPECT_EQ(other.Format, f.Format) << what;
      EXPECT_TRUE(other.Rows == f.Rows) << what;
      EXPECT_TRUE(other.Alpha == f.Alpha) << what;
    }
    loads.push_back(f);
    if (index >= f.Frames || index >= 8) break;
  }
  return loads;
}

std::string Written(const pelutest::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string file = dir.file(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// The sub-blocks of a coded frame (after its code-size byte) joined and cut again into blocks
// of the given lengths in turn.
std::string Reblocked(const std::string& coded, const std::vector<int>& lengths) {
  std::string data;
  size_t at = 1;
  while (at < coded.size() && coded[at] != 0) {
    const size_t n = static_cast<uint8_t>(coded[at]);
    data += coded.substr(at + 1, n);
    at += n + 1;
  }
  std::string out(1, coded[0]);
  size_t k = 0;
  for (size_t from = 0; from < data.size(); ++k) {
    const size_t n = std::min<size_t>(static_cast<size_t>(lengths[k % lengths.size()]), data.size() - from);
    out += static_cast<char>(n);
    out += data.substr(from, n);
    from += n;
  }
  return out + '\0';
}

std::vector<uint8_t> Noise(int w, int h, int bits, int maxRun, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < v.size();) {
    const size_t n = random() % maxRun + 1;
    const auto c = static_cast<uint8_t>(random() % (1u << bits));
    for (size_t k = 0; k < n && i < v.size(); ++k) v[i++] = c;
  }
  return v;
}

std::vector<uint8_t> Ramp(int entries) {
  std::vector<uint8_t> t;
  for (int i = 0; i < entries; ++i) t.insert(t.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  return t;
}

// The frame's colours from its indices and an RGB table, as ie24RGB rows hold them (B, G, R).
std::vector<uint8_t> Expected24(const std::vector<uint8_t>& indices, const std::vector<uint8_t>& table) {
  std::vector<uint8_t> rows;
  for (uint8_t i : indices) rows.insert(rows.end(), {table[i * 3 + 2], table[i * 3 + 1], table[i * 3]});
  return rows;
}

TEST(GIFStreams, RealAndCorpusFilesReadAlikeFromEverySource) {
  PELU_REQUIRE_FIXTURES();
  // (The hostile screens of gigabyte claims are loaded by the hostile-file tests.)
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(pelutest::FixtureFile("real-files/gif"))) {
    if (e.path().extension() == ".gif") files.push_back(e.path().string());
  }
  const std::vector<pelutest::CorpusEntry> frames = pelutest::CorpusEntries("giflzw", "strips.txt");
  ASSERT_GE(frames.size(), 2u);
  for (const pelutest::CorpusEntry& e : frames) files.push_back(pelutest::CorpusFile(e["file"]));
  ASSERT_GE(files.size(), 3u);
  for (const std::string& file : files) {
    for (bool native : {false, true}) LoadsAgree(file, native);
  }
  // The corpus frames are single frames whose indices Pillow gave: they read as those indices.
  for (const pelutest::CorpusEntry& e : frames) {
    const TLoaded l = Load(pelutest::CorpusFile(e["file"]), TSource::File, 0, true);
    ASSERT_FALSE(l.Aborting) << e["name"];
    if (l.Format != ie8p) continue;
    EXPECT_TRUE(l.Rows == pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]))) << e["name"];
  }
}

TEST(GIFStreams, BuiltFramesReadAlikeFromEverySource) {
  pelutest::TempDir dir;
  const std::vector<uint8_t> table = Ramp(256);
  struct TCase {
    std::string Name;
    int W, H;
    bool Interlaced;
    std::vector<int> Blocks;  // empty: as the coder cut them
  };
  // Large frames reach past the first buffers of a reader; blocks of one byte split every code.
  const std::vector<TCase> cases = {
      {"plain", 700, 500, false, {}},
      {"interlaced", 611, 403, true, {}},
      {"one-byte blocks", 97, 61, false, {1}},
      {"mixed blocks", 640, 480, true, {1, 255, 2, 254, 128, 3}},
      {"full blocks", 300, 300, false, {255}},
  };
  for (const TCase& c : cases) {
    GifFrame f;
    f.W = c.W;
    f.H = c.H;
    f.CodeBits = 8;
    f.Interlaced = c.Interlaced;
    f.Indices = Noise(c.W, c.H, 8, 9, 77);
    std::string gif = pelutest::MakeGif(c.W, c.H, table, {f});
    if (!c.Blocks.empty()) {
      // Header, table and image descriptor come first; the trailer ends the file.
      const size_t data = 13 + 768 + 10;
      gif = gif.substr(0, data) + Reblocked(gif.substr(data, gif.size() - 1 - data), c.Blocks) + ";";
    }
    const std::string file = Written(dir, "built.gif", gif);
    const std::vector<TLoaded> loads = LoadsAgree(file, false);
    ASSERT_FALSE(loads.empty());
    ASSERT_FALSE(loads[0].Aborting) << c.Name;
    EXPECT_EQ(loads[0].Frames, 1) << c.Name;
    EXPECT_TRUE(loads[0].Rows == Expected24(f.Indices, table)) << c.Name;
    const std::vector<TLoaded> native = LoadsAgree(file, true);
    EXPECT_TRUE(native[0].Rows == f.Indices) << c.Name;

    // Cut inside the data: the pixels decoded before the cut stay, the rest are index 0, and
    // every source agrees.
    LoadsAgree(Written(dir, "cut.gif", gif.substr(0, gif.size() * 2 / 3)), true);
  }
}

TEST(GIFStreams, AnimationWithTransparencyReadsAlikeFromEverySource) {
  pelutest::TempDir dir;
  const std::vector<uint8_t> table = Ramp(16);
  // A full first frame, a transparent interlaced frame over part of it, and a third frame.
  GifFrame first;
  first.W = 300;
  first.H = 200;
  first.CodeBits = 4;
  first.Indices = Noise(300, 200, 4, 30, 1);
  first.Control = true;
  first.Flags = 1 << 2;
  GifFrame second;
  second.Left = 40;
  second.Top = 30;
  second.W = 201;
  second.H = 123;
  second.CodeBits = 4;
  second.Interlaced = true;
  second.Indices = Noise(201, 123, 4, 5, 2);
  second.Control = true;
  second.Flags = 1 | (1 << 2);
  second.Transparent = 3;
  GifFrame third = second;
  third.Left = 0;
  third.Top = 0;
  third.Interlaced = false;
  third.Indices = Noise(201, 123, 4, 50, 3);
  third.Transparent = 5;
  const std::string file = Written(dir, "anim.gif", pelutest::MakeGif(300, 200, table, {first, second, third}));
  const std::vector<TLoaded> loads = LoadsAgree(file, false);
  ASSERT_EQ(loads.size(), 4u);
  for (const TLoaded& l : loads) {
    ASSERT_FALSE(l.Aborting);
    EXPECT_EQ(l.Frames, 3);
  }
  // Frame 1 composed: its own colour where it is opaque, frame 0's elsewhere.
  const TLoaded& composed = loads[1];
  ASSERT_EQ(composed.W, 300);
  ASSERT_EQ(composed.H, 200);
  ASSERT_EQ(composed.Format, ie24RGB);
  int transparentSeen = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const bool inside = x >= 40 && x < 241 && y >= 30 && y < 153;
      uint8_t i = first.Indices[static_cast<size_t>(y) * 300 + x];
      if (inside) {
        const uint8_t top = second.Indices[static_cast<size_t>(y - 30) * 201 + (x - 40)];
        if (top != 3) i = top;
        else ++transparentSeen;
      }
      const uint8_t* p = &composed.Rows[(static_cast<size_t>(y) * 300 + x) * 3];
      ASSERT_EQ(p[2], table[i * 3]) << x << "," << y;
      ASSERT_EQ(p[1], table[i * 3 + 1]) << x << "," << y;
      ASSERT_EQ(p[0], table[i * 3 + 2]) << x << "," << y;
    }
  }
  EXPECT_GT(transparentSeen, 100);
}

}  // namespace
