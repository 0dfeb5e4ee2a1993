// Wang imaging annotations: blocks laid out byte by byte, each mark kind saved and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/hyieutils_annot.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// Writes v in little-endian order.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// p[3] is widened to uint32_t before the shift by 24, so a high byte of 0x80 or more stays an
// unsigned value.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// A named block record; `extra` adds the four bytes of format flag 0.
void Named(std::vector<uint8_t>& b, uint32_t type, const std::string& name, const std::vector<uint8_t>& data,
           bool extra = false) {
  // The record is laid out as the type, a 12, the name padded with zeros to 8 bytes, the data
  // size, the optional four zero bytes, and then the data.
  Put32(b, type);
  Put32(b, 12);
  std::string padded = name;
  padded.resize(8, '\0');
  b.insert(b.end(), padded.begin(), padded.end());
  Put32(b, static_cast<uint32_t>(data.size()));
  if (extra) Put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
}
void Mark(std::vector<uint8_t>& b, uint32_t type, int32_t fontHeight = 0) {
  // A type 5 record holds a 164-byte attribute block, with the mark type at offset 0 and the font
  // height at offset 48, both in host byte order.
  Put32(b, 5);
  Put32(b, 164);
  std::vector<uint8_t> a(164, 0);
  std::memcpy(a.data(), &type, 4);
  std::memcpy(a.data() + 48, &fontHeight, 4);
  b.insert(b.end(), a.begin(), a.end());
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> b;
  for (uint32_t v : values) Put32(b, v);
  return b;
}

TEST(ImagingAnnot, SavingAStraightLineGivesTheRecordsInOrderAndReadsBack) {
  TIEImagingAnnot empty(nullptr);
  // An annotation with no objects saves an empty buffer, not just a header.
  EXPECT_TRUE(empty.SaveToBuffer().empty());
  TIEImagingAnnot annot(nullptr);
  TIEImagingObject* line = annot.Add();
  // Attribute byte 0 is the mark type, which MarkType() reads back as 3.
  line->Attributes[0] = 3;
  line->Points = {1, 2, 30, 40, -5, 600};
  const std::vector<uint8_t> block = annot.SaveToBuffer();
  // The header is a 0 and then format flag 1. It is followed by the group and index blocks of type
  // 2, the mark, and the type 6 blocks for points, group and index.
  std::vector<uint8_t> want = Words({0, 1});
  Named(want, 2, "OiGroup", {'0', 0});
  Named(want, 2, "OiIndex", {'1', 0});
  Mark(want, 3);
  // The data is two counts of 3 for the three (x, y) pairs, then the pairs, with -5 stored as its
  // two's-complement word.
  Named(want, 6, "OiAnoDat", Words({3, 3, 1, 2, 30, 40, static_cast<uint32_t>(-5), 600}));
  Named(want, 6, "OiGroup", {'0', 0});
  Named(want, 6, "OiIndex", {'0', 0});
  EXPECT_EQ(block, want);
  TIEImagingAnnot back(nullptr);
  back.LoadFromBuffer(block.data(), static_cast<int32_t>(block.size()));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Objects(0)->MarkType(), 3);
  EXPECT_EQ(back.Objects(0)->Points, line->Points);
}

TEST(ImagingAnnot, EveryMarkKindSavesAndReadsBack) {
  TIEImagingAnnot annot(nullptr);
  TIEImagingObject* picture = annot.Add();
  picture->Attributes[0] = 1;
  // One picture is 24-bit and one is 1-bit, both with mark type 1, so both pixel formats go
  // through saving and loading.
  picture->Image = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      picture->Image->SetPixel24(x, y, TIEColorTriple{uint8_t(x * 40), uint8_t(y * 70), uint8_t(x + y)});
  TIEImagingObject* bilevel = annot.Add();
  bilevel->Attributes[0] = 1;
  bilevel->Image = std::make_unique<TIEBitmap>(11, 2, ie1g);
  bilevel->Image->Fill(0);
  bilevel->Image->FillRect(3, 1, 3, 1, 1);
  TIEImagingObject* freehand = annot.Add();
  freehand->Attributes[0] = 4;
  freehand->Points = {0, 0, 9, 9};
  TIEImagingObject* text = annot.Add();
  text->Attributes[0] = 8;
  text->Attributes[48] = 20;
  text->Text = "Hello";
  TIEImagingAnnot back(nullptr);
  const std::vector<uint8_t> block = annot.SaveToBuffer();
  back.LoadFromBuffer(block.data(), static_cast<int32_t>(block.size()));
  ASSERT_EQ(back.Count(), 4);
  ASSERT_TRUE(back.Objects(0)->Image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(back.Objects(0)->Image->GetPixel24(x, y), picture->Image->GetPixel24(x, y));
  ASSERT_TRUE(back.Objects(1)->Image);
  EXPECT_EQ(back.Objects(1)->Image->PixelFormat(), ie1g);
  // Only pixel (3, 1) and its neighbour (4, 1) are checked, which shows that the set bit lands in
  // the right place.
  EXPECT_TRUE(back.Objects(1)->Image->GetPixelBit(3, 1));
  EXPECT_FALSE(back.Objects(1)->Image->GetPixelBit(4, 1));
  EXPECT_EQ(back.Objects(2)->Points, freehand->Points);
  EXPECT_EQ(back.Objects(3)->Text, "Hello");
  // Written at the screen's own scale, the font height comes back unchanged.
  EXPECT_EQ(Get32(back.Objects(3)->Attributes + 48), 20u);
  TIEImagingAnnot copy(nullptr);
  // A copy made with Assign must save exactly the bytes of the object it came from.
  copy.Assign(back);
  EXPECT_EQ(copy.SaveToBuffer(), back.SaveToBuffer());
}

TEST(ImagingAnnot, EdgeCasesOfTheBlock) {
  // Format flag 0: four more bytes after every named block's size.
  std::vector<uint8_t> flag0 = Words({0, 0});
  Mark(flag0, 3);
  Named(flag0, 6, "OiAnoDat", Words({1, 1, 7, 8}), true);
  TIEImagingAnnot a(nullptr);
  a.LoadFromBuffer(flag0.data(), static_cast<int32_t>(flag0.size()));
  ASSERT_EQ(a.Count(), 1);
  // The one point comes back only if the reader skips the four extra bytes after the size.
  EXPECT_EQ(a.Objects(0)->Points, (std::vector<int32_t>{7, 8}));
  // Creation scale 0 takes the screen's: the height stays; scale 500 at 96 dpi gives 144 / 96 of it.
  for (uint32_t scale : {0u, 500u}) {
    std::vector<uint8_t> text = Words({0, 1});
    Mark(text, 7, 30);
    // The text body holds the creation scale in its third word, followed by the three bytes "ab"
    // and a zero.
    std::vector<uint8_t> body = Words({0, 1000, scale, 3});
    body.insert(body.end(), {'a', 'b', 0});
    Named(text, 6, "OiAnText", body);
    TIEImagingAnnot t(nullptr);
    t.LoadFromBuffer(text.data(), static_cast<int32_t>(text.size()));
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Objects(0)->Text, "ab");
    // With scale 500, a font height of 30 becomes 30 * 144 / 96 = 45.
    EXPECT_EQ(Get32(t.Objects(0)->Attributes + 48), scale == 0 ? 30u : 45u);
  }
  // Type 0 makes no object; a record cut by the end keeps the marks before it.
  std::vector<uint8_t> cut = Words({0, 1});
  // The type 0 mark is skipped, the type 3 mark keeps its two points, and the last mark, cut 10
  // bytes short, is dropped.
  Mark(cut, 0);
  Mark(cut, 3);
  Named(cut, 6, "OiAnoDat", Words({2, 2, 1, 1, 2, 2}));
  Mark(cut, 4);
  cut.resize(cut.size() - 10);
  TIEImagingAnnot c(nullptr);
  c.LoadFromBuffer(cut.data(), static_cast<int32_t>(cut.size()));
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Objects(0)->MarkType(), 3);
  EXPECT_EQ(c.Objects(0)->PointCount(), 2);
  // A point count beyond the data keeps the points the block holds.
  std::vector<uint8_t> many = Words({0, 1});
  Mark(many, 4);
  // Both counts claim a million points, but only one pair is present, and that pair is what is
  // kept.
  Named(many, 6, "OiAnoDat", Words({1000000, 1000000, 5, 6}));
  TIEImagingAnnot m(nullptr);
  m.LoadFromBuffer(many.data(), static_cast<int32_t>(many.size()));
  ASSERT_EQ(m.Count(), 1);
  EXPECT_EQ(m.Objects(0)->Points, (std::vector<int32_t>{5, 6}));
}

}  // namespace
