// Cost of one frame hand-over on the window thread (TForm1::ShowFrame: the
// series replace, the status texts and the repaint they cause), rendered
// offscreen, against the floor for drawing that many points: a bare QPainter
// polyline of the same points in a plain widget of the chart's size.
//
// Run: QT_QPA_PLATFORM=offscreen ./example_handover_bench
#include "unitmain.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <vcam.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 300;

// Per-round cost, as CPU time of the window thread (robust on a shared,
// loaded machine) and as wall time.
struct Cost {
  double cpuMs = 0;
  double wallMs = 0;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class Stopwatch {
 public:
  Stopwatch() : cpu0(ThreadCpuMs()) { wall.start(); }
  Cost PerRound(int rounds) const {
    return {(ThreadCpuMs() - cpu0) / rounds, wall.nsecsElapsed() / 1e6 / rounds};
  }

 private:
  double cpu0;
  QElapsedTimer wall;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Runs events until the counted widget has painted once more.
void WaitForPaint(PaintCounter &counter) {
  const int before = counter.paints;
  while (counter.paints == before) QApplication::processEvents();
}

// A spectrum-like frame that changes every round, so each repaint is real.
std::vector<uint16_t> Frame(int pixels, int round) {
  std::vector<uint16_t> values(static_cast<std::size_t>(pixels));
  for (int i = 0; i < pixels; ++i)
    values[static_cast<std::size_t>(i)] =
        static_cast<uint16_t>(3000 + 25000 * std::exp(-std::pow((i - 700 - round % 50) / 8.0, 2)) +
                              (i * 7919 + round * 104729) % 400);
  return values;
}

class PolylineWidget : public QWidget {
 public:
  std::vector<QPointF> points;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(QColor(0x20, 0x4A, 0x87), 1));
    const double sx = width() / 2047.0;
    const double sy = height() / 65535.0;
    std::vector<QPointF> scaled(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
      scaled[i] = QPointF(points[i].x() * sx, height() - points[i].y() * sy);
    painter.drawPolyline(scaled.data(), static_cast<int>(scaled.size()));
  }
};

Cost HandOver(TForm1 &form, int pixels) {
  auto *view = form.findChild<QChartView *>(QStringLiteral("Chart1"));
  PaintCounter counter;
  view->viewport()->installEventFilter(&counter);
  std::vector<std::vector<uint16_t>> frames;
  for (int r = 0; r < 8; ++r) frames.push_back(Frame(pixels, r));

  const Stopwatch watch;
  for (int round = 0; round < kRounds; ++round) {
    const auto &frame = frames[static_cast<std::size_t>(round % 8)];
    form.ShowFrame(frame.data(), frame.size(), 1000, 1000, 4096 * (round % 3), static_cast<uint64_t>(round));
    WaitForPaint(counter);
  }
  const Cost cost = watch.PerRound(kRounds);
  view->viewport()->removeEventFilter(&counter);
  return cost;
}

Cost Polyline(QSize size, int pixels) {
  PolylineWidget widget;
  widget.resize(size);
  widget.show();
  PaintCounter counter;
  widget.installEventFilter(&counter);
  std::vector<std::vector<QPointF>> frames;
  for (int r = 0; r < 8; ++r) {
    const auto values = Frame(pixels, r);
    std::vector<QPointF> points;
    for (int i = 0; i < pixels; ++i) points.emplace_back(i, values[static_cast<std::size_t>(i)]);
    frames.push_back(std::move(points));
  }
  WaitForPaint(counter);

  const Stopwatch watch;
  for (int round = 0; round < kRounds; ++round) {
    widget.points = frames[static_cast<std::size_t>(round % 8)];
    widget.update();
    WaitForPaint(counter);
  }
  return watch.PerRound(kRounds);
}

// A window whose series holds `pixels` points: opened on a stopped virtual
// camera of that many pixels, so no frame arrives of its own.
void Measure(int pixels) {
  vcam_reset();
  vcam_camera_config cfg{};
  cfg.pixel_count = static_cast<uint16_t>(pixels);
  vcam_add_camera(&cfg);
  TForm1 form;
  form.show();
  form.findChild<QPushButton *>(QStringLiteral("btn_enum"))->click();
  QApplication::processEvents();

  const QSize size = form.findChild<QChartView *>(QStringLiteral("Chart1"))->viewport()->size();
  HandOver(form, pixels);  // warm-up
  const Cost handover = HandOver(form, pixels);
  const Cost polyline = Polyline(size, pixels);
  std::printf(
      "%5d points, %dx%d: hand-over %.3f ms CPU (%.3f ms wall), bare polyline %.3f ms CPU "
      "(%.3f ms wall), ratio %.1f\n",
      pixels, size.width(), size.height(), handover.cpuMs, handover.wallMs, polyline.cpuMs, polyline.wallMs,
      handover.cpuMs / polyline.cpuMs);
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("One frame hand-over on the window thread (goal: at most 3 ms), %d rounds each\n", kRounds);
  Measure(2048);
  Measure(3648);
  return 0;
}
