// Camera identification over hand-built containers: each container branch, the name rules,
// the file-size table and the completion steps. Most cases check the fields identification set.
#include <gtest/gtest.h>

#include <string>

#include "RawContainers.h"
#include "RawTools.h"

namespace {

using pelutest::RawBytes;
using pelutest::RawFixture;

// Holds what identify_camera returned together with the fixture it ran on. The fixture sits behind
// a unique_ptr, so returning Identified by value moves only the pointer, and the context reached
// by operator* and operator-> keeps its address.
struct Identified {
  int32_t answer;
  std::unique_ptr<RawFixture> fixture;
  RawContext& operator*() { return *fixture->ctx; }
  RawContext* operator->() { return fixture->ctx.get(); }
};

// Builds a fixture over the bytes and sets the four-colour flag before the call, because
// identification reads it. It keeps the answer so each test can check it beside the fields.
Identified Identify(const std::string& bytes, int32_t fourColor = 0) {
  Identified id{0, std::make_unique<RawFixture>(bytes)};
  id->FourColorRGB = fourColor;
  id.answer = identify_camera(*id);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Headerless files by size

TEST(RawIdentify, FileSizeTable) {
  struct Case {
    int32_t size;
    const char* make;
    const char* model;
    int32_t height, width, rawWidth, answer;
  };
  // Six sizes the table knows, each with the names and geometry it must give, plus one size it
  // doesn't know, which must answer 1 with Make and Model left empty.
  const Case cases[] = {
      {62464, "Kodak", "DC20", 242, 249, 256, 0},     {124928, "Kodak", "DC20", 242, 501, 512, 0},
      {787456, "Creative", "PC-CAM 600", 768, 1024, 1024, 0}, {1976352, "Casio", "QV-2000UX", 1208, 1632, 1632, 0},
      {3217760, "Casio", "QV-3*00EX", 1546, 2070, 2080, 0},   {4841984, "Pentax", "Optio S", 1544, 2068, 3136, 0},
      {6044644, "", "", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    auto id = Identify(std::string(static_cast<size_t>(c.size), '\0'));
    EXPECT_EQ(id.answer, c.answer);
    EXPECT_STREQ(id->Make, c.make);
    EXPECT_STREQ(id->Model, c.model);
    // Rows without a make have no geometry to compare, so only the answer and the empty names are
    // checked for them.
    if (!c.make[0]) continue;
    EXPECT_EQ(id->Height, c.height);
    EXPECT_EQ(id->Width, c.width);
    EXPECT_EQ(id->RawWidth, c.rawWidth);
  }
}

TEST(RawIdentify, KodakDc20Settings) {
  auto id = Identify(std::string(62464, '\0'));
  EXPECT_EQ(id->DataOffset, 257);
  EXPECT_EQ(id->Colors, 4);
  EXPECT_EQ(id->Filters, 0x8D8D8D8Du);
  EXPECT_FLOAT_EQ(id->PreMul[1], 1.179f);
  EXPECT_FLOAT_EQ(id->PreMul[3], 1.036f);
  EXPECT_EQ(id->UseCoeff, 1);
  EXPECT_FLOAT_EQ(id->Coeff[0][0], 1.625f);  // 0.5 x 2.25 + 0.5 x 1
}

// A size match is followed by the completion steps: the Creative file gets a load routine, a
// filter pattern and a RawHeight, and the reader is left at offset 1024.
TEST(RawIdentify, CompletionAndFourColours) {
  auto pc = Identify(std::string(787456, '\0'));
  ASSERT_EQ(pc.answer, 0);
  EXPECT_EQ(pc->LoadRaw, &eight_bit_load_raw);
  EXPECT_EQ(pc->Filters, 0x49494949u);
  EXPECT_EQ(pc->RawHeight, 768);
  EXPECT_EQ(pc.fixture->reader->Position(), 1024);

  // With FourColorRGB at 1 the QV-2000UX gets four colours and 0xB4B4B4B4, the pattern
  // four_color_filters gives for 0x94949494 below. The helper's other two mappings are checked on
  // their own.
  auto four = Identify(std::string(1976352, '\0'), 1);
  ASSERT_EQ(four.answer, 0);
  EXPECT_EQ(four->Filters, 0xB4B4B4B4u);
  EXPECT_EQ(four->Colors, 4);
  EXPECT_EQ(four_color_filters(0x94949494), 0xB4B4B4B4u);
  EXPECT_EQ(four_color_filters(0x61616161), 0xE1E1E1E1u);
  EXPECT_EQ(four_color_filters(0x49494949), 0x4B4B4B4Bu);
}

TEST(RawIdentify, ModelChecksReadTheFile) {
  // All-zero files: the E990 histogram holds, the E2100 pattern and the Z2 tail do not.
  auto e990 = Identify(std::string(4771840, '\0'));
  EXPECT_STREQ(e990->Model, "E990");
  EXPECT_EQ(e990->Filters, 0xB4B4B4B4u);
  EXPECT_EQ(e990->UseCoeff, 1);
  // A zero file of this size fails the E2100 pattern and is named E2500, with Height 1204 rather
  // than the 1206 the pattern gives.
  auto e2100 = Identify(std::string(2940928, '\0'));
  EXPECT_STREQ(e2100->Model, "E2500");
  EXPECT_EQ(e2100->Height, 1204);
  EXPECT_EQ(e2100->Colors, 4);
  std::string tail(5869568, '\0');
  auto e4300 = Identify(tail);
  EXPECT_STREQ(e4300->Make, "NIKON");
  // One non-zero byte ten from the end is enough to turn this size from NIKON into the Minolta
  // DiMAGE Z2.
  tail[tail.size() - 10] = 1;
  auto z2 = Identify(tail);
  EXPECT_STREQ(z2->Make, "Minolta");
  EXPECT_STREQ(z2->Model, "DiMAGE Z2");
  // The E2100 pattern: every 12-byte group with the bits set.
  std::string pattern(2940928, '\0');
  // Fills the first 1024 groups, 12288 bytes, with 3 and 0x30 at fixed places in each group; the
  // rest of the file stays zero.
  for (size_t g = 0; g < 1024 * 12; g += 12) {
    for (int i : {1, 6, 8, 11}) pattern[g + i] = 3;
    for (int i : {2, 4, 7, 9}) pattern[g + i] = 0x30;
  }
  auto e2100yes = Identify(pattern);
  EXPECT_STREQ(e2100yes->Model, "E2100");
  EXPECT_EQ(e2100yes->Height, 1206);
  EXPECT_FLOAT_EQ(e2100yes->PreMul[0], 1.945f);
}

TEST(RawIdentify, SinarPsdHeader) {
  // A file of this exact size starting with "8BPS" gives Sinar: height and width come from the
  // 32-bit values at 14 and 18, and the data offset is 68.
  RawBytes b(12582980, true);
  b.PutText(0, "8BPS", false);
  b.Put32(14, 4080);
  b.Put32(18, 5440);
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Make, "Sinar");
  EXPECT_EQ(id->Height, 4080);
  EXPECT_EQ(id->Width, 5440);
  EXPECT_EQ(id->DataOffset, 68);
  EXPECT_EQ(id->Filters, 0x61616161u);
}

// ---------------------------------------------------------------------------------------------
// Containers recognised by their first bytes

TEST(RawIdentify, PhaseOneByRawHeight) {
  struct Case {
    uint32_t rawHeight;
    const char* model;
    int32_t top;
    uint32_t filters;
  };
  // RawHeight alone picks the model, the top margin and the filter pattern: 4128 gives H20 and
  // 2682 gives H10.
  for (const Case& c : {Case{4128, "H20", 20, 0x49494949u}, Case{2682, "H10", 5, 0x94949494u}}) {
    RawBytes b(512, true);
    // The marker sits at 4, which is where DataOffset must come out.
    b.PutText(4, "MMMMRawT", false);
    b.Put32(12, 16);                // skipped block length
    // 16 + 16 + 136 = 168 holds RawWidth and 184 holds RawHeight. The second 16 equals the block
    // length written at 12.
    b.Put32(16 + 16 + 136, 4100);  // RawWidth
    b.Put32(16 + 16 + 136 + 16, c.rawHeight);
    auto id = Identify(b.data);
    EXPECT_STREQ(id->Make, "Phase One");
    EXPECT_STREQ(id->Model, c.model);
    EXPECT_EQ(id->DataOffset, 4);
    EXPECT_EQ(id->RawWidth, 4100);
    EXPECT_EQ(id->TopMargin, c.top);
    EXPECT_EQ(id->Filters, c.filters);
    EXPECT_EQ(id->Maximum, 65535);
  }
}

TEST(RawIdentify, NucoreHeaders) {
  RawBytes br(256);
  // The "BR" header is taken as it stands: the 32-bit values at 10, 18 and 22 become DataOffset,
  // RawWidth and RawHeight.
  br.PutText(0, "BR", false);
  br.Put32(10, 300);
  br.Put32(18, 1600);
  br.Put32(22, 1200);
  auto raw = Identify(br.data);
  EXPECT_STREQ(raw->Make, "Nucore");
  EXPECT_STREQ(raw->Model, "RAW");
  EXPECT_EQ(raw->DataOffset, 300);
  EXPECT_EQ(raw->RawWidth, 1600);
  EXPECT_EQ(raw->RawHeight, 1200);
  EXPECT_EQ(raw->Filters, 0x61616161u);

  RawBytes bm(256);
  // A "BM" header is named BMQ with 2834 in both words at 38 and 42. Its RawWidth comes out as
  // 2598 from the 2597 written at 18.
  bm.PutText(0, "BM", false);
  bm.Put32(10, 1078);
  bm.Put32(18, 2597);
  bm.Put32(22, 1950);
  bm.Put32(38, 2834);
  bm.Put32(42, 2834);
  auto bmq = Identify(bm.data);
  EXPECT_STREQ(bmq->Model, "BMQ");
  EXPECT_EQ(bmq->RawWidth, 2598);
  EXPECT_EQ(bmq->DataOffset, 1078);
  // Changing only the word at 42 to 2835 leaves the file unrecognised: answer 1 and empty names.
  bm.Put32(42, 2835);
  auto plain = Identify(bm.data);
  EXPECT_EQ(plain.answer, 1);
  EXPECT_STREQ(plain->Make, "");
}

TEST(RawIdentify, ContaxAndRolleiAndFuji) {
  RawBytes contax(128);
  contax.PutText(25, "ARECOYK", false);
  auto n = Identify(contax.data);
  EXPECT_STREQ(n->Make, "CONTAX");
  EXPECT_STREQ(n->Model, "N DIGITAL");
  EXPECT_EQ(n->Height, 2047);
  EXPECT_EQ(n->DataOffset, 6656);

  RawBytes rollei(128 * 8);
  // There is one text record per 128 bytes, and the walk stops at "EOHD", so the "X  =9" after it
  // must not change RawWidth. DataOffset is the HDR value plus 400, and Height is 1030 from Y
  // 1032.
  const char* lines[] = {"DSC-Image", "HDR=2048", "X  =1316", "Y  =1032", "TX =10", "TY =20", "EOHD", "X  =9"};
  for (int i = 0; i < 8; ++i) rollei.PutText(128 * i, lines[i]);
  auto r = Identify(rollei.data);
  EXPECT_STREQ(r->Make, "Rollei");
  EXPECT_STREQ(r->Model, "d530flex");
  EXPECT_EQ(r->RawWidth, 1316);
  EXPECT_EQ(r->DataOffset, 2048 + 400);
  EXPECT_EQ(r->Height, 1030);
  EXPECT_EQ(r->LeftMargin, 6);
  EXPECT_EQ(r->Filters, 0x16161616u);
  // Without "EOHD" the walk ends with the stream.
  RawBytes open(128 * 3);
  open.PutText(0, "DSC-Image");
  // Only X is given here; Width comes out 8 below RawWidth, so 2568 gives 2560.
  open.PutText(128, "X  =2568");
  auto o = Identify(open.data);
  EXPECT_EQ(o->RawWidth, 2568);
  EXPECT_EQ(o->Width, 2560);

  RawBytes fuji(1024, true);
  fuji.PutText(0, "FUJIFILMCCD-RAW ", false);
  fuji.Put32(84, 200);
  fuji.Put32(100, 0x1000);
  fuji.TiffHeader(212, 8);
  // The entries are TIFF tags 271 (Make) and 272 (Model), type 2 (ASCII). Their counts include the
  // ending zero (9 for "FUJIFILM", 14 for "FinePix S5000"), and their offsets count from the
  // header at 212, whose IFD is at 8.
  fuji.Ifd(220, {{271, 2, 9, 300}, {272, 2, 14, 320}});
  fuji.PutText(212 + 300, "FUJIFILM");
  fuji.PutText(212 + 320, "FinePix S5000");
  auto f = Identify(fuji.data);
  EXPECT_STREQ(f->Model, "FinePix S5000");
  EXPECT_EQ(f->DataOffset, 0x1000);
  EXPECT_EQ(f->Height, 2499);
  EXPECT_EQ(f->Maximum, 63488);
  // 0x4D4D is the TIFF "MM" byte-order mark.
  EXPECT_EQ(f->ByteOrder, 0x4D4D);
}

TEST(RawIdentify, MinoltaMrm) {
  RawBytes b(512, true);
  b.PutText(0, std::string("\0MRM", 4), false);
  // DataOffset comes out as this value plus 8: 1000 gives 1008.
  b.Put32(4, 1000);
  b.Put32(12, 16);   // first block length: its successor's length field at 36
  // RawHeight and RawWidth are read as 16-bit values at 24 and 26.
  b.Put16(24, 1544);
  b.Put16(26, 2080);
  b.Put32(36, 200);  // balance words at 36 + 4 + 200 + 12
  // With the words 512, 256, 256 and 384, CameraRed comes out as 2.0 (512 / 256) and CameraBlue as
  // 1.5 (384 / 256).
  for (uint32_t i = 0, w[] = {512, 256, 256, 384}; i < 4; ++i) b.Put16(252 + 2 * i, w[i]);
  b.TiffHeader(48, 8);
  b.Ifd(56, {{271, 2, 8, 120}, {272, 2, 10, 140}});
  b.PutText(48 + 120, "MINOLTA");
  b.PutText(48 + 140, "DiMAGE A2");
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Make, "MINOLTA");
  EXPECT_STREQ(id->Model, "DiMAGE A2");
  EXPECT_EQ(id->DataOffset, 1008);
  EXPECT_EQ(id->RawHeight, 1544);
  EXPECT_EQ(id->RawWidth, 2080);
  EXPECT_FLOAT_EQ(id->CameraRed, 2.0f);
  EXPECT_FLOAT_EQ(id->CameraBlue, 1.5f);
  EXPECT_EQ(id->Maximum, 16380);
  EXPECT_FLOAT_EQ(id->PreMul[0], 1.42f);
}

TEST(RawIdentify, JpegExifWrapper) {
  RawBytes b(512, true);
  b.Put8(0, 0xFF);
  b.Put8(1, 0xD8);
  b.Put8(2, 0xFF);
  b.Put8(3, 0xE1);
  // The APP1 length counts from offset 4, so the segment ends at 4 + 300 = 304, the byte the later
  // check overwrites.
  b.Put16(4, 300);
  b.PutText(6, "Exif", false);
  b.TiffHeader(12, 8);
  // Counts of 6 cover "NIKON" and "E5700" with their ending zeros. The offsets 100 and 120 count
  // from the TIFF header at 12, which puts the text at 112 and 132.
  b.Ifd(20, {{271, 2, 6, 100}, {272, 2, 6, 120}});
  b.PutText(112, "NIKON");
  b.PutText(132, "E5700");
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Model, "E5700");
  EXPECT_EQ(id->Colors, 4);
  EXPECT_EQ(id->Filters, 0xB4B4B4B4u);
  b.Put8(304, 0xFF);  // a second marker after the segment: no TIFF read
  EXPECT_STREQ(Identify(b.data)->Make, "");
}

TEST(RawIdentify, FoveonDirectory) {
  // The explicit length 29 keeps the embedded zeros; built from the literal alone, the string
  // would stop at the first one.
  const std::string text = std::string("CAMMANUF\0SIGMA\0CAMMODEL\0SD10\0", 29);
  RawBytes b(2048);
  b.PutText(0, "FOVb", false);
  b.Put32(248, 2304);
  b.Put32(252, 1531);
  b.Put32(608, 47);  // 600 + 8 x 47 + 24 = 1000
  // Each character is stored as a 16-bit value, so the 29 characters take 58 bytes and d is 1058.
  for (size_t i = 0; i < text.size(); ++i) b.Put16(1000 + 2 * i, static_cast<uint8_t>(text[i]));
  const uint32_t d = 1000 + 2 * static_cast<uint32_t>(text.size());
  b.PutText(d + 8, "CAMF", false);
  b.Put32(d + 12, 600);
  // The last 32-bit word of the 2048-byte file holds d; the second negative case moves it far past
  // the end.
  b.Put32(2044, d);
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Make, "SIGMA");
  EXPECT_STREQ(id->Model, "SD10");
  EXPECT_EQ(id->Height, 1514);
  EXPECT_EQ(id->TopMargin, 7);
  EXPECT_EQ(id->Width, 2271);
  EXPECT_EQ(id->LeftMargin, 17);
  EXPECT_EQ(id->Filters, 0u);
  EXPECT_EQ(id->IsFoveon, 1);
  EXPECT_FLOAT_EQ(id->PreMul[0], 1.179f * 2.07f);
  EXPECT_FLOAT_EQ(id->PreMul[2], 0.713f * 2.3f);
  EXPECT_FLOAT_EQ(id->Coeff[0][0], 2.034395f * id->PreMul[0]);
  EXPECT_EQ(id->Maximum, 5600);

  // Without the marker, or with a text length past the stream, the names stay empty.
  RawBytes nomark = b;
  nomark.PutText(d + 8, "XXXX", false);
  EXPECT_STREQ(Identify(nomark.data)->Make, "");
  RawBytes huge = b;
  huge.Put32(2044, 0x7FFFFFF0);
  EXPECT_STREQ(Identify(huge.data)->Make, "");
}

}  // namespace
