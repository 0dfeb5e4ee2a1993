#pragma once
// The "Parameters preview" dialog: the save options of one format with a preview of their effect
// (iopreviews.cpp: the form, captions and page set; iopreviews_pages.cpp: the pages' controls;
// iopreviews_params.cpp: the working copy and OK; iopreviews_handlers.cpp: the change handlers;
// iopreviews_preview.cpp: activation, the preview and the component's hook).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/io/roradirio.h"
#include "platform/graphics/Colors.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QTabWidget;
class TRoradIrPaletteDialog;
class TRoradIrView;

// A lowered panel showing one colour; a click runs OnClick.
class TIEColorPanel : public QFrame {
 public:
  explicit TIEColorPanel(QWidget* parent);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor color_ = 0;
};

class TfIOPreviews : public QDialog, public TObject {
 public:
  explicit TfIOPreviews(TComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TfIOPreviews() override;

  // --- Controls
  TRoradIrView *RoradIr1, *RoradIr2;
  QLabel *Label1, *Label2;
  QProgressBar* ProgressBar1;
  QTabWidget* PageControl1;
  QCheckBox* chkLockPreview;
  QPushButton *Button1, *Button2, *Button3, *Button4;
  QWidget *TabSheetJPEG1, *TabSheetJPEG2, *TabSheetTIFF1, *TabSheetTIFF2, *TabSheetGIF1, *TabSheetGIF2,
      *TabSheetBMP1, *TabSheetPCX1, *TabSheetPNG1, *TabSheetTGA1, *TabSheetJ20001;
  // JPEG
  QLineEdit *Edit22, *Edit23, *Edit16;
  QSlider *TrackBar13, *TrackBar2;
  QScrollBar* UpDown11;
  QComboBox *ComboBox1, *ComboBox13;
  QCheckBox *CheckBox2, *CheckBox3;
  // TIFF
  QComboBox *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox16, *ComboBox17;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;
  QScrollBar* UpDown1;
  // GIF
  QLineEdit *Edit9, *Edit10, *Edit11, *Edit12;
  QScrollBar* UpDown2;
  QComboBox *ComboBox5, *ComboBox18;
  QCheckBox *CheckBox4, *CheckBox5;
  TIEColorPanel *Panel3, *Panel4;
  QLabel* lblTranspColor;
  // BMP, PCX
  QComboBox *ComboBox6, *ComboBox7, *ComboBox8, *ComboBox9;
  // PNG
  QComboBox *ComboBox10, *ComboBox11, *ComboBox12;
  QCheckBox* CheckBox6;
  TIEColorPanel* Panel1;
  QLabel* lblPNGBackground;
  QGroupBox* grpPNGAdvanced;
  // Targa
  QComboBox* ComboBox14;
  TIEColorPanel* Panel5;
  QCheckBox* CheckBox1;
  QLineEdit *Edit13, *Edit14;
  QLabel *lblTGABackground, *lblTGAName, *lblTGADescription;
  // JPEG 2000
  QLineEdit* Edit15;
  QSlider* TrackBar1;
  QComboBox* ComboBox15;
  QLabel* lblJ2000Photometric;

  // --- Fields
  TIOParamsVals* IOParams = nullptr;
  TIEParamsPages Pages;
  bool Simplified = false;
  bool DefaultLockPreview = false;
  uint8_t DitherMethod = 1;
  std::string CancelCaption = "&Cancel";
  bool ControlsReady = false;
  bool Activated = false;
  int32_t ProgressDivisor = 1;
  int32_t ProgressOffset = 0;

  // The working copy of the options.
  struct TWorking {
    int32_t Quality = 0;
    uint8_t JpegColorSpace = 0, DCTMethod = 0;
    bool OptimalHuffman = false, Progressive = false;
    int32_t SmoothFactor = 0;
    double J2000Rate = 0;
    uint8_t J2000ColorSpace = 0;
    uint8_t TiffCompression = 0, TiffPhotometric = 0;
    int32_t TiffImageIndex = 0, TiffXPos = 0, TiffYPos = 0, TiffPageNumber = 0, TiffPageCount = 0;
    std::string TiffDocumentName, TiffImageDescription, TiffPageName;
    int32_t TiffSamples = 0, TiffBits = 0;
    TTIFFLZWDecompressFunc TiffLZWDecompress = nullptr;
    TTIFFLZWCompressFunc TiffLZWCompress = nullptr;
    int32_t GifImageIndex = 0, GifXPos = 0, GifYPos = 0, GifDelay = 0;
    bool GifTransparent = false, GifInterlaced = false;
    TIEColorTriple GifTranspColor, GifBackground;
    int32_t GifBits = 0;
    bool BmpCompression = false;
    int32_t BmpColors = 0;
    bool PcxCompression = false;
    int32_t PcxColors = 0;
    int32_t PngColors = 0;
    bool PngInterlaced = false;
    TIEColorTriple PngBackground;
    uint8_t PngFilter = 0;
    int32_t PngCompression = 0;
    int32_t TgaColors = 0;
    TIEColorTriple TgaKeyColor;
    bool TgaCompressed = false;
    std::string TgaImageName, TgaImageId;
  } Working;

  // --- Operations
  bool SetPages(TIEParamsPages pages);
  void SetLanguage(TMsgLanguage language);
  bool LZWAvailable() const;
  int32_t CompressionToIndex(uint8_t compression) const;
  uint8_t IndexToCompression(int32_t index) const;
  void SaveOriginalParams();
  void ShowParams();
  void ApplyPreview();
  // Colours of a palette for bits x samples: 0 (no palette) above 8 bits a pixel.
  static int32_t PaletteSize(int32_t bitsPerSample, int32_t samplesPerPixel);
  // Sets the form's font and the fonts of its controls.
  void SetFormFont(const TFont& font);

  // --- Handlers
  void FormCreate();
  void FormActivate();
  void PageControl1Changing();
  void PageControl1Change();
  void RoradIr1ViewChange();
  void RoradIr1Progress(int32_t per);
  void Button1Click();
  void Button3Click() { ApplyPreview(); }
  void Button4Click();
  void SpeedButton1Click();
  void Edit22Change();
  void TrackBar13Change();
  void Edit16Change();
  void TrackBar2Change();
  void ComboBox2Click(QObject* sender);
  void ComboBox16Change(QObject* sender);
  void ComboBox5Click();
  void ComboBox18Change();
  void ComboBox6Change();
  void ComboBox8Change();
  void ComboBox10Change();
  void ComboBox14Click();
  void Edit15Change();
  void TrackBar1Change();
  void Panel1Click();
  void Panel3Click();
  void Panel4Click();
  void Panel5Click();

  // The page shown by the page control, null when none.
  QWidget* ActivePage() const;
  // The "Original size:" and "Compressed size:" value labels of a page.
  QLabel* OriginalSizeValue(QWidget* page) const;
  QLabel* CompressedSizeValue(QWidget* page) const;

  // Replaceable in tests: the modal run (gives the dialog result), the palette dialog and the
  // colour dialog (true on OK).
  static inline std::function<int(TfIOPreviews&)> ExecuteModal;
  static inline std::function<bool(TRoradIrPaletteDialog&)> ExecutePalette;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct TPageSizes {
    QWidget* Page;
    QLabel *OriginalCaption, *OriginalValue, *CompressedCaption, *CompressedValue;
  };
  void BuildJPEG();
  void BuildTIFF();
  void BuildGIF();
  void BuildOthers();
  void AddSizeLabels(QWidget* page, int32_t top);
  void Refresh();
  void SetCompressedSize(std::initializer_list<QWidget*> pages, int64_t size);
  bool CopyIntoResult();
  void ReduceColors(TIOParamsVals& result, bool grey);
  bool RunPalette(TIEColorPanel* panel);
  void RunColour(TIEColorPanel* panel);
  void AlignResultView();
  void WriteActivePage();

  std::vector<TPageSizes> sizes_;
  std::vector<std::pair<QObject*, std::pair<int, std::string>>> captions_;  // word, suffix style
  bool firstShow_ = true;
};

// The component's dialog half of DoPreviews (installed by InitIEViews): the creation sequence,
// the modal run and the release; true when the dialog ended with OK.
bool RunIOPreviewsDialog(TRoradIrIO& io, TIEParamsPages pages);

// Samples and bits of the BMP / PCX (index 0..4) and the PNG / Targa (0..2) colour entries.
void PreviewColoursBmp(int32_t index, int32_t& samples, int32_t& bits);
void PreviewColoursPng(int32_t index, int32_t& samples, int32_t& bits);
