// The JPEG writer checked by djpeg and exiftool, its failures, and the component's JPEG members:
// loads by name, by content and from streams with headers, and the marker work of a save.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../codecs/CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns the abort flag and error text that rec points at, so a reader or writer given rec reports
// into this object. It must stay where it was built while rec is in use: a copy's rec would still
// point into the original.
struct Progress {
  bool aborting = false;
  std::string error;
  TIEProgressRec rec;
  Progress() {
    rec.AbortFlag = &aborting;
    rec.ErrorText = &error;
  }
};

// Builds a 24-bit picture whose channels change linearly with x and y, a gentle gradient that JPEG
// keeps close. At 37 x 29, red runs from 200 down to 128 (200 - 2*36), green from 30 up to 114 (30
// + 3*28), and blue from 60 up to 124.
std::unique_ptr<TIEBitmap> Smooth(int w, int h) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(200 - 2 * x), static_cast<uint8_t>(30 + 3 * y),
                                         static_cast<uint8_t>(60 + x + y)});
  return b;
}

// Encodes into memory and returns the bytes whatever happened; callers check p.aborting to know
// whether they form a whole file.
std::string Write(TIEBitmap& b, TIOParamsVals& params, Progress& p) {
  TStringStream out;
  WriteJPEGStream(&out, &b, params, p.rec);
  return out.DataString();
}

// Writes the bytes to a file in the temporary directory so the command-line tools can read them,
// and returns its path.
std::string SaveFile(const pelutest::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string file = dir.file(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Our reader's decode against djpeg's of the same file: equal bytes, so the file is sound JPEG.
void ExpectDjpegAgrees(const pelutest::TempDir& dir, const std::string& file, TIEBitmap& ours) {
  const std::string ppm = file + ".ppm";
  // djpeg's integer DCT is asked for so its decode can be compared byte for byte; the file names
  // are quoted for the shell.
  ASSERT_EQ(pelutest::RunCommand("djpeg -dct int -pnm '" + file + "' > '" + ppm + "'"), 0);
  const Bytes pnm = pelutest::ReadBytes(ppm);
  // The second byte of a PNM header is its format digit: '5' means binary grey with one byte per
  // pixel, anything else is taken as colour with three.
  const bool grey = pnm[1] == '5';
  const size_t pixels = static_cast<size_t>(ours.Width()) * ours.Height();
  const size_t channels = grey ? 1 : 3;
  ASSERT_GE(pnm.size(), pixels * channels);
  // The pixels are the last width*height*channels bytes, so the text header before them needs no
  // parsing; 37 x 29 in colour gives 3219 bytes at the end.
  const uint8_t* data = pnm.data() + pnm.size() - pixels * channels;
  int wrong = 0;
  for (int y = 0; y < ours.Height(); ++y) {
    for (int x = 0; x < ours.Width(); ++x) {
      const uint8_t* d = data + (static_cast<size_t>(y) * ours.Width() + x) * channels;
      const TIEColorTriple c = ours.GetPixelAsRGB(x, y);
      // A grey decode matches only when all three of our channels equal djpeg's single sample.
      wrong += grey ? (c.r != d[0] || c.g != d[0] || c.b != d[0]) : (c.r != d[0] || c.g != d[1] || c.b != d[2]);
    }
  }
  EXPECT_EQ(wrong, 0);
  (void)dir;
}

TEST(JPEGWriter, ColourSpacesSamplingAndProgressionAsDjpegReadsThem) {
  PELU_REQUIRE_TOOL("djpeg");
  pelutest::TempDir dir;
  // Colour space and subsampling are passed through as raw numbers. An empty sampling text skips
  // the exiftool check.
  const struct {
    uint8_t colorSpace;
    uint8_t subsampling;
    bool progressive;
    const char* sampling;  // of component 0, as exiftool reports "YCbCrSubSampling"
  } cases[] = {{2, 0, false, "YCbCr4:2:2 (2 1)"}, {2, 1, false, "YCbCr4:2:0 (2 2)"},
               {2, 2, true, "YCbCr4:4:4 (1 1)"}, {0, 1, false, ""}, {1, 1, false, ""},
               {3, 1, false, ""}, {4, 1, true, ""}};
  // 37 x 29 is not a multiple of 8 or 16, so partial blocks at the right and bottom edges are
  // written and read as well.
  auto source = Smooth(37, 29);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.colorSpace) + "/" + std::to_string(c.subsampling));
    TIOParamsVals params(nullptr);
    params.JPEG_ColorSpace = c.colorSpace;
    params.JPEG_Subsampling = c.subsampling;
    params.JPEG_Progressive = c.progressive;
    params.JPEG_Quality = 95;
    params.SetDpiX(150);
    params.SetDpiY(0);  // 0 writes the default
    Progress p;
    const std::string bytes = Write(*source, params, p);
    ASSERT_FALSE(p.aborting);
    // The name carries both numbers, e.g. cs21.jpg, so each case keeps its own file for the tools.
    const std::string file = SaveFile(dir, "cs" + std::to_string(c.colorSpace) + std::to_string(c.subsampling) + ".jpg", bytes);

    TIEBitmap back;
    TIOParamsVals read(nullptr);
    Progress q;
    TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The reader is called directly on memory with all its flags off, so the colour space,
    // progression and density it reports come from the file just written.
    ReadJPEGStream(&stream, nullptr, &back, false, -1, false, false, false, false, false, false, q.rec, read);
    ASSERT_FALSE(q.aborting);
    EXPECT_EQ(read.JPEG_ColorSpace, c.colorSpace);
    EXPECT_EQ(read.JPEG_Progressive, c.progressive);
    // JFIF density in dots per inch; the library writes no JFIF header for RGB and YCCK, the
    // writer asks for one for CMYK.
    const bool jfif = c.colorSpace != 0 && c.colorSpace != 4;
    // Without a JFIF header both densities read back as 1. With one, X is the 150 set above and Y
    // is the default written for 0.
    EXPECT_EQ(read.DpiX(), jfif ? 150 : 1);
    EXPECT_EQ(read.DpiY(), jfif ? DefaultDpiY : 1);
    // Spaces 3 and 4 skip the djpeg comparison; every other space must decode to exactly our
    // bytes.
    if (c.colorSpace != 3 && c.colorSpace != 4) ExpectDjpegAgrees(dir, file, back);
    // exiftool is optional: this check runs only when the case names a sampling and the tool is
    // found. With -s3 the output is the bare value followed by a newline.
    if (*c.sampling && !pelutest::FindTool("exiftool").empty()) {
      std::string out;
      pelutest::RunCommand("exiftool -s3 -YCbCrSubSampling '" + file + "'", &out);
      EXPECT_EQ(out, std::string(c.sampling) + "\n");
    }
    // Grey keeps luminance, colour stays close to the source.
    const TIEColorTriple s = source->GetPixelAsRGB(20, 10), b = back.GetPixelAsRGB(20, 10);
    // Space 1 must come back with three equal channels. Every other space must stay within a
    // summed difference of 12 over the three channels at one sample pixel.
    if (c.colorSpace != 1) {
      EXPECT_LE(std::abs(s.r - b.r) + std::abs(s.g - b.g) + std::abs(s.b - b.b), 12);
    } else {
      EXPECT_TRUE(b.r == b.g && b.g == b.b);
    }
  }
}

TEST(JPEGWriter, MarkersAfterTheLibrarysHeadersWithoutAPP14) {
  PELU_REQUIRE_TOOL("exiftool");
  pelutest::TempDir dir;
  auto source = Smooth(16, 16);
  TIOParamsVals params(nullptr);
  const char comment[] = "written back";
  // The markers are added as COM, APP14, APP5; the writer must sort them and leave the APP14 out.
  const uint8_t adobe[] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  // sizeof comment - 1 leaves out the terminating zero, so exiftool reads back exactly the 12
  // characters.
  params.JPEG_MarkerList.AddMarker(0xFE, comment, sizeof comment - 1);
  params.JPEG_MarkerList.AddMarker(0xEE, adobe, sizeof adobe);
  params.JPEG_MarkerList.AddMarker(0xE5, "five", 4);
  Progress p;
  const std::string bytes = Write(*source, params, p);
  ASSERT_FALSE(p.aborting);
  // SOI, the library's JFIF APP0, then the sorted list: APP5, COM; no APP14.
  std::vector<int> order;
  // Walks the segments from just after SOI. Each step skips 2 bytes plus the big-endian length,
  // which counts its own two bytes, so an APP0 of length 16 moves at by 18. The walk stops at the
  // first quantisation table (0xDB), where the library's image headers begin.
  for (size_t at = 2; at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at + 1]) != 0xDB;) {
    order.push_back(static_cast<uint8_t>(bytes[at + 1]));
    at += 2 + ((static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]));
  }
  EXPECT_EQ(order, (std::vector<int>{0xE0, 0xE5, 0xFE}));
  std::string out;
  pelutest::RunCommand("exiftool -s3 -Comment '" + SaveFile(dir, "m.jpg", bytes) + "'", &out);
  EXPECT_EQ(out, "written back\n");
}

// A stream that takes only its first `room` bytes.
class TShortStream : public TStringStream {
 public:
  // Accepts at most room bytes in total. Each Write stores only what is left below room and
  // returns that smaller count, so the writer sees a short write; with room 0 nothing is ever
  // stored.
  explicit TShortStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // With room 1000, a write of 64 bytes at position 990 stores 10; at or past room the count
    // clamps to 0.
    const int64_t n = std::max<int64_t>(0, std::min(count, room_ - Position()));
    return TStringStream::Write(buffer, n);
  }

 private:
  int64_t room_;
};

TEST(JPEGWriter, Failures) {
  // A stream that takes fewer bytes: aborted, no exception.
  auto big = pelutest::MakeRandomImage(ie24RGB, 300, 300, 3);
  // Three rooms cut the output at different points. Each must end with the abort flag set and no
  // exception escaping the writer.
  for (int64_t room : {int64_t{0}, int64_t{1000}, int64_t{20000}}) {
    TIOParamsVals params(nullptr);
    Progress p;
    TShortStream out(room);
    EXPECT_NO_THROW(WriteJPEGStream(&out, big.get(), params, p.rec));
    EXPECT_TRUE(p.aborting) << room;
  }
  // Too wide for libjpeg: its message, with the number as "?".
  TIEBitmap wide;
  // 70000 columns is more than libjpeg accepts, so the writer throws its exception and also leaves
  // the abort flag set.
  wide.Allocate(70000, 1, ie24RGB);
  TIOParamsVals params(nullptr);
  Progress p;
  TStringStream out;
  try {
    WriteJPEGStream(&out, &wide, params, p.rec);
    ADD_FAILURE() << "no exception";
  } catch (const EIEJpegException& e) {
    EXPECT_EQ(e.Message(), "Maximum supported image dimension is ? pixels");
  }
  EXPECT_TRUE(p.aborting);
  // Nothing to write.
  TIEBitmap empty;
  Progress q;
  WriteJPEGStream(&out, &empty, params, q.rec);
  EXPECT_TRUE(q.aborting);
}

TEST(JPEGWriter, OtherPixelFormatsAreWrittenFromACopy) {
  // An 8-bit grey source must keep its own pixel format after the save, so the writer encodes from
  // a converted copy. Reading back must return 10, the picture's height.
  auto grey = pelutest::MakeRandomImage(ie8g, 20, 10, 5);
  TIOParamsVals params(nullptr);
  params.JPEG_Quality = 100;
  Progress p;
  const std::string bytes = Write(*grey, params, p);
  ASSERT_FALSE(p.aborting);
  EXPECT_EQ(grey->PixelFormat(), ie8g);
  TIEBitmap back;
  TIOParamsVals read(nullptr);
  Progress q;
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(ReadJPEGStream(&stream, nullptr, &back, false, -1, false, false, false, false, false, false, q.rec, read), 10);
}

// ---------------------------------------------------------------------------------------------
// The component's members

TEST(JPEGMembers, LoadByNameByContentAndFromStreamsWithHeaders) {
  const auto entries = pelutest::CorpusEntries("jpeg");
  std::string cj420;
  // Finds the corpus entry named hand_junk100; if several entries had that name, the last one
  // would win.
  for (const auto& e : entries)
    if (e["name"] == "hand_junk100") cj420 = pelutest::CorpusFile(e["file"]);
  ASSERT_FALSE(cj420.empty());
  TRoradIrIO io(nullptr);
  io.LoadFromFile(cj420);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, fiJPEG);
  EXPECT_EQ(io.IEBitmap()->Width(), 67);
  // 100 bytes of junk: the probe still finds JPEG.
  const Bytes bytes = pelutest::ReadBytes(cj420);
  TIEMemStream probe(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(FindStreamFormat(&probe), fiJPEG);

  // Two pictures in one stream, each behind its header: the loader leaves the stream after each.
  auto first = Smooth(21, 13), second = Smooth(9, 30);
  TStringStream stream;
  TRoradIrIO save(nullptr);
  // With StreamHeaders set, each save writes a header before its JPEG; the assertion below checks
  // that the stream starts with JFIF and a zero byte.
  save.StreamHeaders = true;
  save.AttachedIEBitmap(first.get());
  save.SaveToStreamJpeg(&stream);
  save.AttachedIEBitmap(second.get());
  save.SaveToStreamJpeg(&stream);
  ASSERT_EQ(stream.DataString().substr(0, 5), std::string("JFIF\0", 5));
  stream.DataString();
  // Four extra bytes follow both pictures. After two loads the position must be Size() - 4, so
  // neither load reads past its own picture.
  TStringStream after(stream.DataString() + "tail");
  TRoradIrIO load(nullptr);
  // The first load uses the JPEG member and the second the generic stream loader, which must also
  // recognise the header.
  load.LoadFromStreamJpeg(&after);
  EXPECT_EQ(load.IEBitmap()->Width(), 21);
  load.LoadFromStream(&after);
  EXPECT_FALSE(load.Aborting());
  EXPECT_EQ(load.IEBitmap()->Width(), 9);
  EXPECT_EQ(after.Position(), after.Size() - 4);
}

TEST(JPEGMembers, SaveRewritesThePhotoshopResolutionAndTheIPTCBlock) {
  // An APP13 with a resolution resource (empty name) and an IPTC resource.
  Bytes app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                 '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
  // The header takes 26 bytes and its last four claim 16 bytes of data. Sixteen 0xAA filler bytes
  // follow, which makes the marker 42 bytes long.
  app13.resize(app13.size() + 16, 0xAA);
  auto source = Smooth(8, 8);
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(source.get());
  // The marker, both densities and one IPTC dataset are set before the save; the IPTC dataset must
  // reach a fresh component that loads the result.
  io.Params().JPEG_MarkerList.AddMarker(0xED, app13.data(), static_cast<int32_t>(app13.size()));
  io.Params().SetDpiX(300);
  io.Params().SetDpiY(72);
  io.Params().IPTC_Info.AddData(2, 5, "relief", 6);
  TStringStream out;
  io.SaveToStreamJpeg(&out);
  ASSERT_FALSE(io.Aborting());

  TRoradIrIO back(nullptr);
  out.SetPosition(0);
  back.LoadFromStreamJpeg(&out);
  ASSERT_FALSE(back.Aborting());
  ASSERT_EQ(back.Params().IPTC_Info.Count() > 0, true);
  bool found = false;
  // Looks for dataset 5 holding the six bytes relief, as added above.
  for (int32_t i = 0; i < back.Params().IPTC_Info.Count(); ++i) {
    const uint8_t* d = back.Params().IPTC_Info.DataAddress(i);
    found |= back.Params().IPTC_Info.DatasetNumber(i) == 5 && std::string(d, d + 6) == "relief";
  }
  EXPECT_TRUE(found);

  // The resolution block of the list itself, after the save.
  TIOParamsVals params(nullptr);
  params.JPEG_MarkerList.AddMarker(0xED, app13.data(), static_cast<int32_t>(app13.size()));
  params.SetDpiX(300);
  params.SetDpiY(72);
  // Run alone on a list, UpdateAPP13Resolution writes the densities over the 16 filler bytes at
  // offset 26, right after the header.
  UpdateAPP13Resolution(params);
  const uint8_t* block = params.JPEG_MarkerList.MarkerData(0) + 26;
  const Bytes expected = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0, 0x48, 0, 0, 0, 1, 0, 1};
  EXPECT_EQ(Bytes(block, block + 16), expected);
  // A size that claims more than the marker holds changes nothing.
  Bytes cut(app13.begin(), app13.end() - 1);
  TIOParamsVals damaged(nullptr);
  damaged.JPEG_MarkerList.AddMarker(0xED, cut.data(), static_cast<int32_t>(cut.size()));
  UpdateAPP13Resolution(damaged);
  EXPECT_EQ(damaged.JPEG_MarkerList.MarkerData(0)[26], 0xAA);
  // As loaded (an APP13 without IPTC) and untouched: the APP13 stays as it is.
  TIOParamsVals kept(nullptr);
  kept.JPEG_MarkerList.AddMarker(0xED, app13.data(), static_cast<int32_t>(app13.size()));
  kept.IPTC_Info.LoadFromBuffer(app13.data(), static_cast<int32_t>(app13.size()));
  // The IPTC data is loaded from the marker's own bytes and then left unedited, so the list must
  // keep one marker of the original 42 bytes.
  UpdateAPP13IPTC(kept);
  ASSERT_EQ(kept.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(kept.JPEG_MarkerList.MarkerLength(0), static_cast<int32_t>(app13.size()));
}

TEST(JPEGMembers, AnAPP13AddedByHandToAFreshParameterSetIsSaved) {
  // A 26-byte header whose size field claims 4 bytes, followed by those 4 bytes, making 30 in all.
  const Bytes app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                       '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 4, 0x1C, 0x02, 0x00, 0x00};
  auto source = Smooth(8, 8);
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(source.get());
  // A fresh parameter set reports no user change to its IPTC data. The APP13 added by hand must
  // still be written, and is found by its Photoshop 3.0 signature in the output.
  EXPECT_FALSE(io.Params().IPTC_Info.UserChanged());
  io.Params().JPEG_MarkerList.AddMarker(0xED, app13.data(), static_cast<int32_t>(app13.size()));
  TStringStream out;
  io.SaveToStreamJpeg(&out);
  ASSERT_FALSE(io.Aborting());
  EXPECT_NE(out.DataString().find("Photoshop 3.0"), std::string::npos);
}

}  // namespace
