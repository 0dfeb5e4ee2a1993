// The "Parameters preview" dialog's previews: sizes against direct saves, result pixels and
// palettes, the lock, the compact layout, captions and the colour panels.
#include "IOPreviewsFixture.h"

namespace {

using namespace iopreviews_test;

// With the lock off, edits leave the result alone until Button3 is clicked; with the lock on, each
// edit previews at once.
TEST(IOPreviews, LockOffWaitsForPreview) {
  Previews p;
  p.io.Params().BMP_Compression = false;
  p.io.Params().SamplesPerPixel = 3;
  p.Run(PagesOf({ipgBMP}), [](TfIOPreviews& f) {
    EXPECT_FALSE(f.chkLockPreview->isChecked());
    EXPECT_TRUE(f.Button3->isEnabled());
    QLabel* size = f.CompressedSizeValue(f.TabSheetBMP1);
    const int64_t first = Bytes(size);  // the first preview runs also with the lock off
    // A 54-byte header plus 96 x 64 pixels of 3 bytes; each 288-byte row is a multiple of 4, so
    // there is no padding.
    EXPECT_EQ(first, 54 + 96 * 64 * 3);
    // Before any change the result has as many colours as the source.
    EXPECT_EQ(Colours(f.RoradIr2->GetImageBitmap()).size(), Colours(f.RoradIr1->GetImageBitmap()).size());
    Choose(f.ComboBox7, "B/W");
    // Choosing B/W changes neither the size nor the result until a preview runs.
    EXPECT_EQ(Bytes(size), first);
    EXPECT_GT(Colours(f.RoradIr2->GetImageBitmap()).size(), 2u);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    // After the preview, the 1-bit save is under a tenth of the first and the result has at most
    // two colours.
    EXPECT_LT(Bytes(size), first / 10);
    EXPECT_LE(Colours(f.RoradIr2->GetImageBitmap()).size(), 2u);
    // The click turns the lock on and disables Button3, so the next choice previews at once.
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
  // Each case sets its page through the dialog's controls and sets the same parameters by hand for
  // the direct save.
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
    // Both sides start from colour space 1, so the JPEG 2000 case compares like with like.
    p.io.Params().J2000_ColorSpace = 1;
    int64_t shown = -1;
    p.Run(PagesOf({k.page}), [&](TfIOPreviews& f) {
      // The lock makes each edit preview before the size is read.
      f.chkLockPreview->setChecked(true);
      k.set(f);
      shown = Bytes(f.CompressedSizeValue(f.PageControl1->currentWidget()));
      f.reject();
    });
    // The direct save works on a copy of the fixture picture, so it sees the same pixels as the
    // dialog.
    TIEBitmap copy;
    copy.Assign(&p.picture);
    TRoradIrIO direct(nullptr);
    direct.SetTargetBitmap(&copy);
    k.params(direct.Params());
    TMemoryStream m;
    k.save(direct, &m);
    // A clean, non-empty save keeps the check from matching two failed saves.
    EXPECT_FALSE(direct.Aborting()) << int(k.page);
    EXPECT_GT(m.Size(), 0) << int(k.page);
    EXPECT_EQ(shown, m.Size()) << int(k.page);
  }
}

// The JPEG result shows the source saved at quality 10 and loaded back, pixel for pixel.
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
    // The stream is rewound before loading, and the load goes into copy, the target bitmap of
    // direct.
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

// Bits x samples past 8 keep no palette, however the 32-bit count of values wraps.
TEST(IOPreviews, DeepTiffPreviewsWithoutAnEmptyPalette) {
  struct Case {
    int samples, bits;
  };
  // 48, 32 and 32 bits a pixel: each must preview with no palette and with more than 256 colours.
  for (const Case& k : {Case{3, 16}, Case{2, 16}, Case{4, 8}}) {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    s.SamplesPerPixel = k.samples;
    s.BitsPerSample = k.bits;
    s.TIFF_PhotometInterpret = 2;
    p.Run(PagesOf({ipgTIFF}), [&](TfIOPreviews& f) {
      EXPECT_EQ(f.Working.TiffBits, k.bits);
      EXPECT_EQ(f.Working.TiffSamples, k.samples);
      TIOParamsVals& r = f.RoradIr2->GetIO()->Params();
      EXPECT_EQ(r.ColorMap, nullptr) << k.samples << "x" << k.bits;
      EXPECT_EQ(r.ColorMapCount, 0) << k.samples << "x" << k.bits;
      EXPECT_EQ(f.RoradIr2->GetImageBitmap()->Width(), 96);
      EXPECT_GT(Colours(f.RoradIr2->GetImageBitmap()).size(), 256u) << k.samples << "x" << k.bits;
      f.reject();
    });
  }
  // The count itself: a 32-bit product of the values would wrap to 0 for these.
  struct Count {
    int bits, samples, colours;
  };
  // PaletteSize is 2 to the power of bits x samples while that product is at most 8, and 0 beyond
  // it: 4x1 gives 16, 2x4 gives 256, 16x1 gives 0, and zero bits gives 0, not 1.
  for (const Count& k : {Count{16, 3, 0}, Count{16, 2, 0}, Count{8, 4, 0}, Count{16, 1, 0}, Count{1, 1, 2},
                         Count{4, 1, 16}, Count{8, 1, 256}, Count{2, 4, 256}, Count{0, 3, 0}}) {
    EXPECT_EQ(TfIOPreviews::PaletteSize(k.bits, k.samples), k.colours) << k.bits << "x" << k.samples;
  }
}

// The simplified layout uses the second JPEG and TIFF tabs, hides the advanced controls, and OK
// leaves the hidden fields as they were.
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
    // The heights and positions below assume 96 dpi, so the test stops on any other screen.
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
  // The quality comes from Edit16, while the smoothing, the TGA name and the PNG filter keep the
  // values set before the run.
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
  // The fax compression is undone to 0 with 8 bits, and the document name, never edited, is kept.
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
    // A ViewX above 0 shows that the origin really moved at 400% zoom.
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
    // Stripping a trailing CR lets a file with CRLF line ends compare equal.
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
    // CancelCaption carries the accelerator ampersand, which the button text does not.
    EXPECT_EQ(QString::fromStdString(f.CancelCaption), "&" + words[4]);
    EXPECT_EQ(f.Button4->text(), words[120]);
    EXPECT_EQ(f.CheckBox2->text(), words[42]);
    // The group title is padded by one space on each side.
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
  // ExecutePalette stands in for running the palette dialog, and returning false acts as a cancel.
  TfIOPreviews::ExecutePalette = [&](TRoradIrPaletteDialog& d) {
    ++palettes;
    EXPECT_GT(d.findChildren<QWidget*>().size(), 0);
    return false;  // cancelled
  };
  // The scripted dialogs answer each colour dialog with the next queued colour.
  TScriptedDialogs scripted;
  TScopedDialogs scope(scripted);
  p.Run(PagesOf({ipgPNG}), [&](TfIOPreviews& f) {
    EXPECT_EQ(f.RoradIr2->GetIO()->Params().ColorMapCount, 256);
    // After the cancelled palette the panel keeps 0x123456, and the working background is still
    // taken from it: red is 0x56, its low byte, and Apply is enabled.
    f.Panel1->SetColor(0x123456);
    f.Working.PngBackground = TIEColorTriple{};
    f.Panel1Click();
    EXPECT_EQ(palettes, 1);
    EXPECT_EQ(f.Panel1->Color(), 0x123456);  // cancel keeps the colour
    EXPECT_EQ(f.Working.PngBackground.r, 0x56);
    EXPECT_TRUE(f.Button4->isEnabled());
    // 16M: no palette, the colour dialog answers.
    Choose(f.ComboBox10, "16M");
    // The preview after choosing 16M drops the palette before the panel is clicked, so the colour
    // dialog runs instead.
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.RoradIr2->GetIO()->Params().ColorMap, nullptr);
    scripted.QueueColor(0x00FF80);
    QTest::mouseClick(f.Panel1, Qt::LeftButton);
    EXPECT_EQ(f.Panel1->Color(), 0x00FF80);
    EXPECT_EQ(palettes, 1);
    f.Button1Click();
  });
  TfIOPreviews::ExecutePalette = nullptr;
  // Panel colour 0x00FF80 gives red 0x80, green 0xFF and blue 0x00, since the low byte is red.
  EXPECT_EQ(p.io.Params().PNG_Background.g, 0xFF);
  EXPECT_EQ(p.io.Params().PNG_Background.b, 0x00);
  EXPECT_EQ(p.io.Params().PNG_Background.r, 0x80);
  // No queued answer is left over, so the colour dialog ran exactly once.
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
    // The accepted palette sets the panel to 0, and the preview made on the way gave the result a
    // palette.
    EXPECT_EQ(f.Panel4->Color(), 0);
    EXPECT_NE(f.RoradIr2->GetIO()->Params().ColorMap, nullptr);
    f.reject();
  });
  TfIOPreviews::ExecutePalette = nullptr;
}

}  // namespace
