// The way bytes arrive never changes a picture: every corpus file loads to the same pixels from
// its file, from a memory stream and from a stream that hands out one byte per call, and a file
// that shrinks under the reader ends in the abort flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../codecs/CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Streams.h"

namespace {

// A stream over bytes that gives at most one byte per Read: readers must ask again, not take a
// short answer for the end of the data.
class TOneByteStream : public TStream {
 public:
  explicit TOneByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || position_ >= static_cast<int64_t>(bytes_.size())) return 0;
    *static_cast<uint8_t*>(buffer) = bytes_[static_cast<size_t>(position_++)];
    ++calls_;
    return 1;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : static_cast<int64_t>(bytes_.size());
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Calls() const { return calls_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
  int64_t calls_ = 0;
};

// FNV-1a over the format, the size, the pixel bytes of every row and the alpha channel.
struct TDigest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
  }
};

std::string PictureDigest(TRoradIrIO& io) {
  TIEBitmap& b = *io.IEBitmap();
  TDigest d;
  const int32_t header[4] = {b.Width(), b.Height(), static_cast<int32_t>(b.PixelFormat()), b.HasAlphaChannel()};
  d.Add(header, sizeof header);
  const size_t rowBytes = (static_cast<size_t>(b.Width()) * b.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) d.Add(b.GetScanLine(y), rowBytes);
  b.UnmapRows();
  if (b.HasAlphaChannel()) {
    TIEBitmap& a = *b.GetAlphaChannel();
    for (int32_t y = 0; y < a.Height(); ++y) d.Add(a.GetScanLine(y), static_cast<size_t>(a.Width()));
    a.UnmapRows();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(d.h));
  return text;
}

struct TLoaded {
  bool aborting;
  std::string digest;
};

TLoaded LoadFile(const std::string& file, TIEFormatId& id) {
  TRoradIrIO io(nullptr);
  io.LoadFromFile(file);
  id = io.Params().FileType;
  return {io.Aborting(), io.Aborting() ? std::string() : PictureDigest(io)};
}

TLoaded LoadStream(TStream* stream, TIEFormatId id) {
  TRoradIrIO io(nullptr);
  io.LoadFromStreamFormat(stream, id);
  return {io.Aborting(), io.Aborting() ? std::string() : PictureDigest(io)};
}

TEST(ReadPaths, EveryCorpusPictureTheSameFromFileMemoryAndOneByteStreams) {
  int compared = 0;
  for (const auto& entry : pelutest::CorpusEntries()) {
    const std::string file = pelutest::CorpusFile(entry["file"]);
    SCOPED_TRACE(entry["name"] + " (" + entry["file"] + ")");
    TIEFormatId id = fiUnknown;
    const TLoaded fromFile = LoadFile(file, id);
    if (fromFile.aborting || id == fiUnknown) continue;
    const std::vector<uint8_t> bytes = pelutest::ReadBytes(file);
    TMemoryStream memory;
    memory.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    memory.SetPosition(0);
    const TLoaded fromMemory = LoadStream(&memory, id);
    EXPECT_FALSE(fromMemory.aborting);
    EXPECT_EQ(fromMemory.digest, fromFile.digest);
    // The one-byte stream is slow by design: pictures up to 256 KB.
    if (bytes.size() <= 262144) {
      TOneByteStream dribble(bytes);
      const TLoaded fromDribble = LoadStream(&dribble, id);
      EXPECT_FALSE(fromDribble.aborting);
      EXPECT_EQ(fromDribble.digest, fromFile.digest);
    }
    ::testing::Test::RecordProperty(entry["name"], fromFile.digest);
    ++compared;
  }
  EXPECT_GE(compared, 50);
}

// A large Targa file cut to a third of its length once the load has begun.
TEST(ReadPaths, FileThatShrinksWhileReadEndsInTheAbortFlag) {
  pelutest::TempDir dir;
  const std::string file = dir.file("shrinking.tga");
  auto source = pelutest::MakeRandomImage(ie24RGB, 1500, 1200, 3);
  for (const std::string& how : {std::string("file"), std::string("stream")}) {
    SCOPED_TRACE(how);
    {
      TRoradIrIO save(nullptr);
      save.AttachedIEBitmap(source.get());
      save.SaveToFile(file);
      ASSERT_FALSE(save.Aborting());
    }
    const auto full = std::filesystem::file_size(file);
    TRoradIrIO io(nullptr);
    bool cut = false;
    io.OnProgress = [&](TObject*, int32_t percent) {
      if (!cut && percent >= 5) {
        cut = true;
        std::filesystem::resize_file(file, full / 3);
      }
    };
    if (how == "file") {
      io.LoadFromFile(file);
    } else {
      TFileStream stream(file, fmOpenRead);
      io.LoadFromStreamFormat(&stream, fiTGA);
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(io.Aborting());
  }
}

}  // namespace
