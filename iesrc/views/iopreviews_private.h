/*
 * Builds named Qt child controls at fixed positions and reads or writes the text of line edits.
 * Combo, Track and UpDown all create their control through Make. UpDown places its bar against an
 * existing edit and copies the bar's value into that edit. IntOf parses a strict decimal number,
 * while TextOf and Show convert between the edit's UTF-8 text and 8-bit strings.
 */
#pragma once
// Helpers shared by the files of the preview dialog; not for use elsewhere.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/rtl/TextCodecs.h"

namespace iopreviews_detail {

template <class T>
inline T* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
  T* control = new T(parent);
  control->setObjectName(name);
  control->setGeometry(x, y, w, h);
  return control;
}

inline QLabel* Caption(QWidget* parent, const char* text, int x, int y, int w = 120) {
  QLabel* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, w, 16);
  return l;
}

inline QComboBox* Combo(QWidget* parent, const char* name, int x, int y, int w, std::initializer_list<const char*> items) {
  QComboBox* c = Make<QComboBox>(parent, name, x, y, w, 21);
  for (const char* item : items) c->addItem(QString::fromUtf8(item));
  return c;
}

inline QSlider* Track(QWidget* parent, const char* name, int x, int y, int w, int max, int tick) {
  QSlider* s = Make<QSlider>(parent, name, x, y, w, 30);
  s->setOrientation(Qt::Horizontal);
  s->setRange(0, max);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(tick);
  return s;
}

// An up-down pair beside an edit: a small vertical bar whose position the edit shows.
inline QScrollBar* UpDown(QWidget* parent, const char* name, QLineEdit* edit, int max) {
  const QRect g = edit->geometry();
  // right() is the edit's last pixel column, so adding 1 puts the bar flush against it, matching
  // the edit's top and height.
  QScrollBar* b = Make<QScrollBar>(parent, name, g.right() + 1, g.top(), 16, g.height());
  b->setOrientation(Qt::Vertical);
  // Puts the maximum at the top, so the upper arrow raises the value.
  b->setInvertedAppearance(true);
  b->setInvertedControls(true);
  b->setRange(0, max);
  // One-way link: typing in the edit never moves the bar.
  QObject::connect(b, &QScrollBar::valueChanged, edit, [edit](int v) { edit->setText(QString::number(v)); });
  return b;
}

inline QWidget* Page(QTabWidget* control, const char* name, const char* caption) {
  QWidget* page = new QWidget;
  page->setObjectName(name);
  control->addTab(page, QString::fromUtf8(caption));
  return page;
}

// A decimal integer, or `fallback` when the text is not one.
inline int32_t IntOf(const QLineEdit* edit, int32_t fallback) {
  const std::string s = edit->text().trimmed().toStdString();
  int32_t v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars rejects a leading '+', so it is skipped here; " +42 " trims to "+42" and yields 42.
  if (b != e && *b == '+') ++b;
  const auto [ptr, ec] = std::from_chars(b, e, v);
  // Falls back on empty text or a lone '+' (b == e), trailing characters such as "12a", or
  // out-of-range values.
  return (ec == std::errc() && ptr == e && b != e) ? v : fallback;
}

// Edits show and give 8-bit texts.
inline std::string TextOf(const QLineEdit* edit) { return Utf8ToAnsi(edit->text().toStdString()); }
inline void Show(QLineEdit* edit, int64_t value) { edit->setText(QString::number(value)); }
inline void Show(QLineEdit* edit, const std::string& ansi) { edit->setText(QString::fromStdString(AnsiToUtf8(ansi))); }

}  // namespace iopreviews_detail
