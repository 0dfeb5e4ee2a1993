// The "Parameters preview" dialog driven through the component's DoPreviews: controls are set and
// buttons pressed by the test inside the replaced modal run.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/io/roradirio_previews.h"
#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/iopreviews.h"
#include "iesrc/views/roradirview.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Streams.h"
#include "TestSupport.h"

namespace {

// A 96 x 64 picture with smooth gradients and a few hard edges.
void Paint(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int x = 0; x < b.Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / (b.Width() - 1));
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / (b.Height() - 1));
      row[3 * x + 2] = static_cast<uint8_t>(((x / 8 + y / 8) & 1) ? 220 : 30);
    }
  }
}

using TAct = std::function<void(TfIOPreviews&)>;

// A component over its own picture whose dialog runs `act` instead of waiting for a user.
struct Previews {
  TIEBitmap picture{96, 64, ie24RGB};
  TRoradIrIO io{nullptr};
  TfIOPreviews* form = nullptr;
  Previews() {
    Paint(picture);
    io.SetTargetBitmap(&picture);
    io.SimplifiedParamsDialogs = false;
  }
  ~Previews() { TfIOPreviews::ExecuteModal = nullptr; }
  bool Run(TIEParamsPages pages, const TAct& act) {
    bool ran = false;
    TfIOPreviews::ExecuteModal = [&](TfIOPreviews& f) {
      ran = true;
      form = &f;
      f.show();
      QCoreApplication::processEvents();
      act(f);
      form = nullptr;
      return f.result();
    };
    const bool ok = io.DoPreviews(pages);
    if (!ran) form = nullptr;
    return ok;
  }
};

TIEParamsPages PagesOf(std::initializer_list<TIEParamsPagesItem> items) {
  TIEParamsPages p;
  for (auto i : items) p.Include(i);
  return p;
}

void Choose(QComboBox* c, const char* text) {
  const int i = c->findText(text);
  ASSERT_GE(i, 0) << text;
  c->setCurrentIndex(i);
  emit c->activated(i);
}

void Type(QLineEdit* e, const char* text) { e->setText(text); }

std::vector<std::string> VisibleTabs(TfIOPreviews& f) {
  std::vector<std::string> tabs;
  for (int i = 0; i < f.PageControl1->count(); ++i)
    if (f.PageControl1->isTabVisible(i)) tabs.push_back(f.PageControl1->widget(i)->objectName().toStdString());
  return tabs;
}

int64_t Bytes(QLabel* l) {
  const QString t = l->text();
  EXPECT_TRUE(t.endsWith(" bytes")) << t.toStdString();
  return t.left(t.size() - 6).toLongLong();
}

std::set<uint32_t> Colours(TIEBitmap* b) {
  std::set<uint32_t> s;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const TIEColorTriple c = b->GetPixelAsRGB(x, y);
      s.insert(c.r | (c.g << 8) | (c.b << 16));
    }
  return s;
}

TEST(IOPreviews, SetPagesWidensAutoByTheFileType) {
  struct Case {
    int fileType;
    bool shown;
    std::vector<std::string> tabs;
  };
  const Case cases[] = {{0, false, {}},
                        {3, true, {"TabSheetJPEG1"}},
                        {13, true, {"TabSheetJ20001"}},
                        {14, true, {"TabSheetJ20001"}},
                        {1, true, {"TabSheetTIFF1"}},
                        {11, true, {"TabSheetTGA1"}}};
  for (const Case& k : cases) {
    Previews p;
    p.io.Params().FileType = static_cast<TIEFormatId>(k.fileType);
    std::vector<std::string> tabs;
    bool ran = false;
    EXPECT_FALSE(p.Run(PagesOf({ipgAuto}), [&](TfIOPreviews& f) {
      ran = true;
      tabs = VisibleTabs(f);
      f.reject();
    }));
    EXPECT_EQ(ran, k.shown) << k.fileType;
    EXPECT_EQ(tabs, k.tabs) << k.fileType;
  }
  Previews p;
  bool ran = false;
  p.Run(TIEParamsPages{}, [&](TfIOPreviews& f) {
    ran = true;
    EXPECT_TRUE(VisibleTabs(f).empty());
    f.reject();
  });
  EXPECT_TRUE(ran);
  // Without the views' runner the component shows nothing.
  TfIOPreviews form;
  form.IOParams = &p.io.Params();
  p.io.Params().FileType = static_cast<TIEFormatId>(0);
  EXPECT_FALSE(form.SetPages(PagesOf({ipgAuto})));
  EXPECT_TRUE(form.SetPages(PagesOf({ipgAuto, ipgBMP})));
}

TEST(IOPreviews, CompressionListsAndIndexes) {
  TfIOPreviews f;
  TTIFFLZWCompressFunc saved = IETIFFLZWCompress;
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(f.CompressionToIndex(5), 5);
  EXPECT_EQ(f.IndexToCompression(5), 5);
  EXPECT_EQ(f.IndexToCompression(8), 9);
  for (uint8_t v : {0, 6, 10, 11}) EXPECT_EQ(f.CompressionToIndex(v), 0);
  EXPECT_EQ(f.IndexToCompression(-1), 0);
  EXPECT_EQ(f.IndexToCompression(9), 0);
  IETIFFLZWCompress = nullptr;
  EXPECT_EQ(f.CompressionToIndex(5), 6);  // "PACKBITS" of the list without "LZW"
  EXPECT_EQ(f.IndexToCompression(6), 8);
  EXPECT_EQ(f.IndexToCompression(8), 0);
  IETIFFLZWCompress = saved;
}

TEST(IOPreviews, OkWritesThePagesFieldsAndFileType) {
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    s.JPEG_Quality = 80;
    s.TIFF_Compression = 8;
    EXPECT_TRUE(p.Run(PagesOf({ipgJPEG}), [](TfIOPreviews& f) {
      Type(f.Edit22, "35");
      Choose(f.ComboBox1, "FLOAT");
      Choose(f.ComboBox13, "GrayScale");
      f.CheckBox3->setChecked(true);
      Type(f.Edit23, "7");
      EXPECT_EQ(f.TrackBar13->value(), 35);
      QTest::mouseClick(f.Button1, Qt::LeftButton);
    }));
    EXPECT_EQ(s.JPEG_Quality, 35);
    EXPECT_EQ(s.JPEG_DCTMethod, 2);
    EXPECT_EQ(s.JPEG_ColorSpace, 1);
    EXPECT_TRUE(s.JPEG_Progressive);
    EXPECT_EQ(s.JPEG_SmoothFactor, 7);
    EXPECT_EQ(s.FileType, 3);
    EXPECT_EQ(s.TIFF_Compression, 8);  // another page's field
  }
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    EXPECT_TRUE(p.Run(PagesOf({ipgTIFF}), [](TfIOPreviews& f) {
      Choose(f.ComboBox2, "ZIP");
      Choose(f.ComboBox4, "B/W");
      EXPECT_EQ(f.ComboBox3->currentIndex(), 1);  // B/W turns RGB into BLACKISZERO
      Type(f.Edit4, "Doc \xC3\xA9");
      Type(f.Edit7, "2");
      Type(f.Edit8, "9");
      Type(f.Edit1, "3");
      f.Button1Click();
    }));
    EXPECT_EQ(s.TIFF_Compression, 9);
    EXPECT_EQ(s.TIFF_PhotometInterpret, 1);
    EXPECT_EQ(s.SamplesPerPixel, 1);
    EXPECT_EQ(s.BitsPerSample, 1);
    EXPECT_EQ(s.TIFF_DocumentName, "Doc \xE9");  // 8-bit text
    EXPECT_EQ(s.TIFF_PageNumber, 2);
    EXPECT_EQ(s.TIFF_PageCount, 9);
    EXPECT_EQ(s.ImageIndex(), 3);
    EXPECT_EQ(s.FileType, 1);
  }
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    s.SamplesPerPixel = 3;
    s.BitsPerSample = 8;
    EXPECT_TRUE(p.Run(PagesOf({ipgBMP}), [](TfIOPreviews& f) {
      EXPECT_EQ(f.ComboBox7->currentText().toStdString(), "16M");
      Choose(f.ComboBox7, "16M (32bit)");
      Choose(f.ComboBox6, "RLE");
      f.Button1Click();
    }));
    EXPECT_EQ(s.SamplesPerPixel, 3);
    EXPECT_EQ(s.BitsPerSample, 8);
    EXPECT_TRUE(s.BMP_Compression);
    EXPECT_EQ(s.FileType, 5);
  }
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    EXPECT_TRUE(p.Run(PagesOf({ipgGIF}), [](TfIOPreviews& f) {
      Choose(f.ComboBox5, "16");
      Type(f.Edit12, "25");
      Type(f.Edit10, "4");
      f.CheckBox5->setChecked(true);
      f.Button1Click();
    }));
    EXPECT_EQ(s.BitsPerSample, 4);
    EXPECT_EQ(s.GIF_DelayTime, 25);
    EXPECT_EQ(s.GIF_XPos, 4);
    EXPECT_TRUE(s.GIF_Interlaced);
    EXPECT_EQ(s.SamplesPerPixel, 3);  // untouched
    EXPECT_EQ(s.FileType, 2);
  }
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    EXPECT_TRUE(p.Run(PagesOf({ipgPNG}), [](TfIOPreviews& f) {
      Choose(f.ComboBox10, "256");
      Choose(f.ComboBox11, "Paeth");
      Choose(f.ComboBox12, "Max");
      f.Button1Click();
    }));
    EXPECT_EQ(s.SamplesPerPixel, 1);
    EXPECT_EQ(s.BitsPerSample, 8);
    EXPECT_EQ(s.PNG_Filter, 2);
    EXPECT_EQ(s.PNG_Compression, 9);
    EXPECT_EQ(s.FileType, 8);
  }
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    EXPECT_TRUE(p.Run(PagesOf({ipgPCX}), [](TfIOPreviews& f) {
      Choose(f.ComboBox9, "16");
      Choose(f.ComboBox8, "UNCOMPRESSED");
      f.Button1Click();
    }));
    EXPECT_EQ(s.BitsPerSample, 4);
    EXPECT_FALSE(s.PCX_Compression);
    EXPECT_EQ(s.FileType, 4);
  }
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    EXPECT_TRUE(p.Run(PagesOf({ipgTGA}), [](TfIOPreviews& f) {
      Choose(f.ComboBox14, "B/W");
      f.CheckBox1->setChecked(false);
      Type(f.Edit13, "name");
      Type(f.Edit14, "id");
      f.Button1Click();
    }));
    EXPECT_EQ(s.BitsPerSample, 1);
    EXPECT_EQ(s.SamplesPerPixel, 1);
    EXPECT_FALSE(s.TGA_Compressed);
    EXPECT_EQ(s.TGA_ImageName, "name");
    EXPECT_EQ(s.TGA_ImageId, "id");
    EXPECT_EQ(s.FileType, 11);
  }
  // The three JPEG 2000 photometric rows, and the rate in thousandths.
  struct J2K {
    const char* entry;
    int bits, samples, space;
  };
  for (const J2K& k : {J2K{"GrayScale", 8, 1, 0}, J2K{"RGB", 8, 3, 1}, J2K{"YCbCr", 8, 3, 2}}) {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    s.BitsPerSample = 4;
    EXPECT_TRUE(p.Run(PagesOf({ipgJPEG2000}), [&](TfIOPreviews& f) {
      Choose(f.ComboBox15, k.entry);
      Type(f.Edit15, "250");
      f.Button1Click();
    }));
    EXPECT_EQ(s.BitsPerSample, k.bits) << k.entry;
    EXPECT_EQ(s.SamplesPerPixel, k.samples) << k.entry;
    EXPECT_EQ(s.J2000_ColorSpace, k.space) << k.entry;
    EXPECT_DOUBLE_EQ(s.J2000_Rate, 0.25) << k.entry;
    EXPECT_EQ(s.FileType, 14);
  }
}

TEST(IOPreviews, NumbersFromTextAndTheirDefaults) {
  Previews p;
  TIOParamsVals& s = p.io.Params();
  s.JPEG_Quality = 80;
  p.Run(PagesOf({ipgJPEG}), [](TfIOPreviews& f) {
    Type(f.Edit22, "abc");
    EXPECT_EQ(f.Working.Quality, 50);
    Type(f.Edit22, "150");
    EXPECT_EQ(f.TrackBar13->value(), 100);
    EXPECT_EQ(f.Working.Quality, 100);
    EXPECT_EQ(f.Edit22->text().toStdString(), "100");
    f.Button1Click();
  });
  EXPECT_EQ(s.JPEG_Quality, 100);
  Previews q;
  q.io.Params().J2000_Rate = 0.5;
  q.Run(PagesOf({ipgJPEG2000}), [](TfIOPreviews& f) {
    EXPECT_EQ(f.Edit15->text().toStdString(), "500");
    Type(f.Edit15, "x");
    EXPECT_DOUBLE_EQ(f.Working.J2000Rate, 1.0);
    f.Button1Click();
  });
  EXPECT_DOUBLE_EQ(q.io.Params().J2000_Rate, 1.0);
}

TEST(IOPreviews, ApplyThenCancelAndPageSwitchDropsUnapplied) {
  Previews p;
  TIOParamsVals& s = p.io.Params();
  s.JPEG_Quality = 80;
  s.BMP_Compression = false;
  p.io.PreviewsParams.Include(ioppApplyButton);
  EXPECT_FALSE(p.Run(PagesOf({ipgJPEG, ipgBMP}), [&](TfIOPreviews& f) {
    EXPECT_TRUE(f.Button4->isVisible());
    EXPECT_FALSE(f.Button4->isEnabled());
    f.PageControl1->setCurrentWidget(f.TabSheetJPEG1);
    Type(f.Edit22, "20");
    EXPECT_TRUE(f.Button4->isEnabled());
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    EXPECT_FALSE(f.Button4->isEnabled());
    EXPECT_EQ(s.JPEG_Quality, 20);
    Type(f.Edit22, "60");  // not applied
    f.PageControl1->setCurrentWidget(f.TabSheetBMP1);
    Choose(f.ComboBox6, "RLE");  // not applied either
    f.PageControl1->setCurrentWidget(f.TabSheetJPEG1);
    EXPECT_EQ(f.Edit22->text().toStdString(), "20");
    EXPECT_EQ(f.Working.Quality, 20);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
  }));
  EXPECT_EQ(s.JPEG_Quality, 20);
  EXPECT_FALSE(s.BMP_Compression);
  EXPECT_EQ(s.FileType, 3);
}

TEST(IOPreviews, LzwMissingShowsPackbitsUntilTheFirstChange) {
  TTIFFLZWCompressFunc saved = IETIFFLZWCompress;
  IETIFFLZWCompress = nullptr;
  Previews p;
  p.io.Params().TIFF_Compression = 5;
  p.Run(PagesOf({ipgTIFF}), [](TfIOPreviews& f) {
    EXPECT_EQ(f.ComboBox2->findText("LZW"), -1);
    EXPECT_EQ(f.ComboBox2->currentText().toStdString(), "PACKBITS");
    EXPECT_EQ(f.Working.TiffCompression, 5);
    Type(f.Edit5, "changed");
    EXPECT_EQ(f.Working.TiffCompression, 8);
    f.reject();
  });
  IETIFFLZWCompress = saved;
  Previews q;
  q.io.Params().TIFF_Compression = 5;
  q.Run(PagesOf({ipgTIFF}), [](TfIOPreviews& f) {
    EXPECT_EQ(f.ComboBox2->currentText().toStdString(), "LZW");
    f.reject();
  });
}

TEST(IOPreviews, LockOffWaitsForPreview) {
  Previews p;
  p.io.Params().BMP_Compression = false;
  p.io.Params().SamplesPerPixel = 3;
  p.Run(PagesOf({ipgBMP}), [](TfIOPreviews& f) {
    EXPECT_FALSE(f.chkLockPreview->isChecked());
    EXPECT_TRUE(f.Button3->isEnabled());
    QLabel* size = f.CompressedSizeValue(f.TabSheetBMP1);
    const int64_t first = Bytes(size);  // the first preview runs also with the lock off
    EXPECT_EQ(first, 54 + 96 * 64 * 3);
    EXPECT_EQ(Colours(f.RoradIr2->GetImageBitmap()).size(), Colours(f.RoradIr1->GetImageBitmap()).size());
    Choose(f.ComboBox7, "B/W");
    EXPECT_EQ(Bytes(size), first);
    EXPECT_GT(Colours(f.RoradIr2->GetImageBitmap()).size(), 2u);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_LT(Bytes(size), first / 10);
    EXPECT_LE(Colours(f.RoradIr2->GetImageBitmap()).size(), 2u);
    f.chkLockPreview->click();
    EXPECT_FALSE(f.Button3->isEnabled());
    Choose(f.ComboBox7, "16");
    EXPECT_LE(Colours(f.RoradIr2->GetImageBitmap()).size(), 16u);
    EXPECT_GT(Colours(f.RoradIr2->GetImageBitmap()).size(), 2u);
    f.reject();
  });
}

// The shown compressed size is the length of the same save made directly.
TEST(IOPreviews, CompressedSizesMatchDirectSaves) {
  struct Case {
    TIEParamsPagesItem page;
    std::function<void(TfIOPreviews&)> set;
    std::function<void(TIOParamsVals&)> params;
    std::function<void(TRoradIrIO&, TStream*)> save;
  };
  const Case cases[] = {
      {ipgJPEG, [](TfIOPreviews& f) { Type(f.Edit22, "40"); },
       [](TIOParamsVals& s) { s.JPEG_Quality = 40; }, [](TRoradIrIO& io, TStream* st) { io.SaveToStreamJpeg(st); }},
      {ipgPNG, [](TfIOPreviews& f) { Choose(f.ComboBox10, "16M"); Choose(f.ComboBox12, "Max"); },
       [](TIOParamsVals& s) { s.SamplesPerPixel = 3; s.BitsPerSample = 8; s.PNG_Compression = 9; },
       [](TRoradIrIO& io, TStream* st) { io.SaveToStreamPNG(st); }},
      {ipgTIFF, [](TfIOPreviews& f) { Choose(f.ComboBox2, "PACKBITS"); },
       [](TIOParamsVals& s) { s.TIFF_Compression = 8; }, [](TRoradIrIO& io, TStream* st) { io.SaveToStreamTIFF(st); }},
      {ipgGIF, [](TfIOPreviews& f) { Choose(f.ComboBox5, "32"); },
       [](TIOParamsVals& s) { s.BitsPerSample = 5; s.SamplesPerPixel = 1; }, [](TRoradIrIO& io, TStream* st) { io.SaveToStreamGIF(st); }},
      {ipgPCX, [](TfIOPreviews& f) { Choose(f.ComboBox9, "256"); },
       [](TIOParamsVals& s) { s.SamplesPerPixel = 1; s.BitsPerSample = 8; s.PCX_Compression = true; },
       [](TRoradIrIO& io, TStream* st) { io.SaveToStreamPCX(st); }},
      {ipgTGA, [](TfIOPreviews& f) { f.CheckBox1->setChecked(true); },
       [](TIOParamsVals& s) { s.TGA_Compressed = true; }, [](TRoradIrIO& io, TStream* st) { io.SaveToStreamTGA(st); }},
      {ipgJPEG2000, [](TfIOPreviews& f) { Type(f.Edit15, "100"); },
       [](TIOParamsVals& s) { s.J2000_Rate = 0.1; s.J2000_ColorSpace = 1; }, [](TRoradIrIO& io, TStream* st) { io.SaveToStreamJ2K(st); }},
  };
  for (const Case& k : cases) {
    Previews p;
    p.io.Params().J2000_ColorSpace = 1;
    int64_t shown = -1;
    p.Run(PagesOf({k.page}), [&](TfIOPreviews& f) {
      f.chkLockPreview->setChecked(true);
      k.set(f);
      shown = Bytes(f.CompressedSizeValue(f.PageControl1->currentWidget()));
      f.reject();
    });
    TIEBitmap copy;
    copy.Assign(&p.picture);
    TRoradIrIO direct(nullptr);
    direct.SetTargetBitmap(&copy);
    k.params(direct.Params());
    TMemoryStream m;
    k.save(direct, &m);
    EXPECT_FALSE(direct.Aborting()) << int(k.page);
    EXPECT_GT(m.Size(), 0) << int(k.page);
    EXPECT_EQ(shown, m.Size()) << int(k.page);
  }
}

TEST(IOPreviews, JpegPreviewShowsTheDecodedSave) {
  Previews p;
  p.io.Params().JPEG_Quality = 10;
  p.Run(PagesOf({ipgJPEG}), [&](TfIOPreviews& f) {
    TIEBitmap copy;
    copy.Assign(&p.picture);
    TRoradIrIO direct(nullptr);
    direct.SetTargetBitmap(&copy);
    direct.Params().JPEG_Quality = 10;
    TMemoryStream m;
    direct.SaveToStreamJpeg(&m);
    m.SetPosition(0);
    direct.LoadFromStreamJpeg(&m);
    TIEBitmap* shown = f.RoradIr2->GetImageBitmap();
    ASSERT_EQ(shown->Width(), 96);
    ASSERT_EQ(shown->Height(), 64);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const TIEColorTriple a = shown->GetPixelAsRGB(x, y), b = copy.GetPixelAsRGB(x, y);
        differing += a.r != b.r || a.g != b.g || a.b != b.b;
      }
    EXPECT_EQ(differing, 0);
    f.reject();
  });
}

TEST(IOPreviews, SixteenBitTiffPreviewsWithoutAnEmptyPalette) {
  Previews p;
  TIOParamsVals& s = p.io.Params();
  s.SamplesPerPixel = 3;
  s.BitsPerSample = 16;
  s.TIFF_PhotometInterpret = 2;
  p.Run(PagesOf({ipgTIFF}), [](TfIOPreviews& f) {
    EXPECT_EQ(f.Working.TiffBits, 16);
    EXPECT_EQ(f.Working.TiffSamples, 3);
    TIOParamsVals& r = f.RoradIr2->GetIO()->Params();
    EXPECT_EQ(r.ColorMap, nullptr);
    EXPECT_EQ(r.ColorMapCount, 0);
    EXPECT_EQ(f.RoradIr2->GetImageBitmap()->Width(), 96);
    EXPECT_GT(Colours(f.RoradIr2->GetImageBitmap()).size(), 256u);
    f.reject();
  });
}

TEST(IOPreviews, CompactLayout) {
  Previews p;
  p.io.SimplifiedParamsDialogs = true;
  TIOParamsVals& s = p.io.Params();
  s.JPEG_SmoothFactor = 9;
  s.TGA_ImageName = "keep";
  s.PNG_Filter = 2;
  bool ran = false;
  p.Run(PagesOf({ipgAll}), [&](TfIOPreviews& f) {
    ran = true;
    ASSERT_EQ(f.logicalDpiY(), 96);
    EXPECT_EQ(f.PageControl1->height(), 122);
    EXPECT_EQ(f.height(), 360);
    EXPECT_EQ(f.chkLockPreview->y(), 302);
    const std::vector<std::string> tabs = {"TabSheetJPEG2", "TabSheetTIFF2", "TabSheetGIF2", "TabSheetBMP1",
                                           "TabSheetPCX1",  "TabSheetPNG1",  "TabSheetTGA1", "TabSheetJ20001"};
    EXPECT_EQ(VisibleTabs(f), tabs);
    for (QWidget* w : std::initializer_list<QWidget*>{f.Panel1, f.grpPNGAdvanced, f.Panel5, f.Edit13, f.Edit14, f.ComboBox15})
      EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(f.CheckBox1->isHidden());
    EXPECT_EQ(f.CompressedSizeValue(f.TabSheetPNG1)->y(), 77);
    f.PageControl1->setCurrentWidget(f.TabSheetJPEG2);
    Type(f.Edit16, "33");
    f.Button1Click();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(s.JPEG_Quality, 33);
  EXPECT_EQ(s.JPEG_SmoothFactor, 9);
  EXPECT_EQ(s.TGA_ImageName, "keep");
  EXPECT_EQ(s.PNG_Filter, 2);
  Previews q;
  q.io.SimplifiedParamsDialogs = true;
  q.io.Params().TIFF_Compression = 4;
  q.io.Params().TIFF_DocumentName = "doc";
  q.Run(PagesOf({ipgTIFF}), [](TfIOPreviews& f) {
    EXPECT_EQ(f.ComboBox17->currentText().toStdString(), "2");
    Choose(f.ComboBox17, "256");  // more than 1 bit undoes the fax compression
    EXPECT_EQ(f.ComboBox16->currentText().toStdString(), "UNCOMPRESSED");
    f.Button1Click();
  });
  EXPECT_EQ(q.io.Params().TIFF_Compression, 0);
  EXPECT_EQ(q.io.Params().BitsPerSample, 8);
  EXPECT_EQ(q.io.Params().TIFF_DocumentName, "doc");
}

TEST(IOPreviews, ResultViewFollowsTheSourceView) {
  Previews p;
  p.Run(PagesOf({ipgBMP}), [](TfIOPreviews& f) {
    f.RoradIr1->SetZoom(400);
    EXPECT_DOUBLE_EQ(f.RoradIr2->Zoom(), 400);
    f.RoradIr1->SetViewOrigin(30, 20);
    EXPECT_EQ(f.RoradIr2->ViewX(), f.RoradIr1->ViewX());
    EXPECT_EQ(f.RoradIr2->ViewY(), f.RoradIr1->ViewY());
    EXPECT_GT(f.RoradIr2->ViewX(), 0);
    f.reject();
  });
}

TEST(IOPreviews, GermanCaptionsComeFromTheWordFile) {
  // Line n + 1 of the German word file is word n.
  std::ifstream in(pelutest::DataFile("../../iesrc/core/iewords/german.txt"));
  ASSERT_TRUE(in.good());
  std::vector<QString> words;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    words.push_back(QString::fromStdString(line));
  }
  ASSERT_GT(words.size(), 123u);
  Previews p;
  p.io.MsgLanguage = msGerman;
  p.Run(PagesOf({ipgJPEG}), [&](TfIOPreviews& f) {
    EXPECT_EQ(f.windowTitle(), words[37]);
    EXPECT_EQ(f.Label1->text(), words[1] + ":");
    EXPECT_EQ(f.Label2->text(), words[2] + ":");
    EXPECT_EQ(f.Button2->text(), words[4]);
    EXPECT_EQ(QString::fromStdString(f.CancelCaption), "&" + words[4]);
    EXPECT_EQ(f.Button4->text(), words[120]);
    EXPECT_EQ(f.CheckBox2->text(), words[42]);
    EXPECT_EQ(f.findChild<QGroupBox*>("grpJPEGAdvanced")->title(), " " + words[45] + " ");
    bool found = false;
    for (QLabel* l : f.TabSheetJPEG1->findChildren<QLabel*>()) found |= l->text() == words[38] + ":";
    EXPECT_TRUE(found) << words[38].toStdString();
    f.reject();
  });
}

TEST(IOPreviews, ColourPanelsUsePaletteOrColourDialog) {
  // PNG with 256 colours: the result has a palette, so the palette dialog runs.
  Previews p;
  p.io.Params().SamplesPerPixel = 1;
  p.io.Params().BitsPerSample = 8;
  int palettes = 0;
  TfIOPreviews::ExecutePalette = [&](TRoradIrPaletteDialog& d) {
    ++palettes;
    EXPECT_GT(d.findChildren<QWidget*>().size(), 0);
    return false;  // cancelled
  };
  TScriptedDialogs scripted;
  TScopedDialogs scope(scripted);
  p.Run(PagesOf({ipgPNG}), [&](TfIOPreviews& f) {
    EXPECT_EQ(f.RoradIr2->GetIO()->Params().ColorMapCount, 256);
    f.Panel1->SetColor(0x123456);
    f.Working.PngBackground = TIEColorTriple{};
    f.Panel1Click();
    EXPECT_EQ(palettes, 1);
    EXPECT_EQ(f.Panel1->Color(), 0x123456);  // cancel keeps the colour
    EXPECT_EQ(f.Working.PngBackground.r, 0x56);
    EXPECT_TRUE(f.Button4->isEnabled());
    // 16M: no palette, the colour dialog answers.
    Choose(f.ComboBox10, "16M");
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.RoradIr2->GetIO()->Params().ColorMap, nullptr);
    scripted.QueueColor(0x00FF80);
    QTest::mouseClick(f.Panel1, Qt::LeftButton);
    EXPECT_EQ(f.Panel1->Color(), 0x00FF80);
    EXPECT_EQ(palettes, 1);
    f.Button1Click();
  });
  TfIOPreviews::ExecutePalette = nullptr;
  EXPECT_EQ(p.io.Params().PNG_Background.g, 0xFF);
  EXPECT_EQ(p.io.Params().PNG_Background.b, 0x00);
  EXPECT_EQ(p.io.Params().PNG_Background.r, 0x80);
  EXPECT_EQ(scripted.PendingAnswers(), 0u);
  // GIF panels always use the palette, previewing first when the result has none.
  Previews g;
  TfIOPreviews::ExecutePalette = [&](TRoradIrPaletteDialog& d) {
    EXPECT_EQ(d.CancelButton->text().toStdString(), "&Cancel");
    return true;  // Color() is the dialog's initial 0
  };
  g.Run(PagesOf({ipgGIF}), [&](TfIOPreviews& f) {
    f.Panel4->SetColor(0xFFFFFF);
    f.Panel4Click();
    EXPECT_EQ(f.Panel4->Color(), 0);
    EXPECT_NE(f.RoradIr2->GetIO()->Params().ColorMap, nullptr);
    f.reject();
  });
  TfIOPreviews::ExecutePalette = nullptr;
}

}  // namespace

namespace {

TEST(IOPreviews, CreationFollowsTheComponentsSettings) {
  Previews p;
  p.io.PreviewsParams.Include(ioppDefaultLockPreview);
  p.io.SetDefaultDitherMethod(0);
  TObject* shownForm = nullptr;
  p.io.OnIOPreview = [&](TObject* sender, TObject* form) {
    EXPECT_EQ(sender, &p.io);
    shownForm = form;
  };
  p.Run(PagesOf({ipgPNG}), [&](TfIOPreviews& f) {
    EXPECT_EQ(shownForm, static_cast<TObject*>(&f));
    EXPECT_TRUE(f.chkLockPreview->isChecked());
    EXPECT_FALSE(f.Button3->isEnabled());
    EXPECT_FALSE(f.Button4->isVisible());
    EXPECT_EQ(f.DitherMethod, 0);
    EXPECT_EQ(f.IOParams, &p.io.Params());
    EXPECT_EQ(f.RoradIr1->GetIO()->PreviewFont().Name(), "MS Sans Serif");
    EXPECT_EQ(f.RoradIr1->GetImageBitmap()->Width(), 96);
    EXPECT_EQ(f.Label1->text().toStdString(), "Original:");
    // View progress maps onto the bar by divisor and offset.
    f.ProgressDivisor = 2;
    f.ProgressOffset = 50;
    f.RoradIr1Progress(41);
    EXPECT_EQ(f.ProgressBar1->value(), 70);
    f.reject();
  });
  // Without the views' runner the component shows nothing and gives false, as before.
  const TIEPreviewsDialogRunner saved = PreviewsDialogRunner();
  PreviewsDialogRunner() = nullptr;
  bool ran = false;
  EXPECT_FALSE(p.Run(PagesOf({ipgPNG}), [&](TfIOPreviews&) { ran = true; }));
  EXPECT_FALSE(ran);
  PreviewsDialogRunner() = saved;
}

TEST(IOPreviews, TiffPhotometricAndColoursFollowEachOther) {
  struct Case {
    const char* sender;  // "photometric" or "colours"
    int photometric, colours;  // starting entries
    int choose;                // entry chosen in the sender
    int expectPhotometric, expectColours;
  };
  const Case cases[] = {
      {"photometric", 2, 4, 0, 0, 2},  // grey turns 16M into 256
      {"photometric", 0, 2, 6, 6, 4},  // YCbCr: 16M
      {"photometric", 0, 0, 3, 3, 2},  // palette: 256
      {"photometric", 2, 4, 4, 4, 4},  // mask changes nothing
      {"colours", 2, 4, 0, 1, 0},      // B/W: grey
      {"colours", 2, 4, 1, 3, 1},      // 16: palette
      {"colours", 6, 4, 2, 3, 2},      // 256: palette
      {"colours", 2, 4, 3, 2, 3},      // 65536: unchanged
  };
  for (const Case& k : cases) {
    Previews p;
    p.Run(PagesOf({ipgTIFF}), [&](TfIOPreviews& f) {
      f.ComboBox3->setCurrentIndex(k.photometric);
      f.ComboBox4->setCurrentIndex(k.colours);
      QComboBox* sender = std::string(k.sender) == "photometric" ? f.ComboBox3 : f.ComboBox4;
      sender->setCurrentIndex(k.choose);
      emit sender->activated(k.choose);
      EXPECT_EQ(f.ComboBox3->currentIndex(), k.expectPhotometric) << k.sender << k.choose;
      EXPECT_EQ(f.ComboBox4->currentIndex(), k.expectColours) << k.sender << k.choose;
      f.Button1Click();
    });
    static constexpr int kSamples[] = {1, 1, 1, 1, 3}, kBits[] = {1, 4, 8, 16, 8};
    EXPECT_EQ(p.io.Params().TIFF_PhotometInterpret, k.expectPhotometric);
    EXPECT_EQ(p.io.Params().SamplesPerPixel, kSamples[k.expectColours]);
    EXPECT_EQ(p.io.Params().BitsPerSample, kBits[k.expectColours]);
  }
}

TEST(IOPreviews, TypedQualityMovesTheTrackBar) {
  Previews p;
  p.io.Params().JPEG_Quality = 80;
  p.Run(PagesOf({ipgJPEG}), [](TfIOPreviews& f) {
    f.Edit22->selectAll();
    QTest::keyClicks(f.Edit22, "45");
    EXPECT_EQ(f.TrackBar13->value(), 45);
    f.TrackBar13->setValue(60);
    EXPECT_EQ(f.Edit22->text().toStdString(), "60");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
  });
  EXPECT_EQ(p.io.Params().JPEG_Quality, 60);
}

}  // namespace
