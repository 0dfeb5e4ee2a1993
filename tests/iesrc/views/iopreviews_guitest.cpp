// The "Parameters preview" dialog driven through the component's DoPreviews: the page set, the
// compression lists, what OK and Apply write, and how the controls follow each other.
#include "IOPreviewsFixture.h"

namespace {

using namespace iopreviews_test;

// Each file type opens a set of tabs under ipgAuto: type 0 opens no dialog at all, and types 13
// and 14 both open the JPEG 2000 tab.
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
    // The callback rejects the dialog, so Run gives false in every case, whether or not the dialog
    // was shown.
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
  // An empty page set still runs the dialog, with no tab visible.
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
  // With file type 0, ipgAuto alone gives SetPages false, while adding an explicit page gives
  // true.
  EXPECT_FALSE(form.SetPages(PagesOf({ipgAuto})));
  EXPECT_TRUE(form.SetPages(PagesOf({ipgAuto, ipgBMP})));
}

TEST(IOPreviews, CompressionListsAndIndexes) {
  TfIOPreviews f;
  TTIFFLZWCompressFunc saved = IETIFFLZWCompress;
  ASSERT_NE(saved, nullptr);
  // With LZW available, compression 5 sits at index 5 and index 8 gives 9; values with no row (0,
  // 6, 10, 11) map to index 0, and the indexes -1 and 9 lie outside the list and give 0.
  EXPECT_EQ(f.CompressionToIndex(5), 5);
  EXPECT_EQ(f.IndexToCompression(5), 5);
  EXPECT_EQ(f.IndexToCompression(8), 9);
  for (uint8_t v : {0, 6, 10, 11}) EXPECT_EQ(f.CompressionToIndex(v), 0);
  EXPECT_EQ(f.IndexToCompression(-1), 0);
  EXPECT_EQ(f.IndexToCompression(9), 0);
  // Clearing the function drops the LZW row, so the rows after it move up: index 6 now gives 8,
  // and index 8 lies past the end and gives 0.
  IETIFFLZWCompress = nullptr;
  EXPECT_EQ(f.CompressionToIndex(5), 6);  // "PACKBITS" of the list without "LZW"
  EXPECT_EQ(f.IndexToCompression(6), 8);
  EXPECT_EQ(f.IndexToCompression(8), 0);
  // The global is restored because the tests that follow read it.
  IETIFFLZWCompress = saved;
}

// Each block opens one page, edits it, presses OK, and then checks the fields written and the
// FileType of that page.
TEST(IOPreviews, OkWritesThePagesFieldsAndFileType) {
  {
    Previews p;
    TIOParamsVals& s = p.io.Params();
    s.JPEG_Quality = 80;
    s.TIFF_Compression = 8;
    EXPECT_TRUE(p.Run(PagesOf({ipgJPEG}), [](TfIOPreviews& f) {
      Type(f.Edit22, "35");
      // Entries are chosen by their text: "FLOAT" writes DCT method 2 and "GrayScale" writes
      // colour space 1.
      Choose(f.ComboBox1, "FLOAT");
      Choose(f.ComboBox13, "GrayScale");
      f.CheckBox3->setChecked(true);
      Type(f.Edit23, "7");
      // Typing the quality moves the track bar to the same value.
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
      // é typed as two UTF-8 bytes is stored as the single byte 0xE9.
      Type(f.Edit4, "Doc \xC3\xA9");
      Type(f.Edit7, "2");
      Type(f.Edit8, "9");
      // Edit1 sets the image index, which is read back through ImageIndex().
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
      // 3 samples of 8 bits show as "16M", and the 32-bit entry still writes 3 x 8.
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
      // The "16" colours entry writes 4 bits per sample.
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
      // "256" writes one 8-bit sample, "Paeth" writes filter 2 and "Max" writes compression 9.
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
      // "16" writes 4 bits, and "UNCOMPRESSED" clears PCX_Compression.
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
      // B/W writes one 1-bit sample, and the unchecked box clears TGA_Compressed.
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
    // The starting 4 bits show that every row overwrites the bit depth with 8.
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

// Text that is not a number falls back to a default, 50 for the quality and 1.0 for the JPEG 2000
// rate; a number past the top is clamped, so 150 becomes 100 in the track bar, in the working
// value and in the edit itself.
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
    // A rate of 0.5 shows as 500.
    EXPECT_EQ(f.Edit15->text().toStdString(), "500");
    Type(f.Edit15, "x");
    EXPECT_DOUBLE_EQ(f.Working.J2000Rate, 1.0);
    f.Button1Click();
  });
  EXPECT_DOUBLE_EQ(q.io.Params().J2000_Rate, 1.0);
}

// Apply writes the working values at once and stays disabled until the next edit; later edits on
// any page are dropped when the page switches and when the dialog is cancelled.
TEST(IOPreviews, ApplyThenCancelAndPageSwitchDropsUnapplied) {
  Previews p;
  TIOParamsVals& s = p.io.Params();
  s.JPEG_Quality = 80;
  s.BMP_Compression = false;
  p.io.PreviewsParams.Include(ioppApplyButton);
  EXPECT_FALSE(p.Run(PagesOf({ipgJPEG, ipgBMP}), [&](TfIOPreviews& f) {
    EXPECT_TRUE(f.Button4->isVisible());
    // Apply starts disabled because nothing has been edited yet.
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
    // Back on the JPEG page, the edit and the working value show the applied 20 again, not the 60
    // typed after it.
    EXPECT_EQ(f.Edit22->text().toStdString(), "20");
    EXPECT_EQ(f.Working.Quality, 20);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
  }));
  // Run gave false because the dialog ended with Cancel, but the applied values stay, FileType 3
  // of the page that was current at Apply among them.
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
    // Compression 5 shows as PACKBITS but is kept as 5 in Working until an edit on the page, here
    // the Edit5 text, replaces it with the 8 that PACKBITS stands for.
    EXPECT_EQ(f.Working.TiffCompression, 5);
    Type(f.Edit5, "changed");
    EXPECT_EQ(f.Working.TiffCompression, 8);
    f.reject();
  });
  IETIFFLZWCompress = saved;
  Previews q;
  q.io.Params().TIFF_Compression = 5;
  q.Run(PagesOf({ipgTIFF}), [](TfIOPreviews& f) {
    // Once the function is back, the same 5 shows as LZW.
    EXPECT_EQ(f.ComboBox2->currentText().toStdString(), "LZW");
    f.reject();
  });
}

TEST(IOPreviews, CreationFollowsTheComponentsSettings) {
  Previews p;
  // The lock option checks the lock box and disables Button3; Button4 stays hidden without
  // ioppApplyButton.
  p.io.PreviewsParams.Include(ioppDefaultLockPreview);
  p.io.SetDefaultDitherMethod(0);
  TObject* shownForm = nullptr;
  // OnIOPreview is given the component and the form, and it has already run by the time the test
  // callback sees the form.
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
    // 41 divided by 2 gives 20, and adding the offset of 50 gives 70.
    f.RoradIr1Progress(41);
    EXPECT_EQ(f.ProgressBar1->value(), 70);
    f.reject();
  });
  // Without the views' runner the component shows nothing and gives false, as before.
  const TIEPreviewsDialogRunner saved = PreviewsDialogRunner();
  // PreviewsDialogRunner returns a reference, so assigning nullptr clears the runner; the saved
  // runner is put back afterwards.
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
  // Each case sets both TIFF combos, selects an entry in one of them and emits activated, as a
  // user's pick does, since setCurrentIndex alone does not emit that signal.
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
    // Colour entries 0 to 4 (B/W, 16, 256, 65536, 16M) stand for 1x1, 1x4, 1x8, 1x16 and 3x8
    // samples by bits, and OK writes them together with the photometric index.
    static constexpr int kSamples[] = {1, 1, 1, 1, 3}, kBits[] = {1, 4, 8, 16, 8};
    EXPECT_EQ(p.io.Params().TIFF_PhotometInterpret, k.expectPhotometric);
    EXPECT_EQ(p.io.Params().SamplesPerPixel, kSamples[k.expectColours]);
    EXPECT_EQ(p.io.Params().BitsPerSample, kBits[k.expectColours]);
  }
}

// The quality edit and the track bar follow each other both ways, and OK writes the last value,
// 60.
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
