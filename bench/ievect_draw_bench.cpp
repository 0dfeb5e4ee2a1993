// 10 000 mixed vector objects (lines with arrows, boxes, ellipses, arcs, filled polygons) drawn
// antialiased onto a 2048 x 2048 picture: through the painter (GDI+ active), supersampled through
// the work layer (GDI+ off), and ImageMagick drawing the same primitives from an MVG file in the
// same run (its time includes starting the program and reading the file).
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"

namespace {

constexpr int kSize = 2048, kObjects = 10000;

// Makes one QApplication per process, on the first call. argc and argv are static because Qt keeps
// references to them for the application's lifetime. Without DISPLAY the offscreen platform is
// used, unless QT_QPA_PLATFORM is already set, since setenv is told not to overwrite it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "ievect_draw_bench";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

// Formats a colour as #RRGGBB for MVG; for example, R 255, G 0, B 16 gives #FF0010. The seven
// characters and the terminator fit in s.
std::string Hex(TColor c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return s;
}

// The objects, and the same figures as MVG primitives.
struct Scene {
  std::vector<TVectObject> objects;
  std::string mvg;
};

// Built once. The fixed seed makes the objects and the MVG text the same on every run.
const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    uint32_t seed = 12345;
    auto next = [&](int n) {
      seed = seed * 1664525u + 1013904223u;
      // Takes the bits above the lowest eight and reduces them to 0..n-1.
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    // A white background, matching the Fill(0xFFFFFF) that DrawOurs applies before each draw.
    s.mvg = "viewbox 0 0 2048 2048\nfill white\nrectangle 0,0 2048,2048\nstroke-antialias 1\n";
    for (int i = 0; i < kObjects; ++i) {
      TVectObject o;
      // Kinds cycle with i % 5, so the 10000 objects give 2000 of each kind.
      o.Kind = static_cast<uint8_t>((i % 5) == 0 ? vokLine : (i % 5) == 1 ? vokBox : (i % 5) == 2 ? vokEllipse
                                                            : (i % 5) == 3 ? vokArc : vokPolyline);
      // Corners stay inside the picture: X1 is at most 1927, and X2 at most X1 + 109 = 2036.
      o.X1 = next(kSize - 120), o.Y1 = next(kSize - 120);
      o.X2 = o.X1 + 10 + next(100), o.Y2 = o.Y1 + 10 + next(100);
      o.PenColor = RGB(next(256), next(256), next(256));
      o.BrushColor = RGB(next(256), next(256), next(256));
      o.PenWidth = 1 + next(3);
      o.BrushStyle = bsSolid;
      const std::string pen = "stroke " + Hex(o.PenColor) + "\nstroke-width " + std::to_string(o.PenWidth) + "\n";
      const std::string fill = "fill " + Hex(o.BrushColor) + "\n";
      // The box is read as inclusive pixels, hence the +1. For example, X1 = 100 and X2 = 109 give
      // centre 105 and radius 5.
      const double cx = (o.X1 + o.X2 + 1) / 2.0, cy = (o.Y1 + o.Y2 + 1) / 2.0;
      const double rx = (o.X2 + 1 - o.X1) / 2.0, ry = (o.Y2 + 1 - o.Y1) / 2.0;
      char buf[160];
      switch (o.Kind) {
        case vokLine: {
          o.EndShape = vleArrow;
          o.ShapeWidth = 10, o.ShapeLength = 20;
          std::snprintf(buf, sizeof buf, "fill none\nline %d,%d %d,%d\n", o.X1, o.Y1, o.X2, o.Y2);
          s.mvg += pen + buf;
          // a points from the end back toward the start. q is 20 pixels back from the tip,
          // matching ShapeLength. The two base corners lie 5 pixels either side of q, half of
          // ShapeWidth.
          const double a = std::atan2(o.Y1 - o.Y2, o.X1 - o.X2), ux = std::cos(a), uy = std::sin(a);
          const double qx = o.X2 + 20 * ux, qy = o.Y2 + 20 * uy;
          std::snprintf(buf, sizeof buf, "polygon %.1f,%.1f %.1f,%.1f %d,%d\n", qx - 5 * uy, qy + 5 * ux,
                        qx + 5 * uy, qy - 5 * ux, o.X2, o.Y2);
          s.mvg += fill + buf;
          break;
        }
        case vokBox:
          // The +1 gives the same inclusive box as the ellipse.
          std::snprintf(buf, sizeof buf, "rectangle %d,%d %d,%d\n", o.X1, o.Y1, o.X2 + 1, o.Y2 + 1);
          s.mvg += pen + fill + buf;
          break;
        case vokEllipse:
          std::snprintf(buf, sizeof buf, "ellipse %.1f,%.1f %.1f,%.1f 0,360\n", cx, cy, rx, ry);
          s.mvg += pen + fill + buf;
          break;
        case vokArc:
          // ArcEnd is in radians and matches the MVG's 0,270 degree sweep.
          o.ArcStart = 0, o.ArcEnd = 4.71238898038469;
          std::snprintf(buf, sizeof buf, "fill none\nellipse %.1f,%.1f %.1f,%.1f 0,270\n", cx, cy, rx, ry);
          s.mvg += pen + buf;
          break;
        default: {
          // The points lie in a 0..100 box, scaled into the object's own box for MVG. With X1 =
          // 100 and X2 = 150, X = 60 lands at 100 + 30 = 130.
          o.Points = {TPoint{0, 0}, TPoint{100, 20}, TPoint{60, 100}, TPoint{10, 70}};
          o.PointsBox = TRect{0, 0, 100, 100};
          o.Closed = true;
          std::string poly = "polygon";
          for (const TPoint& p : o.Points) {
            std::snprintf(buf, sizeof buf, " %d,%d", o.X1 + static_cast<int>(std::nearbyint(p.X * (o.X2 - o.X1) / 100.0)),
                          o.Y1 + static_cast<int>(std::nearbyint(p.Y * (o.Y2 - o.Y1) / 100.0)));
            poly += buf;
          }
          s.mvg += pen + fill + poly + "\n";
          break;
        }
      }
      s.objects.push_back(std::move(o));
    }
    return s;
  }();
  return scene;
}

void DrawOurs(benchmark::State& state, bool gdiPlus) {
  App();
  TRoradIrVect view;
  // The objects are added outside the timed loop, so only drawing is measured.
  for (const TVectObject& o : TheScene().objects) view.AddObject(o);
  TIEBitmap target;
  target.SetLocation(ieTBitmap);
  target.Allocate(kSize, kSize, ie24RGB);
  // GdiPlusEnabled is global. It is restored after the loop so later benchmarks see the value they
  // started with.
  const bool saved = GdiPlusEnabled;
  GdiPlusEnabled = gdiPlus;
  for (auto _ : state) {
    // Cleared to white on each iteration, so every draw starts from the same picture as the MVG's
    // background.
    target.Fill(0xFFFFFF);
    view.DrawObjectsToBitmap(&target, true);
    benchmark::DoNotOptimize(target.GetScanLine(kSize / 2));
  }
  GdiPlusEnabled = saved;
  state.counters["objects"] = kObjects;
}

void BM_VectObjectsPainter(benchmark::State& state) { DrawOurs(state, true); }
BENCHMARK(BM_VectObjectsPainter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectObjectsSupersampled(benchmark::State& state) { DrawOurs(state, false); }
BENCHMARK(BM_VectObjectsSupersampled)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick renders the MVG into a 2048 x 2048 picture and writes nothing.
void BM_VectObjectsImageMagick(benchmark::State& state) {
  const std::string file = benchpeers::File("objects.mvg");
  {
    std::ofstream out(file);
    out << TheScene().mvg;
  }
  // Uses magick if the shell finds it, otherwise convert.
  const char* tool = std::system("command -v magick >/dev/null 2>&1") == 0 ? "magick" : "convert";
  for (auto _ : state) {
    // Each timing includes starting the program and reading the file; null: throws the picture
    // away.
    const double seconds = benchpeers::Timed(std::string(tool) + " mvg:objects.mvg null:");
    if (seconds < 0) {
      state.SkipWithError("ImageMagick failed on the MVG file");
      break;
    }
    // Manual time, so the reported figure is the whole process's seconds.
    state.SetIterationTime(seconds);
  }
  state.counters["objects"] = kObjects;
}
BENCHMARK(BM_VectObjectsImageMagick)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
