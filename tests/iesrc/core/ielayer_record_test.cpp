// The layer record and the core reading of layers files: field layout, lengths, the UserData
// place, copies, and every truncation or hostile field of records and files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/core/ielayer.h"
#include "iesrc/core/iezlib.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Fills the third component of the pixel at (x, y) with x + y and the alpha with x * 30 + y, both
// truncated to a byte. The tests below read these back: component r is 4 + 2 = 6 at (4, 2), alpha
// is 3 * 30 + 2 = 92 at (3, 2), and alpha is 6 * 30 + 4 = 184 at (6, 4).
std::unique_ptr<TIELayer> PaintedLayer(int32_t w, int32_t h, bool alpha) {
  auto layer = std::make_unique<TIELayer>(nullptr, false, nullptr);
  layer->Bitmap->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      layer->Bitmap->SetPixel24(x, y, TIEColorTriple{uint8_t(x * 40), uint8_t(y * 50), uint8_t(x + y)});
    }
  }
  if (alpha) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) layer->Bitmap->GetAlphaChannel()->SetPixel8(x, y, uint8_t(x * 30 + y));
    }
  }
  return layer;
}

// Every field gets a value other than its default, so a round trip that drops or misplaces a field
// shows. The negative Height and PosX also check that signed values survive.
void SetFields(TIELayer& l) {
  l.Width = 40;
  l.Height = -3;
  l.Visible = 0;
  l.ShowBox = 0;
  l.Selectable = 0;
  l.Transparency = 77;
  l.PosX = -12;
  l.PosY = 9;
  l.DrawnRect = TRect{1, 2, 3, 4};
  l.CropToBackground = 1;
  l.Locked = 1;
  l.LoupeEnabled = 1;
  l.LoupeRate = 3.25;
  l.LoupeShape = 2;
  l.LoupeSource = 0;
  l.BlendOperation = 5;
  l.ResampleFilter = rfLanczos3;
  l.UseOwnFilter = 1;
  l.MaskLayer = 1;
  l.DimOutside = 1;
  l.SetRotation(30.5);
  l.RotationCenterX = 0.25;
  l.RotationCenterY = 0.75;
}

TEST(IELayerRecord, LengthFieldsAndTheUserDataPlace) {
  struct Case {
    bool withBitmap;
    std::string name;
    bool alpha;
  };
  // Covers four cases: no bitmap with an empty name, no bitmap with a name, a bitmap without
  // alpha, and a bitmap with alpha and a name with a space.
  for (const Case& c : {Case{false, "", false}, Case{false, "abc", false}, Case{true, "", false}, Case{true, "layer x", true}}) {
    auto source = PaintedLayer(5, 3, c.alpha);
    SetFields(*source);
    source->Name = c.name;
    // The pointer is static so it stays valid across every pass of the loop; only its address
    // matters here, as the record must not store it.
    static int32_t block = 0;
    source->UserData = &block;
    TMemoryStream stream;
    // Seven leading bytes put the record away from offset 0, so the length and offsets below must
    // be relative to where the record starts.
    stream.WriteBuffer("1234567", 7);
    source->SaveToStream(&stream, c.withBitmap);
    EXPECT_EQ(stream.Position(), stream.Size());
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory()) + 7;
    int32_t length = 0;
    std::memcpy(&length, bytes, 4);
    // The length field counts the whole record, its own 4 bytes included, so it equals everything
    // written after the 7 prefix bytes.
    EXPECT_EQ(length, stream.Size() - 7) << c.name;
    // Without a bitmap the record is a fixed 123 bytes plus the name's bytes, e.g. 126 for "abc".
    if (!c.withBitmap) EXPECT_EQ(length, 123 + int32_t(c.name.size()));
    EXPECT_EQ(0, std::memcmp(bytes + 4, source->Id.data(), 16));
    // The loupe block: rate at offset 8, reserved bytes zero.
    const uint8_t* loupe = bytes + 61;
    EXPECT_EQ(loupe[0], 1);
    // Loupe byte 0 is LoupeEnabled (1), byte 16 is LoupeShape (2), and the bytes around the 8-byte
    // rate must be written as zeros.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 18, 19, 20, 21, 22, 23}) EXPECT_EQ(loupe[i], 0) << i;
    double rate = 0;
    std::memcpy(&rate, loupe + 8, 8);
    EXPECT_EQ(rate, 3.25);
    EXPECT_EQ(loupe[16], 2);
    // UserData is set to a live pointer, yet its 4 bytes in the record must be zero.
    for (int i = 86; i < 90; ++i) EXPECT_EQ(bytes[i], 0) << "the UserData place";
    // The byte after the name, at 122 + name length, flags whether picture data follows.
    EXPECT_EQ(bytes[122 + c.name.size()], c.withBitmap ? 1 : 0);

    TIELayer target(nullptr, false, nullptr);
    int32_t own = 0;
    target.UserData = &own;
    stream.SetPosition(7);
    ASSERT_TRUE(target.LoadFromStream(&stream));
    EXPECT_EQ(stream.Position(), stream.Size());
    // Loading keeps the target's own UserData rather than taking anything from the record.
    EXPECT_EQ(target.UserData, &own);
    EXPECT_EQ(target.Id, source->Id);
    EXPECT_EQ(target.Width, 40);
    EXPECT_EQ(target.Height, -3);
    EXPECT_EQ(target.Transparency, 77);
    EXPECT_EQ(target.PosX, -12);
    EXPECT_EQ(target.DrawnRect.Bottom, 4);
    EXPECT_EQ(target.LoupeRate, 3.25);
    EXPECT_EQ(target.LoupeSource, 0);
    EXPECT_EQ(target.ResampleFilter, rfLanczos3);
    EXPECT_EQ(target.Name, c.name);
    EXPECT_EQ(target.GetRotation(), 30.5);
    EXPECT_EQ(target.RotationCenterY, 0.75);
    EXPECT_EQ(target.MaskLayer, 1);
    EXPECT_EQ(target.DimOutside, 1);
    if (c.withBitmap) {
      ASSERT_EQ(target.Bitmap->Width(), 5);
      EXPECT_EQ(target.Bitmap->GetPixel24(4, 2).r, 6);
      EXPECT_EQ(target.Bitmap->HasAlphaChannel(), c.alpha);
      if (c.alpha) EXPECT_EQ(target.Bitmap->GetAlphaChannel()->GetPixel8(3, 2), 92);
    } else {
      EXPECT_EQ(target.Bitmap->Width(), 0);
    }
    target.UserData = nullptr;
  }
}

TEST(IELayerRecord, EveryTruncationFailsCleanly) {
  auto source = PaintedLayer(4, 3, true);
  source->Name = "cut";
  TMemoryStream whole;
  source->SaveToStream(&whole, true);
  const auto* bytes = static_cast<const uint8_t*>(whole.Memory());
  // Every prefix of a valid record, from empty up to one byte short, must fail to load, either by
  // returning false or by throwing EReadError. Any other exception fails the test.
  for (int64_t n = 0; n < whole.Size(); ++n) {
    TMemoryStream cut;
    if (n > 0) cut.WriteBuffer(bytes, n);
    cut.SetPosition(0);
    TIELayer target(nullptr, false, nullptr);
    bool loaded = false;
    try {
      loaded = target.LoadFromStream(&cut);
    } catch (const EReadError&) {
    }
    EXPECT_FALSE(loaded) << n;
  }
  // A name longer than the record, and a rotation that is not a number.
  for (int field : {0, 1}) {
    TMemoryStream bad;
    bad.WriteBuffer(bytes, whole.Size());
    auto* b = static_cast<uint8_t*>(bad.Memory());
    if (field == 0) {
      // Offset 92 holds the name length here; a value near INT32_MAX claims more bytes than the
      // record has.
      const int32_t huge = 0x7FFFFFF0;
      std::memcpy(b + 92, &huge, 4);
    } else {
      const uint64_t nan = 0x7FF8000000000001ull;
      // The rotation double starts 2 bytes after the 3-byte name "cut", at 92 + 4 + 3 + 2 = 101. A
      // NaN bit pattern written there must make the load fail.
      std::memcpy(b + 92 + 4 + 3 + 2, &nan, 8);
    }
    bad.SetPosition(0);
    TIELayer target(nullptr, false, nullptr);
    EXPECT_FALSE(target.LoadFromStream(&bad)) << field;
    // A failed load leaves the rotation at its default of 0 in both cases.
    EXPECT_EQ(target.GetRotation(), 0);
  }
}

TEST(IELayerRecord, CopyFromTakesTheSharedFieldsOnly) {
  auto source = PaintedLayer(6, 2, false);
  SetFields(*source);
  source->Name = "copied";
  int32_t data = 0;
  source->UserData = &data;
  source->UserDataLength = 0;
  TIELayer target(nullptr, false, nullptr);
  const auto id = target.Id;
  target.CopyFrom(source.get());
  EXPECT_EQ(target.Bitmap->Width(), 6);
  // The bitmap's pixels are copied into the target's own bitmap object, not shared with the
  // source.
  EXPECT_NE(target.Bitmap, source->Bitmap);
  EXPECT_EQ(target.Width, 40);
  EXPECT_EQ(target.PosX, -12);
  EXPECT_EQ(target.DrawnRect.Right, 3);
  EXPECT_EQ(target.LoupeRate, 3.25);
  EXPECT_EQ(target.Name, "copied");
  EXPECT_EQ(target.UserData, &data);
  EXPECT_EQ(target.UserDataLength, 0);
  EXPECT_EQ(target.MaskLayer, 1);
  // Not copied: rotation, its centre, identity.
  EXPECT_EQ(target.GetRotation(), 0);
  // 0.5 is the default rotation centre, so this shows RotationCenterX = 0.25 was not taken.
  EXPECT_EQ(target.RotationCenterX, 0.5);
  EXPECT_EQ(target.Id, id);
  target.UserData = nullptr;
}

TEST(IEZlibStreams, RoundTripAndDamage) {
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7) ^ (i >> 5));
  TMemoryStream packed;
  // Two leading bytes check that compression and decompression start at the stream's current
  // position.
  packed.WriteBuffer("xy", 2);
  {
    TIEZCompressionStream z(&packed);
    z.WriteBuffer(data.data(), int64_t(data.size()));
  }
  const int64_t n = packed.Size() - 2;
  packed.SetPosition(2);
  TIEZDecompressionStream unz(&packed, n);
  std::vector<uint8_t> back(data.size() + 10);
  // The read asks for 10 bytes more than were packed and gets exactly data.size(), so it stops at
  // the end of the data.
  EXPECT_EQ(unz.Read(back.data(), int64_t(back.size())), int64_t(data.size()));
  EXPECT_TRUE(unz.AtEnd());
  back.resize(data.size());
  EXPECT_EQ(back, data);
  // Cut short, or with a damaged byte: an exception, never more bytes than there are.
  for (int64_t cut : {int64_t{1}, n / 2}) {
    packed.SetPosition(2);
    TIEZDecompressionStream short_(&packed, cut);
    std::vector<uint8_t> sink(data.size());
    // With 1 byte, or with half of the n compressed bytes, ReadBuffer cannot fill the sink and
    // must throw EReadError.
    EXPECT_THROW(short_.ReadBuffer(sink.data(), int64_t(sink.size())), EReadError) << cut;
  }
  // Flips every bit of the first compressed byte, which must make even a 16-byte read throw.
  static_cast<uint8_t*>(packed.Memory())[2] ^= 0xFF;
  packed.SetPosition(2);
  TIEZDecompressionStream damaged(&packed, n);
  std::vector<uint8_t> sink(16);
  EXPECT_THROW(damaged.Read(sink.data(), 16), EReadError);
}

// A plain list of layers as the reader's target (raw and zlib blocks only).
class ListTarget : public TIELayersFileTarget {
 public:
  // Keeps at most the first layer, as a reader may keep the bottom layer and replace the rest.
  void RemoveUpperLayers() override { layers.resize(std::min<size_t>(layers.size(), 1)); }
  TIELayer* NewLayer(int32_t index) override {
    // Index 0 reuses an existing first layer instead of adding one; each other call appends a new
    // layer.
    if (index == 0 && !layers.empty()) return layers[0].get();
    layers.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
    return layers.back().get();
  }
  // Reports no codec as readable, so only raw and zlib blocks can be read into this target.
  bool CodecReadable(int32_t) override { return false; }
  bool ReadCodecBlock(TStream*, int32_t, TIELayer*) override { return false; }
  std::vector<std::unique_ptr<TIELayer>> layers;
};

std::vector<uint8_t> LayersFile(int32_t codec, std::vector<TIELayer*> layers) {
  TMemoryStream s;
  WriteLayersFileHead(&s, codec, int32_t(layers.size()));
  std::vector<int64_t> fields;
  // All headers are written first; each call returns the position of that header's data-position
  // field, which is patched once the block's place is known.
  for (TIELayer* l : layers) fields.push_back(WriteLayerFileHeader(&s, l));
  for (size_t i = 0; i < layers.size(); ++i) {
    const int64_t p = s.Seek(0, soFromEnd);
    PatchLayerDataPosition(&s, fields[i], p);
    // Patching moves the stream, so the position goes back to the end before the block is
    // appended.
    s.SetPosition(p);
    WriteRawLayerBlock(&s, layers[i]->Bitmap, codec);
  }
  const auto* b = static_cast<const uint8_t*>(s.Memory());
  return {b, b + s.Size()};
}

TIELayersReadResult Read(const std::vector<uint8_t>& bytes, ListTarget& target) {
  TMemoryStream s;
  // WriteBuffer is skipped for an empty input, so the 0-byte cut reads an empty stream.
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  return ReadLayersFile(&s, target);
}

TEST(IELayersFileCore, TruncationsAndHostileFields) {
  auto a = PaintedLayer(7, 5, true);
  auto b = PaintedLayer(3, 9, false);
  b->Name = "second";
  b->PosX = 4;
  for (int32_t codec : {-1, -2}) {
    const std::vector<uint8_t> file = LayersFile(codec, {a.get(), b.get()});
    {
      ListTarget whole;
      ASSERT_EQ(Read(file, whole), TIELayersReadResult::Read) << codec;
      ASSERT_EQ(whole.layers.size(), 2u);
      EXPECT_EQ(whole.layers[1]->Name, "second");
      EXPECT_EQ(whole.layers[1]->Bitmap->Height(), 9);
      EXPECT_EQ(whole.layers[0]->Bitmap->GetAlphaChannel()->GetPixel8(6, 4), 184);
    }
    for (size_t n = 0; n < file.size(); ++n) {
      ListTarget target;
      const std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
      const TIELayersReadResult r = Read(cut, target);
      EXPECT_NE(r, TIELayersReadResult::Read) << codec << " cut at " << n;
      // The first 25 bytes are the file head, where the magic sits; any cut inside them must be
      // reported as WrongMagic, not as a later failure.
      if (n < 25) EXPECT_EQ(r, TIELayersReadResult::WrongMagic);
    }
  }
  // Offsets in a codec -2 file of the two layers: count 21, the first header at 25 (name length at
  // 25 + 38, user data length 4 on, data position at 25 + 49), the second at 82 (its name is 6
  // bytes), the first data block at 145.
  const std::vector<uint8_t> file = LayersFile(-2, {a.get(), b.get()});
  auto with = [&](size_t offset, int32_t value) {
    std::vector<uint8_t> f = file;
    std::memcpy(f.data() + offset, &value, 4);
    return f;
  };
  struct Hostile {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t layersKept;
  };
  // Offsets follow the layout above: version at 13, codec at 17, count at 21. The first header's
  // data position is at 25 + 49. The second header's data position is at 82 + 49 + 6 = 137, i.e.
  // 82 + 55, because its 6-byte name comes first.
  const Hostile cases[] = {
      {"count far beyond the bytes", with(21, 100000000), 0},
      {"negative count", with(21, -1), 0},
      {"codec of the layers file itself", with(17, 26), 0},
      {"codec of no format", with(17, 12345), 0},
      {"name longer than the file", with(25 + 38, 0x7FFFFFFF), 1},
      {"negative name length", with(25 + 38, -5), 1},
      {"user data longer than the file", with(25 + 42, 0x40000000), 1},
      {"data position past the end", with(25 + 49, 0x7FFFFFF0), 1},
      {"data position high word", with(25 + 53, 1), 1},
      {"block count past the end", with(145, 0x7FFFFFF0), 1},
      {"data inside the headers", with(25 + 49, 30), 1},
      {"both layers on one block", with(82 + 55, 145), 2},
  };
  for (const Hostile& h : cases) {
    ListTarget target;
    EXPECT_EQ(Read(h.bytes, target), TIELayersReadResult::Failed) << h.what;
    // layersKept is an upper bound: reading stops at the broken field, so no more layers may exist
    // than were before it. A bound of at least 1 allows for the first layer being created before
    // its header fails.
    EXPECT_LE(target.layers.size(), std::max<size_t>(h.layersKept, 1)) << h.what;
    if (h.layersKept == 2) EXPECT_EQ(target.layers[0]->Bitmap->Width(), 7) << "the first layer stays read";
  }
  ListTarget v0;
  // Version 0 must be rejected before any layer is created.
  EXPECT_EQ(Read(with(13, 0), v0), TIELayersReadResult::BadVersion);
  EXPECT_TRUE(v0.layers.empty());
}

TEST(IELayersFileCore, ZlibBlockInflatesOnlyToItsRawHead) {
  // A raw head claiming a 20000 x 20000 picture, then 8 MB of zeros: deflated to a few KB.
  TMemoryStream raw;
  TIEBitmap small(2, 2, ie24RGB);
  small.SaveRawToStream(&raw);
  auto* head = static_cast<uint8_t*>(raw.Memory());
  const int32_t big = 20000;
  // Bytes 20 and 24 of the raw head take the claimed 20000 width and height.
  std::memcpy(head + 20, &big, 4);
  std::memcpy(head + 24, &big, 4);
  TMemoryStream file;
  WriteLayersFileHead(&file, -1, 1);
  TIELayer layer(nullptr, false, nullptr);
  const int64_t field = WriteLayerFileHeader(&file, &layer);
  // The data position points just past the header, where the block follows: a 4-byte compressed
  // length, then the deflated bytes.
  PatchLayerDataPosition(&file, field, file.Position());
  TMemoryStream packed;
  {
    TIEZCompressionStream z(&packed, 9);
    // Only the 75-byte raw head of the small bitmap is written, followed by 8 MB of zeros at level
    // 9, so the deflated block is far smaller than its inflated size.
    z.WriteBuffer(raw.Memory(), 75);
    std::vector<uint8_t> zeros(1 << 20);
    for (int i = 0; i < 8; ++i) z.WriteBuffer(zeros.data(), int64_t(zeros.size()));
  }
  const int32_t n = int32_t(packed.Size());
  file.WriteBuffer(&n, 4);
  file.WriteBuffer(packed.Memory(), n);
  file.SetPosition(0);
  ListTarget target;
  EXPECT_EQ(ReadLayersFile(&file, target), TIELayersReadResult::Failed);
}

// A picture block written by a codec has no length: each is read as the bytes up to the next
// block, so a decoder that reads ahead (or a file whose blocks overlap) cannot take another
// layer's bytes as its own.
TEST(IELayersFileCore, CodecBlocksSeeTheirOwnBytesOnly) {
  // Tries to read 4096 bytes from its block. For each block it records the start, the bytes
  // actually got, where seeking to the end lands, and where seeking 1000 bytes back from there
  // lands.
  class GreedyTarget : public ListTarget {
   public:
    bool CodecReadable(int32_t) override { return true; }
    bool ReadCodecBlock(TStream* stream, int32_t, TIELayer*) override {
      const int64_t start = stream->Position();
      std::vector<uint8_t> all(4096);
      const int64_t got = stream->Read(all.data(), int64_t(all.size()));
      seen.push_back({start, got, stream->Seek(0, soFromEnd), stream->Seek(-1000, soFromCurrent)});
      return true;
    }
    struct Seen {
      int64_t start, got, end, back;
    };
    std::vector<Seen> seen;
  };
  TMemoryStream file;
  // Codec 8 is neither -1 nor -2, so every block goes through ReadCodecBlock.
  WriteLayersFileHead(&file, 8, 3);
  std::vector<std::unique_ptr<TIELayer>> layers;
  std::vector<int64_t> fields;
  for (int i = 0; i < 3; ++i) {
    layers.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
    fields.push_back(WriteLayerFileHeader(&file, layers.back().get()));
  }
  const int64_t first = file.Position();
  // Blocks start at offsets 0, 10 and 25 of the 40 bytes written after the headers, so the blocks
  // are 10, 15 and 15 bytes long and the last ends at the file's end.
  const int64_t starts[3] = {first, first + 10, first + 25};
  for (int i = 0; i < 3; ++i) PatchLayerDataPosition(&file, fields[size_t(i)], starts[i]);
  file.SetPosition(first);
  const std::vector<uint8_t> blocks(40, 0x5A);
  file.WriteBuffer(blocks.data(), int64_t(blocks.size()));
  file.SetPosition(0);
  GreedyTarget target;
  ASSERT_EQ(ReadLayersFile(&file, target), TIELayersReadResult::Read);
  ASSERT_EQ(target.seen.size(), 3u);
  const int64_t ends[3] = {first + 10, first + 25, first + 40};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(target.seen[size_t(i)].start, starts[i]) << i;
    EXPECT_EQ(target.seen[size_t(i)].got, ends[i] - starts[i]) << i;
    EXPECT_EQ(target.seen[size_t(i)].end, ends[i]) << i;
    // Seeking 1000 bytes back stops at the block's own start, never before it.
    EXPECT_EQ(target.seen[size_t(i)].back, starts[i]) << "no seeking before the block " << i;
  }
}

}  // namespace
