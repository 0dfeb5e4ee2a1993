// Metafile records: every claim a record makes is held against its bytes before a converter
// sees it (each hostile record refused with the record and the claim named), and the drawing
// follows GDI where libwmf's SVG did not: exact colours, opaque fills under a transparent
// background mode, bitmaps at their destination, pattern blits, pattern brushes, strings that
// hold markup (which must stay text: libwmf and libemf2svg write them into the SVG unescaped),
// the placeable box kept when the window is set after other records, and the shapes of real
// files drawn as GDI draws them (polylines unfilled, arcs where they are, hatches and one-bit
// patterns in their colours, a window away from the box); EMF headers whose description takes
// the place of the optional fields; EMF shapes outlined by nothing under the null pen, where
// libemf2svg outlines them in the brush's colour.
#include <gtest/gtest.h>

#include <memory>

#include <QImage>
#include <QString>

#include "MetafileBuilder.h"
#include "TestSupport.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"

namespace {

using pelutest::EmfBuilder;
using pelutest::Put16;
using pelutest::Put32;
using pelutest::WmfBuilder;

TColor Swapped(uint32_t rgb) {
  return static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

void Load(TMetafile& metafile, const std::string& bytes) {
  metafile.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Drawn at its own size on grey.
std::unique_ptr<TBitmap> Drawn(const std::string& bytes) {
  TMetafile metafile;
  Load(metafile, bytes);
  auto bitmap = std::make_unique<TBitmap>(metafile.Width(), metafile.Height(), pf24bit);
  bitmap->Canvas()->Brush()->SetColor(0x777777);
  bitmap->Canvas()->FillRect(Rect(0, 0, bitmap->Width(), bitmap->Height()));
  bitmap->Canvas()->Draw(0, 0, &metafile);
  return bitmap;
}

std::string Bytes16(std::initializer_list<int> words) {
  std::string s;
  for (int w : words) Put16(s, w);
  return s;
}

std::string Bytes32(std::initializer_list<int64_t> values) {
  std::string s;
  for (int64_t v : values) Put32(s, v);
  return s;
}

TEST(MetafileRecords, HostileClaimsAreRefusedNamingRecordAndClaim) {
  // A DIB header alone, claiming 30000 x 30000 pixels of 24 bits.
  std::string hugeDib = Bytes32({40, 30000, 30000}) + Bytes16({1, 24}) + Bytes32({0, 0, 0, 0, 0, 0});
  // Run-length coded: 30000 x 30000 pixels of 8 bits from 4 bytes of code.
  std::string rleDib = Bytes32({40, 30000, 30000}) + Bytes16({1, 8}) + Bytes32({1, 0, 0, 0, 0, 0}) +
                       std::string(1024, '\0') + std::string("\x00\x01\x00\x00", 4);
  // Run-length coded, 5000 x 5000 pixels from just enough bytes: three of them are more pixels
  // than one metafile may decode to.
  std::string budgetDib = Bytes32({40, 5000, 5000}) + Bytes16({1, 8}) + Bytes32({1, 0, 0, 0, 0, 0}) +
                          std::string(1024, '\0') + std::string(6200, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  WmfBuilder longRecord;
  longRecord.Window(100, 100).Raw(0x0324, Bytes16({2, 0, 0, 9, 9}));
  std::string cut = longRecord.Placeable(100, 100, 96);
  cut.resize(cut.size() - 8);  // the polygon now claims more than remains
  const Case cases[] = {
      {"wmf record past the end", cut, "WMF record 4 (function 0x0324) claims 8 words where"},
      {"wmf polygon points", WmfBuilder().Window(100, 100).Rec(0x0324, {5000, 0, 0}).Placeable(100, 100, 96),
       "(function 0x0324) claims points of 10001 words in 3"},
      {"wmf polypolygon points",
       WmfBuilder().Window(100, 100).Rec(0x0538, {2, 3, 40000, 0, 0}).Placeable(100, 100, 96),
       "(function 0x0538) claims points"},
      {"wmf object index", WmfBuilder().Window(100, 100).Select(9).Placeable(100, 100, 96, 2),
       "names object 9 of a table of 2"},
      {"wmf text length", WmfBuilder().Window(100, 100).Rec(0x0521, {900, 0x4141}).Placeable(100, 100, 96),
       "(function 0x0521) claims text"},
      {"wmf bitmap size", WmfBuilder().Window(100, 100).StretchDib(0, 0, 10, 10, 30000, 30000, hugeDib).Placeable(100, 100, 96),
       "claims a 30000 x 30000 bitmap of 24 bits in 90000 x 30000 bytes where 0 remain"},
      {"wmf run-length bitmap", WmfBuilder().Window(100, 100).StretchDib(0, 0, 10, 10, 30000, 30000, rleDib).Placeable(100, 100, 96),
       "claims a run-length bitmap of 30000 x 30000 pixels from 4 bytes"},
      {"wmf bitmaps over budget",
       WmfBuilder()
           .Window(100, 100)
           .StretchDib(0, 0, 10, 10, 5000, 5000, budgetDib)
           .StretchDib(0, 0, 10, 10, 5000, 5000, budgetDib)
           .StretchDib(0, 0, 10, 10, 5000, 5000, budgetDib)
           .Placeable(100, 100, 96),
       "record 6 (function 0x0F43) takes the metafile's bitmaps past 67108864 pixels"},
      {"wmf short record", WmfBuilder().Window(100, 100).Rec(0x041B, {1, 2}).Placeable(100, 100, 96),
       "(function 0x041B) has 2 parameter words, fewer than its 4"},
      {"emf polygon points", EmfBuilder().Rec(3, {0, 0, 10, 10, 1000000, 0, 0}).File(100, 100),
       "EMF record 2 (type 3) claims 1000000 points in 36 bytes"},
      {"emf record past the end", EmfBuilder().Rec(43, {0, 0, 10, 10}).File(100, 100).replace(112, 4, Bytes32({4000})),
       "EMF record 2 (type 43) claims 4000 bytes where"},
      {"emf object index", EmfBuilder().Rec(39, {7, 0, 0xFF, 0}).File(100, 100, 4), "names object 7 of a table of 4"},
      {"emf select beyond the table", EmfBuilder().Rec(37, {4}).File(100, 100, 4), "names object 4 of a table of 4"},
      {"emf short record", EmfBuilder().Rec(43, {0, 0}).File(100, 100), "has 16 bytes, fewer than its 24"},
      {"emf bitmap outside", EmfBuilder().Rec(81, {0, 0, 9, 9, 0, 0, 0, 0, 10, 10, 80, 40, 120, 400, 0, 0xCC0020, 10, 10}).File(100, 100),
       "places its bitmap outside its 80 bytes"},
      {"emf text outside",
       EmfBuilder().Rec(84, {0, 0, 9, 9, 1, 0, 0, 0, 0, 5000, 76, 0, 0, 0, 9, 9, 0}).File(100, 100),
       "claims 5000 characters in 76 bytes"},
      {"emf gradient vertex", EmfBuilder().Rec(118, {0, 0, 9, 9, 1, 1, 0, 0, 0, 0, 0, 0, 5}).File(100, 100),
       "names a vertex past its 1"},
  };
  for (const Case& c : cases) {
    TMetafile metafile;
    try {
      Load(metafile, c.bytes);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.name << ": " << e.Message();
      EXPECT_EQ(e.Message().rfind("Metafile is not valid: ", 0), 0u) << c.name << ": " << e.Message();
    }
    EXPECT_TRUE(metafile.Empty()) << c.name;
  }
}

TEST(MetafileRecords, ColoursAreExactAndFillsOpaqueUnderATransparentBackground) {
  // Colours that are no SVG colour name, one with the background mode transparent.
  const std::string wmf = WmfBuilder()
                              .Window(200, 100)
                              .NullPen()
                              .Select(0)
                              .Brush(0, 0x123456)
                              .Select(1)
                              .Rectangle(0, 0, 100, 100)
                              .Rec(0x0102, {1})  // SETBKMODE TRANSPARENT
                              .Brush(0, 0xA0C0E0)
                              .Select(2)
                              .Rectangle(100, 0, 200, 100)
                              .Placeable(200, 100, 96);
  const std::unique_ptr<TBitmap> bitmap = Drawn(wmf);
  EXPECT_EQ(bitmap->PixelColor(50, 50), Swapped(0x123456));
  EXPECT_EQ(bitmap->PixelColor(150, 50), Swapped(0xA0C0E0));
}

TEST(MetafileRecords, BitmapsLandOnTheirDestination) {
  // 40 x 20 pixels, red on the left half and blue on the right, stretched onto (100, 50, 200, 100).
  const std::string dib = WmfBuilder::Dib24(40, 20, [](int x, int) { return x < 20 ? 0xFF0000u : 0x0000FFu; });
  const std::unique_ptr<TBitmap> bitmap =
      Drawn(WmfBuilder().Window(400, 200).StretchDib(100, 50, 200, 100, 40, 20, dib).Placeable(400, 200, 96));
  EXPECT_EQ(bitmap->PixelColor(130, 100), Swapped(0xFF0000));
  EXPECT_EQ(bitmap->PixelColor(270, 100), Swapped(0x0000FF));
  EXPECT_EQ(bitmap->PixelColor(50, 100), 0x777777) << "nothing left of the destination";
  EXPECT_EQ(bitmap->PixelColor(350, 180), 0x777777) << "nothing past it";
}

TEST(MetafileRecords, PatternBlitsAndPatternBrushesAreDrawn) {
  // PATBLT with PATCOPY, BLACKNESS and WHITENESS; then a rectangle in a pattern brush of two
  // colours, drawn in their mean rather than black.
  const std::string pattern = WmfBuilder::Dib24(8, 8, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0x00C8C8u; });
  std::string brush = Bytes16({5, 0}) + pattern;  // BS_DIBPATTERN, DIB_RGB_COLORS
  const std::string wmf = WmfBuilder()
                              .Window(400, 100)
                              .Brush(0, 0x00FF00)
                              .Select(0)
                              .Rec(0x061D, {0x0021, 0x00F0, 100, 100, 0, 0})
                              .Rec(0x061D, {0x0042, 0x0000, 100, 100, 0, 100})
                              .Rec(0x061D, {0x0062, 0x00FF, 100, 100, 0, 200})
                              .NullPen()
                              .Select(1)
                              .Raw(0x0142, brush)
                              .Select(2)
                              .Rectangle(300, 0, 400, 100)
                              .Placeable(400, 100, 96);
  const std::unique_ptr<TBitmap> bitmap = Drawn(wmf);
  EXPECT_EQ(bitmap->PixelColor(50, 50), Swapped(0x00FF00));
  EXPECT_EQ(bitmap->PixelColor(150, 50), Swapped(0x000000));
  EXPECT_EQ(bitmap->PixelColor(250, 50), Swapped(0xFFFFFF));
  const TColor mean = bitmap->PixelColor(350, 50);
  EXPECT_NEAR(static_cast<int>(mean & 0xFF), 0x7F, 2);
  EXPECT_NEAR(static_cast<int>((mean >> 8) & 0xFF), 0xE3, 2);
  EXPECT_NEAR(static_cast<int>((mean >> 16) & 0xFF), 0xE3, 2);
}

// Strings that would end their element (or CDATA section, or attribute) and open an image of a
// local file over the whole picture: the file must not be drawn, the rest must.
class MetafileMarkup : public ::testing::Test {
 protected:
  void SetUp() override {
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(dir.file("red.png"))));
  }
  std::string Image() const {
    return "<image xlink:href=\"" + dir.file("red.png") + "\" x=\"0\" y=\"0\" width=\"400\" height=\"400\"/>";
  }
  pelutest::TempDir dir;
};

TEST_F(MetafileMarkup, WmfStringsStayText) {
  const std::string text = "</text>" + Image() + "<text>&";
  std::string params;
  Put16(params, static_cast<int>(text.size()));
  params += text;
  if (params.size() % 2) params += '\0';
  Put16(params, 20);
  Put16(params, 10);
  std::string font;
  for (int v : {-12, 0, 0, 0, 400}) Put16(font, v);
  font += std::string(8, '\0') + "A\"><image xlink:href=\"x";  // a face name that ends its attribute
  const std::string wmf = WmfBuilder()
                              .Window(200, 100)
                              .NullPen()
                              .Select(0)
                              .Brush(0, 0x0000FF)
                              .Select(1)
                              .Rectangle(0, 50, 200, 100)
                              .Raw(0x02FB, font)
                              .Select(2)
                              .Raw(0x0521, params)
                              .Placeable(200, 100, 96);
  const std::unique_ptr<TBitmap> bitmap = Drawn(wmf);
  EXPECT_EQ(bitmap->PixelColor(100, 75), Swapped(0x0000FF)) << "the rest of the picture is drawn";
  EXPECT_EQ(bitmap->PixelColor(190, 5), 0x777777) << "no image of a local file";
}

TEST_F(MetafileMarkup, EmfStringsStayText) {
  const auto wide = [](const std::string& s) {
    std::string w;
    for (char c : s) Put16(w, static_cast<uint8_t>(c));
    return w;
  };
  // EXTCREATEFONTINDIRECTW, its face name ending the attribute it goes into.
  std::string font = Bytes32({1, -20, 0, 0, 0, 400}) + std::string(8, '\0');
  std::string face = wide("A\"><image xlink:href=\"x");
  face.resize(64, '\0');
  font += face;
  // EXTTEXTOUTW whose text ends its CDATA section.
  const std::string text = wide("A]]></text>" + Image() + "<text><![CDATA[B&<");
  std::string out = Bytes32({0, 0, 199, 99, 1, 0, 0, 10, 50, static_cast<int64_t>(text.size() / 2), 76, 0, 0, 0, 199, 99, 0});
  out += text;
  while ((out.size() + 8) % 4 != 0) out += '\0';
  const std::string emf = EmfBuilder()
                              .Rec(39, {1, 0, 0xFF0000, 0})  // blue brush
                              .Rec(37, {1})
                              .Rec(37, {0x80000008})  // NULL_PEN
                              .Rec(43, {0, 50, 200, 100})
                              .Rec(82, font)
                              .Rec(37, {2})
                              .Rec(84, out)
                              .File(200, 100);
  const std::unique_ptr<TBitmap> bitmap = Drawn(emf);
  EXPECT_EQ(bitmap->PixelColor(100, 75), Swapped(0x0000FF)) << "the rest of the picture is drawn";
  EXPECT_EQ(bitmap->PixelColor(190, 5), 0x777777) << "no image of a local file";
}

TEST(MetafileRecords, PlaceableBoxHoldsWhenTheWindowComesAfterOtherRecords) {
  // Modes and objects first, the window after them: the rectangle fills the top-left quarter of
  // the box, whatever the records before the window.
  const std::string wmf = WmfBuilder()
                              .Rec(0x0102, {1})
                              .Rec(0x0106, {1})
                              .NullPen()
                              .Select(0)
                              .Brush(0, 0xFF0000)
                              .Select(1)
                              .Window(4000, 2000)
                              .Rectangle(0, 0, 2000, 1000)
                              .Placeable(4000, 2000, 1000);
  const std::unique_ptr<TBitmap> bitmap = Drawn(wmf);
  ASSERT_EQ(bitmap->Width(), 384);
  ASSERT_EQ(bitmap->Height(), 192);
  EXPECT_EQ(bitmap->PixelColor(90, 45), Swapped(0xFF0000));
  EXPECT_EQ(bitmap->PixelColor(290, 45), 0x777777);
  EXPECT_EQ(bitmap->PixelColor(90, 150), 0x777777);
}

// An EMF of `width` x `height` pixels whose header holds `description` (UTF-16) at byte `at`,
// the header ending with it; `pixelFormatBytes` claimed at 88 when the header has room for it.
std::string EmfWithDescription(const std::string& records, int at, const std::u16string& description,
                               int64_t pixelFormatBytes = 0) {
  std::string file = EmfBuilder().Rec(43, records).File(100, 100);
  std::string text;
  for (char16_t c : description) Put16(text, c);
  while ((at + text.size()) % 4 != 0) text += '\0';
  std::string header = file.substr(0, 108);
  header.resize(at, '\0');
  if (at >= 100) header.replace(88, 4, Bytes32({pixelFormatBytes}));
  header += text;
  std::string body = file.substr(108);
  header.replace(4, 4, Bytes32({static_cast<int64_t>(header.size())}));
  header.replace(48, 4, Bytes32({static_cast<int64_t>(header.size() + body.size())}));
  header.replace(60, 8, Bytes32({static_cast<int64_t>(description.size()), at}));
  return header + body;
}

TEST(MetafileRecords, EmfHeaderFieldsPast88OnlyWhereTheDescriptionLeavesThem) {
  const std::string rectangle = Bytes32({0, 0, 49, 49});  // a RECTANGLE's box
  struct Case {
    const char* name;
    std::string bytes;
    const char* refused;  // nullptr: loads
  };
  const std::u16string text = u"Metafile Companion\0Picture\0";
  const Case cases[] = {
      {"description at 88", EmfWithDescription(rectangle, 88, text), nullptr},
      {"description at 100", EmfWithDescription(rectangle, 100, text), nullptr},
      {"description at 108", EmfWithDescription(rectangle, 108, text), nullptr},
      {"description at 108, pixel format claimed past the header", EmfWithDescription(rectangle, 108, text, 5000),
       "claims 5000 bytes of pixel format"},
      {"description at 100, pixel format claimed past the header", EmfWithDescription(rectangle, 100, text, 5000),
       "claims 5000 bytes of pixel format"},
  };
  for (const Case& c : cases) {
    TMetafile metafile;
    try {
      Load(metafile, c.bytes);
      EXPECT_EQ(c.refused, nullptr) << c.name << ": loaded";
      EXPECT_EQ(metafile.Width(), 100) << c.name;
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(c.refused, nullptr) << c.name << ": " << e.Message();
      if (c.refused == nullptr) continue;
      EXPECT_NE(e.Message().find(c.refused), std::string::npos) << c.name << ": " << e.Message();
    }
  }
}

// The placeable header's box moved to (left, top); the checksum kept.
std::string BoxAt(std::string wmf, int left, int top) {
  const int width = static_cast<int16_t>(static_cast<uint8_t>(wmf[10]) | (static_cast<uint8_t>(wmf[11]) << 8));
  const int height = static_cast<int16_t>(static_cast<uint8_t>(wmf[12]) | (static_cast<uint8_t>(wmf[13]) << 8));
  wmf.replace(6, 8, Bytes16({left, top, left + width, top + height}));
  int sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint8_t>(wmf[i]) | (static_cast<uint8_t>(wmf[i + 1]) << 8);
  wmf.replace(20, 2, Bytes16({sum}));
  return wmf;
}

TEST(MetafileRecords, ShapesOfRealFilesAsGdiDrawsThem) {
  // A one-bit 8 x 8 pattern of one black pixel per row, with a header of 40 bytes that leaves the
  // colour count out: given as BS_PATTERN, as writers do.
  std::string pattern = Bytes32({40, 8, 8}) + Bytes16({1, 1}) + Bytes32({0, 32, 0, 0, 0, 0}) +
                        Bytes32({0x000000, 0xFFFFFF});
  for (int row = 0; row < 8; ++row) pattern += Bytes32({0xFF ^ (1 << row)});
  const std::string wmf = WmfBuilder()
                              .Window(400, 200)
                              .NullPen()
                              .Select(0)
                              // A closed polyline round the first cell: its inside stays bare.
                              .Brush(0, 0x0000FF)
                              .Select(1)
                              .Rec(0x0325, {5, 0, 0, 100, 0, 100, 100, 0, 100, 0, 0})
                              // Black diagonal hatches on white, opaque.
                              .Rec(0x0201, {0xFFFF, 0x00FF})
                              .Brush(2, 0x000000, 2)
                              .Select(2)
                              .Rectangle(100, 0, 200, 100)
                              // The pattern brush.
                              .Raw(0x0142, Bytes16({3, 0}) + pattern)
                              .Select(3)
                              .Rectangle(200, 0, 300, 100)
                              // A red pie of the quarter right and below the centre of (300, 0, 400, 100).
                              .Brush(0, 0xFF0000)
                              .Select(4)
                              .Rec(0x081A, {50, 400, 100, 350, 100, 400, 0, 300})
                              .Placeable(400, 200, 96);
  for (const bool moved : {false, true}) {
    // The same with the box elsewhere than the window, which frames the picture all the same.
    SCOPED_TRACE(moved ? "box away from the window" : "box on the window");
    const std::unique_ptr<TBitmap> bitmap = Drawn(moved ? BoxAt(wmf, 1000, 2000) : wmf);
    ASSERT_EQ(bitmap->Width(), 400);
    EXPECT_EQ(bitmap->PixelColor(50, 50), 0x777777) << "a polyline is not filled";
    const auto near = [&](int x, int y, int grey) {
      const TColor c = bitmap->PixelColor(x, y);
      for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((c >> shift) & 0xFF), grey, 3) << x << "," << y;
    };
    near(150, 50, 0xDF);  // an eighth of the cell black
    near(250, 50, 0xDF);
    EXPECT_EQ(bitmap->PixelColor(370, 70), Swapped(0xFF0000)) << "the pie";
    EXPECT_EQ(bitmap->PixelColor(330, 30), 0x777777) << "outside the pie";
    EXPECT_EQ(bitmap->PixelColor(5, 5), 0x777777) << "the corner holds no arc";
  }
}

TEST(MetafileRecords, EmfNullPenOutlinesNothing) {
  // Drawn four times larger, where an outline a pixel wide would cover whole pixels.
  const std::string emf = EmfBuilder()
                              .Rec(37, {0x80000008})         // NULL_PEN
                              .Rec(39, {1, 0, 0x0000FF, 0})  // red brush
                              .Rec(37, {1})
                              .Rec(43, {10, 10, 40, 90})
                              .Rec(87, Bytes32({0, 0, 0, 0, 2}) + Bytes16({50, 50, 90, 50}))  // POLYLINE16
                              .Rec(38, {2, 0, 1, 0, 0xFF0000})  // blue pen
                              .Rec(37, {2})
                              .Rec(43, {50, 60, 90, 90})
                              .File(100, 100);
  TMetafile metafile;
  Load(metafile, emf);
  TBitmap bitmap(400, 400, pf24bit);
  bitmap.Canvas()->Brush()->SetColor(0x777777);
  bitmap.Canvas()->FillRect(Rect(0, 0, 400, 400));
  bitmap.Canvas()->StretchDraw(Rect(0, 0, 400, 400), &metafile);
  EXPECT_EQ(bitmap.PixelColor(42, 200), Swapped(0xFF0000)) << "the fill";
  EXPECT_EQ(bitmap.PixelColor(38, 200), 0x777777) << "no outline left of the fill";
  EXPECT_EQ(bitmap.PixelColor(161, 200), 0x777777) << "no outline right of it";
  EXPECT_EQ(bitmap.PixelColor(280, 199), 0x777777) << "no line";
  EXPECT_EQ(bitmap.PixelColor(280, 200), 0x777777) << "no line";
  EXPECT_EQ(bitmap.PixelColor(200, 300), Swapped(0x0000FF)) << "a pen still outlines";
  EXPECT_EQ(bitmap.PixelColor(280, 300), Swapped(0xFF0000)) << "inside it the fill";
}

}  // namespace
