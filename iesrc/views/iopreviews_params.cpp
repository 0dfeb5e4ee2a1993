// The dialog's working copy of the options: loading it, showing it on the active page, and OK /
// Apply writing it back.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <charconv>
#include <climits>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/views/iopreviews.h"
#include "iesrc/views/iopreviews_private.h"
#include "iesrc/views/roradirview.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// Samples and bits of the colour entries of the BMP, PCX (0..3) and PNG, Targa lists.
void BmpColours(int32_t index, int32_t& samples, int32_t& bits) {
  // Table rows follow the colour-list order: B/W, 16, 256, 16M and 16M (32bit).
  static constexpr int32_t kBits[] = {1, 4, 8, 8, 8};
  // Out-of-range indexes are clamped instead of rejected: -1 acts as B/W and 7 as the last entry,
  // so the table read never leaves its bounds.
  index = std::clamp(index, 0, 4);
  // Only the two 16M entries are three-channel, and both give 8 bits, so indexes 3 and 4 produce
  // the same samples and bits here.
  samples = index >= 3 ? 3 : 1;
  bits = kBits[index];
}

// The PNG and Targa lists have three rows: 0 gives 1×1 bit, 1 gives 1×8 bits and 2 gives 3×8 bits.
void PngColours(int32_t index, int32_t& samples, int32_t& bits) {
  index = std::clamp(index, 0, 2);
  samples = index == 2 ? 3 : 1;
  bits = index == 0 ? 1 : 8;
}

}  // namespace

using namespace iopreviews_detail;

void TfIOPreviews::SaveOriginalParams() {
  // Without a parameter set there is nothing to load, and Working keeps whatever it held before.
  if (!IOParams) return;
  const TIOParamsVals& p = *IOParams;
  TWorking& w = Working;
  w.Quality = p.JPEG_Quality;
  w.JpegColorSpace = p.JPEG_ColorSpace;
  // A DCT method above 2 has no list row, so it is ignored and the previous working value stays.
  if (p.JPEG_DCTMethod <= 2) w.DCTMethod = p.JPEG_DCTMethod;
  w.OptimalHuffman = p.JPEG_OptimalHuffman;
  w.SmoothFactor = p.JPEG_SmoothFactor;
  w.Progressive = p.JPEG_Progressive;
  w.J2000Rate = p.J2000_Rate;
  w.J2000ColorSpace = p.J2000_ColorSpace;
  w.TiffCompression = p.TIFF_Compression;
  w.TiffImageIndex = p.TIFF_ImageIndex;
  w.TiffPhotometric = p.TIFF_PhotometInterpret;
  w.TiffXPos = p.TIFF_XPos;
  w.TiffYPos = p.TIFF_YPos;
  w.TiffDocumentName = p.TIFF_DocumentName;
  w.TiffImageDescription = p.TIFF_ImageDescription;
  w.TiffPageName = p.TIFF_PageName;
  w.TiffPageNumber = p.TIFF_PageNumber;
  w.TiffPageCount = p.TIFF_PageCount;
  w.TiffSamples = p.SamplesPerPixel;
  w.TiffBits = p.BitsPerSample;
  w.TiffLZWDecompress = p.TIFF_LZWDecompress;
  w.TiffLZWCompress = p.TIFF_LZWCompress;
  w.GifImageIndex = p.GIF_ImageIndex;
  w.GifXPos = p.GIF_XPos;
  w.GifYPos = p.GIF_YPos;
  w.GifDelay = p.GIF_DelayTime;
  w.GifTransparent = p.GIF_FlagTranspColor;
  w.GifTranspColor = p.GIF_TranspColor;
  w.GifInterlaced = p.GIF_Interlaced;
  w.GifBackground = p.GIF_Background;
  w.GifBits = p.BitsPerSample;
  w.BmpCompression = p.BMP_Compression;
  // The BMP row is derived from the pixel layout: 1×1 → 0, 1×4 → 1, 1×8 → 2, and 3 samples of 5 or
  // 8 bits → 3. Any other layout leaves BmpColors as it was.
  if (p.SamplesPerPixel == 1) {
    if (p.BitsPerSample == 1) w.BmpColors = 0;
    else if (p.BitsPerSample == 4) w.BmpColors = 1;
    else if (p.BitsPerSample == 8) w.BmpColors = 2;
  } else if (p.SamplesPerPixel == 3 && (p.BitsPerSample == 5 || p.BitsPerSample == 8)) {
    w.BmpColors = 3;
  }
  w.PcxCompression = p.PCX_Compression;
  // The PCX row uses the same mapping, except that any 3-sample layout counts as 16M, whatever its
  // bit depth.
  if (p.SamplesPerPixel == 1) {
    if (p.BitsPerSample == 1) w.PcxColors = 0;
    else if (p.BitsPerSample == 4) w.PcxColors = 1;
    else if (p.BitsPerSample == 8) w.PcxColors = 2;
  } else if (p.SamplesPerPixel == 3) {
    w.PcxColors = 3;
  }
  // PNG and TGA share one derivation: 1 sample of 1 bit → 0, any other single sample → 1, more
  // samples → 2. For example, 1 sample of 4 bits becomes the 256 entry.
  const int32_t pngColours = p.SamplesPerPixel == 1 ? (p.BitsPerSample == 1 ? 0 : 1) : 2;
  w.PngColors = pngColours;
  w.PngInterlaced = p.PNG_Interlaced;
  w.PngBackground = p.PNG_Background;
  w.PngFilter = p.PNG_Filter;
  w.PngCompression = p.PNG_Compression;
  w.TgaColors = pngColours;
  w.TgaKeyColor = p.TGA_KeyColor;
  w.TgaCompressed = p.TGA_Compressed;
  w.TgaImageName = p.TGA_ImageName;
  w.TgaImageId = p.TGA_ImageId;
}

void TfIOPreviews::ShowParams() {
  // ControlsReady is held false while the controls below are filled and is set true again only at
  // the end.
  ControlsReady = false;
  TWorking& w = Working;
  QWidget* page = ActivePage();
  if (page) {
    // The original size is the source bitmap's row length × height, computed in 64 bits; 3000-byte
    // rows × 2000 rows gives 6000000. With no bitmap it shows 0.
    TIEBitmap* source = RoradIr1->GetImageBitmap();
    const int64_t memory = source ? int64_t{source->GetRowLen()} * source->Height() : 0;
    if (QLabel* l = OriginalSizeValue(page)) l->setText(QString::number(memory) + " bytes");
  }
  if (page == TabSheetJPEG1) {
    Show(Edit22, w.Quality);
    TrackBar13->setValue(w.Quality);
    // Index -1 clears the selection, so a stored value with no matching row shows an empty list
    // instead of a wrong choice.
    ComboBox13->setCurrentIndex(w.JpegColorSpace <= 4 ? w.JpegColorSpace : -1);
    ComboBox1->setCurrentIndex(w.DCTMethod <= 2 ? w.DCTMethod : -1);
    CheckBox2->setChecked(w.OptimalHuffman);
    CheckBox3->setChecked(w.Progressive);
    Show(Edit23, w.SmoothFactor);
    UpDown11->setValue(w.SmoothFactor);
  } else if (page == TabSheetJPEG2) {
    Show(Edit16, w.Quality);
    TrackBar2->setValue(w.Quality);
  } else if (page == TabSheetJ20001) {
    Show(Edit15, Round(w.J2000Rate * 1000));
    // The same rounded rate as the edit, clamped to the int range the slider accepts.
    TrackBar1->setValue(static_cast<int>(std::clamp<int64_t>(Round(w.J2000Rate * 1000), INT32_MIN, INT32_MAX)));
    ComboBox15->setCurrentIndex(w.J2000ColorSpace <= 2 ? w.J2000ColorSpace : -1);
  } else if (page == TabSheetTIFF1) {
    // Start with the colour entry for the pixel layout: 1 bit → B/W, 2..4 → 16, 5..8 → 256, 16 →
    // 65536, 3×8 → 16M. Other layouts keep the current row.
    if (w.TiffSamples == 1) {
      if (w.TiffBits == 1) ComboBox4->setCurrentIndex(0);
      else if (w.TiffBits >= 2 && w.TiffBits <= 4) ComboBox4->setCurrentIndex(1);
      else if (w.TiffBits >= 5 && w.TiffBits <= 8) ComboBox4->setCurrentIndex(2);
      else if (w.TiffBits == 16) ComboBox4->setCurrentIndex(3);
    } else if (w.TiffSamples == 3 && w.TiffBits == 8) {
      ComboBox4->setCurrentIndex(4);
    }
    // CompressionToIndex turns the stored compression into a list row, because the positions in
    // the list shift depending on whether LZW was added.
    ComboBox2->setCurrentIndex(CompressionToIndex(w.TiffCompression));
    Show(Edit1, w.TiffImageIndex);
    UpDown1->setValue(w.TiffImageIndex);
    ComboBox3->setCurrentIndex(w.TiffPhotometric <= 7 ? w.TiffPhotometric : -1);
    // The photometric row that was actually selected then overrides the colour entry. CMYK, YCBCR
    // and CIELAB (rows 5..7) force 16M. The two gray rows give B/W for 1 bit and 256 otherwise.
    // Any other row moves away from B/W to 16M.
    const int photometric = ComboBox3->currentIndex();
    if (photometric >= 5) ComboBox4->setCurrentIndex(4);
    else if (photometric == 0 || photometric == 1) ComboBox4->setCurrentIndex(w.TiffBits == 1 ? 0 : 2);
    else if (ComboBox4->currentIndex() == 0) ComboBox4->setCurrentIndex(4);
    Show(Edit2, w.TiffXPos);
    Show(Edit3, w.TiffYPos);
    Show(Edit4, w.TiffDocumentName);
    Show(Edit5, w.TiffImageDescription);
    Show(Edit6, w.TiffPageName);
    Show(Edit7, w.TiffPageNumber);
    Show(Edit8, w.TiffPageCount);
  } else if (page == TabSheetTIFF2) {
    ComboBox16->setCurrentIndex(CompressionToIndex(w.TiffCompression));
    // On the simplified TIFF page, compression 1..4 forces a 1×1-bit working layout and
    // compression 7 forces 3×8. These values are written into Working itself, not only into the
    // list.
    if (w.TiffCompression >= 1 && w.TiffCompression <= 4) {
      w.TiffSamples = 1;
      w.TiffBits = 1;
    } else if (w.TiffCompression == 7) {
      w.TiffSamples = 3;
      w.TiffBits = 8;
    }
    // Rows are 2, 16, 256 and 16777216 colours; a layout that matches none of them leaves the
    // selection as it was.
    if (w.TiffSamples == 1 && w.TiffBits == 1) ComboBox17->setCurrentIndex(0);
    else if (w.TiffSamples == 1 && w.TiffBits >= 2 && w.TiffBits <= 4) ComboBox17->setCurrentIndex(1);
    else if (w.TiffSamples == 1 && w.TiffBits >= 5 && w.TiffBits <= 8) ComboBox17->setCurrentIndex(2);
    else if (w.TiffSamples == 3 && w.TiffBits == 8) ComboBox17->setCurrentIndex(3);
  } else if (page == TabSheetGIF1) {
    // GIF bits map to rows 0..7; a value outside 1..8 clears the selection.
    ComboBox5->setCurrentIndex(w.GifBits >= 1 && w.GifBits <= 8 ? w.GifBits - 1 : -1);
    Show(Edit9, w.GifImageIndex);
    UpDown2->setValue(w.GifImageIndex);
    CheckBox4->setChecked(w.GifTransparent);
    // The transparent-colour label and panel are usable only while transparency is on.
    lblTranspColor->setEnabled(w.GifTransparent);
    Panel3->setEnabled(w.GifTransparent);
    Panel3->SetColor(TripleToColor(w.GifTranspColor));
    CheckBox5->setChecked(w.GifInterlaced);
    Show(Edit10, w.GifXPos);
    Show(Edit11, w.GifYPos);
    Show(Edit12, w.GifDelay);
    Panel4->SetColor(TripleToColor(w.GifBackground));
  } else if (page == TabSheetGIF2) {
    ComboBox18->setCurrentIndex(w.GifBits >= 1 && w.GifBits <= 8 ? w.GifBits - 1 : -1);
  } else if (page == TabSheetBMP1) {
    // Any nonzero compression value selects RLE.
    ComboBox6->setCurrentIndex(w.BmpCompression ? 1 : 0);
    ComboBox7->setCurrentIndex(w.BmpColors);
  } else if (page == TabSheetPCX1) {
    ComboBox8->setCurrentIndex(w.PcxCompression ? 1 : 0);
    ComboBox9->setCurrentIndex(w.PcxColors);
  } else if (page == TabSheetPNG1) {
    // PngColors and TgaColors are always 0..2 when they come from SaveOriginalParams, so they
    // select rows directly.
    ComboBox10->setCurrentIndex(w.PngColors);
    CheckBox6->setChecked(w.PngInterlaced);
    Panel1->SetColor(TripleToColor(w.PngBackground));
    ComboBox11->setCurrentIndex(w.PngFilter <= 2 ? w.PngFilter : -1);
    ComboBox12->setCurrentIndex(w.PngCompression >= 0 && w.PngCompression <= 9 ? w.PngCompression : -1);
  } else if (page == TabSheetTGA1) {
    ComboBox14->setCurrentIndex(w.TgaColors);
    Panel5->SetColor(TripleToColor(w.TgaKeyColor));
    CheckBox1->setChecked(w.TgaCompressed);
    Show(Edit13, w.TgaImageName);
    Show(Edit14, w.TgaImageId);
  }
  // The controls are ready again only after every value of the active page has been set.
  ControlsReady = true;
}

void TfIOPreviews::WriteActivePage() {
  // Only the settings of the active page are written back; the other formats' fields in IOParams
  // are left untouched.
  if (!IOParams) return;
  TIOParamsVals& p = *IOParams;
  const TWorking& w = Working;
  QWidget* page = ActivePage();
  // Both JPEG pages write the full JPEG set, so on the simplified page the advanced values pass
  // through unchanged from Working.
  if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
    p.JPEG_Quality = w.Quality;
    p.JPEG_ColorSpace = w.JpegColorSpace;
    // An out-of-range DCT method keeps the parameter's existing value, matching the load side.
    if (w.DCTMethod <= 2) p.JPEG_DCTMethod = w.DCTMethod;
    p.JPEG_OptimalHuffman = w.OptimalHuffman;
    p.JPEG_SmoothFactor = w.SmoothFactor;
    p.JPEG_Progressive = w.Progressive;
    // Each branch also sets FileType to the format id the code uses for that page.
    p.FileType = static_cast<TIEFormatId>(3);
  } else if (page == TabSheetTIFF1 || page == TabSheetTIFF2) {
    p.TIFF_Compression = w.TiffCompression;
    p.SetImageIndex(w.TiffImageIndex);
    p.TIFF_PhotometInterpret = w.TiffPhotometric;
    p.TIFF_XPos = w.TiffXPos;
    p.TIFF_YPos = w.TiffYPos;
    p.TIFF_DocumentName = w.TiffDocumentName;
    p.TIFF_ImageDescription = w.TiffImageDescription;
    p.TIFF_PageName = w.TiffPageName;
    p.TIFF_PageNumber = w.TiffPageNumber;
    p.TIFF_PageCount = w.TiffPageCount;
    p.SamplesPerPixel = w.TiffSamples;
    p.BitsPerSample = w.TiffBits;
    p.FileType = static_cast<TIEFormatId>(1);
  } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
    p.SetImageIndex(w.GifImageIndex);
    p.GIF_XPos = w.GifXPos;
    p.GIF_YPos = w.GifYPos;
    p.GIF_DelayTime = w.GifDelay;
    p.GIF_FlagTranspColor = w.GifTransparent;
    p.GIF_TranspColor = w.GifTranspColor;
    p.GIF_Interlaced = w.GifInterlaced;
    p.GIF_Background = w.GifBackground;
    p.BitsPerSample = w.GifBits;
    p.FileType = static_cast<TIEFormatId>(2);
  } else if (page == TabSheetBMP1) {
    p.BMP_Compression = w.BmpCompression;
    // The colour row becomes samples and bits through the same table the preview uses, so what is
    // saved matches what was previewed.
    BmpColours(w.BmpColors, p.SamplesPerPixel, p.BitsPerSample);
    p.FileType = static_cast<TIEFormatId>(5);
  } else if (page == TabSheetPCX1) {
    p.PCX_Compression = w.PcxCompression;
    // PCX's colour row is capped at 3 because its list has no 32-bit entry.
    BmpColours(std::min(w.PcxColors, 3), p.SamplesPerPixel, p.BitsPerSample);
    p.FileType = static_cast<TIEFormatId>(4);
  } else if (page == TabSheetPNG1) {
    PngColours(w.PngColors, p.SamplesPerPixel, p.BitsPerSample);
    p.PNG_Background = w.PngBackground;
    p.PNG_Interlaced = w.PngInterlaced;
    p.PNG_Filter = w.PngFilter;
    p.PNG_Compression = w.PngCompression;
    p.FileType = static_cast<TIEFormatId>(8);
  } else if (page == TabSheetTGA1) {
    PngColours(w.TgaColors, p.SamplesPerPixel, p.BitsPerSample);
    p.TGA_KeyColor = w.TgaKeyColor;
    p.TGA_Compressed = w.TgaCompressed;
    p.TGA_ImageName = w.TgaImageName;
    p.TGA_ImageId = w.TgaImageId;
    p.FileType = static_cast<TIEFormatId>(11);
  } else if (page == TabSheetJ20001) {
    p.BitsPerSample = 8;
    // Colour space 0 is single-channel; any other value saves three samples, always at 8 bits.
    p.SamplesPerPixel = w.J2000ColorSpace == 0 ? 1 : 3;
    // A colour space outside 0..2 is written as 1 instead of being stored as is.
    p.J2000_ColorSpace = w.J2000ColorSpace <= 2 ? w.J2000ColorSpace : 1;
    p.J2000_Rate = w.J2000Rate;
    p.FileType = static_cast<TIEFormatId>(14);
  }
}

void TfIOPreviews::Button1Click() {
  // OK writes the active page into IOParams and closes the dialog as accepted.
  WriteActivePage();
  accept();
}

void TfIOPreviews::Button4Click() {
  WriteActivePage();
  // Apply writes without closing and disables itself until a panel click enables it again.
  Button4->setEnabled(false);
}

// Samples and bits that the preview's save uses for the BMP, PCX, PNG and Targa colour entries.
void PreviewColoursBmp(int32_t index, int32_t& samples, int32_t& bits) { BmpColours(index, samples, bits); }
// These two wrappers expose the file-local tables to ApplyPreview in the preview file, so the
// saved samples and bits and the previewed ones come from one mapping.
void PreviewColoursPng(int32_t index, int32_t& samples, int32_t& bits) { PngColours(index, samples, bits); }
