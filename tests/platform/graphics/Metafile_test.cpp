// Metafiles as pictures: both WMF forms and EMF load by extension at their header's size, draw
// their rectangles in the exact colours and nothing where they draw nothing, load one after
// another from a stream, and refuse broken data without changing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MetafileFiles.h"
#include "TestSupport.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened leaves the stream failed, so the
// iterator range is empty and the result is an empty string.
std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Exchanges the lowest and third-lowest bytes and keeps the middle one, so 0xFF0000 becomes
// 0x0000FF. The tests use it to turn a fixture rectangle's Rgb into the value PixelColor is
// compared against.
TColor Swapped(uint32_t rgb) {
  return static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// Both extensions must map to TMetafile. The count of 2 catches an extension that is missing, and
// one that is registered twice.
TEST(Metafile, RegisteredForBothExtensions) {
  int found = 0;
  for (const TPictureFileFormat& f : TPicture::RegisteredFileFormats()) {
    if (f.Extension == "wmf" || f.Extension == "emf") {
      EXPECT_EQ(f.GraphicClass, &TMetafile::StaticClass()) << f.Extension;
      ++found;
    }
  }
  EXPECT_EQ(found, 2);
}

struct SizeCase {
  const char* file;
  bool enhanced;
};

class MetafileKinds : public ::testing::TestWithParam<SizeCase> {};

// Each case loads through TPicture, so the extension chooses the class. The case's enhanced flag
// separates the WMF fixture from the EMF one, and both must report the fixture set's header size.
TEST_P(MetafileKinds, SizeFromTheHeaderAndExactRectanglesOnAnUntouchedGround) {
  const auto& set = pelutest::Metafiles();
  TPicture picture;
  picture.LoadFromFile(set.File(GetParam().file));
  auto* metafile = dynamic_cast<TMetafile*>(picture.Graphic());
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(metafile->Enhanced(), GetParam().enhanced);
  EXPECT_EQ(metafile->Width(), set.Width);
  EXPECT_EQ(metafile->Height(), set.Height);

  // Drawn at twice its size onto grey: the rectangles' insides in their colours, the rest grey.
  TBitmap bitmap(2 * set.Width, 2 * set.Height, pf24bit);
  bitmap.Canvas()->Brush()->SetColor(0x777777);
  bitmap.Canvas()->FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
  bitmap.Canvas()->StretchDraw(Rect(0, 0, bitmap.Width(), bitmap.Height()), metafile);
  int checked = 0;
  // Samples every third pixel in each direction. Points that neither Inside nor Outside claims are
  // skipped, so pixels the rule cannot place exactly go unchecked.
  for (int y = 0; y < bitmap.Height(); y += 3) {
    for (int x = 0; x < bitmap.Width(); x += 3) {
      if (const pelutest::MetafileRect* r = set.Inside(x, y, 3, 2, 2)) {
        ASSERT_EQ(bitmap.PixelColor(x, y), Swapped(r->Rgb)) << x << "," << y;
        ++checked;
      } else if (set.Outside(x, y, 3, 2, 2)) {
        ASSERT_EQ(bitmap.PixelColor(x, y), 0x777777) << x << "," << y;
        ++checked;
      }
    }
  }
  // Sampling every third pixel reaches about a ninth of all pixels, so a bound of a tenth means
  // most samples must be classified. For example, a 200 x 100 bitmap gives 67 x 34 = 2278 samples
  // against a threshold of 2000. This keeps the classification from quietly skipping the picture.
  EXPECT_GT(checked, bitmap.Width() * bitmap.Height() / 10);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetafileKinds,
                         ::testing::Values(SizeCase{"placeable.wmf", false}, SizeCase{"picture.emf", true}));

TEST(Metafile, PlainWmfTakesTheBoxLibwmfFinds) {
  TMetafile metafile;
  metafile.LoadFromFile(pelutest::Metafiles().File("plain.wmf"));
  EXPECT_FALSE(metafile.Enhanced());
  // Without a placeable header the records give the size; this one sets a window only.
  EXPECT_GT(metafile.Width(), 0);
  EXPECT_GT(metafile.Height(), 0);
  TBitmap bitmap(metafile.Width(), metafile.Height(), pf24bit);
  bitmap.Canvas()->Draw(0, 0, &metafile);
  // A point a quarter of the way in must come out red. Through Swapped, red is 0x0000FF in
  // PixelColor's form.
  EXPECT_EQ(bitmap.PixelColor(metafile.Width() / 4, metafile.Height() / 4), Swapped(0xFF0000));
}

// A stream holding a WMF, then an EMF, then trailing text. Each load must stop exactly at the end
// of its own metafile, shown by the positions, and the tail is left unread.
TEST(Metafile, StreamsHoldMetafilesOneAfterAnother) {
  const auto& set = pelutest::Metafiles();
  const std::string wmf = Bytes(set.File("placeable.wmf"));
  const std::string emf = Bytes(set.File("picture.emf"));
  TStringStream stream(wmf + emf + "tail");
  TMetafile first, second;
  first.LoadFromStream(&stream);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(wmf.size()));
  second.LoadFromStream(&stream);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(wmf.size() + emf.size()));
  EXPECT_FALSE(first.Enhanced());
  EXPECT_TRUE(second.Enhanced());

  // Saving must write back the loaded EMF bytes unchanged. Assign must carry over both the bytes
  // and the size.
  TStringStream out("");
  second.SaveToStream(&out);
  EXPECT_EQ(out.DataString(), emf);
  TMetafile copy;
  copy.Assign(&second);
  EXPECT_EQ(copy.Bytes(), second.Bytes());
  EXPECT_EQ(copy.Width(), second.Width());
}

TEST(Metafile, BrokenDataIsRefusedAndChangesNothing) {
  const auto& set = pelutest::Metafiles();
  const std::string emf = Bytes(set.File("picture.emf"));
  const std::string wmf = Bytes(set.File("placeable.wmf"));
  struct Case {
    const char* name;
    std::string data;
  };
  std::string wrongInch = wmf;
  // Bytes 14 and 15 of a placeable header hold its units per inch. Zeroing them gives the case
  // named below.
  wrongInch[14] = wrongInch[15] = 0;
  const Case cases[] = {
      {"empty", ""},
      {"text", "not a metafile at all, but long enough to hold any header there is........"},
      {"signature moved", Bytes(set.File("bad_sig.emf"))},
      {"emf cut short", emf.substr(0, emf.size() - 30)},
      {"wmf header only", wmf.substr(0, 30)},
      {"placeable box with 0 units per inch", wrongInch},
  };
  // Loading a valid placeable WMF first gives each failure a known state to compare against. Every
  // refused load must throw EInvalidGraphic, leave the stream at 0 so nothing is consumed, and
  // keep the width and stored bytes of that earlier WMF.
  TMetafile metafile;
  metafile.LoadFromFile(set.File("placeable.wmf"));
  for (const Case& c : cases) {
    TStringStream stream(c.data);
    EXPECT_THROW(metafile.LoadFromStream(&stream), EInvalidGraphic) << c.name;
    EXPECT_EQ(stream.Position(), 0) << c.name;
    EXPECT_EQ(metafile.Width(), set.Width) << c.name;
    EXPECT_EQ(metafile.Bytes().size(), wmf.size()) << c.name;
  }
}

}  // namespace
