// The change handlers of the preview dialog's pages: each keeps the working copy in step with its
// controls and refreshes the preview when the lock is on.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <algorithm>
#include <climits>

#include "iesrc/views/iopreviews.h"
#include "iesrc/views/iopreviews_private.h"
#include "iesrc/views/roradirview.h"
#include "platform/rtl/Numbers.h"

using namespace iopreviews_detail;

// Changes reach the result view only while Lock Preview is checked; otherwise the result waits for
// Preview (Button3).
void TfIOPreviews::Refresh() {
  if (!chkLockPreview->isChecked()) return;
  ApplyPreview();
  RoradIr2->Paint();
}

// The text edit hands off to the slider: when quality or smoothing differ from the working copy,
// it moves TrackBar13 and calls that handler, so the copy is updated in one place.
void TfIOPreviews::Edit22Change() {
  if (!ControlsReady) return;
  const int32_t q = IntOf(Edit22, 50), s = IntOf(Edit23, 0);
  if (q != Working.Quality || s != Working.SmoothFactor) {
    TrackBar13->setValue(q);
    TrackBar13Change();
  }
  // Apply is enabled on any edit, even one that changed nothing.
  Button4->setEnabled(true);
}

void TfIOPreviews::TrackBar13Change() {
  if (!ControlsReady) return;
  TWorking& w = Working;
  const int32_t s = IntOf(Edit23, 0);
  const int32_t pos = TrackBar13->value();
  // The preview is rebuilt only when one of the six JPEG controls differs from the copy; this
  // early return is what ends any re-entry from writing Edit22 below.
  if (pos == w.Quality && ComboBox13->currentIndex() == w.JpegColorSpace && ComboBox1->currentIndex() == w.DCTMethod &&
      CheckBox2->isChecked() == w.OptimalHuffman && s == w.SmoothFactor && CheckBox3->isChecked() == w.Progressive) {
    return;
  }
  w.Quality = pos;
  w.JpegColorSpace = static_cast<uint8_t>(ComboBox13->currentIndex());
  w.DCTMethod = static_cast<uint8_t>(ComboBox1->currentIndex());
  w.OptimalHuffman = CheckBox2->isChecked();
  w.SmoothFactor = s;
  w.Progressive = CheckBox3->isChecked();
  // If writing the edit re-enters Edit22Change, that call finds quality and smoothing already
  // equal, so it only enables Apply and the edit and slider do not loop.
  Show(Edit22, pos);
  Refresh();
  Button4->setEnabled(true);
}

void TfIOPreviews::Edit16Change() {
  if (!ControlsReady) return;
  const int32_t q = IntOf(Edit16, 50);
  if (q != Working.Quality) {
    TrackBar2->setValue(q);
    TrackBar2Change();
  }
  Button4->setEnabled(true);
}

// This slider shares Working.Quality with TrackBar13, so a change on either page replaces the
// other's value.
void TfIOPreviews::TrackBar2Change() {
  if (!ControlsReady) return;
  if (TrackBar2->value() == Working.Quality) return;
  Working.Quality = TrackBar2->value();
  Show(Edit16, Working.Quality);
  Refresh();
  Button4->setEnabled(true);
}

void TfIOPreviews::Edit15Change() {
  if (!ControlsReady) return;
  // The edit holds the rate in thousandths, so the text 250 gives a rate of 0.25, and the slider
  // uses the same scale.
  const double v = IntOf(Edit15, 1000) / 1000.0;
  if (v != Working.J2000Rate) {
    // The truncated thousandths are clamped into the int range before they reach the slider.
    TrackBar1->setValue(static_cast<int>(std::clamp<int64_t>(Trunc(v * 1000), INT32_MIN, INT32_MAX)));
    TrackBar1Change();
  }
  Button4->setEnabled(true);
}

void TfIOPreviews::TrackBar1Change() {
  if (!ControlsReady) return;
  TWorking& w = Working;
  // The rate is compared through Round(rate * 1000), so a double such as 0.25 still matches slider
  // position 250.
  if (TrackBar1->value() == Round(w.J2000Rate * 1000) && ComboBox15->currentIndex() == w.J2000ColorSpace) return;
  w.J2000Rate = TrackBar1->value() / 1000.0;
  w.J2000ColorSpace = static_cast<uint8_t>(ComboBox15->currentIndex());
  Show(Edit15, Round(w.J2000Rate * 1000));
  Refresh();
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox2Click(QObject* sender) {
  if (!ControlsReady) return;
  TWorking& w = Working;
  // ComboBox3 and ComboBox4 keep each other consistent: a change in one moves the other to a
  // matching entry. For example, choosing entry 3 in ComboBox3 sets ComboBox4 to 2, and choosing
  // entry 1 in ComboBox4 sets ComboBox3 to 3.
  if (sender == ComboBox3) {
    const int e = ComboBox3->currentIndex();
    if ((e == 0 || e == 1) && ComboBox4->currentIndex() > 0) ComboBox4->setCurrentIndex(2);
    else if (e == 2 || e == 5 || e == 6 || e == 7) ComboBox4->setCurrentIndex(4);
    else if (e == 3) ComboBox4->setCurrentIndex(2);
  } else if (sender == ComboBox4) {
    const int c = ComboBox4->currentIndex(), e = ComboBox3->currentIndex();
    if (c == 0 && e > 1) ComboBox3->setCurrentIndex(1);
    else if (c == 1) ComboBox3->setCurrentIndex(3);
    else if (c == 2 && (e == 2 || e > 3)) ComboBox3->setCurrentIndex(3);
  }
  const uint8_t compression = IndexToCompression(ComboBox2->currentIndex());
  const int photometric = ComboBox3->currentIndex();
  int32_t samples = w.TiffSamples, bits = w.TiffBits;
  // Photometric entry 5 forces 4 samples of 8 bits. Otherwise ComboBox4's entry picks samples and
  // bits from the tables, so entry 4 gives 3 samples of 8 bits and entry 3 gives 1 sample of 16;
  // an index outside 0..4 keeps the working values.
  if (photometric == 5) {
    samples = 4;
    bits = 8;
  } else {
    static constexpr int32_t kSamples[] = {1, 1, 1, 1, 3}, kBits[] = {1, 4, 8, 16, 8};
    const int c = ComboBox4->currentIndex();
    if (c >= 0 && c <= 4) {
      samples = kSamples[c];
      bits = kBits[c];
    }
  }
  if (compression != w.TiffCompression || photometric != w.TiffPhotometric || samples != w.TiffSamples || bits != w.TiffBits) {
    w.TiffCompression = compression;
    w.TiffPhotometric = static_cast<uint8_t>(photometric);
    w.TiffSamples = samples;
    w.TiffBits = bits;
    Refresh();
  }
  // The position, page and text fields are copied on every call and never trigger a refresh by
  // themselves.
  w.TiffImageIndex = IntOf(Edit1, 0);
  w.TiffXPos = IntOf(Edit2, 0);
  w.TiffYPos = IntOf(Edit3, 0);
  w.TiffPageNumber = IntOf(Edit7, 0);
  w.TiffPageCount = IntOf(Edit8, 0);
  w.TiffDocumentName = TextOf(Edit4);
  w.TiffImageDescription = TextOf(Edit5);
  w.TiffPageName = TextOf(Edit6);
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox16Change(QObject* sender) {
  if (!ControlsReady) return;
  TWorking& w = Working;
  uint8_t c = IndexToCompression(ComboBox16->currentIndex());
  int32_t samples = w.TiffSamples, bits = w.TiffBits, photometric = w.TiffPhotometric;
  if (sender == ComboBox16) {
    // Compressions 1 to 4 force the first colour entry (1 sample, 1 bit, photometric 1), and
    // compression 7 forces entry 3 (3 samples of 8 bits, photometric 6); other compressions leave
    // the colours alone.
    if (c >= 1 && c <= 4) {
      ComboBox17->setCurrentIndex(0);
      samples = 1;
      bits = 1;
      photometric = 1;
    } else if (c == 7) {
      ComboBox17->setCurrentIndex(3);
      samples = 3;
      bits = 8;
      photometric = 6;
    }
  } else if (sender == ComboBox17) {
    static constexpr int32_t kSamples[] = {1, 1, 1, 3}, kBits[] = {1, 4, 8, 8};
    const int i = ComboBox17->currentIndex();
    if (i >= 0 && i <= 3) {
      samples = kSamples[i];
      bits = kBits[i];
    }
    // A clash with the chosen colours resets compression to index 0: more than 1 bit with a
    // compression of 4 or less, or, with 7, a choice that is neither 8 bits nor 3 samples.
    if ((bits > 1 && c <= 4) || (bits != 8 && samples != 3 && c == 7)) {
      ComboBox16->setCurrentIndex(0);
      c = 0;
    }
    if (bits == 16 && samples == 1) photometric = 1;
  }
  if (c != w.TiffCompression || photometric != w.TiffPhotometric || samples != w.TiffSamples || bits != w.TiffBits) {
    w.TiffCompression = c;
    w.TiffPhotometric = static_cast<uint8_t>(photometric);
    w.TiffSamples = samples;
    w.TiffBits = bits;
    Refresh();
  }
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox5Click() {
  if (!ControlsReady) return;
  TWorking& w = Working;
  // Entry i stands for i + 1 bits, so entry 7 gives 8 bits.
  const int32_t bits = ComboBox5->currentIndex() + 1;
  if (bits != w.GifBits || CheckBox5->isChecked() != w.GifInterlaced) {
    w.GifBits = bits;
    w.GifInterlaced = CheckBox5->isChecked();
    Refresh();
  }
  w.GifImageIndex = IntOf(Edit9, 0);
  w.GifXPos = IntOf(Edit10, 0);
  w.GifYPos = IntOf(Edit11, 0);
  w.GifDelay = IntOf(Edit12, 0);
  w.GifTransparent = CheckBox4->isChecked();
  // The transparent-colour label and panel are usable only while Transparent is checked.
  lblTranspColor->setEnabled(w.GifTransparent);
  Panel3->setEnabled(w.GifTransparent);
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox18Change() {
  if (!ControlsReady) return;
  // This combo shares Working.GifBits with ComboBox5, using the same i + 1 mapping.
  const int32_t bits = ComboBox18->currentIndex() + 1;
  if (bits != Working.GifBits) {
    Working.GifBits = bits;
    Refresh();
  }
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox6Change() {
  if (!ControlsReady) return;
  // Colours are kept as the entry index, not as a bit count; any compression entry other than the
  // first counts as compressed.
  const int32_t colours = ComboBox7->currentIndex();
  const bool compression = ComboBox6->currentIndex() != 0;
  if (colours != Working.BmpColors || compression != Working.BmpCompression) {
    Working.BmpColors = colours;
    Working.BmpCompression = compression;
    Refresh();
  }
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox8Change() {
  if (!ControlsReady) return;
  const int32_t colours = ComboBox9->currentIndex();
  const bool compression = ComboBox8->currentIndex() != 0;
  if (colours != Working.PcxColors || compression != Working.PcxCompression) {
    Working.PcxColors = colours;
    Working.PcxCompression = compression;
    Refresh();
  }
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox10Change() {
  if (!ControlsReady) return;
  TWorking& w = Working;
  // The filter and compression are kept as combo indexes.
  const int32_t colours = ComboBox10->currentIndex(), filter = ComboBox11->currentIndex(),
                compression = ComboBox12->currentIndex();
  const bool interlaced = CheckBox6->isChecked();
  if (colours != w.PngColors || interlaced != w.PngInterlaced || filter != w.PngFilter || compression != w.PngCompression) {
    w.PngColors = colours;
    w.PngInterlaced = interlaced;
    w.PngFilter = static_cast<uint8_t>(filter);
    w.PngCompression = compression;
    Refresh();
  }
  Button4->setEnabled(true);
}

void TfIOPreviews::ComboBox14Click() {
  if (!ControlsReady) return;
  TWorking& w = Working;
  const int32_t colours = ComboBox14->currentIndex();
  if (colours != w.TgaColors || CheckBox1->isChecked() != w.TgaCompressed) {
    w.TgaColors = colours;
    w.TgaCompressed = CheckBox1->isChecked();
    Refresh();
  }
  // The image name and ID are copied on every call without a refresh.
  w.TgaImageName = TextOf(Edit13);
  w.TgaImageId = TextOf(Edit14);
  Button4->setEnabled(true);
}
