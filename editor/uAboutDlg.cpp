/*
 * Builds the About dialog entirely in code: labels placed at fixed pixel positions inside a fixed
 * 273 x 184 modal window, an icon painted at run time, and a link label. The constructor lays out
 * the widgets and calls FormCreate last, because FormCreate appends the version to text the
 * constructor has already set on ProductName. The event filter installed on L1 turns a mouse
 * release on it into L1Click, which opens the label's own text as a URL. showEvent centres the
 * dialog on its screen just before it appears.
 */
#include "editor/uAboutDlg.h"

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "PeluVersion.h"

const char* const kMakerWebPage = "https://tobri-project.example/pelu/";

// The version text comes from a macro in PeluVersion.h, so it is fixed when the program is built.
std::string GetFileVersionString() { return PELU_VERSION_TEXT; }

namespace {

// The program's icon: a relief plate seen from above, drawn rather than shipped as a file.
QPixmap ProgramPixmap() {
  // The pixmap is 48 x 48 to match the icon label's 48 x 48 geometry. The transparent fill keeps
  // the corners outside the rounded plate see-through.
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x70, 0x80, 0x90));
  p.setPen(QPen(QColor(0x30, 0x30, 0x40), 2));
  p.drawRoundedRect(4, 10, 40, 30, 6, 6);
  p.setBrush(QColor(0xE0, 0xD0, 0xA0));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(24, 25), 10, 9);
  return pixmap;
}

}  // namespace

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle("Version Infomation");
  setFixedSize(273, 184);
  setModal(true);

  // Each label is parented to the dialog, so Qt deletes it together with the dialog.
  auto label = [this](const char* name, const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
  };
  ProgramIcon = label("ProgramIcon", QString(), 12, 12, 48, 48);
  ProgramIcon->setPixmap(ProgramPixmap());
  ProgramIcon->setScaledContents(true);
  ProductName = label("ProductName", "PELU(Tarvel)", 72, 12, 190, 18);
  ProductName2 = label("ProductName2", "-Sculpted Prim Relief Maker-", 72, 32, 190, 18);
  Maker = label("Maker", "TOBRI PROJECT", 72, 60, 190, 18);
  Credit = label("Credit", "Relief maps for sculpted prims", 12, 84, 250, 18);
  Thanks = label("Thanks", "3-D preview: GLStage scene engine", 12, 104, 250, 18);
  // L1Click opens whatever this label shows, so changing this text also changes the page that is
  // opened.
  L1 = label("L1", QString::fromUtf8(kMakerWebPage), 12, 124, 250, 18);
  L1->setStyleSheet("color: blue;");
  L1->setCursor(Qt::PointingHandCursor);
  L1->installEventFilter(this);
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  OKButton->setGeometry(96, 150, 80, 26);
  // OK closes the dialog with an accepted result. Being the default button, it also answers Enter.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  FormCreate();
}

void TAboutDlg::FormCreate() {
  ProductName->setText(ProductName->text() + " Ver." + QString::fromStdString(GetFileVersionString()));
}

bool TAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the release, so the label does nothing further with it. Every other
  // event, and every other watched object, goes to the base filter.
  if (watched == L1 && event->type() == QEvent::MouseButtonRelease) {
    L1Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutDlg::L1Click() { QDesktopServices::openUrl(QUrl(L1->text())); }

void TAboutDlg::showEvent(QShowEvent* event) {
  // The dialog is moved so that its centre falls on the centre of the screen's available area. If
  // screen() gives null, the position is left to Qt.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}
