// The "Parameters preview" form: its frame, captions, the page set and the compression lists.
#include "iesrc/views/iopreviews.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include "iesrc/core/hyieutils.h"
#include "iesrc/views/iopreviews_private.h"
#include "platform/gui/Dialogs.h"
#include "iesrc/views/roradirview.h"

using namespace iopreviews_detail;

// The frame is a one-pixel sunken panel; its face is the palette's Window colour, which SetColor
// sets, starting from colour 0.
TIEColorPanel::TIEColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  // The panel keeps its own colour rather than its parent's background.
  setAutoFillBackground(true);
  SetColor(0);
}

void TIEColorPanel::SetColor(TColor color) {
  color_ = color;
  QPalette p = palette();
  // TColor keeps red in the low byte, green in the next and blue in the third, so 0x0000FF paints
  // pure red and 0xFF0000 pure blue; any higher byte is dropped.
  p.setColor(QPalette::Window, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  setPalette(p);
}

void TIEColorPanel::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Only a left-button release inside the panel's own rectangle counts as a click, so pressing and
  // then dragging off the panel cancels it; a disabled panel or an unset OnClick does nothing.
  if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
    RunGuarded(OnClick);
  }
}

TfIOPreviews::TfIOPreviews(TComponent*, QWidget* parent) : QDialog(parent) {
  setObjectName("fIOPreviews");
  setWindowTitle("Parameters Preview");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(527, 425);

  Label1 = Caption(this, "Original:", 6, 1);
  Label2 = Caption(this, "Result:", 227, 1);
  RoradIr1 = new TRoradIrView(nullptr, this);
  RoradIr1->setObjectName("RoradIr1");
  RoradIr1->setGeometry(6, 17, 191, 135);
  RoradIr1->SetBackground(clWhite);
  // Only the original view can be zoomed and scrolled with the mouse; each interaction mode is one
  // bit of the mask.
  RoradIr1->SetMouseInteract((1u << miZoom) | (1u << miScroll));
  RoradIr2 = new TRoradIrView(nullptr, this);
  RoradIr2->setObjectName("RoradIr2");
  RoradIr2->setGeometry(227, 17, 191, 135);
  RoradIr2->SetBackground(clWhite);
  // Both views report to the same progress handler, so the single bar follows whichever view is
  // working.
  RoradIr1->SetOnProgress([this](TObject*, int32_t per) { RoradIr1Progress(per); });
  RoradIr2->SetOnProgress([this](TObject*, int32_t per) { RoradIr1Progress(per); });
  // Only view changes of the original view are handled; the result view has no such hook.
  RoradIr1->OnViewChange = [this](TObject*, int32_t) { RoradIr1ViewChange(); };

  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", 6, 157, 412, 10);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  PageControl1 = Make<QTabWidget>(this, "PageControl1", 8, 172, 417, 217);
  chkLockPreview = Make<QCheckBox>(this, "chkLockPreview", 12, 398, 200, 17);
  chkLockPreview->setText("Lock Preview");
  Button1 = Make<QPushButton>(this, "Button1", 432, 17, 85, 25);
  Button1->setText("OK");
  // As the default button, OK is pressed by Enter anywhere in the dialog.
  Button1->setDefault(true);
  Button2 = Make<QPushButton>(this, "Button2", 432, 47, 85, 25);
  Button2->setText("Cancel");
  Button3 = Make<QPushButton>(this, "Button3", 432, 87, 85, 25);
  Button3->setText("&Preview");
  Button4 = Make<QPushButton>(this, "Button4", 432, 117, 85, 25);
  Button4->setText("&Apply");

  // The pages are built before any handler is connected, so the currentChanged signal that
  // QTabWidget sends when the first tab is added runs no page handler.
  BuildJPEG();
  BuildTIFF();
  BuildGIF();
  BuildOthers();

  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([&] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { RunGuarded([&] { reject(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { RunGuarded([&] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { RunGuarded([&] { Button4Click(); }); });
  connect(chkLockPreview, &QCheckBox::clicked, this, [this] { RunGuarded([&] { SpeedButton1Click(); }); });
  // Qt has no signal before a tab switch, so PageControl1Changing runs only after the current
  // index has already moved, right before PageControl1Change.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    RunGuarded([&] {
      PageControl1Changing();
      PageControl1Change();
    });
  });
  // This runs last because it needs Button4 and both views to exist.
  FormCreate();
}

TfIOPreviews::~TfIOPreviews() = default;

void TfIOPreviews::AddSizeLabels(QWidget* page, int32_t top) {
  // Two columns: the captions on one row, their values on the row below.
  TPageSizes s{page, Caption(page, "Original size:", 8, top, 180), Caption(page, "---", 8, top + 16, 180),
               Caption(page, "Compressed size:", 200, top, 180), Caption(page, "---", 200, top + 16, 180)};
  // Each page with size labels gets one row in sizes_, which OriginalSizeValue and
  // CompressedSizeValue search.
  sizes_.push_back(s);
  // Only the captions are registered for SetLanguage, with a ":" suffix; the value labels keep
  // "---" until a size is written.
  captions_.push_back({s.OriginalCaption, {43, ":"}});
  captions_.push_back({s.CompressedCaption, {44, ":"}});
}

QLabel* TfIOPreviews::OriginalSizeValue(QWidget* page) const {
  // This is a linear search by page; a page that never got size labels gives null, so callers must
  // check.
  for (const TPageSizes& s : sizes_) if (s.Page == page) return s.OriginalValue;
  return nullptr;
}

QLabel* TfIOPreviews::CompressedSizeValue(QWidget* page) const {
  for (const TPageSizes& s : sizes_) if (s.Page == page) return s.CompressedValue;
  return nullptr;
}

void TfIOPreviews::FormCreate() {
  Activated = false;
  DitherMethod = 1;
  TFont font;
  font.SetName("MS Sans Serif");
  font.SetHeight(-11);
  font.SetColor(clWindowText);
  for (TRoradIrView* v : {RoradIr1, RoradIr2}) v->GetIO()->SetPreviewFont(font);
  CancelCaption = "&Cancel";
  Button4->setEnabled(false);
}

void TfIOPreviews::SetFormFont(const TFont& font) {
  QFont f = QApplication::font();
  f.setFamily(QString::fromStdString(font.Name()));
  // Either sign of the height gives that many pixels, so -11 becomes 11 px; a height of 0 keeps
  // the application font's size.
  if (font.Height() != 0) f.setPixelSize(font.Height() < 0 ? -font.Height() : font.Height());
  f.setBold(font.Style().Contains(fsBold));
  f.setItalic(font.Style().Contains(fsItalic));
  setFont(f);
}

void TfIOPreviews::SetLanguage(TMsgLanguage language) {
  auto word = [language](int index) { return QString::fromStdString(GetLanguageWord(static_cast<uint8_t>(index), language)); };
  setWindowTitle(word(37));
  Label1->setText(word(1) + ":");
  Label2->setText(word(2) + ":");
  Button1->setText(word(3));
  Button2->setText(word(4));
  // CancelCaption takes the same word as Button2 but with an "&" prefix, while Button2 itself gets
  // the word without one.
  CancelCaption = "&" + GetLanguageWord(4, language);
  Button3->setText(word(0));
  chkLockPreview->setText(word(5));
  Button4->setText(word(120));
  // A suffix of " " pads the word on both sides, so "Size" becomes " Size "; any other suffix is
  // appended, so ":" gives "Size:". The widget type picks the setter, and widgets of other types
  // keep their text.
  for (const auto& [object, style] : captions_) {
    const QString w = word(style.first);
    const QString text = style.second == " " ? " " + w + " " : w + QString::fromStdString(style.second);
    if (auto* l = qobject_cast<QLabel*>(object)) l->setText(text);
    else if (auto* c = qobject_cast<QCheckBox*>(object)) c->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(object)) g->setTitle(text);
  }
}

bool TfIOPreviews::SetPages(TIEParamsPages pages) {
  Pages = pages;
  // The file type adds its format's page to a set that still holds ipgAuto; types 13 and 14 both
  // give the JPEG 2000 page, and an unlisted type adds nothing.
  if (Pages.Contains(ipgAuto) && IOParams) {
    switch (IOParams->FileType) {
      case 1: Pages.Include(ipgTIFF); break;
      case 2: Pages.Include(ipgGIF); break;
      case 3: Pages.Include(ipgJPEG); break;
      case 4: Pages.Include(ipgPCX); break;
      case 5: Pages.Include(ipgBMP); break;
      case 8: Pages.Include(ipgPNG); break;
      case 11: Pages.Include(ipgTGA); break;
      case 13:
      case 14: Pages.Include(ipgJPEG2000); break;
      default: break;
    }
  }
  TIEParamsPages autoOnly;
  autoOnly.Include(ipgAuto);
  // The result is false only when the set is exactly {ipgAuto}: auto found no page (or IOParams
  // was null) and no other page was asked for.
  return !(Pages == autoOnly);
}

// LZW counts as available exactly while the TIFF LZW compressor function pointer is set.
bool TfIOPreviews::LZWAvailable() const { return IETIFFLZWCompress != nullptr; }

namespace {
// Combo entry i maps to list[i]. Without LZW, the value 5 is left out and the later entries shift
// down by one, so index 5 gives 5 with LZW and 7 without it.
constexpr uint8_t kCompressionsWithLZW[] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
constexpr uint8_t kCompressionsWithoutLZW[] = {0, 1, 2, 3, 4, 7, 8, 9};
}  // namespace

uint8_t TfIOPreviews::IndexToCompression(int32_t index) const {
  const bool lzw = LZWAvailable();
  const int32_t count = lzw ? 9 : 8;
  // An out-of-range index, such as -1 from a combo with no selection, gives compression 0.
  if (index < 0 || index >= count) return 0;
  return lzw ? kCompressionsWithLZW[index] : kCompressionsWithoutLZW[index];
}

int32_t TfIOPreviews::CompressionToIndex(uint8_t compression) const {
  const bool lzw = LZWAvailable();
  // Without LZW, a requested 5 is shown as 8, which is index 6 in the short list; a value in
  // neither list falls back to index 0.
  if (compression == 5 && !lzw) compression = 8;
  const uint8_t* list = lzw ? kCompressionsWithLZW : kCompressionsWithoutLZW;
  const int32_t count = lzw ? 9 : 8;
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == compression) return i;
  }
  return 0;
}

QWidget* TfIOPreviews::ActivePage() const {
  const int i = PageControl1->currentIndex();
  // Index -1 (no tabs) or a hidden tab gives null.
  if (i < 0 || !PageControl1->isTabVisible(i)) return nullptr;
  return PageControl1->widget(i);
}
