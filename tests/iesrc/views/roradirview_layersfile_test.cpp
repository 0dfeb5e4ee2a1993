// The image view's layers file: golden bytes read by an independent Python reader (struct, zlib),
// round trips through every codec kind, old versions and wrong heads, refused codecs, and the
// file through the I/O component.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/roradirview.h"
#include "platform/rtl/Exceptions.h"

namespace {

TIEColorTriple Rgb(uint8_t r, uint8_t g, uint8_t b) { return TIEColorTriple{b, g, r}; }

// Pixel (x, y) is red 10x + seed, green 20y, blue seed.
void Paint(TIEBitmap* b, int32_t w, int32_t h, uint8_t seed) {
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, Rgb(uint8_t(10 * x + seed), uint8_t(20 * y), seed));
  }
}

void SaveBytes(TMemoryStream& s, const std::string& path) { s.SaveToFile(path); }

std::map<std::string, std::string> PythonRead(const std::string& path, int64_t offset = 0) {
  std::string out;
  const int status = pelutest::RunCommand("python3 '" + pelutest::DataFile("iesrc/layers_file.py") + "' '" + path + "' " +
                                              std::to_string(offset),
                                          &out);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  return fields;
}

TEST(RoradIrViewLayersFile, GoldenBytesReadByPython) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  TRoradIrView view;
  Paint(view.GetImageBitmap(), 3, 2, 5);
  view.Update();
  for (int32_t codec : {-2, -1}) {
    TMemoryStream stream;
    ASSERT_TRUE(view.SaveLayersToStream(&stream, codec));
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    if (codec == -2) {
      // 25 + 57 + 4 + 100: the head, one header, the block's count and the raw stream.
      ASSERT_EQ(stream.Size(), 186);
      int32_t position = 0, block = 0;
      std::memcpy(&position, bytes + 25 + 49, 4);
      std::memcpy(&block, bytes + 82, 4);
      EXPECT_EQ(position, 82);
      EXPECT_EQ(block, 100);
      EXPECT_EQ(0, std::memcmp(bytes, "RIZODEVEDEROV\x06\0\0\0\xFE\xFF\xFF\xFF\x01\0\0\0", 25));
    }
    const std::string path = dir.file("golden" + std::to_string(-codec) + ".lyr");
    SaveBytes(stream, path);
    auto f = PythonRead(path);
    EXPECT_EQ(f["magic"], "RIZODEVEDEROV");
    EXPECT_EQ(f["version"], "6");
    EXPECT_EQ(f["codec"], std::to_string(codec));
    EXPECT_EQ(f["count"], "1");
    EXPECT_EQ(f["layer0.Visible"], "1");
    EXPECT_EQ(f["layer0.ShowBox"], "0");
    EXPECT_EQ(f["layer0.Locked"], "1");
    EXPECT_EQ(f["layer0.Selectable"], "1");
    EXPECT_EQ(f["layer0.Transparency"], "255");
    EXPECT_EQ(f["layer0.LoupeRate"], "2.0");
    EXPECT_EQ(f["layer0.LoupeSource"], "1");
    EXPECT_EQ(f["layer0.DataPosition"], "82");
    EXPECT_EQ(f["layer0.raw.width"], "3");
    EXPECT_EQ(f["layer0.raw.height"], "2");
    EXPECT_EQ(f["layer0.raw.alpha"], "0");
    // Rows as B, G, R bytes.
    EXPECT_EQ(f["layer0.row0"], "05000505000f050019");
    EXPECT_EQ(f["layer0.row1"], "05140505140f051419");
    if (codec == -2) EXPECT_EQ(f["layer0.BlockBytes"], "100");
  }
}

// Three layers with every kind of field set; layer 2 is a grey mask.
void BuildLayers(TRoradIrView& view) {
  Paint(view.GetImageBitmap(), 6, 4, 1);
  view.Update();
  view.AddLayer();
  TIELayer* one = view.GetLayer(1);
  Paint(one->Bitmap, 3, 5, 40);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 3; ++x) one->Bitmap->GetAlphaChannel()->SetPixel8(x, y, uint8_t(50 * x + y));
  }
  one->PosX = -3;
  one->PosY = 2;
  one->Transparency = 100;
  one->Name = "one";
  one->UserData = std::malloc(3);
  std::memcpy(one->UserData, "abc", 3);
  one->UserDataLength = 3;
  one->Selectable = 0;
  one->LoupeSource = 0;
  one->DimOutside = 1;
  one->SetRotation(30);
  view.AddLayer();
  TIELayer* mask = view.GetLayer(2);
  mask->Bitmap->Allocate(3, 5, ie8g);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 3; ++x) mask->Bitmap->SetPixel8(x, y, uint8_t(x * 80 + y * 3));
  }
  mask->MaskLayer = 1;
  mask->PosX = -3;
  mask->PosY = 2;
  mask->Name = "mask";
  view.SetCurrentLayer(0);
}

TEST(RoradIrViewLayersFile, RoundTripsEveryCodecKind) {
  for (int32_t codec : {-2, -1, 8, 1}) {
    TRoradIrView source;
    BuildLayers(source);
    TMemoryStream stream;
    stream.WriteBuffer("seven..", 7);
    ASSERT_TRUE(source.SaveLayersToStream(&stream, codec)) << codec;
    EXPECT_EQ(source.CurrentLayer(), 0);
    EXPECT_TRUE(source.SelectableLayersOnly);
    int32_t written = 0;
    std::memcpy(&written, static_cast<const uint8_t*>(stream.Memory()) + 7 + 17, 4);
    EXPECT_EQ(written, codec == 1 ? 8 : codec);
    stream.SetPosition(7);
    EXPECT_TRUE(TRoradIrView::IsLayersStream(&stream));
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_EQ(FindStreamFormat(&stream), fiLYR);

    TRoradIrView target;
    target.AddLayer();
    target.AddLayer();
    target.AddLayer();
    ASSERT_TRUE(target.LoadLayersFromStream(&stream)) << codec;
    ASSERT_EQ(target.LayerCount(), 3);
    TIELayer* one = target.GetLayer(1);
    EXPECT_EQ(one->PosX, -3);
    EXPECT_EQ(one->PosY, 2);
    EXPECT_EQ(one->Transparency, 100);
    EXPECT_EQ(one->Name, "one");
    ASSERT_EQ(one->UserDataLength, 3);
    EXPECT_EQ(std::memcmp(one->UserData, "abc", 3), 0);
    EXPECT_EQ(one->Selectable, 0);
    EXPECT_EQ(one->LoupeSource, 0);
    EXPECT_EQ(one->DimOutside, 1);
    // The file keeps neither rotation nor identity.
    EXPECT_EQ(one->GetRotation(), 0);
    EXPECT_NE(one->Id, source.GetLayer(1)->Id);
    EXPECT_EQ(target.GetLayer(0)->Bitmap->Width(), 6);
    EXPECT_EQ(target.GetLayer(0)->Bitmap->GetPixel24(5, 3), Rgb(51, 60, 1));
    ASSERT_EQ(one->Bitmap->Width(), 3);
    EXPECT_EQ(one->Bitmap->GetPixel24(2, 4), Rgb(60, 80, 40));
    EXPECT_EQ(target.GetLayer(2)->MaskLayer, 1);
    EXPECT_EQ(target.GetLayer(2)->Name, "mask");
    // A mask keeps its grey pixels through every codec.
    ASSERT_EQ(target.GetLayer(2)->Bitmap->PixelFormat(), ie8g) << codec;
    EXPECT_EQ(target.GetLayer(2)->Bitmap->GetPixel8(2, 4), 172);
    if (codec < 0) {
      ASSERT_TRUE(one->Bitmap->HasAlphaChannel());
      EXPECT_EQ(one->Bitmap->GetAlphaChannel()->GetPixel8(2, 3), 103);
    }
  }
}

TEST(RoradIrViewLayersFile, OldVersionsWrongHeadsAndRefusedCodecs) {
  // A version-2 file of two layers by hand: its headers stop at the data position.
  TMemoryStream file;
  file.WriteBuffer("RIZODEVEDEROV", 13);
  for (int32_t v : {2, -2, 2}) file.WriteBuffer(&v, 4);
  TIEBitmap pixels;
  Paint(&pixels, 2, 2, 9);
  TMemoryStream raw;
  pixels.SaveRawToStream(&raw);
  const int64_t headers = 25 + 2 * 43;
  for (int32_t i = 0; i < 2; ++i) {
    const uint8_t visible = 1, showBox = 1, crop = 0, locked = 0, loupe = 0, shape = 0, blend = 0;
    const int32_t transparency = 200 + i, x = 4 * i, y = 0, w = 0, h = 0;
    const double rate = 2;
    file.WriteBuffer(&visible, 1);
    file.WriteBuffer(&showBox, 1);
    file.WriteBuffer(&transparency, 4);
    file.WriteBuffer(&x, 4);
    file.WriteBuffer(&y, 4);
    file.WriteBuffer(&crop, 1);
    file.WriteBuffer(&locked, 1);
    file.WriteBuffer(&loupe, 1);
    file.WriteBuffer(&rate, 8);
    file.WriteBuffer(&shape, 1);
    file.WriteBuffer(&blend, 1);
    file.WriteBuffer(&w, 4);
    file.WriteBuffer(&h, 4);
    const int64_t position = headers + i * (4 + raw.Size());
    file.WriteBuffer(&position, 8);
  }
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t n = int32_t(raw.Size());
    file.WriteBuffer(&n, 4);
    file.WriteBuffer(raw.Memory(), n);
  }
  TRoradIrView view;
  view.GetLayer(0)->Name = "own";
  file.SetPosition(0);
  ASSERT_TRUE(view.LoadLayersFromStream(&file));
  ASSERT_EQ(view.LayerCount(), 2);
  EXPECT_EQ(view.GetLayer(0)->Transparency, 200);
  EXPECT_EQ(view.GetLayer(0)->Name, "own");
  TIELayer* second = view.GetLayer(1);
  EXPECT_EQ(second->Transparency, 201);
  EXPECT_EQ(second->PosX, 4);
  EXPECT_EQ(second->LoupeSource, 1);
  EXPECT_EQ(second->Selectable, 1);
  EXPECT_EQ(second->MaskLayer, 0);
  EXPECT_EQ(second->DimOutside, 0);
  EXPECT_EQ(second->UserDataLength, 0);
  EXPECT_EQ(second->Name, "");
  EXPECT_EQ(second->Bitmap->GetPixel24(1, 1), Rgb(19, 20, 9));

  // Under 25 bytes, a wrong magic, version 0: false, the position and the layers as they were.
  TMemoryStream shortStream;
  shortStream.WriteBuffer("abcRIZODEVEDEROV\x06", 17);
  shortStream.SetPosition(3);
  EXPECT_FALSE(TRoradIrView::IsLayersStream(&shortStream));
  EXPECT_EQ(shortStream.Position(), 3);
  for (const char* what : {"magic", "version"}) {
    TMemoryStream bad;
    bad.WriteBuffer(file.Memory(), file.Size());
    auto* b = static_cast<uint8_t*>(bad.Memory());
    if (std::string(what) == "magic") b[0] = 'X';
    else std::memset(b + 13, 0, 4);
    bad.SetPosition(0);
    EXPECT_FALSE(TRoradIrView::IsLayersStream(&bad));
    EXPECT_FALSE(view.LoadLayersFromStream(&bad)) << what;
    EXPECT_EQ(view.LayerCount(), 2) << what;
  }
  // Codecs whose blocks could not be read back are refused before anything is written.
  for (int32_t codec : {int32_t(fiPS), int32_t(fiLYR), 99}) {
    TMemoryStream out;
    EXPECT_FALSE(view.SaveLayersToStream(&out, codec)) << codec;
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(RoradIrViewLayersFile, LayersFileThroughTheIOComponent) {
  pelutest::TempDir dir;
  const std::string path = dir.file("two.lyr");
  {
    TRoradIrView source;
    BuildLayers(source);
    TMemoryStream stream;
    ASSERT_TRUE(source.SaveLayersToStream(&stream, -1));
    stream.SaveToFile(path);
  }
  EXPECT_EQ(FindFileFormat(path, true), fiLYR);

  TRoradIrView view;
  view.GetIO()->LoadFromFile(path);
  EXPECT_FALSE(view.GetIO()->Aborting());
  EXPECT_EQ(view.LayerCount(), 3);
  EXPECT_EQ(view.GetIO()->Params().Width, 6);

  // Without a view: a view of its own loads and flattens the file into the target.
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting());
  ASSERT_EQ(target.Width(), 9);  // layer 1 three pixels to the left
  ASSERT_EQ(target.Height(), 7);
  EXPECT_EQ(target.GetPixel24(8, 0), Rgb(51, 0, 1));
  EXPECT_EQ(io.Params().FileType, fiLYR);

  // Streams need a view.
  TMemoryStream stream;
  stream.LoadFromFile(path);
  stream.SetPosition(0);
  io.LoadFromStream(&stream);
  EXPECT_TRUE(io.Aborting());
  TRoradIrView other;
  stream.SetPosition(0);
  other.GetIO()->LoadFromStream(&stream);
  EXPECT_FALSE(other.GetIO()->Aborting());
  EXPECT_EQ(other.LayerCount(), 3);
}

// The layers' pictures together are held to the pixel limit before any layer is made, whatever
// kind of block holds them: 6 x 4 + 3 x 5 + 3 x 5 = 54 pixels.
TEST(RoradIrViewLayersFile, AllTheLayersTogetherWithinThePixelLimit) {
  const int64_t saved = IEMaxPixelCount;
  for (int32_t codec : {-2, -1, 8, fiTGA}) {
    SCOPED_TRACE(codec);
    TMemoryStream stream;
    {
      TRoradIrView source;
      BuildLayers(source);
      ASSERT_TRUE(source.SaveLayersToStream(&stream, codec));
    }
    for (int64_t limit : {53, 54}) {
      IEMaxPixelCount = limit;
      TRoradIrView target;
      target.AddLayer();
      stream.SetPosition(0);
      const bool read = target.LoadLayersFromStream(&stream);
      IEMaxPixelCount = saved;
      if (limit == 54) {
        EXPECT_TRUE(read);
        EXPECT_EQ(target.LayerCount(), 3);
        continue;
      }
      EXPECT_FALSE(read);
      // Nothing was made: the view keeps its two layers.
      EXPECT_EQ(target.LayerCount(), 2);
      EXPECT_EQ(target.GetIO()->LastError().find("layers file header claims 54 x 1 pixels from "), 0u)
          << target.GetIO()->LastError();
    }
  }
  IEMaxPixelCount = saved;
}

// 158 Targa blocks of 1000 x 1000 that all read the same run-length bytes (their headers damaged
// past layer 158, so each block runs to the end of the file): refused before a layer is made.
TEST(RoradIrViewLayersFile, LayersSharingTheirBytesAreRefused) {
  PELU_REQUIRE_FIXTURES();
  TRoradIrView view;
  EXPECT_FALSE(view.LoadLayersFromFile(pelutest::FixtureFile("hostile/budget/layers-158-tga-layers-687MB-49613B.lyr")));
  EXPECT_EQ(view.LayerCount(), 1);
  EXPECT_EQ(view.GetIO()->LastError(), "layers file header claims 158000000 x 1 pixels from 49613 bytes");
  // A component without a view reads it through a view of its own, and says why it refused.
  TRoradIrIO io(nullptr);
  io.LoadFromFile(pelutest::FixtureFile("hostile/budget/layers-158-tga-layers-687MB-49613B.lyr"));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.LastError(), "layers file header claims 158000000 x 1 pixels from 49613 bytes");
}

}  // namespace
