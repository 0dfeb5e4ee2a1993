#pragma once
// What a view's scroll bars must agree with: the bars Qt shows, the view's own flags, the client
// area, and whether the zoomed picture exceeds that client area.
#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>

#include <string>

#include "iesrc/views/roradirview.h"

inline bool HBarOnScreen(TRoradIrView* view) { return view->horizontalScrollBar()->isVisible(); }
inline bool VBarOnScreen(TRoradIrView* view) { return view->verticalScrollBar()->isVisible(); }

// The client area when no bar is shown.
inline QSize BareClientOf(TRoradIrView* view) { return view->contentsRect().size(); }

inline void ExpectBarsFollowPicture(TRoradIrView* view, const std::string& where) {
  SCOPED_TRACE(where);
  const bool h = HBarOnScreen(view), v = VBarOnScreen(view);
  EXPECT_EQ(h, view->HScrollShown());
  EXPECT_EQ(v, view->VScrollShown());
  const QSize bare = BareClientOf(view);
  const QSize client = view->viewport()->size();
  EXPECT_EQ(view->ExtentX(), client.width());
  EXPECT_EQ(view->ExtentY(), client.height());
  EXPECT_EQ(client.width(), bare.width() - (v ? view->verticalScrollBar()->width() : 0));
  EXPECT_EQ(client.height(), bare.height() - (h ? view->horizontalScrollBar()->height() : 0));
  // A bar exactly when the zoomed picture exceeds the client area in its axis.
  int32_t mx = 0, my = 0;
  view->MaxViewOrigin(mx, my);
  EXPECT_EQ(h, mx > 0) << "zoom " << view->Zoom() << ", range " << mx;
  EXPECT_EQ(v, my > 0) << "zoom " << view->Zoom() << ", range " << my;
  EXPECT_EQ(h, view->ZoomedWidth() > client.width()) << "zoomed width " << view->ZoomedWidth();
  EXPECT_EQ(v, view->ZoomedHeight() > client.height()) << "zoomed height " << view->ZoomedHeight();
}
