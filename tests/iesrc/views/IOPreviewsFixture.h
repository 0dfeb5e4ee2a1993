/*
 * Drives the I/O preview dialog without a user: Previews owns a painted 96 x 64 picture, and Run
 * replaces the dialog's static modal hook so the dialog is shown, the test's action runs on it and
 * the dialog's own result is returned. The remaining helpers choose combo entries, read tab,
 * byte-count and colour state back for checks.
 */
#pragma once
// The preview dialog's test fixture: a component over its own picture whose dialog runs the
// test's actions instead of waiting for a user, and small helpers to drive the controls.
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

namespace iopreviews_test {

// A 96 x 64 picture with smooth gradients and a few hard edges.
inline void Paint(TIEBitmap& b) {
  // The first byte of each pixel ramps with x (x = 48 gives 48 * 255 / 95 = 128), the second with
  // y, the third alternates 220 and 30 in 8 x 8 squares; three bytes per pixel assumes ie24RGB,
  // and width and height must exceed 1.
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
  // The hook is static and its lambda refers to Run's locals, so it must not outlive this object.
  ~Previews() { TfIOPreviews::ExecuteModal = nullptr; }
  // form points at the dialog only while act runs; the result is what DoPreviews returns, and
  // false if the hook never ran may simply mean the dialog was not reached.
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

inline TIEParamsPages PagesOf(std::initializer_list<TIEParamsPagesItem> items) {
  TIEParamsPages p;
  for (auto i : items) p.Include(i);
  return p;
}

// setCurrentIndex does not emit activated, so it is emitted by hand for handlers of a user's
// choice; the ASSERT leaves the helper early when the text is absent.
inline void Choose(QComboBox* c, const char* text) {
  const int i = c->findText(text);
  ASSERT_GE(i, 0) << text;
  c->setCurrentIndex(i);
  emit c->activated(i);
}

inline void Type(QLineEdit* e, const char* text) { e->setText(text); }

inline std::vector<std::string> VisibleTabs(TfIOPreviews& f) {
  std::vector<std::string> tabs;
  for (int i = 0; i < f.PageControl1->count(); ++i)
    if (f.PageControl1->isTabVisible(i)) tabs.push_back(f.PageControl1->widget(i)->objectName().toStdString());
  return tabs;
}

// A label reading "1234 bytes" gives 1234; without the suffix a failure is recorded and the parse
// usually yields 0.
inline int64_t Bytes(QLabel* l) {
  const QString t = l->text();
  EXPECT_TRUE(t.endsWith(" bytes")) << t.toStdString();
  return t.left(t.size() - 6).toLongLong();
}

// Packs r | g << 8 | b << 16, so r 1, g 2, b 3 is 0x030201; the set's size is the count of
// distinct colours.
inline std::set<uint32_t> Colours(TIEBitmap* b) {
  std::set<uint32_t> s;
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      const TIEColorTriple c = b->GetPixelAsRGB(x, y);
      s.insert(c.r | (c.g << 8) | (c.b << 16));
    }
  return s;
}
}  // namespace iopreviews_test
