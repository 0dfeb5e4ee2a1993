// The object block: golden bytes read by an independent Python reader (struct, zlib) with its
// pictures decoded by Pillow, round trips of every kind, old versions written here, and cut or
// patched blocks refused with the view unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <zlib.h>

#include "TestSupport.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Tests the view's object block: Fill puts one object of every kind into a view, with distinct
// field values, pictures and user data, and Save and Load pass the view through a memory stream.
// The tests then compare bytes, reloaded fields and what an outside Python reader reports.
// OldBlock builds blocks of older versions field by field so that their defaults can be checked,
// and cut or patched blocks must be refused with the view's saved bytes unchanged. Further tests
// cover the caps on inflated size and object count, object undo, the combined image-and-objects
// stream, and loading through the IO and processing components.
class TTestShape : public TVectCustomObject {
 public:
  int32_t Sides = 0;
  void SaveToStream(TStream* s) override { s->WriteBuffer(&Sides, 4); }
  void LoadFromStream(TStream* s) override { s->ReadBuffer(&Sides, 4); }
  std::unique_ptr<TVectCustomObject> Clone() const override { return std::make_unique<TTestShape>(*this); }
};

void RegisterShape() {
  // Fill runs in several tests of one process, and the static flag registers the class only once.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterVectCustomClass("TTestShape", [] { return std::make_unique<TTestShape>(); }, typeid(TTestShape));
}

// Each byte is seed + 7 * i + 13 * y, with i its offset in the row, so every seed gives a pattern
// the test can recompute; for seed 3, bytes 3 to 5 of row 0 are 24, 31 and 38.
void Paint(TIEBitmap& b, int32_t w, int32_t h, uint8_t seed) {
  b.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t i = 0; i < 3 * w; ++i) row[i] = uint8_t(seed + 7 * i + 13 * y);
  }
}

// Copies the stream's whole memory, from offset 0 to its size, whatever its position.
std::string Bytes(TMemoryStream& s) { return std::string(static_cast<const char*>(s.Memory()), s.Size()); }

std::string Save(TRoradIrVect& v) {
  TMemoryStream s;
  v.SaveObjectsToStream(&s);
  return Bytes(s);
}

bool Load(TRoradIrVect& v, const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), bytes.size());
  // The block has just been written, so the position goes back to its start before the reader
  // runs.
  s.SetPosition(0);
  return v.LoadObjectsFromStream(&s);
}

// One object of every kind with distinct values in the filed fields.
void Fill(TRoradIrVect& v) {
  RegisterShape();
  TIEBitmap pic, other;
  Paint(pic, 6, 5, 3);
  Paint(other, 4, 4, 9);
  // Only the second picture has an alpha channel, so the reloaded memo picture shows whether alpha
  // survives.
  other.GetAlphaChannel()->Fill(77);
  // Objects are added in kind order; the later checks take index kind - 1, and the Python output
  // lists object1 with corners 2, 4, 32, 42 and tag 102, the values kind 2 gets here.
  for (int32_t kind = vokLine; kind <= vokCustom; ++kind) {
    TVectObject o;
    o.Kind = uint8_t(kind);
    o.X1 = kind, o.Y1 = 2 * kind, o.X2 = 30 + kind, o.Y2 = 40 + kind;
    o.Name = "obj" + std::to_string(kind);
    o.Tag = 100 + kind;
    o.PenColor = 0x102030 + kind, o.PenStyle = psDash, o.PenWidth = kind;
    o.BrushColor = 0x405060, o.BrushStyle = bsCross, o.Style = 13;
    o.Transparency = 200, o.Highlight = kind == vokBox, o.FontQuality = vfqClearType, o.KeepAspect = true;
    o.Shadow->Enabled = true, o.Shadow->Radius = 4.5, o.Shadow->OffsetX = -3, o.Shadow->Intensity = 60;
    o.Shadow->ShadowColor = {1, 2, 3};
    // Only the text object gets an empty text, and the round trip must keep it empty.
    o.Text = kind == vokText ? "" : "t\xe9xt" + std::to_string(kind);
    o.Font = std::make_unique<TVectFont>();
    (*o.Font)[0] = uint8_t(kind);
    std::memcpy(o.Font->data() + kVectFontFace, "Tahoma", 6);
    o.StartShape = vleArrow, o.EndShape = vleInwardTriangle, o.ShapeWidth = 11, o.ShapeLength = 22;
    o.LabelBrushColor = 0x010203, o.LabelBrushStyle = bsClear, o.LabelAtEnd = 0, o.LabelShape = vlsEllipse;
    o.ArcStart = 0.25, o.ArcEnd = 1.5;
    o.BitmapBorder = true, o.TextAlign = vtaJustify, o.AutoSize = true, o.TextEditable = false;
    if (kind == vokText) o.CurvePoints = {{0.1, 0.2}, {0.9, 0.8}}, o.CurveCharAngle = 450;
    if (kind == vokMemo) {
      o.CharFormats.resize(2);
      o.CharFormats[1].Height = 17;
      // Every character of the memo's text points at format 1, the one with height 17 checked
      // after the reload.
      o.CharFormatIndex.assign(o.Text.size(), 1);
      o.UniformFormat = false, o.LineSpacing = 3, o.MemoBorderColor = 0x111111, o.FixedLineHeight = 9;
      o.MarginLeft = 1.5, o.MarginBottom = 2.5, o.MemoBackStyle = bsVertical;
    }
    o.RulerUnit = ieuMILLIMETERS, o.RulerStyle = vrsLabelAtEnd;
    if (kind == vokPolyline) o.Points = {{1, 2}, {5, 9}, {3, 7}}, o.PointsBox = {1, 2, 5, 9}, o.Closed = true;
    o.AnglePoints = {TPoint{1, 2}, TPoint{3, 4}, TPoint{5, 6}};
    if (kind == vokCustom) {
      auto shape = std::make_unique<TTestShape>();
      shape->Sides = 6;
      o.Custom = std::move(shape);
    }
    // AddObject returns the handle that the following Set calls take.
    const int32_t h = v.AddObject(o);
    if (kind == vokPicture) v.SetObjBitmap(h, &pic);
    // The memo gets the alpha picture as its back picture.
    if (kind == vokMemo) v.GetObject(h)->HasBackPicture = true, v.SetObjBitmap(h, &other);
    // Only the box gets three bytes of user data and every other object gets length 0, so object1,
    // which shows userdata=010203, is the box.
    v.SetObjUserData(h, "\x01\x02\x03", kind == vokBox ? 3 : 0);
  }
  // The scale is filed in the header, where the Python reader and the round trip both expect 2.5.
  v.SetUnitScale(2.5);
}

TEST(RoradIrVectFiles, GoldenBlockReadByPythonAndPillow) {
  // The script writes the decoded pictures into the temporary directory as entryN.png, which the
  // Pillow check opens.
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  TRoradIrVect view;
  Fill(view);
  TMemoryStream s;
  view.SaveObjectsToStream(&s);
  s.SaveToFile(dir.path().string() + "/a.iev");
  std::string out;
  ASSERT_EQ(pelutest::RunCommand("python3 '" + pelutest::DataFile("iesrc/iev_block.py") + "' '" + dir.path().string() +
                                     "/a.iev' 0 '" + dir.path().string() + "'",
                                 &out),
            0)
      << out;
  // The reader must see version Q, a length equal to the stream's size, scale 2.5 and three
  // picture entries: the template's and the two pictures Fill sets.
  EXPECT_NE(out.find("version Q\nlength " + std::to_string(s.Size()) + "\nscale 2.5\nentries 3\n"), std::string::npos)
      << out;
  // The template's own picture is filed empty.
  EXPECT_NE(out.find("entry0 0\nentry1 1\nentry2 1\n"), std::string::npos) << out;
  // Twelve objects, one for each kind from vokLine to vokCustom.
  EXPECT_NE(out.find("objects 12\n"), std::string::npos);
  EXPECT_NE(out.find("object1 1 2 2 4 32 42 name=obj2 tag=102 bytes=87 userdata=010203"), std::string::npos) << out;
  EXPECT_NE(out.find("extra=[(1,2,3,4,5,6),'Tahoma']"), std::string::npos) << out;
  // The custom object files its registered class name followed by its Sides value, 6.
  EXPECT_NE(out.find(",1,'TTestShape',6]"), std::string::npos) << out;
  EXPECT_NE(out.find("end ok"), std::string::npos);
  // This part is checked only where Pillow imports.
  if (pelutest::RunCommand("python3 -c 'import PIL'", &out) == 0) {
    ASSERT_EQ(pelutest::RunCommand("python3 -c \"from PIL import Image; im=Image.open('" + dir.path().string() +
                                       "/entry1.png'); print(im.size, im.mode, im.getpixel((1,0)))\"",
                                   &out),
              0);
    TIEBitmap pic;
    Paint(pic, 6, 5, 3);
    // Pixel (1, 0) starts at byte 3 of row 0, and the row holds its channels in the reverse of
    // Pillow's RGB order, so bytes 24, 31, 38 must print as (38, 31, 24).
    const auto* p = static_cast<const uint8_t*>(pic.GetScanLine(0)) + 3;
    EXPECT_EQ(out, "(6, 5) RGB (" + std::to_string(p[2]) + ", " + std::to_string(p[1]) + ", " +
                       std::to_string(p[0]) + ")\n");
  }
}

TEST(RoradIrVectFiles, EveryKindRoundTripsByteIdentical) {
  TRoradIrVect source;
  Fill(source);
  const std::string bytes = Save(source);
  TRoradIrVect target;
  ASSERT_TRUE(Load(target, bytes));
  ASSERT_EQ(target.ObjectsCount(), 12);
  EXPECT_EQ(target.UnitScale(), 2.5);
  // Saving the reloaded view must give the same bytes, which holds only if every filed field is
  // read back into the field it came from.
  EXPECT_EQ(Save(target), bytes);
  // Objects keep their order, so the object of kind k sits at index k - 1.
  const TVectObject& memo = *target.GetObject(vokMemo - 1);
  EXPECT_EQ(memo.CharFormats.size(), 2u);
  EXPECT_EQ(memo.CharFormats[1].Height, 17);
  EXPECT_EQ(target.GetObjBitmap(vokMemo - 1)->GetAlphaChannel()->Width(), 4);
  EXPECT_EQ(target.GetObject(vokText - 1)->Text, "");
  EXPECT_EQ(target.GetObject(vokLine - 1)->Text, "");  // lines file no text
  EXPECT_EQ(target.GetObject(vokBox - 1)->UserData.size(), 3u);
  auto* shape = dynamic_cast<TTestShape*>(target.GetObject(vokCustom - 1)->Custom.get());
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Sides, 6);
  EXPECT_EQ(target.GetObject(vokPolyline - 1)->Points.size(), 3u);
}

TEST(RoradIrVectFiles, EmptyViewPlainBoxAndSharedPictures) {
  TRoradIrVect view;
  std::string empty = Save(view);
  // "IEV" 'Q', length, scale, one entry (the template's) with count 0, then zlib of int32 0.
  ASSERT_GE(empty.size(), 24u);
  EXPECT_EQ(empty.substr(0, 4), "IEVQ");
  int32_t n, c;
  std::memcpy(&n, empty.data() + 16, 4);
  std::memcpy(&c, empty.data() + 20, 4);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(c, 0);
  uLongf len = 16;
  uint8_t list[16];
  // The inflated list of an empty view is only its four-byte object count.
  ASSERT_EQ(uncompress(list, &len, reinterpret_cast<const Bytef*>(empty.data()) + 24, empty.size() - 24), Z_OK);
  EXPECT_EQ(len, 4u);

  TVectObject box;
  box.Kind = vokBox;
  view.AddObject(box);
  const std::string one = Save(view);
  len = sizeof list;
  uint8_t big[256];
  len = sizeof big;
  // A plain box adds one 80-byte record after the count.
  ASSERT_EQ(uncompress(big, &len, reinterpret_cast<const Bytef*>(one.data()) + 24, one.size() - 24), Z_OK);
  EXPECT_EQ(len, 4u + 80u);

  TRoradIrVect pics;
  TIEBitmap a, b;
  Paint(a, 3, 3, 1);
  Paint(b, 3, 3, 5);
  b.GetAlphaChannel()->Fill(9);
  TVectObject pic;
  pic.Kind = vokPicture;
  // Objects 0 and 1 get the same bitmap a and object 2 the alpha bitmap b, so after the reload one
  // table entry must be used twice.
  for (int32_t i = 0; i < 3; ++i) pics.SetObjBitmap(pics.AddObject(pic), i < 2 ? &a : &b);
  TRoradIrVect back;
  ASSERT_TRUE(Load(back, Save(pics)));
  const int32_t ea = back.GetObject(0)->BitmapIndex, eb = back.GetObject(2)->BitmapIndex;
  EXPECT_EQ(back.GetObject(1)->BitmapIndex, ea);
  EXPECT_EQ(back.TableUseCount(ea), 2);
  EXPECT_EQ(back.TableUseCount(eb), 1);
  EXPECT_TRUE(back.TableBitmap(eb)->HasAlphaChannel());
  // Handle -1 still yields a bitmap after the load.
  EXPECT_NE(back.GetObjBitmap(-1), nullptr);
}

// A block of version `v` holding `count` boxes, written field by field as that version files it.
std::string OldBlock(char v, int32_t count = 1) {
  // The reader's layout is "IEV" plus the version letter, a zero length, the scale (int32 3 for
  // '1', double 3.0 later), a zero picture-entry count, then zlib of the count and records.
  // Versions compare by character code, '1' < '6' < '7' < '<' < '=' < '@' < 'I' < 'J' < 'M' < 'O'
  // < 'Q', and each field is written from its version on.
  std::string list;
  auto put = [&](const void* p, size_t n) { list.append(static_cast<const char*>(p), n); };
  auto i32 = [&](int32_t x) { put(&x, 4); };
  auto u8 = [&](uint8_t x) { put(&x, 1); };
  i32(count);
  // The record begins after the count, so it can be repeated for count > 1.
  const size_t first = list.size();
  if (v >= '<') i32(0);
  // X1 30 lies right of X2 10, which the loader must put in order.
  i32(30), i32(20), i32(10), i32(5), u8(vokBox);
  if (v >= 'M') u8(1);
  if (v >= '=') {
    const double r = 6.0;
    // The shadow fields are the enabled flag, radius 6.0 and offsets 4 and 5.
    u8(1), put(&r, 8), i32(4), i32(5);
  }
  // Versions from 'O' on add intensity 50 and three colour bytes.
  if (v >= 'O') i32(50), u8(7), u8(8), u8(9);
  i32(2), put("nm", 2), i32(42);
  i32(0x112233), u8(psDot), i32(3), i32(0x445566), u8(bsSolid), u8(15);
  if (v >= '=') i32(128);
  if (v >= '@') u8(1);
  if (v >= 'Q') u8(vfqDefault);
  if (v >= 'I') i32(0);
  if (v >= 'J') u8(0);
  const std::string record = list.substr(first);
  // Count copies of the same record follow the count.
  for (int32_t i = 1; i < count; ++i) list += record;
  std::vector<uint8_t> z(compressBound(list.size()));
  uLongf zl = z.size();
  compress(z.data(), &zl, reinterpret_cast<const Bytef*>(list.data()), list.size());
  // The length field stays zero, and the loader still accepts these blocks.
  std::string block = std::string("IEV") + v + std::string(4, '\0');
  if (v == '1') {
    const int32_t s = 3;
    block.append(reinterpret_cast<const char*>(&s), 4);
  } else {
    const double s = 3.0;
    block.append(reinterpret_cast<const char*>(&s), 8);
  }
  block.append(4, '\0');
  block.append(reinterpret_cast<const char*>(z.data()), zl);
  return block;
}

TEST(RoradIrVectFiles, OldVersionsWrittenHere) {
  // Where a block is older than a field, the loader must supply its default: shadow off, OffsetX
  // 2, intensity 100, transparency 255, and TextEditable true before 'J'.
  for (char v : {'1', '6', '7', '=', 'O', 'Q'}) {
    TRoradIrVect view;
    ASSERT_TRUE(Load(view, OldBlock(v))) << v;
    ASSERT_EQ(view.ObjectsCount(), 1) << v;
    const TVectObject& o = *view.GetObject(0);
    EXPECT_EQ(view.UnitScale(), 3.0);
    EXPECT_EQ(o.X1, 10);  // a box's corners are put in order
    EXPECT_EQ(o.Name, "nm");
    EXPECT_EQ(o.Tag, 42);
    EXPECT_EQ(o.PenWidth, 3);
    EXPECT_EQ(o.Shadow->Enabled, v >= '=');
    EXPECT_EQ(o.Shadow->OffsetX, v >= '=' ? 4 : 2);
    EXPECT_EQ(o.Shadow->Intensity, v >= 'O' ? 50 : 100);
    EXPECT_EQ(o.Transparency, v >= '=' ? 128 : 255);
    EXPECT_EQ(o.TextEditable, v < 'J');
  }
  // IsIEVStream refuses a version letter past 'Q', and with 'Q' restored it accepts the block and
  // leaves the position at 0.
  std::string r = OldBlock('Q');
  r[3] = 'R';
  TMemoryStream s;
  s.WriteBuffer(r.data(), r.size());
  s.SetPosition(0);
  EXPECT_FALSE(TRoradIrVect::IsIEVStream(&s));
  r[3] = 'Q';
  TMemoryStream t;
  t.WriteBuffer(r.data(), r.size());
  t.SetPosition(2);
  t.SetPosition(0);
  EXPECT_TRUE(TRoradIrVect::IsIEVStream(&t));
  EXPECT_EQ(t.Position(), 0);
  TRoradIrVect view;
  // Just the header's four bytes with version 'R' must not load.
  EXPECT_FALSE(Load(view, r.substr(0, 3) + "R"));
}

TEST(RoradIrVectFiles, CutAndPatchedBlocksLeaveTheViewUnchanged) {
  TRoradIrVect source;
  Fill(source);
  const std::string good = Save(source);
  TRoradIrVect view;
  TVectObject box;
  box.Kind = vokBox;
  box.Tag = 77;
  view.AddObject(box);
  const std::string before = Save(view);
  // A block counts as refused when Load returns false or throws Exception, and the view afterwards
  // still saves its earlier bytes with ShareBitmaps on and ObjAutoUndo off.
  auto refused = [&](const std::string& bytes) {
    try {
      if (Load(view, bytes)) return false;
    } catch (const Exception&) {
    }
    return Save(view) == before && view.ShareBitmaps && !view.ObjAutoUndo;
  };
  // Every cut from byte 4 up to 200 is tried, then every 97th byte to the end.
  for (size_t cut = 4; cut < good.size(); cut += cut < 200 ? 1 : 97) EXPECT_TRUE(refused(good.substr(0, cut))) << cut;
  // Hostile bitmap count, and an inflated list that claims two billion objects.
  std::string patched = good;
  const int32_t huge = 0x7fffffff;
  // Offset 16 holds the picture-entry count.
  std::memcpy(&patched[16], &huge, 4);
  EXPECT_TRUE(refused(patched));
  std::string list(4, '\0');
  std::memcpy(&list[0], &huge, 4);
  std::vector<uint8_t> z(64);
  uLongf zl = z.size();
  compress(z.data(), &zl, reinterpret_cast<const Bytef*>(list.data()), list.size());
  // The first 20 bytes of a 'Q' block are its header with zero picture entries, so the zlib list
  // follows them directly.
  std::string head = OldBlock('Q').substr(0, 20);
  EXPECT_TRUE(refused(head + std::string(reinterpret_cast<char*>(z.data()), zl)));
  // A zlib bomb past the cap.
  const int64_t saved = IEVInflateLimit;
  // With the cap at 1 MiB, four MiB of compressed zeros must be refused while inflating; the old
  // cap is restored afterwards.
  IEVInflateLimit = 1 << 20;
  std::string zeros(4 << 20, '\0');
  std::vector<uint8_t> bomb(compressBound(zeros.size()));
  zl = bomb.size();
  compress(bomb.data(), &zl, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  EXPECT_TRUE(refused(head + std::string(reinterpret_cast<char*>(bomb.data()), zl)));
  IEVInflateLimit = saved;
}

// Bare records, which deflate packs a thousandfold, are counted against the cap on objects: the
// reader refuses the block before the objects take the memory the list does not show.
TEST(RoradIrVectFiles, TheObjectCountIsCapped) {
  const int64_t saved = IEVObjectLimit;
  IEVObjectLimit = 1000;
  TRoradIrVect view;
  // A block with exactly the cap loads; one more object is refused by a false return or by
  // EReadError naming the cap, and the view stays empty.
  EXPECT_TRUE(Load(view, OldBlock('Q', 1000)));
  EXPECT_EQ(view.ObjectsCount(), 1000);
  TRoradIrVect over;
  try {
    EXPECT_FALSE(Load(over, OldBlock('Q', 1001)));
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Object list holds more than 1000 objects");
  }
  EXPECT_EQ(over.ObjectsCount(), 0);
  IEVObjectLimit = saved;
}

TEST(RoradIrVectFiles, ObjectUndoKeepsTheLimitAndDropsUnchangedGestures) {
  TRoradIrVect view;
  int32_t saved = 0;
  // The handler counts only saves reported as object undo.
  view.SetOnSaveUndo([&](TObject*, TIEUndoSource source) { saved += source == ieuObject; });
  // Two saves call the handler twice but leave one entry.
  view.SaveObjUndo();
  view.SaveObjUndo();
  EXPECT_EQ(view.ObjUndoCount(), 1);
  EXPECT_EQ(saved, 2);
  view.ObjAutoUndo = true;
  view.ObjUndoLimit = 3;
  // With auto undo on and the limit raised to 3, the automatic save adds a second entry.
  view.SaveObjUndoIfAuto();
  EXPECT_EQ(view.ObjUndoCount(), 2);
  view.DropLastObjUndo();
  EXPECT_EQ(view.ObjUndoCount(), 1);
  view.ObjAutoUndo = false;
  // With auto undo off, neither the automatic save nor the drop changes the count.
  view.SaveObjUndoIfAuto();
  view.DropLastObjUndo();
  EXPECT_EQ(view.ObjUndoCount(), 1);
  view.ClearObjUndo();
  EXPECT_EQ(view.ObjUndoCount(), 0);
}

TEST(RoradIrVectFiles, CombinedBlockWithLayers) {
  TRoradIrVect source;
  Paint(*source.GetImageBitmap(), 7, 5, 4);
  source.Update();
  Fill(source);
  TMemoryStream s;
  source.SaveAllToStream(&s, -2);
  int32_t offset;
  // The combined stream starts with an int32 offset to the object block, which is read and
  // followed here.
  std::memcpy(&offset, s.Memory(), 4);
  s.SetPosition(offset);
  EXPECT_TRUE(TRoradIrVect::IsIEVStream(&s));
  s.SetPosition(0);
  EXPECT_TRUE(TRoradIrVect::IsAllStream(&s));
  // IsAllStream leaves the position where it found it.
  EXPECT_EQ(s.Position(), 0);
  TRoradIrVect target;
  s.SetPosition(0);
  ASSERT_TRUE(target.LoadAllFromStream(&s));
  EXPECT_EQ(target.GetImageBitmap()->Width(), 7);
  EXPECT_EQ(target.ObjectsCount(), 12);
  // Away from position 0 nothing is written.
  TMemoryStream moved;
  moved.WriteBuffer("xx", 2);
  // The stream is at position 2, not 0, so SaveAllToStream throws EStreamError and writes nothing.
  EXPECT_THROW(source.SaveAllToStream(&moved, -2), EStreamError);
  EXPECT_EQ(moved.Size(), 2);
  // An offset past the end, or a damaged object block behind it.
  std::string bytes = Bytes(s);
  // First the offset points past the end; then it is restored and the object block's first byte is
  // damaged. Both must fail IsAllStream.
  const int32_t past = static_cast<int32_t>(bytes.size());
  std::memcpy(&bytes[0], &past, 4);
  TMemoryStream bad;
  bad.WriteBuffer(bytes.data(), bytes.size());
  bad.SetPosition(0);
  EXPECT_FALSE(TRoradIrVect::IsAllStream(&bad));
  std::memcpy(&bytes[0], &offset, 4);
  bytes[offset] = 'X';
  TMemoryStream bad2;
  bad2.WriteBuffer(bytes.data(), bytes.size());
  bad2.SetPosition(0);
  EXPECT_FALSE(TRoradIrVect::IsAllStream(&bad2));
}

TEST(RoradIrVectFiles, ThroughTheIOAndProcessingComponents) {
  pelutest::TempDir dir;
  TRoradIrVect source;
  Paint(*source.GetImageBitmap(), 7, 5, 4);
  source.Update();
  Fill(source);
  const std::string iev = dir.path().string() + "/a.iev", all = dir.path().string() + "/a.all";
  {
    TFileStream f(iev, fmCreate);
    source.SaveObjectsToStream(&f);
    TFileStream g(all, fmCreate);
    source.SaveAllToStream(&g, -2);
  }
  for (auto [name, id] : {std::pair{iev, fiIEV}, {all, fiALL}}) {
    TFileStream f(name, fmOpenRead);
    EXPECT_EQ(FindStreamFormat(&f), id) << name;
  }
  TRoradIrVect target;
  // Loading only the object block through the IO component sizes the background to the objects:
  // the largest X2 is 30 + 12 = 42, so the picture is 43 wide, transparent at (0, 0).
  target.GetIO()->LoadFromFile(iev);
  EXPECT_FALSE(target.GetIO()->Aborting());
  EXPECT_EQ(target.ObjectsCount(), 12);
  EXPECT_EQ(target.GetImageBitmap()->Width(), 43);  // the objects' extent
  EXPECT_EQ(target.GetImageBitmap()->GetAlphaChannel()->GetPixel8(0, 0), 0);

  // Shared undo: the processing component keeps object blocks and gives them back.
  TRoradIrProc* proc = target.GetProc();
  // In shared mode, object undo entries go to the processing component's undo list as ieuObject,
  // and DropLastObjUndo removes them from there.
  target.ObjUndoMode = ieumShared;
  target.ObjAutoUndo = true;
  target.SaveObjUndoIfAuto();
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoSource(0), ieuObject);
  target.DropLastObjUndo();
  EXPECT_EQ(proc->UndoCount(), 0);
  target.SaveObjUndoIfAuto();
  target.ObjAutoUndo = false;
  target.RemoveAllObjects();
  EXPECT_EQ(target.ObjectsCount(), 0);
  // Undoing the saved entry brings back all 12 removed objects.
  proc->UndoAt(0);
  EXPECT_EQ(target.ObjectsCount(), 12);
}

}  // namespace
