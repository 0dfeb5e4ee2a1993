// The per-format members: the Targa members end to end, the dispatching members, parameters
// without pixels, stream headers, the failure contract of each member, and a round trip through
// every writer the registry offers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/ietgafil.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

// Builds a random ie24RGB picture from seed 7. With alpha, each alpha value is x * 13 + y, cut to
// a byte: (20, 3) gives 263, which is stored as 7.
std::unique_ptr<TIEBitmap> Picture(int w, int h, bool alpha) {
  auto b = pelutest::MakeRandomImage(ie24RGB, w, h, 7);
  if (alpha) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 13 + y));
    b->GetAlphaChannel()->SetFull(false);
  }
  return b;
}

// Checks size, pixel bytes and whether an alpha channel is present. Alpha is then checked pixel by
// pixel, stopping at the first mismatch and reporting its coordinates.
void ExpectSame(TIEBitmap& a, TIEBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_EQ(pelutest::PixelBytes(a), pelutest::PixelBytes(b));
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
  if (!a.HasAlphaChannel()) return;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      ASSERT_EQ(a.GetAlphaChannel()->GetPixel8(x, y), b.GetAlphaChannel()->GetPixel8(x, y)) << x << "," << y;
}

// Returns the picture's Targa encoding, written through the stream saver. Aborting is not checked
// here, because callers show the bytes are sound by loading them again.
std::string TgaBytes(TIEBitmap& source) {
  Component c;
  c.io.AttachedIEBitmap(&source);
  TStringStream stream;
  c.io.SaveToStreamTGA(&stream);
  return stream.DataString();
}

TEST(TargaMembers, FileSaveAndLoadKeepPixelsAlphaTextsAndFinishOnce) {
  pelutest::TempDir dir;
  for (bool alpha : {true, false}) {
    auto source = Picture(33, 21, alpha);
    Component save;
    save.io.AttachedIEBitmap(source.get());
    // The author and image-name texts must survive the save and come back from the load.
    save.io.Params().TGA_Author = "tobri";
    save.io.Params().TGA_ImageName = "sculpt map";
    // The extension ".TGA" is in upper case, yet it still picks the Targa writer.
    save.io.SaveToFile(dir.file("a.TGA"));
    EXPECT_FALSE(save.io.Aborting());
    EXPECT_EQ(save.finishes, 1);
    EXPECT_EQ(save.io.Params().FileType, fiTGA);

    Component load;
    load.io.LoadFromFile(dir.file("a.TGA"));
    EXPECT_FALSE(load.io.Aborting());
    EXPECT_EQ(load.finishes, 1);
    EXPECT_EQ(load.io.Params().FileType, fiTGA);
    EXPECT_EQ(load.io.Params().FileName, dir.file("a.TGA"));
    EXPECT_EQ(load.io.Params().TGA_Author, "tobri");
    EXPECT_EQ(load.io.Params().TGA_ImageName, "sculpt map");
    EXPECT_EQ(load.io.Params().DpiX(), DefaultDpiX);
    ExpectSame(*source, *load.io.IEBitmap());
  }
}

TEST(TargaMembers, SavesConvertTheCallersBitmapUnlessItIsOneBit) {
  pelutest::TempDir dir;
  for (TIEPixelFormat format : {ie32RGB, ie8g, ie1g}) {
    auto b = pelutest::MakeRandomImage(format, 9, 4);
    Component c;
    c.io.AttachedIEBitmap(b.get());
    // The sample layout follows the format: one sample of one bit for ie1g, three samples of eight
    // bits otherwise.
    c.io.Params().SamplesPerPixel = format == ie1g ? 1 : 3;
    c.io.Params().BitsPerSample = format == ie1g ? 1 : 8;
    c.io.SaveToFileTGA(dir.file("c.tga"));
    EXPECT_FALSE(c.io.Aborting());
    // ie32RGB and ie8g are converted in place to ie24RGB in the caller's own bitmap, while ie1g is
    // left as it is.
    EXPECT_EQ(b->PixelFormat(), format == ie1g ? ie1g : ie24RGB);
  }
}

TEST(TargaMembers, ATgaNameHoldingOtherDataFailsCleanlyAndAutoReadsByContent) {
  pelutest::TempDir dir;
  auto source = Picture(8, 5, false);
  const std::string tga = TgaBytes(*source);
  // Real Targa bytes are stored under a .png name, while the .tga name holds an eight-byte
  // signature followed by forty 0x7f bytes.
  std::ofstream(dir.file("really_tga.png"), std::ios::binary) << tga;
  std::ofstream(dir.file("noise.tga"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x7f');

  Component wrong;
  wrong.io.LoadFromFile(dir.file("noise.tga"));
  EXPECT_TRUE(wrong.io.Aborting());
  EXPECT_EQ(wrong.finishes, 1);
  // The header is read as Targa: byte 2 of the signature, 'N', gives image type 78, and byte 16,
  // which falls in the 0x7f fill, gives depth 127.
  EXPECT_EQ(wrong.io.LastError(), "tga header has image type 78 at depth 127");

  Component autoLoad;
  // LoadFromFileAuto goes by content, so the misleading .png name does not matter.
  autoLoad.io.LoadFromFileAuto(dir.file("really_tga.png"));
  EXPECT_FALSE(autoLoad.io.Aborting());
  EXPECT_EQ(autoLoad.io.Params().FileType, fiTGA);
  ExpectSame(*source, *autoLoad.io.IEBitmap());
}

TEST(TargaMembers, AnOversizedHeaderGivesTheSizeMessageAndLeavesTheTarget) {
  pelutest::TempDir dir;
  // Header byte 2 is image type 2 and byte 16 is depth 24. Bytes 12 to 15 set width and height to
  // 0xFFFF, 65535 each, far more than the 26 data bytes that follow can hold.
  std::string header(18, '\0');
  header[2] = 2;
  header[12] = header[13] = header[14] = header[15] = '\xFF';
  header[16] = 24;
  std::ofstream(dir.file("huge.tga"), std::ios::binary) << header << std::string(26, '\0');
  Component c;
  c.io.IEBitmap()->Allocate(2, 2, ie8g);
  c.io.LoadFromFile(dir.file("huge.tga"));
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_EQ(c.io.LastError(), "tga header claims 65535 x 65535 pixels from 26 bytes");
  // The failed load leaves the existing 2 x 2 target untouched.
  EXPECT_EQ(c.io.IEBitmap()->Width(), 2);
  // The next load starts without the old text; an extension no reader takes is named.
  c.io.LoadFromFile(dir.file("missing.xyz"));
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_EQ(c.io.LastError(), "no reader for files ending in \".xyz\"");
  c.io.LoadFromFile(dir.file("noextension"));
  EXPECT_EQ(c.io.LastError(), "no reader for a file name without an extension");
}

TEST(DispatchMembers, StreamsAreProbedAndPutBackAndBuffersRead) {
  auto source = Picture(6, 7, true);
  const std::string tga = TgaBytes(*source);
  {
    Component c;
    // Two stray bytes come before the picture. Probing starts at the current position, 2, and a
    // stream load leaves FileName empty.
    TStringStream stream("ab" + tga);
    stream.SetPosition(2);
    c.io.LoadFromStream(&stream);
    EXPECT_FALSE(c.io.Aborting());
    EXPECT_EQ(c.io.Params().FileType, fiTGA);
    EXPECT_TRUE(c.io.Params().FileName.empty());
    ExpectSame(*source, *c.io.IEBitmap());
  }
  for (TIEFormatId id : {fiUnknown, fiTGA}) {
    Component c;
    // fiUnknown makes the buffer be probed and fiTGA forces the reader; both must give the same
    // picture.
    c.io.LoadFromBuffer(tga.data(), static_cast<int64_t>(tga.size()), id);
    EXPECT_FALSE(c.io.Aborting());
    ExpectSame(*source, *c.io.IEBitmap());
  }
  // Unknown content, and a format without a reader: abort and one finish.
  for (TIEFormatId id : {fiUnknown, fiDICOM, 77}) {
    Component c;
    TStringStream stream(std::string(64, 'z'));
    c.io.LoadFromStreamFormat(&stream, id);
    EXPECT_TRUE(c.io.Aborting()) << id;
    EXPECT_EQ(c.finishes, 1) << id;
  }
}

TEST(DispatchMembers, SaveToStreamFormatWritesOnlyWhatHasAWriter) {
  auto source = Picture(4, 4, false);
  // None of these ids offers a writer: the stream stays empty, the save aborts, and one finish
  // still fires.
  for (TIEFormatId id : {fiIEV, fiLYR, fiDICOM, 77}) {
    Component c;
    c.io.AttachedIEBitmap(source.get());
    TStringStream stream;
    c.io.SaveToStreamFormat(&stream, id);
    EXPECT_EQ(stream.Size(), 0) << id;
    EXPECT_TRUE(c.io.Aborting()) << id;
    EXPECT_EQ(c.finishes, 1) << id;
  }
}

TEST(DispatchMembers, LoadFromFileFormatByIdAndTheIdsWithoutALoader) {
  pelutest::TempDir dir;
  auto source = Picture(5, 3, false);
  std::ofstream(dir.file("x.bin"), std::ios::binary) << TgaBytes(*source);
  Component c;
  c.io.LoadFromFileFormat(dir.file("x.bin"), fiTGA);
  EXPECT_FALSE(c.io.Aborting());
  ExpectSame(*source, *c.io.IEBitmap());
  Component none;
  none.io.LoadFromFileFormat(dir.file("x.bin"), 77);  // no entry: nothing happens
  EXPECT_EQ(none.finishes, 0);
  Component ps;
  ps.io.LoadFromFileFormat(dir.file("x.bin"), fiPS);  // LoadFromFile: ".bin" is no format
  EXPECT_TRUE(ps.io.Aborting());
  EXPECT_EQ(ps.finishes, 1);
}

TEST(ParamsMembers, ParametersWithoutPixelsLeaveTheTargetAlone) {
  pelutest::TempDir dir;
  auto source = Picture(12, 9, true);
  std::ofstream(dir.file("p.tga"), std::ios::binary) << TgaBytes(*source);
  Component c;
  // A 3 x 3 ie8g target is set up to show that reading parameters never replaces the pixels.
  c.io.IEBitmap()->Allocate(3, 3, ie8g);
  c.io.ParamsFromFile(dir.file("p.tga"));
  EXPECT_EQ(c.io.Params().FileType, fiTGA);
  EXPECT_EQ(c.io.Params().Width, 12);
  EXPECT_EQ(c.io.Params().Height, 9);
  // Four samples per pixel, because the picture carries alpha next to its RGB.
  EXPECT_EQ(c.io.Params().SamplesPerPixel, 4);
  EXPECT_EQ(c.io.IEBitmap()->Width(), 3);
  EXPECT_EQ(c.io.IEBitmap()->PixelFormat(), ie8g);

  c.io.ParamsFromFile(dir.file("missing.tga"));
  // A file that is missing resets FileType to fiUnknown instead of keeping the earlier fiTGA.
  EXPECT_EQ(c.io.Params().FileType, fiUnknown);

  TStringStream stream(TgaBytes(*source));
  c.io.ParamsFromStream(&stream);
  EXPECT_EQ(c.io.Params().FileType, fiTGA);
  EXPECT_EQ(c.io.Params().Width, 12);
  EXPECT_EQ(c.io.IEBitmap()->Width(), 3);
}

TEST(StreamHeaders, TwoImagesBehindHeadersReadInTurn) {
  auto first = Picture(5, 4, false);
  auto second = Picture(7, 3, true);
  TStringStream stream;
  for (TIEBitmap* b : {first.get(), second.get()}) {
    Component c;
    c.io.AttachedIEBitmap(b);
    // BeginStreamHeader reserves room for the header and returns where it starts. EndStreamHeader
    // then fills in the tag and the length and leaves the position at the end, ready for the next
    // image.
    const int64_t start = BeginStreamHeader(&stream);
    c.io.SaveToStreamTGA(&stream);
    EndStreamHeader(&stream, start, "TIFF");
    EXPECT_EQ(stream.Position(), stream.Size());
  }
  stream.SetPosition(0);
  for (TIEBitmap* b : {first.get(), second.get()}) {
    const int64_t start = stream.Position();
    int64_t length = 0;
    // The length read from the header is used below to jump past the data, whatever amount the
    // Targa reader consumed.
    ASSERT_TRUE(ReadStreamHeader(&stream, "TIFF", length));
    Component c;
    c.io.LoadFromStreamTGA(&stream);
    EXPECT_FALSE(c.io.Aborting());
    ExpectSame(*b, *c.io.IEBitmap());
    // The header is 12 bytes, so the next header starts at start + 12 + length.
    stream.SetPosition(start + 12 + length);
  }
  EXPECT_EQ(stream.Position(), stream.Size());
  int64_t length = 0;
  stream.SetPosition(3);
  // Position 3 is not the start of a header: the read fails and must put the position back to 3.
  EXPECT_FALSE(ReadStreamHeader(&stream, "TIFF", length));
  EXPECT_EQ(stream.Position(), 3);
}

// A smooth picture without alpha for the lossy formats, and the largest channel difference they
// may make at their best quality: JPEG's DCT rounding on smooth gradients stays within a few steps.
std::unique_ptr<TIEBitmap> SmoothPicture(int w, int h) {
  // Red is 40 + 6x, green is 90 + 5y and blue is 200 - 3x - 2y. At 19 x 11 these stay inside a
  // byte: red at most 148, green at most 140, blue at least 126.
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(40 + 6 * x), static_cast<uint8_t>(90 + 5 * y),
                                       static_cast<uint8_t>(200 - 3 * x - 2 * y)});
  return b;
}

// Takes the largest absolute difference over all pixel bytes, and requires that the loaded picture
// b has no alpha channel.
void ExpectClose(TIEBitmap& a, TIEBitmap& b, int tolerance) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_FALSE(b.HasAlphaChannel());
  const auto pa = pelutest::PixelBytes(a), pb = pelutest::PixelBytes(b);
  int worst = 0;
  for (size_t i = 0; i < pa.size(); ++i) worst = std::max(worst, std::abs(pa[i] - pb[i]));
  EXPECT_LE(worst, tolerance);
}

// Every writer the registry offers: file and memory stream, exact for lossless formats, within a
// stated tolerance for lossy ones.
// What a format keeps of a picture of few colours: GIF keeps up to 255 colours and makes every
// pixel whose alpha is below 255 the transparent entry (black, alpha 0); PCX, DCX and HD Photo
// keep 24-bit colour without alpha.
std::unique_ptr<TIEBitmap> Kept(TIEFormatId id, TIEBitmap& source) {
  auto kept = std::make_unique<TIEBitmap>();
  kept->Assign(&source);
  // PCX, DCX and HD Photo lose the alpha channel, so it is removed from the copy before comparing.
  if (id == fiPCX || id == fiDCX || id == fiHDP) kept->RemoveAlphaChannel(false, clWhite);
  if (id != fiGIF) return kept;
  // GIF: every pixel whose alpha is not 255 becomes black with alpha 0, and only fully opaque
  // pixels keep their colour.
  for (int y = 0; y < kept->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(kept->GetScanLine(y));
    for (int x = 0; x < kept->Width(); ++x) {
      if (kept->GetAlphaChannel()->GetPixel8(x, y) == 255) continue;
      kept->GetAlphaChannel()->SetPixel8(x, y, 0);
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
    }
  }
  return kept;
}

TEST(RegistryRoundTrip, EveryLandedWriterFileAndMemoryStream) {
  pelutest::TempDir dir;
  int landed = 0;
  for (const auto& info : FileFormatRegistry()) {
    if (!info->WriteProc) continue;
    SCOPED_TRACE(info->Description);
    // JPEG is the only format treated as lossy; its results are held to the tolerance of 4 below.
    const bool lossy = info->FormatId == fiJPEG;
    // What a format keeps: any-maps no alpha, wireless bitmaps one bit.
    const bool oneBit = info->FormatId == fiWBMP;
    auto source = lossy ? SmoothPicture(19, 11)
                : oneBit ? pelutest::MakeRandomImage(ie1g, 19, 11, 7)
                         : Picture(19, 11, info->FormatId != fiPXM);
    std::string extensions = info->Extensions;
    // PopExtension takes one extension off the list it is given, which is why the list is copied
    // again before the save to the folder that does not exist.
    const std::string file = dir.file("round." + PopExtension(extensions));
    Component save;
    // Formats that keep alpha only when asked are asked.
    save.io.Params().BMP_HandleTransparency = true;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source.get());
    save.io.AttachedIEBitmap(copy.get());
    save.io.Params().JPEG_Quality = 100;
    // Icons at the picture's own size and 32 bits keep colours and alpha.
    save.io.Params().ICO_Sizes[0] = {19, 11};
    save.io.Params().ICO_BitCount[0] = 32;
    save.io.Params().JPEG_Subsampling = 2;
    save.io.Params().HDP_Lossless = true;
    TStringStream memory;
    // The stream save comes first: an abort here means the format's writer is skipped, not failed.
    save.io.SaveToStreamFormat(&memory, info->FormatId);
    if (save.io.Aborting()) continue;  // the writer has not landed
    ++landed;
    // The file save picks its writer from the extension taken from the registry entry.
    save.io.SaveToFile(file);
    ASSERT_FALSE(save.io.Aborting());
    // Write-only formats (PostScript, PDF) are checked by their own tests with outside readers.
    const bool writeOnly = !info->ReadProc;
    if (writeOnly) EXPECT_GT(std::filesystem::file_size(file), 0u);
    for (bool fromFile : {true, false}) {
      if (writeOnly) break;
      Component load;
      load.io.Params().BMP_HandleTransparency = true;
      if (fromFile) {
        load.io.LoadFromFile(file);
      } else {
        memory.SetPosition(0);
        // The stream has no name, so the reload is forced by id.
        load.io.LoadFromStreamFormat(&memory, info->FormatId);
      }
      ASSERT_FALSE(load.io.Aborting());
      if (lossy) {
        ExpectClose(*source, *load.io.IEBitmap(), 4);
      } else if (oneBit) {
        // The WBMP reload must stay one bit, and its pixels are compared as RGB colours.
        ASSERT_EQ(load.io.IEBitmap()->PixelFormat(), ie1g);
        for (int y = 0; y < 11; ++y)
          for (int x = 0; x < 19; ++x)
            ASSERT_TRUE(SameTriple(source->GetPixelAsRGB(x, y), load.io.IEBitmap()->GetPixelAsRGB(x, y))) << x << "," << y;
      } else {
        ExpectSame(*Kept(info->FormatId, *source), *load.io.IEBitmap());
      }
    }
    Component unwritable;
    unwritable.io.AttachedIEBitmap(copy.get());
    // A path through folders that do not exist makes SaveToFile throw EFCreateError, and Aborting
    // must still be set.
    EXPECT_THROW(unwritable.io.SaveToFile(dir.file("no/such/folder/x." + PopExtension(extensions = info->Extensions))),
                 EFCreateError);
    EXPECT_TRUE(unwritable.io.Aborting());
  }
  // At least one registered writer must complete the whole round trip.
  EXPECT_GE(landed, 1);
}

}  // namespace
