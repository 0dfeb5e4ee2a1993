// The pages of the preview dialog: their controls, items, ranges and change connections.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include "iesrc/views/iopreviews.h"
#include "iesrc/views/iopreviews_private.h"
#include "platform/gui/Dialogs.h"

using namespace iopreviews_detail;

void TfIOPreviews::BuildJPEG() {
  // Page adds a tab for this sheet to PageControl1 and returns it; every control below is parented
  // to that page or to a group box on it, and FormActivate later decides which tabs stay visible.
  QWidget* p = TabSheetJPEG1 = Page(PageControl1, "TabSheetJPEG1", "JPEG");
  // Each captions_ entry pairs a widget with a number and a suffix, and the same pair is reused
  // wherever the same caption recurs, for example {38, ":"} for Quality here and on TabSheetJPEG2,
  // and {47, ":"} for every Compression label.
  captions_.push_back({Caption(p, "Quality:", 8, 8, 60), {38, ":"}});
  Edit22 = Make<QLineEdit>(p, "Edit22", 70, 6, 40, 21);
  // The quality edit and this slider are two controls for the same Working.Quality value;
  // ShowParams writes both, and each one reports changes through its own handler.
  TrackBar13 = Track(p, "TrackBar13", 116, 4, 160, 100, 5);
  // This group box stays a local, unlike grpPNGAdvanced, because nothing outside this builder
  // needs to reach it later.
  QGroupBox* g = Make<QGroupBox>(p, "grpJPEGAdvanced", 8, 40, 390, 100);
  g->setTitle(" Advanced ");
  captions_.push_back({g, {45, " "}});
  captions_.push_back({Caption(g, "DCT method:", 8, 20, 110), {39, ":"}});
  // The item order is the index order: ShowParams selects Working.DCTMethod directly as the row
  // and clears the selection for values above 2.
  ComboBox1 = Combo(g, "ComboBox1", 120, 18, 80, {"ISLOW", "IFAST", "FLOAT"});
  captions_.push_back({Caption(g, "Smoothing factor:", 8, 46, 110), {40, ":"}});
  Edit23 = Make<QLineEdit>(g, "Edit23", 120, 44, 40, 21);
  // The up-down control is tied to Edit23, so stepping it and typing both feed the smoothing
  // factor shown in that edit.
  UpDown11 = UpDown(g, "UpDown11", Edit23, 100);
  captions_.push_back({Caption(g, "Photometric:", 8, 72, 110), {49, ":"}});
  ComboBox13 = Combo(g, "ComboBox13", 120, 70, 90, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
  // The check boxes carry their own text, so their captions_ entries use an empty suffix where
  // label captions use ":".
  CheckBox2 = Make<QCheckBox>(g, "CheckBox2", 230, 20, 150, 17);
  CheckBox2->setText("&Optimal Huffman");
  captions_.push_back({CheckBox2, {42, ""}});
  CheckBox3 = Make<QCheckBox>(g, "CheckBox3", 230, 46, 150, 17);
  CheckBox3->setText("P&rogressive");
  captions_.push_back({CheckBox3, {46, ""}});
  // AddSizeLabels places the original/compressed size captions and values on the page at the given
  // y. The full pages pass a low row (150 here, 152 elsewhere); the simplified pages pass 61, the
  // row FormActivate also moves these captions to on simplified layouts.
  AddSizeLabels(p, 150);
  // Both edits route to Edit22Change and every other JPEG control routes to TrackBar13Change, so a
  // change from any control goes through one of two handlers, each wrapped by RunGuarded.
  connect(Edit22, &QLineEdit::textChanged, this, [this] { RunGuarded([&] { Edit22Change(); }); });
  connect(Edit23, &QLineEdit::textChanged, this, [this] { RunGuarded([&] { Edit22Change(); }); });
  connect(TrackBar13, &QSlider::valueChanged, this, [this] { RunGuarded([&] { TrackBar13Change(); }); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { RunGuarded([&] { TrackBar13Change(); }); });
  connect(ComboBox13, &QComboBox::activated, this, [this] { RunGuarded([&] { TrackBar13Change(); }); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { RunGuarded([&] { TrackBar13Change(); }); });
  connect(CheckBox3, &QCheckBox::toggled, this, [this] { RunGuarded([&] { TrackBar13Change(); }); });

  // The simplified JPEG page has only quality; it shares Working.Quality with TabSheetJPEG1, and
  // FormActivate shows only one of the two.
  p = TabSheetJPEG2 = Page(PageControl1, "TabSheetJPEG2", "JPEG");
  captions_.push_back({Caption(p, "Quality:", 8, 8, 60), {38, ":"}});
  Edit16 = Make<QLineEdit>(p, "Edit16", 70, 6, 40, 21);
  TrackBar2 = Track(p, "TrackBar2", 116, 4, 160, 100, 5);
  AddSizeLabels(p, 61);
  connect(Edit16, &QLineEdit::textChanged, this, [this] { RunGuarded([&] { Edit16Change(); }); });
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { RunGuarded([&] { TrackBar2Change(); }); });
}

void TfIOPreviews::BuildTIFF() {
  QWidget* p = TabSheetTIFF1 = Page(PageControl1, "TabSheetTIFF1", "TIFF");
  captions_.push_back({Caption(p, "Compression:", 8, 8, 90), {47, ":"}});
  // Created empty rather than through Combo because FormActivate fills the compression list, and
  // whether LZW is offered is only known at that point.
  ComboBox2 = Make<QComboBox>(p, "ComboBox2", 100, 6, 122, 21);
  captions_.push_back({Caption(p, "Image index:", 230, 8, 80), {48, ":"}});
  Edit1 = Make<QLineEdit>(p, "Edit1", 312, 6, 50, 21);
  // Image index gets a larger step range than the smoothing factor, bound to Edit1 in the same
  // way.
  UpDown1 = UpDown(p, "UpDown1", Edit1, 1000);
  captions_.push_back({Caption(p, "Photometric:", 8, 34, 90), {49, ":"}});
  // The position of each photometric item is the value stored in Working.TiffPhotometric;
  // ShowParams picks the row directly and treats rows 5 and above as needing the 16M colour entry.
  ComboBox3 = Combo(p, "ComboBox3", 100, 32, 122,
                    {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"});
  captions_.push_back({Caption(p, "Colors:", 230, 34, 80), {58, ":"}});
  ComboBox4 = Combo(p, "ComboBox4", 312, 32, 80, {"B/W", "16", "256", "65536", "16M"});
  QGroupBox* g = Make<QGroupBox>(p, "grpTIFFDocument", 8, 58, 390, 92);
  g->setTitle(" Scanned document info ");
  captions_.push_back({g, {50, " "}});
  captions_.push_back({Caption(g, "Name:", 6, 18, 70), {51, ":"}});
  Edit4 = Make<QLineEdit>(g, "Edit4", 78, 16, 110, 19);
  captions_.push_back({Caption(g, "Description:", 196, 18, 80), {52, ":"}});
  Edit5 = Make<QLineEdit>(g, "Edit5", 278, 16, 104, 19);
  captions_.push_back({Caption(g, "Page name:", 6, 42, 70), {53, ":"}});
  Edit6 = Make<QLineEdit>(g, "Edit6", 78, 40, 110, 19);
  captions_.push_back({Caption(g, "Page number:", 196, 42, 80), {54, ":"}});
  Edit7 = Make<QLineEdit>(g, "Edit7", 278, 40, 34, 19);
  // This "o&f" caption sits between page number (Edit7) and page count (Edit8) and has an empty
  // suffix.
  captions_.push_back({Caption(g, "o&f", 316, 42, 18), {55, ""}});
  Edit8 = Make<QLineEdit>(g, "Edit8", 336, 40, 46, 19);
  captions_.push_back({Caption(g, "H&oriz. Position (inch):", 6, 66, 130), {56, ":"}});
  Edit2 = Make<QLineEdit>(g, "Edit2", 138, 64, 50, 19);
  captions_.push_back({Caption(g, "&Vert. Position (inch):", 196, 66, 130), {57, ":"}});
  Edit3 = Make<QLineEdit>(g, "Edit3", 332, 64, 50, 19);
  // The full TIFF page is tall, so its size labels go to the same low row as the other full pages.
  AddSizeLabels(p, 152);
  // Each lambda captures its own control and hands it to ComboBox2Click, so one handler serves all
  // three lists and can tell which one changed.
  for (QComboBox* c : {ComboBox2, ComboBox3, ComboBox4}) {
    connect(c, &QComboBox::activated, this, [this, c] { RunGuarded([&] { ComboBox2Click(c); }); });
  }
  // Every text field of the TIFF page, including image index and the document info, goes through
  // the same handler, again passing the sender.
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8}) {
    connect(e, &QLineEdit::textChanged, this, [this, e] { RunGuarded([&] { ComboBox2Click(e); }); });
  }

  // The simplified TIFF page keeps only compression and colours.
  p = TabSheetTIFF2 = Page(PageControl1, "TabSheetTIFF2", "TIFF");
  captions_.push_back({Caption(p, "Compression:", 8, 8, 90), {47, ":"}});
  // Filled later by FormActivate with the same list as ComboBox2.
  ComboBox16 = Make<QComboBox>(p, "ComboBox16", 100, 6, 122, 21);
  captions_.push_back({Caption(p, "Colors:", 8, 34, 90), {58, ":"}});
  ComboBox17 = Combo(p, "ComboBox17", 100, 32, 122, {"2", "16", "256", "16777216"});
  AddSizeLabels(p, 61);
  // Both lists call ComboBox16Change with the sender.
  for (QComboBox* c : {ComboBox16, ComboBox17}) {
    connect(c, &QComboBox::activated, this, [this, c] { RunGuarded([&] { ComboBox16Change(c); }); });
  }
}

void TfIOPreviews::BuildGIF() {
  QWidget* p = TabSheetGIF1 = Page(PageControl1, "TabSheetGIF1", "GIF");
  captions_.push_back({Caption(p, "Image index:", 8, 8, 90), {48, ":"}});
  Edit9 = Make<QLineEdit>(p, "Edit9", 100, 6, 50, 21);
  UpDown2 = UpDown(p, "UpDown2", Edit9, 1000);
  captions_.push_back({Caption(p, "Colors:", 200, 8, 80), {58, ":"}});
  // Row i stands for i+1 bits per pixel: ShowParams selects GifBits - 1, so 1 bit gives row 0
  // ("B/W") and 8 bits gives row 7 ("256").
  ComboBox5 = Combo(p, "ComboBox5", 282, 6, 80, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
  CheckBox4 = Make<QCheckBox>(p, "CheckBox4", 8, 34, 110, 17);
  CheckBox4->setText("&Transparent:");
  captions_.push_back({CheckBox4, {59, ":"}});
  // Kept in a member because ShowParams enables or disables this label and Panel3 together with
  // the Transparent check box.
  lblTranspColor = Caption(p, "T&ransparent color:", 124, 34, 110);
  captions_.push_back({lblTranspColor, {60, ":"}});
  // The colour panels are custom widgets; they report clicks through the OnClick member assigned
  // further down, not through a Qt signal.
  Panel3 = Make<TIEColorPanel>(p, "Panel3", 236, 32, 30, 21);
  CheckBox5 = Make<QCheckBox>(p, "CheckBox5", 8, 58, 110, 17);
  CheckBox5->setText("I&nterlaced:");
  captions_.push_back({CheckBox5, {61, ":"}});
  captions_.push_back({Caption(p, "Background:", 124, 58, 110), {62, ":"}});
  Panel4 = Make<TIEColorPanel>(p, "Panel4", 236, 56, 30, 21);
  QGroupBox* g = Make<QGroupBox>(p, "grpGIFAdvanced", 8, 82, 390, 66);
  g->setTitle(" Advanced ");
  captions_.push_back({g, {45, " "}});
  captions_.push_back({Caption(g, "Delay time:", 6, 18, 80), {65, ":"}});
  Edit12 = Make<QLineEdit>(g, "Edit12", 88, 16, 50, 19);
  // This unit caption is not recorded in captions_, unlike the labels around it.
  Caption(g, "1/100 s", 142, 18, 50);
  captions_.push_back({Caption(g, "Horiz. Position:", 6, 42, 90), {63, ":"}});
  Edit10 = Make<QLineEdit>(g, "Edit10", 98, 40, 50, 19);
  captions_.push_back({Caption(g, "Vert. Position:", 200, 42, 90), {64, ":"}});
  Edit11 = Make<QLineEdit>(g, "Edit11", 292, 40, 50, 19);
  AddSizeLabels(p, 152);
  // Colour count, all four edits and both check boxes go to ComboBox5Click.
  connect(ComboBox5, &QComboBox::activated, this, [this] { RunGuarded([&] { ComboBox5Click(); }); });
  for (QLineEdit* e : {Edit9, Edit10, Edit11, Edit12}) connect(e, &QLineEdit::textChanged, this, [this] { RunGuarded([&] { ComboBox5Click(); }); });
  for (QCheckBox* c : {CheckBox4, CheckBox5}) connect(c, &QCheckBox::toggled, this, [this] { RunGuarded([&] { ComboBox5Click(); }); });
  // The two GIF colour panels go through Panel3Click/Panel4Click, which pick the colour from the
  // preview's palette.
  Panel3->OnClick = [this] { RunGuarded([&] { Panel3Click(); }); };
  Panel4->OnClick = [this] { RunGuarded([&] { Panel4Click(); }); };

  // The simplified GIF page keeps only the colour list, with the same items and row meaning as
  // ComboBox5.
  p = TabSheetGIF2 = Page(PageControl1, "TabSheetGIF2", "GIF");
  captions_.push_back({Caption(p, "Colors:", 8, 8, 90), {58, ":"}});
  ComboBox18 = Combo(p, "ComboBox18", 100, 6, 80, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
  AddSizeLabels(p, 61);
  connect(ComboBox18, &QComboBox::activated, this, [this] { RunGuarded([&] { ComboBox18Change(); }); });
}

void TfIOPreviews::BuildOthers() {
  // BMP, PCX, PNG, TGA and JPEG2000 have one page each, which serves both the full and the
  // simplified layouts; FormActivate hides the extra parts and moves the size labels when
  // simplified.
  QWidget* p = TabSheetBMP1 = Page(PageControl1, "TabSheetBMP1", "BMP");
  captions_.push_back({Caption(p, "Compression:", 8, 8, 90), {47, ":"}});
  // Row 0 is no compression and row 1 is RLE; ShowParams chooses between them from the truth of
  // Working.BmpCompression.
  ComboBox6 = Combo(p, "ComboBox6", 100, 6, 122, {"UNCOMPRESSED", "RLE"});
  captions_.push_back({Caption(p, "Colors:", 8, 34, 90), {58, ":"}});
  // Rows 0..4 are the indexes BmpColours turns into samples and bits; "16M" and "16M (32bit)" both
  // become 3 samples of 8 bits there.
  ComboBox7 = Combo(p, "ComboBox7", 100, 32, 122, {"B/W", "16", "256", "16M", "16M (32bit)"});
  AddSizeLabels(p, 152);
  // Compression and colour changes both go to ComboBox6Change.
  for (QComboBox* c : {ComboBox6, ComboBox7}) connect(c, &QComboBox::activated, this, [this] { RunGuarded([&] { ComboBox6Change(); }); });

  p = TabSheetPCX1 = Page(PageControl1, "TabSheetPCX1", "PCX");
  captions_.push_back({Caption(p, "Compression:", 8, 8, 90), {47, ":"}});
  ComboBox8 = Combo(p, "ComboBox8", 100, 6, 122, {"UNCOMPRESSED", "RLE"});
  captions_.push_back({Caption(p, "Colors:", 8, 34, 90), {58, ":"}});
  // PCX has no 32-bit entry, so it offers four rows, and its colour index is capped at 3 wherever
  // it is turned into samples and bits.
  ComboBox9 = Combo(p, "ComboBox9", 100, 32, 122, {"B/W", "16", "256", "16M"});
  AddSizeLabels(p, 152);
  for (QComboBox* c : {ComboBox8, ComboBox9}) connect(c, &QComboBox::activated, this, [this] { RunGuarded([&] { ComboBox8Change(); }); });

  p = TabSheetPNG1 = Page(PageControl1, "TabSheetPNG1", "PNG");
  captions_.push_back({Caption(p, "Colors:", 8, 8, 90), {58, ":"}});
  ComboBox10 = Combo(p, "ComboBox10", 100, 6, 80, {"B/W", "256", "16M"});
  // Kept as a member, as are Panel1 and grpPNGAdvanced, because FormActivate hides them on the
  // simplified layout.
  lblPNGBackground = Caption(p, "Background:", 200, 8, 80);
  captions_.push_back({lblPNGBackground, {62, ":"}});
  Panel1 = Make<TIEColorPanel>(p, "Panel1", 282, 6, 30, 21);
  grpPNGAdvanced = Make<QGroupBox>(p, "grpPNGAdvanced", 8, 36, 390, 70);
  grpPNGAdvanced->setTitle(" Advanced ");
  captions_.push_back({grpPNGAdvanced, {45, " "}});
  captions_.push_back({Caption(grpPNGAdvanced, "Filter:", 6, 20, 80), {66, ":"}});
  ComboBox11 = Combo(grpPNGAdvanced, "ComboBox11", 88, 18, 80, {"None", "Sub", "Paeth"});
  CheckBox6 = Make<QCheckBox>(grpPNGAdvanced, "CheckBox6", 200, 20, 120, 17);
  CheckBox6->setText("I&nterlaced:");
  captions_.push_back({CheckBox6, {61, ""}});
  captions_.push_back({Caption(grpPNGAdvanced, "Compression:", 6, 44, 80), {47, ":"}});
  // Row i is PNG compression level i, from "None" at 0 to "Max" at 9; ShowParams clears the
  // selection for any other value.
  ComboBox12 = Combo(grpPNGAdvanced, "ComboBox12", 88, 42, 80, {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
  AddSizeLabels(p, 152);
  // The three PNG lists and the interlace box all go to ComboBox10Change; the background panel has
  // its own handler.
  for (QComboBox* c : {ComboBox10, ComboBox11, ComboBox12}) connect(c, &QComboBox::activated, this, [this] { RunGuarded([&] { ComboBox10Change(); }); });
  connect(CheckBox6, &QCheckBox::toggled, this, [this] { RunGuarded([&] { ComboBox10Change(); }); });
  Panel1->OnClick = [this] { RunGuarded([&] { Panel1Click(); }); };

  p = TabSheetTGA1 = Page(PageControl1, "TabSheetTGA1", "TGA");
  captions_.push_back({Caption(p, "Colors:", 8, 8, 90), {58, ":"}});
  ComboBox14 = Combo(p, "ComboBox14", 100, 6, 80, {"B/W", "256", "16M"});
  // The TGA background label, panel, name and description are all hidden on the simplified layout,
  // so each is kept in a member.
  lblTGABackground = Caption(p, "Background:", 200, 8, 80);
  captions_.push_back({lblTGABackground, {62, ":"}});
  Panel5 = Make<TIEColorPanel>(p, "Panel5", 282, 6, 30, 21);
  // Compression is a check box here, but it reuses the {47, ":"} caption pair of the Compression
  // labels.
  CheckBox1 = Make<QCheckBox>(p, "CheckBox1", 8, 34, 150, 17);
  CheckBox1->setText("Compression:");
  captions_.push_back({CheckBox1, {47, ":"}});
  lblTGAName = Caption(p, "Name:", 8, 60, 90);
  captions_.push_back({lblTGAName, {51, ":"}});
  Edit13 = Make<QLineEdit>(p, "Edit13", 100, 58, 200, 21);
  lblTGADescription = Caption(p, "Description:", 8, 86, 90);
  captions_.push_back({lblTGADescription, {52, ":"}});
  Edit14 = Make<QLineEdit>(p, "Edit14", 100, 84, 200, 21);
  AddSizeLabels(p, 152);
  connect(ComboBox14, &QComboBox::activated, this, [this] { RunGuarded([&] { ComboBox14Click(); }); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { RunGuarded([&] { ComboBox14Click(); }); });
  for (QLineEdit* e : {Edit13, Edit14}) connect(e, &QLineEdit::textChanged, this, [this] { RunGuarded([&] { ComboBox14Click(); }); });
  Panel5->OnClick = [this] { RunGuarded([&] { Panel5Click(); }); };

  // Unlike the JPEG and GIF pages, JPEG2000 has a single page, and the simplified layout only
  // hides its photometric row.
  p = TabSheetJ20001 = Page(PageControl1, "TabSheetJ20001", "JPEG2000");
  captions_.push_back({Caption(p, "Rate:", 8, 8, 60), {123, ":"}});
  Edit15 = Make<QLineEdit>(p, "Edit15", 70, 6, 50, 21);
  // The rate slider works in thousandths: ShowParams sets it to Working.J2000Rate × 1000 rounded,
  // so a rate of 0.25 shows as 250.
  TrackBar1 = Track(p, "TrackBar1", 126, 4, 200, 1000, 50);
  // Kept in a member together with ComboBox15 so that FormActivate can hide the photometric row on
  // simplified layouts.
  lblJ2000Photometric = Caption(p, "Photometric:", 8, 40, 90);
  captions_.push_back({lblJ2000Photometric, {49, ":"}});
  ComboBox15 = Combo(p, "ComboBox15", 100, 38, 100, {"GrayScale", "RGB", "YCbCr"});
  AddSizeLabels(p, 152);
  // The edit has its own handler; the slider and the photometric list share TrackBar1Change.
  connect(Edit15, &QLineEdit::textChanged, this, [this] { RunGuarded([&] { Edit15Change(); }); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunGuarded([&] { TrackBar1Change(); }); });
  connect(ComboBox15, &QComboBox::activated, this, [this] { RunGuarded([&] { TrackBar1Change(); }); });
}
