// Single object records in and out of streams, groups, icon pictures with alpha, the memo
// shortcuts of the unit start-up, and an object file without a name.
#include <gtest/gtest.h>

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <cstring>
#include <string>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Copies the whole stream from its start up to its size, whatever the current position, so records
// can be compared byte for byte.
std::string Bytes(TMemoryStream& s) { return std::string(static_cast<const char*>(s.Memory()), s.Size()); }

// A line, a text with a font and a polyline with user data.
void AddThree(TRoradIrVect& v) {
  // The corners are given reversed, (50, 40) to (10, 5); a line keeps them in that order, and the
  // read-back check on X1 == 50 depends on this.
  TVectObject line;
  line.Kind = vokLine;
  line.X1 = 50, line.Y1 = 40, line.X2 = 10, line.Y2 = 5;
  line.EndShape = vleArrow;
  v.AddObject(line);
  TVectObject text;
  text.Kind = vokText;
  // \xe9 is a single Latin-1 byte, and it comes back from the record unchanged.
  text.Text = "caf\xe9";
  text.Font = std::make_unique<TVectFont>();
  // Only the five face bytes are written, at kVectFontFace, with no terminator.
  std::memcpy(text.Font->data() + kVectFontFace, "Arial", 5);
  text.PenColor = 0x123456;
  v.AddObject(text);
  TVectObject poly;
  poly.Kind = vokPolyline;
  poly.Points = {{1, 2}, {9, 4}, {5, 8}};
  // The box is set by hand to the points' bounds: x from 1 to 9, y from 2 to 8.
  poly.PointsBox = {1, 2, 9, 8};
  const int32_t h = v.AddObject(poly);
  // Two bytes of user data, which read back as {7, 8}.
  v.SetObjUserData(h, "\x07\x08", 2);
}

// Writes the record of one handle into a fresh stream; -3 writes every object, and so does a
// handle past the list.
std::string Record(TRoradIrVect& v, int32_t handle) {
  TMemoryStream s;
  v.WriteObjectRecord(&s, handle);
  return Bytes(s);
}

// The caller owns the returned stream; position 0 makes reading start at the first record.
TMemoryStream* StreamOf(const std::string& bytes) {
  auto* s = new TMemoryStream;
  s->WriteBuffer(bytes.data(), bytes.size());
  s->SetPosition(0);
  return s;
}

TEST(RoradIrVectRecords, RecordsWrittenOneByOneReadBackAndAllInDrawingOrder) {
  TRoradIrVect a;
  AddThree(a);
  // Handle -3 gives the records of handles 0, 1 and 2, joined in drawing order.
  const std::string all = Record(a, -3);
  EXPECT_EQ(all, Record(a, 0) + Record(a, 1) + Record(a, 2));
  EXPECT_EQ(Record(a, 99), all);
  std::unique_ptr<TMemoryStream> s(StreamOf(all));
  TRoradIrVect b;
  // Each read returns the handle of the object it added, in the order the records stand.
  for (int32_t expected : {0, 1, 2}) EXPECT_EQ(b.ReadObjectRecord(s.get(), 'Q'), expected);
  // The three reads use up the stream exactly.
  EXPECT_EQ(s->Position(), s->Size());
  ASSERT_EQ(b.ObjectsCount(), 3);
  EXPECT_EQ(b.GetObject(0)->X1, 50);  // a line keeps its corners
  EXPECT_EQ(b.GetObject(1)->Text, "caf\xe9");
  EXPECT_EQ(b.GetObject(2)->UserData, (std::vector<uint8_t>{7, 8}));
  // Writing b's objects again gives the same bytes, so the round trip loses nothing.
  EXPECT_EQ(Record(b, -3), all);
}

TEST(RoradIrVectRecords, AGroupAddsItsMembers) {
  TRoradIrVect a;
  AddThree(a);
  TVectObject none;  // kind 0: its record, with the member count put in before the last byte
  const int32_t h = a.AddObject(none);
  const std::string plain = Record(a, h);
  int32_t count = 2;
  // The group record is the kind-0 record with a native-order 4-byte count of 2 placed before its
  // last byte, followed by the two member records (text and polyline).
  const std::string group = plain.substr(0, plain.size() - 1) + std::string(reinterpret_cast<char*>(&count), 4) +
                            plain.back() + Record(a, 1) + Record(a, 2);
  std::unique_ptr<TMemoryStream> s(StreamOf(group + Record(a, 0)));
  TRoradIrVect b;
  // Reading a group returns -4, not a handle, and adds only its two members.
  EXPECT_EQ(b.ReadObjectRecord(s.get(), 'Q'), -4);
  EXPECT_EQ(b.ObjectsCount(), 2);
  // The read stops right after the group, so the line record is still unread.
  EXPECT_EQ(s->Position(), static_cast<int64_t>(group.size()));
  // The line comes after the text (0) and the polyline (1), so it gets handle 2.
  EXPECT_EQ(b.ReadObjectRecord(s.get(), 'Q'), 2);
  EXPECT_EQ(b.GetObject(1)->Kind, vokPolyline);
  EXPECT_EQ(b.GetObject(2)->Kind, vokLine);
}

TEST(RoradIrVectRecords, ACutRecordIsRefusedWhereItStood) {
  TRoradIrVect a;
  AddThree(a);
  const std::string one = Record(a, 1);
  // Cuts at zero bytes, at ten bytes, and one byte short of the full text record.
  for (size_t cut : {size_t{0}, size_t{10}, one.size() - 1}) {
    std::unique_ptr<TMemoryStream> s(StreamOf(one.substr(0, cut)));
    TRoradIrVect b;
    EXPECT_THROW(b.ReadObjectRecord(s.get(), 'Q'), EReadError) << cut;
    // A failed read puts the stream back where the record began and adds nothing.
    EXPECT_EQ(s->Position(), 0);
    EXPECT_EQ(b.ObjectsCount(), 0);
  }
}

TEST(RoradIrVectRecords, IconBecomesAPictureWithAlpha) {
  // Left half opaque red, right half clear.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.fillRect(0, 0, 8, 16, QColor(255, 0, 0));
  }
  const QIcon icon(pixmap);
  TRoradIrVect v;
  TVectObject pic;
  pic.Kind = vokPicture;
  const int32_t h = v.AddObject(pic);
  // 16 is the pixmap's own size; 32 scales it up twice.
  for (int32_t size : {16, 32}) {
    v.SetObjBitmapFromIcon(h, icon, size, size);
    TIEBitmap* b = v.GetObjBitmap(h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), size);
    EXPECT_EQ(b->Height(), size);
    EXPECT_EQ(b->PixelFormat(), ie24RGB);
    ASSERT_TRUE(b->HasAlphaChannel());
    // Middle row; byte 2 of a pixel holds red and byte 0 holds blue.
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(size / 2));
    EXPECT_EQ(row[2], 255);  // red
    EXPECT_EQ(row[0], 0);
    const auto* alpha = static_cast<const uint8_t*>(b->GetAlphaChannel()->GetScanLine(size / 2));
    // Column 0 is in the opaque half; the last column is in the clear half.
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[size - 1], 0);
  }
  // The smaller picture was released when the larger took its place.
  int32_t used = 0;
  for (int32_t i = 0; i < v.BitmapTableCount(); ++i) used += v.TableUseCount(i);
  EXPECT_EQ(used, 2);  // the template's picture and the object's
  // A null icon leaves the 32-pixel picture in place.
  v.SetObjBitmapFromIcon(h, QIcon(), 8, 8);
  EXPECT_EQ(v.GetObjBitmap(h)->Width(), 32);
}

TEST(RoradIrVectRecords, StartUpInstallsTheMemoShortcuts) {
  // Cleared first, so the values checked can only come from RoradIrVectUnitInit.
  IETextShortcuts = {};
  RoradIrVectUnitInit();
  EXPECT_EQ(IETextShortcuts[tsLeft], QKeyCombination(Qt::CTRL | Qt::Key_L));
  EXPECT_EQ(IETextShortcuts[tsCentre], QKeyCombination(Qt::CTRL | Qt::Key_E));
  EXPECT_EQ(IETextShortcuts[tsBold], QKeyCombination(Qt::CTRL | Qt::Key_B));
  EXPECT_EQ(IETextShortcuts[tsBackColor], QKeyCombination(Qt::CTRL | Qt::Key_G));
}

TEST(RoradIrVectRecords, AnObjectFileWithoutANameIsRefused) {
  TRoradIrVect v;
  AddThree(v);
  const std::string before = Record(v, -3);
  // An empty name gives false and leaves the objects unchanged, byte for byte.
  EXPECT_FALSE(v.LoadFromFileIEV(""));
  EXPECT_EQ(v.ObjectsCount(), 3);
  EXPECT_EQ(Record(v, -3), before);
}

}  // namespace
