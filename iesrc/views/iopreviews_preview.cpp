// The dialog at work: activation, page changes, the preview and its sizes, the colour panels, and
// the component's hook that creates and runs the dialog.
#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include "iesrc/io/roradirio_previews.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/iopreviews.h"
#include "iesrc/views/roradirview.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"

namespace {

// The hourglass while a preview is computed, back also when an encoder throws.
class TWaitCursor {
 public:
  // Construction and destruction pair the override cursor, so leaving the scope by an exception
  // still restores it.
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Shown as the window title when the source image cannot be copied into the result view.
const char kResultFailed[] = "Result can not be shown but parameters may be entered";

}  // namespace

void TfIOPreviews::showEvent(QShowEvent* event) {
  // The base handler runs first; activation is then done only on the first show, tracked by
  // firstShow_.
  QDialog::showEvent(event);
  // Activation happens once: a return from a nested dialog is not one.
  if (firstShow_) {
    firstShow_ = false;
    RunGuarded([this] { FormActivate(); });
  }
}

void TfIOPreviews::FormActivate() {
  // Controls are marked ready before the tabs are set up; ShowParams later clears the flag and
  // sets it again around its own work.
  ControlsReady = true;
  chkLockPreview->setChecked(DefaultLockPreview);
  Button3->setEnabled(!chkLockPreview->isChecked());
  {
    // The signal blocker keeps PageControl1 from reporting page changes while tabs are hidden,
    // shown and selected; PageControl1Change is called explicitly once setup is done.
    const QSignalBlocker block(PageControl1);
    PageControl1->hide();
    // All tabs start hidden, and only the allowed pages are shown again below.
    for (int i = 0; i < PageControl1->count(); ++i) PageControl1->setTabVisible(i, false);
    // The current file type's format entry decides which page is initially selected; without
    // IOParams no page is selected this way.
    const TIEFileFormatInfo* entry = IOParams ? GetFileFormatInfo(IOParams->FileType) : nullptr;
    struct Row {
      QWidget* page;
      TIEParamsPagesItem bit;
    };
    const std::vector<Row> rows =
        Simplified ? std::vector<Row>{{TabSheetJPEG2, ipgJPEG}, {TabSheetTIFF2, ipgTIFF}, {TabSheetGIF2, ipgGIF},
                                      {TabSheetBMP1, ipgBMP},   {TabSheetPCX1, ipgPCX},   {TabSheetPNG1, ipgPNG},
                                      {TabSheetTGA1, ipgTGA},   {TabSheetJ20001, ipgJPEG2000}}
                   : std::vector<Row>{{TabSheetJPEG1, ipgJPEG}, {TabSheetTIFF1, ipgTIFF}, {TabSheetGIF1, ipgGIF},
                                      {TabSheetBMP1, ipgBMP},   {TabSheetPCX1, ipgPCX},   {TabSheetPNG1, ipgPNG},
                                      {TabSheetTGA1, ipgTGA},   {TabSheetJ20001, ipgJPEG2000}};
    for (const Row& r : rows) {
      // A page is shown when Pages holds ipgAll or that page's own bit.
      if (!Pages.Contains(ipgAll) && !Pages.Contains(r.bit)) continue;
      PageControl1->setTabVisible(PageControl1->indexOf(r.page), true);
      // If several visible rows match the format's DialogPage, the last one in row order becomes
      // the current page.
      if (entry && entry->DialogPage.Contains(r.bit)) PageControl1->setCurrentWidget(r.page);
    }
    if (Simplified) {
      // On the simplified layout, only the single-version pages (BMP, PCX, PNG, TGA, JPEG2000)
      // were built with their size labels low, so only their captions move up to 61 and their
      // values to 77.
      for (const TPageSizes& s : sizes_) {
        if (s.Page != TabSheetBMP1 && s.Page != TabSheetPCX1 && s.Page != TabSheetPNG1 && s.Page != TabSheetTGA1 &&
            s.Page != TabSheetJ20001) {
          continue;
        }
        for (QLabel* l : {s.OriginalCaption, s.CompressedCaption}) l->move(l->x(), 61);
        for (QLabel* l : {s.OriginalValue, s.CompressedValue}) l->move(l->x(), 77);
      }
      // The lock check box is positioned in logical pixels scaled from 96 dpi: at 96 dpi it goes
      // to 302, at 144 dpi to 453.
      chkLockPreview->move(chkLockPreview->x(), static_cast<int>(Trunc(logicalDpiY() * 302.0 / 96.0)));
      for (QWidget* w : std::initializer_list<QWidget*>{lblPNGBackground, Panel1, grpPNGAdvanced, lblTGABackground, Panel5,
                                                        Edit13, Edit14, lblTGAName, lblTGADescription, ComboBox15,
                                                        lblJ2000Photometric}) {
        w->hide();
      }
    }
    // Both TIFF compression lists are rebuilt on each activation. LZW is inserted only when
    // LZWAvailable() is true, so JPEG, PACKBITS and ZIP sit one row lower when it is present.
    for (QComboBox* c : {ComboBox2, ComboBox16}) {
      c->clear();
      for (const char* item : {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"}) c->addItem(item);
      if (LZWAvailable()) c->addItem("LZW");
      for (const char* item : {"JPEG", "PACKBITS", "ZIP"}) c->addItem(item);
    }
    // Both views get the same chessboard background style.
    RoradIr1->SetChessboardStyle(12, bsSolid);
    RoradIr2->SetChessboardStyle(12, bsSolid);
    PageControl1->show();
  }
  // Working is loaded from IOParams and shown for the page chosen above, before the view is
  // fitted.
  SaveOriginalParams();
  ShowParams();
  RoradIr1->FitToWindow();
  // Lets queued events be processed before the page handler runs and the first preview is
  // computed.
  QCoreApplication::processEvents();
  PageControl1Change();
  // ApplyPreview does nothing until Activated is set, so this must come before the first preview.
  Activated = true;
  ApplyPreview();
}

// Controls are marked not ready before a page switch.
void TfIOPreviews::PageControl1Changing() { ControlsReady = false; }

void TfIOPreviews::PageControl1Change() {
  ControlsReady = true;
  // Switching pages reloads Working from IOParams, so edits made on the previous page and never
  // applied are dropped.
  SaveOriginalParams();
  ShowParams();
  // The preview is recomputed on a page switch only while the lock check box is checked.
  if (chkLockPreview->isChecked()) ApplyPreview();
  // A fresh page has nothing pending to apply.
  Button4->setEnabled(false);
}

void TfIOPreviews::SpeedButton1Click() {
  // Button3 is available only while the lock check box is unchecked.
  if (chkLockPreview->isChecked()) ApplyPreview();
  Button3->setEnabled(!chkLockPreview->isChecked());
}

void TfIOPreviews::RoradIr1ViewChange() { AlignResultView(); }

void TfIOPreviews::RoradIr1Progress(int32_t per) {
  // The divisor and offset split the bar between the two halves of a round trip. For JPEG, 100% of
  // the save shows as 50 with offset 0, and 100% of the load shows as 50 + 50 = 100. A zero
  // divisor counts as 1.
  const int32_t divisor = ProgressDivisor != 0 ? ProgressDivisor : 1;
  ProgressBar1->setValue(static_cast<int>(Trunc(static_cast<double>(per) / divisor)) + ProgressOffset);
}

void TfIOPreviews::AlignResultView() {
  // Painting is suspended while zoom and origin change, so the result view never paints a state
  // where only one of them is copied.
  RoradIr2->SuspendPaint();
  RoradIr2->SetZoom(RoradIr1->Zoom());
  RoradIr2->SetViewOrigin(RoradIr1->ViewX(), RoradIr1->ViewY());
  RoradIr2->ResumePaint();
}

// Pages that have no compressed-size value label are skipped.
void TfIOPreviews::SetCompressedSize(std::initializer_list<QWidget*> pages, int64_t size) {
  for (QWidget* page : pages) {
    if (QLabel* l = CompressedSizeValue(page)) l->setText(QString::number(size) + " bytes");
  }
}

bool TfIOPreviews::CopyIntoResult() {
  try {
    // On failure the result view keeps its previous image, and only the title reports the problem.
    RoradIr2->Assign(RoradIr1);
    return true;
  } catch (const std::exception&) {
    setWindowTitle(kResultFailed);
    return false;
  }
}

// The result's palette reduction: above 256 colours (more than 8 bits a pixel) no palette is
// kept; otherwise the result is reduced to that many colours and R keeps them.
int32_t TfIOPreviews::PaletteSize(int32_t bitsPerSample, int32_t samplesPerPixel) {
  // The bit product is taken in 64 bits; 8 bits × 3 samples = 24 is more than 8, which gives 0,
  // meaning no palette.
  const int64_t bits = int64_t{bitsPerSample} * samplesPerPixel;
  return bits > 8 || bits < 1 ? 0 : BitsToValueCount(bitsPerSample, samplesPerPixel);
}

void TfIOPreviews::ReduceColors(TIOParamsVals& r, bool) {
  const int32_t n = PaletteSize(r.BitsPerSample, r.SamplesPerPixel);
  // The old colour map is freed before anything else, so a 0 size leaves the parameters without a
  // map.
  r.FreeColorMap();
  if (n < 1) return;
  // The map is sized to n triples first, and ConvertToPalette then fills it while reducing the
  // result image to n colours.
  r.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(n));
  r.ColorMapCount = n;
  RoradIr2->GetProc()->ConvertToPalette(n, r.ColorMap.get(), DitherMethod);
}

void TfIOPreviews::ApplyPreview() {
  // Nothing is computed before FormActivate has finished its setup.
  if (!Activated) return;
  TRoradIrIO* sourceIO = RoradIr1->GetIO();
  // The encoding settings are written into the source view's own parameters, and r receives them
  // for the result.
  TIOParamsVals& s = sourceIO->Params();
  TIOParamsVals& r = RoradIr2->GetIO()->Params();
  const TWorking& w = Working;
  {
    TWaitCursor wait;
    TMemoryStream memory;
    TNulStream nul;
    // The dither method is set before any save, so saving and the later palette reductions use the
    // same method.
    sourceIO->SetDefaultDitherMethod(DitherMethod);
    // ProgressOffset is reset for each run; only the round-trip formats raise it to 50 for their
    // loading half.
    ProgressOffset = 0;
    QWidget* page = ActivePage();
    if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
      // JPEG and JPEG2000 make a real round trip: encode to memory, record the size, rewind,
      // decode into the result view, so the preview shows the actual compression loss.
      ProgressDivisor = 2;
      s.JPEG_Quality = w.Quality;
      s.JPEG_ColorSpace = w.JpegColorSpace;
      if (w.DCTMethod <= 2) s.JPEG_DCTMethod = w.DCTMethod;
      s.JPEG_OptimalHuffman = w.OptimalHuffman;
      s.JPEG_SmoothFactor = w.SmoothFactor;
      s.JPEG_Progressive = w.Progressive;
      sourceIO->SaveToStreamJpeg(&memory);
      SetCompressedSize({TabSheetJPEG1, TabSheetJPEG2}, memory.Size());
      // The stream must be rewound, or decoding would start at the end of the encoded data.
      memory.SetPosition(0);
      ProgressOffset = 50;
      RoradIr2->GetIO()->LoadFromStreamJpeg(&memory);
    } else if (page == TabSheetJ20001) {
      ProgressDivisor = 2;
      s.J2000_Rate = w.J2000Rate;
      s.J2000_ColorSpace = w.J2000ColorSpace;
      s.BitsPerSample = 8;
      // The JPEG2000 preview always encodes three 8-bit samples, whatever colour space is
      // selected.
      s.SamplesPerPixel = 3;
      sourceIO->SaveToStreamJ2K(&memory);
      SetCompressedSize({TabSheetJ20001}, memory.Size());
      memory.SetPosition(0);
      ProgressOffset = 50;
      RoradIr2->GetIO()->LoadFromStreamJ2K(&memory);
    } else if (page == TabSheetTIFF1 || page == TabSheetTIFF2) {
      ProgressDivisor = 1;
      s.TIFF_LZWDecompress = w.TiffLZWDecompress;
      s.TIFF_LZWCompress = w.TiffLZWCompress;
      s.TIFF_Compression = w.TiffCompression;
      s.TIFF_PhotometInterpret = w.TiffPhotometric;
      s.SamplesPerPixel = w.TiffSamples;
      s.BitsPerSample = w.TiffBits;
      // The lossless formats encode into a null stream only to measure the size; the result is
      // then the copied source, reduced as the settings would store it.
      sourceIO->SaveToStreamTIFF(&nul);
      SetCompressedSize({TabSheetTIFF1, TabSheetTIFF2}, nul.Size());
      // r is assigned from s even when the copy fails, so the result view still carries the chosen
      // settings.
      CopyIntoResult();
      r.Assign(&s);
      // Gray photometric with one 8-bit sample is shown as a gray conversion with no map; other
      // photometrics below CMYK get a palette reduction, and CMYK and above are left as copied.
      if (w.TiffPhotometric <= 1 && r.SamplesPerPixel == 1 && r.BitsPerSample == 8) {
        RoradIr2->GetProc()->ConvertToGray();
        r.FreeColorMap();
      } else if (w.TiffPhotometric < 5) {
        ReduceColors(r, false);
      }
    } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
      ProgressDivisor = 1;
      s.BitsPerSample = w.GifBits;
      s.SamplesPerPixel = 1;
      s.GIF_Interlaced = w.GifInterlaced;
      sourceIO->SaveToStreamGIF(&nul);
      SetCompressedSize({TabSheetGIF1, TabSheetGIF2}, nul.Size());
      CopyIntoResult();
      r.Assign(&s);
      ReduceColors(r, false);
    } else if (page == TabSheetBMP1 || page == TabSheetPCX1) {
      ProgressDivisor = 1;
      const bool bmp = page == TabSheetBMP1;
      if (bmp) s.BMP_Compression = w.BmpCompression;
      else s.PCX_Compression = w.PcxCompression;
      // The preview uses the same colour tables as WriteActivePage, with PCX capped at row 3.
      PreviewColoursBmp(bmp ? w.BmpColors : std::min(w.PcxColors, 3), s.SamplesPerPixel, s.BitsPerSample);
      if (bmp) sourceIO->SaveToStreamBMP(&nul);
      else sourceIO->SaveToStreamPCX(&nul);
      SetCompressedSize({page}, nul.Size());
      CopyIntoResult();
      r.Assign(&s);
      const int32_t n = PaletteSize(r.BitsPerSample, r.SamplesPerPixel);
      // BMP and PCX reduce the colours of the result image but do not store a colour map in r,
      // unlike ReduceColors.
      if (n > 0) RoradIr2->GetProc()->ConvertTo(n, DitherMethod);
    } else if (page == TabSheetPNG1 || page == TabSheetTGA1) {
      ProgressDivisor = 1;
      const bool png = page == TabSheetPNG1;
      // PNG and TGA share one colour table, and only the format-specific flags differ between the
      // two branches.
      PreviewColoursPng(png ? w.PngColors : w.TgaColors, s.SamplesPerPixel, s.BitsPerSample);
      if (png) {
        s.PNG_Interlaced = w.PngInterlaced;
        s.PNG_Filter = w.PngFilter;
        s.PNG_Compression = w.PngCompression;
        sourceIO->SaveToStreamPNG(&nul);
      } else {
        s.TGA_Compressed = w.TgaCompressed;
        sourceIO->SaveToStreamTGA(&nul);
      }
      SetCompressedSize({page}, nul.Size());
      CopyIntoResult();
      r.Assign(&s);
      ReduceColors(r, false);
    }
    // The progress bar is reset before the wait cursor ends.
    ProgressBar1->setValue(0);
  }
  // The new result is aligned to the source view's zoom and origin.
  AlignResultView();
}

bool TfIOPreviews::RunPalette(TIEColorPanel* panel) {
  TIOParamsVals& r = RoradIr2->GetIO()->Params();
  TRoradIrPaletteDialog dialog(this);
  dialog.SetPalette(r.ColorMap.get(), r.ColorMapCount);
  dialog.CancelButton->setText(QString::fromStdString(CancelCaption));
  // ExecutePalette, when set, replaces the dialog's own Execute.
  const bool ok = ExecutePalette ? ExecutePalette(dialog) : dialog.Execute();
  if (ok) panel->SetColor(dialog.Color());
  return ok;
}

void TfIOPreviews::RunColour(TIEColorPanel* panel) {
  // When the result has a colour map, the colour is picked from that palette; otherwise the
  // standard colour dialog is used.
  if (RoradIr2->GetIO()->Params().ColorMap) {
    RunPalette(panel);
    return;
  }
  TColor colour = panel->Color();
  if (Dialogs().ColorDialog(colour)) panel->SetColor(colour);
}

void TfIOPreviews::Panel3Click() {
  // The preview is recomputed first when the result has no colour map, so the palette dialog has
  // colours to offer.
  if (!RoradIr2->GetIO()->Params().ColorMap) ApplyPreview();
  RunPalette(Panel3);
  // The panel's colour is read back even when the dialog was cancelled; in that case the panel
  // keeps its old colour.
  Working.GifTranspColor = ColorToTriple(Panel3->Color());
  Button4->setEnabled(true);
}

void TfIOPreviews::Panel4Click() {
  if (!RoradIr2->GetIO()->Params().ColorMap) ApplyPreview();
  RunPalette(Panel4);
  Working.GifBackground = ColorToTriple(Panel4->Color());
  Button4->setEnabled(true);
}

void TfIOPreviews::Panel1Click() {
  RunColour(Panel1);
  Working.PngBackground = ColorToTriple(Panel1->Color());
  Button4->setEnabled(true);
}

void TfIOPreviews::Panel5Click() {
  RunColour(Panel5);
  Working.TgaKeyColor = ColorToTriple(Panel5->Color());
  Button4->setEnabled(true);
}

bool RunIOPreviewsDialog(TRoradIrIO& io, TIEParamsPages pages) {
  TfIOPreviews form(&io);
  // Lock-preview default, Apply-button visibility and simplified mode are all taken from the IO
  // component before the dialog runs.
  form.DefaultLockPreview = io.PreviewsParams.Contains(ioppDefaultLockPreview);
  form.Button4->setVisible(io.PreviewsParams.Contains(ioppApplyButton));
  form.IOParams = &io.Params();
  form.Simplified = io.SimplifiedParamsDialogs;
  if (form.Simplified) {
    const int ppi = form.logicalDpiY();
    // Sizes are scaled from 96 dpi: at 96 dpi the page control becomes 122 high and the form 360.
    form.PageControl1->resize(form.PageControl1->width(), static_cast<int>(Trunc(ppi * 122.0 / 96.0)));
    form.setFixedHeight(static_cast<int>(Trunc(ppi * 3.75)));
  }
  form.DitherMethod = io.DefaultDitherMethod();
  form.SetLanguage(io.MsgLanguage);
  form.SetFormFont(io.PreviewFont());
  if (TIEBitmap* target = io.IEBitmap()) {
    form.RoradIr1->UseExternalBitmap(target);
    form.RoradIr1->Update();
  }
  form.RoradIr2->ClearImage();
  // If SetPages rejects the requested pages, the dialog is never shown and the call returns false.
  if (!form.SetPages(pages)) return false;
  // OnIOPreview gets the fully set-up form before it runs.
  if (io.OnIOPreview) io.OnIOPreview(&io, &form);
  // ExecuteModal, when set, replaces exec(); only an accepted result, which Button1Click produces,
  // returns true.
  const int result = TfIOPreviews::ExecuteModal ? TfIOPreviews::ExecuteModal(form) : form.exec();
  return result == QDialog::Accepted;
}
