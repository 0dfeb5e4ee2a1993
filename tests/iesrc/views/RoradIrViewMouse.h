/*
 * Builds Qt mouse events at viewport positions and delivers them synchronously to the view's
 * viewport, with the pressed and held buttons given per event and fixed modifiers.
 */
#pragma once
// Mouse events sent straight to an image view's client area, with the buttons held as given.
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <vector>

#include "iesrc/views/roradirview.h"

struct ViewMouse {
  TRoradIrView* view;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;

  // The same point serves as local and window position; the global one is mapped from the
  // viewport.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF local(p);
    const QPointF global = view->viewport()->mapToGlobal(local);
    QMouseEvent e(type, local, local, global, button, held, modifiers);
    QApplication::sendEvent(view->viewport(), &e);
  }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(QEvent::MouseButtonPress, p, b, b); }
  void Move(QPoint p, Qt::MouseButtons held = Qt::LeftButton) { Send(QEvent::MouseMove, p, Qt::NoButton, held); }
  // No button is held once this one is released.
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(QEvent::MouseButtonRelease, p, b, Qt::NoButton); }
  void Click(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    Press(p, b);
    Release(p, b);
  }
  void Drag(QPoint from, const std::vector<QPoint>& path) {
    Press(from);
    for (const QPoint& p : path) Move(p);
    // With an empty path the release falls where the press was.
    Release(path.empty() ? from : path.back());
  }
};
