// The TIFF chain with sub-IFDs, EXIF IFD and maker notes, and the CIFF heap, over hand-built
// files; malformed chains and heaps end within bounded reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RawContainers.h"
#include "RawTools.h"

namespace {

using pelutest::RawBytes;
using pelutest::RawFixture;

// Owns the fixture so the context outlives the call, and -> reaches the context's fields directly.
struct Identified {
  int32_t answer;
  std::unique_ptr<RawFixture> fixture;
  RawContext* operator->() { return fixture->ctx.get(); }
};

// The answer is identify_camera's return value; these tests read 1 as a file that is refused or
// left without a loader.
Identified Identify(const std::string& bytes) {
  Identified id{0, std::make_unique<RawFixture>(bytes)};
  id.answer = identify_camera(*id.fixture->ctx);
  return id;
}

// A little-endian TIFF: IFD0 at 8 with names, a sub-IFD at 400, an EXIF IFD at 500 whose maker
// note sits at 600.
RawBytes NikonTiff(const std::string& model, bool header) {
  RawBytes b(2048);
  b.TiffHeader(0, 8);
  // Entries are tag, type, count, value: 271 Make and 272 Model as text, 330 the sub-IFD and 34665
  // the EXIF IFD, each given by offset.
  b.Ifd(8, {{271, 2, 18, 200}, {272, 2, 12, 240}, {330, 4, 1, 400}, {34665, 4, 1, 500}});
  b.PutText(200, "NIKON CORPORATION");
  b.PutText(240, model);
  // 256 and 257 are width and height, 259 the compression, and 273 the strip offset that becomes
  // DataOffset.
  b.Ifd(400, {{256, 3, 1, 3040}, {257, 3, 1, 2024}, {259, 3, 1, 34713}, {273, 4, 1, 4096}});
  // 37500 is the maker note, 300 undefined bytes at 600.
  b.Ifd(500, {{36867, 2, 20, 900}, {37500, 7, 300, 600}});
  if (header) {
    // A 10-byte signature, then a TIFF header of its own at 610: offsets inside the note count
    // from 610, so tag 151's offset 100 lands at 710.
    b.PutText(600, std::string("Nikon\0\2\x10\0\0", 10), false);
    b.TiffHeader(610, 8);
    b.Ifd(618, {{151, 7, 100, 100}});  // base 610: the data at 710
    // The four balance words sit 20 bytes into that data; the test expects 400 / 200 and 300 / 150
    // as CameraRed and CameraBlue.
    for (uint32_t i = 0, w[] = {400, 200, 300, 150}; i < 4; ++i) b.Put16(730 + 2 * i, w[i]);
  } else {
    // Without the signature, the note's IFD starts at 600 and its offsets count from the file
    // start, so the data is at 1000.
    b.Ifd(600, {{151, 7, 100, 1000}});  // base 0
    // 512 and 384 are expected back as 2.0 and 1.5, that is 512 / 256 and 384 / 256.
    b.Put16(1072, 512);
    b.Put16(1074, 384);
  }
  return b;
}

TEST(RawTiff, NikonSubIfdAndMakerNote) {
  auto id = Identify(NikonTiff("NIKON D70", true).data);
  // The make loses "CORPORATION" and the model loses its "NIKON " prefix.
  EXPECT_STREQ(id->Make, "NIKON");
  EXPECT_STREQ(id->Model, "D70");
  EXPECT_EQ(id->RawWidth, 3040);
  EXPECT_EQ(id->RawHeight, 2024);
  EXPECT_EQ(id->Compression, 34713);
  EXPECT_EQ(id->DataOffset, 4096);
  EXPECT_EQ(id->Filters, 0x16161616u);
  EXPECT_FLOAT_EQ(id->PreMul[0], 2.043f);
  EXPECT_FLOAT_EQ(id->CameraRed, 2.0f);   // 400 / 200
  EXPECT_FLOAT_EQ(id->CameraBlue, 2.0f);  // 300 / 150
  EXPECT_EQ(id->ByteOrder, 0x4949);
}

TEST(RawTiff, D100WithItsBlankAndAHeaderlessNote) {
  auto id = Identify(NikonTiff("NIKON D100 ", false).data);
  // The trailing blank is stripped along with the prefix, and D100 gets its own Filters and
  // Maximum.
  EXPECT_STREQ(id->Model, "D100");
  EXPECT_FLOAT_EQ(id->CameraRed, 2.0f);
  EXPECT_FLOAT_EQ(id->CameraBlue, 1.5f);
  EXPECT_EQ(id->Filters, 0x61616161u);
  EXPECT_EQ(id->Maximum, 15632);
}

TEST(RawTiff, NikonWithoutRawWidthIsRefused) {
  RawBytes b(1024);
  b.TiffHeader(0, 8);
  b.Ifd(8, {{271, 2, 6, 200}, {272, 2, 10, 240}});
  b.PutText(200, "NIKON");
  b.PutText(240, "NIKON D70");
  auto id = Identify(b.data);
  // No raw width anywhere: the file is refused and Make is left empty.
  EXPECT_EQ(id.answer, 1);
  EXPECT_STREQ(id->Make, "");
}

TEST(RawTiff, OlympusEndingAndNote) {
  RawBytes b(2048, true);
  b.TiffHeader(0, 8);
  b.Ifd(8, {{256, 3, 1, 2576}, {257, 3, 1, 1923}, {271, 2, 24, 200}, {272, 2, 4, 240}, {273, 4, 1, 800},
            {34665, 4, 1, 500}});
  b.PutText(200, "OLYMPUS OPTICAL CO.,LTD");
  b.PutText(240, "E-1");
  // The strip-offset entry holds 800, but DataOffset comes from the 32-bit value stored at 800.
  b.Put32(800, 9999);
  b.Ifd(500, {{37500, 7, 100, 600}});
  b.PutText(600, std::string("OLYMP\0\1\0", 8), false);
  // 4119 and 4120 hold 512 and 384, which are read as 2.0 and 1.5.
  b.Ifd(608, {{4119, 4, 1, 512}, {4120, 4, 1, 384}});
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Make, "OLYMPUS");
  EXPECT_STREQ(id->Model, "E-1");
  EXPECT_EQ(id->RawWidth, 2576);
  // 1923 in the IFD, 1924 after identification.
  EXPECT_EQ(id->RawHeight, 1924);
  EXPECT_EQ(id->DataOffset, 9999);
  EXPECT_FLOAT_EQ(id->CameraRed, 2.0f);
  EXPECT_FLOAT_EQ(id->CameraBlue, 1.5f);
  EXPECT_EQ(id->Filters, 0x61616161u);
  EXPECT_EQ(id->LoadOrder, 0x4949);
  EXPECT_EQ(id->LoadShift, -2);
}

TEST(RawTiff, CanonLeafImaconAndAdobe) {
  RawBytes canon(1024);
  canon.TiffHeader(0, 8);
  canon.Ifd(8, {{271, 2, 6, 200}, {272, 2, 11, 240}, {273, 4, 1, 1234}});
  canon.PutText(200, "Canon");
  canon.PutText(240, "EOS D2000C");
  auto c = Identify(canon.data);
  EXPECT_STREQ(c->Model, "EOS D2000C");
  EXPECT_EQ(c->DataOffset, 0);  // this model keeps its own
  EXPECT_EQ(c->Black, 800);
  EXPECT_EQ(c->Filters, 0x61616161u);
  canon.PutText(240, "EOS D2000X");
  // The same file with only the model changed: D2000X takes the strip offset 1234.
  EXPECT_EQ(Identify(canon.data)->DataOffset, 1234);

  RawBytes leaf(1024, true);
  leaf.TiffHeader(0, 8);
  // No Make or Model: these three entries are enough to name Leaf, and tag 324's value becomes
  // DataOffset.
  leaf.Ifd(8, {{256, 4, 1, 2000}, {257, 4, 1, 3000}, {324, 4, 1, 5555}});
  auto l = Identify(leaf.data);
  EXPECT_STREQ(l->Make, "Leaf");
  EXPECT_EQ(l->RawWidth, 2000);
  EXPECT_EQ(l->RawHeight, 3000);
  EXPECT_EQ(l->DataOffset, 5555);
  EXPECT_EQ(l->Filters, 0x16161616u);
  EXPECT_EQ(l->Maximum, 65535);

  RawBytes imacon(1024);
  imacon.TiffHeader(0, 8);
  // A bare 680 x 680 IFD is named Imacon Ixpress with Height 4084.
  imacon.Ifd(8, {{256, 3, 1, 680}, {257, 3, 1, 680}});
  auto i = Identify(imacon.data);
  EXPECT_STREQ(i->Make, "Imacon");
  EXPECT_STREQ(i->Model, "Ixpress");
  EXPECT_EQ(i->Height, 4084);

  RawBytes adobe(1024);
  adobe.TiffHeader(0, 8);
  // Tag 305 names the writing software; an Adobe Photoshop file is refused even though its make
  // and sub-IFD width look like a NIKON raw.
  adobe.Ifd(8, {{271, 2, 6, 200}, {305, 2, 16, 240}, {330, 4, 1, 400}});
  adobe.PutText(200, "NIKON");
  adobe.PutText(240, "Adobe Photoshop");
  adobe.Ifd(400, {{256, 3, 1, 3040}});
  auto a = Identify(adobe.data);
  EXPECT_EQ(a.answer, 1);
  EXPECT_STREQ(a->Make, "");
}

TEST(RawTiff, MalformedChainsEnd) {
  // An IFD pointing at itself, an entry count far past the file, sub-IFD counts of 2^31.
  RawBytes cycle(256);
  cycle.TiffHeader(0, 8);
  // The third argument is the next-IFD link, here back to 8; identification still ends, with the
  // Imacon name from the one IFD.
  cycle.Ifd(8, {{256, 3, 1, 680}, {257, 3, 1, 680}}, 8);
  EXPECT_STREQ(Identify(cycle.data)->Make, "Imacon");
  RawBytes counts(256);
  counts.TiffHeader(0, 8);
  // Sub-IFD count 2^31 and an EXIF pointer near 2^31; then the IFD's entry count is overwritten
  // with 65535, far more than 256 bytes hold.
  counts.Ifd(8, {{330, 4, 0x80000000u, 20}, {34665, 4, 1, 0x7FFFFFFF}});
  counts.Put16(8, 0xFFFF);
  EXPECT_EQ(Identify(counts.data).answer, 1);
  // Every truncated prefix of a full file answers.
  const std::string full = NikonTiff("NIKON D70", true).data;
  // Prefixes of 0, 7, 14 and so on up to 798 bytes; only that each call returns is checked.
  for (size_t n = 0; n < 800; n += 7) Identify(full.substr(0, n));
}

// ---------------------------------------------------------------------------------------------
// CIFF heap

struct Record {
  uint16_t type;
  std::string data;
};

// A heap of records (data first, then the directory, then its offset) at `at`; returns its end.
size_t Heap(RawBytes& b, size_t at, const std::vector<Record>& records) {
  // Each record's data comes first, and its offset is kept relative to the heap start at.
  size_t p = at;
  std::vector<uint32_t> offsets;
  for (const Record& r : records) {
    offsets.push_back(static_cast<uint32_t>(p - at));
    b.PutText(p, r.data, false);
    p += r.data.size();
  }
  const size_t dir = p;
  // Directory: a 16-bit count, then 10 bytes per record giving the type, a 32-bit size and a
  // 32-bit offset.
  b.Put16(dir, static_cast<uint32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    b.Put16(dir + 2 + 10 * i, records[i].type);
    b.Put32(dir + 4 + 10 * i, static_cast<uint32_t>(records[i].data.size()));
    b.Put32(dir + 8 + 10 * i, offsets[i]);
  }
  const size_t end = dir + 2 + 10 * records.size();
  // The heap's last 4 bytes give the directory's offset from at, which equals the records' total
  // size.
  b.Put32(end, static_cast<uint32_t>(dir - at));
  return end + 4;
}

// Each value as two bytes, low byte first.
std::string Words(std::initializer_list<uint16_t> words) {
  std::string s;
  for (uint16_t w : words) s += {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
  return s;
}

// II byte order, a 32-bit 26 at 2 as the header length, then HEAPCCDR; the top heap starts at 26.
std::string CiffHead() {
  RawBytes b(26);
  b.PutText(0, "II", false);
  b.Put32(2, 26);
  b.PutText(6, "HEAPCCDR", false);
  return b.data;
}

TEST(RawCiff, CanonHeapWithSubHeap) {
  RawBytes sub;
  // Record 4145 inside the sub-heap carries the sizes 2672 x 1968 in its second and third words.
  const size_t subEnd = Heap(sub, 0, {{4145, Words({0, 2672, 1968})}});
  RawBytes b;
  b.data = CiffHead();
  std::string wb = Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 500, 400, 800, 0});
  // The mode record's word at byte 14 is 2, the wbi named in the comment below.
  std::string mode = std::string(14, '\0') + Words({2});
  // Record 0x300A nests the sub-heap built above as its data.
  Heap(b, 26,
       {{2058, std::string("Canon\0Canon EOS 10D\0", 20)}, {4138, mode}, {6197, Words({1, 0})}, {4265, wb},
        {0x300A, sub.data.substr(0, subEnd)}});
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Make, "Canon");
  EXPECT_STREQ(id->Model, "EOS 10D");
  EXPECT_EQ(id->RawWidth, 2672);
  EXPECT_EQ(id->RawHeight, 1968);
  EXPECT_EQ(id->DataOffset, 26);
  // 1968 rows of raw data, 1960 in the picture and 6 above it.
  EXPECT_EQ(id->Height, 1960);
  EXPECT_EQ(id->TopMargin, 6);
  EXPECT_FLOAT_EQ(id->PreMul[2], 1.403f);
  // wbi 2 maps to 3 under the 10D: words at 8 x 3 + 2.
  EXPECT_FLOAT_EQ(id->CameraRed, 2.0f);
  EXPECT_FLOAT_EQ(id->CameraBlue, 2.0f);
}

TEST(RawCiff, RawWidthZeroGetsNoLoader) {
  RawBytes b;
  b.data = CiffHead();
  Heap(b, 26, {{2058, std::string("Canon\0Canon PowerShot G9\0", 25)}});
  auto id = Identify(b.data);
  EXPECT_EQ(id.answer, 1);
  // No record gives RawWidth: the answer is 1 and no loader is set.
  EXPECT_EQ(id->LoadRaw, nullptr);
}

TEST(RawCiff, MalformedHeapsEnd) {
  // A sub-heap record covering its own heap, and a directory offset past the end.
  RawBytes self;
  self.data = CiffHead();
  // Eight data bytes, then at 34 a directory of one 0x300A record at offset 0. Its size, patched
  // at 38, covers the whole heap, directory included, and the word at 46 points back to 34.
  self.PutText(26, std::string(8, '\0'), false);
  self.Put16(34, 1);
  self.Put16(36, 0x300A);
  self.Put32(38, 0);  // patched below
  self.Put32(42, 0);
  self.Put32(46, 8);
  self.Put32(38, static_cast<uint32_t>(self.data.size() - 26));
  EXPECT_EQ(Identify(self.data).answer, 1);
  RawBytes past;
  past.data = CiffHead();
  past.Put32(60, 0x7FFFFFF0);
  EXPECT_EQ(Identify(past.data).answer, 1);
}

TEST(RawCiff, WhiteTableDecodesMaskedBits) {
  for (int bits : {10, 12}) {
    SCOPED_TRACE(bits);
    std::vector<uint16_t> values(64);
    // 64 values, each masked to bits bits.
    for (int i = 0; i < 64; ++i) values[i] = static_cast<uint16_t>((i * 97 + 13) & ((1 << bits) - 1));
    // Pack most significant bit first into 16-bit words, then mask them.
    std::vector<uint16_t> words;
    uint64_t acc = 0;
    int n = 0;
    for (uint16_t v : values) {
      acc = acc << bits | v;
      n += bits;
      while (n >= 16) {
        words.push_back(static_cast<uint16_t>(acc >> (n - 16)));
        n -= 16;
      }
    }
    if (n) words.push_back(static_cast<uint16_t>(acc << (16 - n)));
    RawBytes b(16);
    // Header read from 0: 0x00080008 at 2, 1 at 6 and the bit depth at 10; the packed words start
    // at 12.
    b.Put32(2, 0x00080008);
    b.Put32(6, 1);
    b.Put16(10, static_cast<uint32_t>(bits));
    // Even-indexed words are XORed with 38517 and odd ones with 51209; the reader must undo both.
    for (size_t i = 0; i < words.size(); ++i) b.Put16(12 + 2 * i, words[i] ^ (i % 2 == 0 ? 38517 : 51209));
    RawFixture f(b.data);
    f.ctx->ByteOrder = 0x4949;
    raw_seek(*f.ctx, 0);
    read_ciff_white_table(*f.ctx);
    // Results come out on a 14-bit scale: a 10-bit value shifted left by 4, a 12-bit one by 2.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(f.ctx->White[i / 8][i % 8], values[i] << (14 - bits)) << i;
  }
}

}  // namespace

namespace {

// A KODAK TIFF: names in IFD0, compression and photometric in a sub-IFD.
std::string KodakTiff(const std::string& make, const std::string& model, uint32_t compression, uint32_t photometric) {
  RawBytes b(1024);
  b.TiffHeader(0, 8);
  // Text fields of 64 bytes each, so long names fit whole.
  b.Ifd(8, {{271, 2, 64, 200}, {272, 2, 64, 280}, {330, 4, 1, 400}});
  b.PutText(200, make);
  b.PutText(280, model);
  b.Ifd(400, {{256, 3, 1, 3001}, {257, 3, 1, 2001}, {259, 3, 1, compression}, {262, 3, 1, photometric}});
  return b.data;
}

TEST(RawKodak, NamesRowsAndCompression) {
  // "KODAK" names are cut to 16 characters before the blanks go.
  auto cut = Identify(KodakTiff("KODAK DIGITAL SCIENCE X", "KODAK DCS560C CAMERA", 32867, 0));
  EXPECT_STREQ(cut->Make, "KODAK DIGITAL SC");
  EXPECT_STREQ(cut->Model, "KODAK DCS560C CA");
  auto dcs = Identify(KodakTiff("KODAK", "DCS560C   ", 32867, 0));
  EXPECT_STREQ(dcs->Model, "DCS560C");
  EXPECT_EQ(dcs->Black, 750);
  EXPECT_FLOAT_EQ(dcs->PreMul[1], 1.053f);
  EXPECT_EQ(dcs->Filters, 0x61616161u);
  EXPECT_EQ(dcs.answer, 1);  // 32867 without a loader chosen before
  // Compression 65000 with photometric 2 leaves Filters at 0.
  auto ycc = Identify(KodakTiff("KODAK", "DCS460", 65000, 2));
  EXPECT_EQ(ycc->Filters, 0u);
  EXPECT_EQ(ycc->Width, 2998);   // 3001 - 4, then made even
  EXPECT_EQ(ycc->Height, 2002);
  EXPECT_EQ(ycc->LeftMargin, 2);
  auto other = Identify(KodakTiff("KODAK", "DCS760M", 5, 0));
  EXPECT_EQ(other.answer, 1);
  EXPECT_EQ(other->Colors, 1);
  // The "KODAK " prefix and " ZOOM" go, and DC50 gets its own DataOffset and Height.
  auto dc50 = Identify(KodakTiff("KODAK", "KODAK DC50 ZOOM", 0, 0));
  EXPECT_STREQ(dc50->Model, "DC50");
  EXPECT_EQ(dc50->DataOffset, 19712);
  EXPECT_EQ(dc50->Height, 512);
}

TEST(RawIdentifyNames, MakerListAndPrefix) {
  RawBytes b(1024);
  b.TiffHeader(0, 8);
  b.Ifd(8, {{271, 2, 64, 200}, {272, 2, 64, 280}, {330, 4, 1, 400}});
  // Neither name is clean: the make is found within a longer string, and trailing blanks go.
  b.PutText(200, "Maker NIKON Corp   ");
  b.PutText(280, "NIKON D2H   ");
  b.Ifd(400, {{256, 3, 1, 2500}});
  auto id = Identify(b.data);
  EXPECT_STREQ(id->Make, "NIKON");
  EXPECT_STREQ(id->Model, "D2H");
  // 2500 columns become 2482 wide after a left margin of 6.
  EXPECT_EQ(id->Width, 2482);
  EXPECT_EQ(id->LeftMargin, 6);
  EXPECT_EQ(id->Filters, 0x49494949u);
}

}  // namespace

namespace {

TEST(RawTiff, NestedCountsStayWithinTheReadBudget) {
  // 60000 entries, each a sub-IFD list of 60000 offsets that lead back into the same IFD.
  const uint32_t n = 60000;
  // Room for the header, the count, 60000 entries of 12 bytes and the next-IFD link.
  RawBytes b(8 + 2 + 12 * n + 4);
  b.TiffHeader(0, 8);
  b.Put16(8, n);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t p = 10 + 12 * i;
    b.Put16(p, 330);
    b.Put16(p + 2, 4);
    // Each entry is a sub-IFD list of 60000 longs at offset 8; followed fully, this would be 60000
    // x 60000 reads.
    b.Put32(p + 4, n);
    b.Put32(p + 8, 8);
  }
  // Identification must still end, and with answer 1.
  EXPECT_EQ(Identify(b.data).answer, 1);
}

}  // namespace
