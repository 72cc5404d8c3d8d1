// TForm1: the chart of counts over pixel index.
#include <QChart>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

#include "chart_ticks.h"
#include "frame_chart.h"
#include "ui_unitmain.h"
#include "unitmain.h"

void TForm1::SetupChart() {
  QChart *chart = ui->Chart1->chart();
  frame_chart::StyleChart(*chart, palette());
  chart->layout()->setContentsMargins(0, 0, 0, 0);

  // Fixed extent: pixels 0 to 2047 and the full 16-bit count range.
  auto axisX = frame_chart::MakeAxis(QStringLiteral("Pixel"), 2047);
  auto axisY = frame_chart::MakeAxis(QStringLiteral("Count"), 65535);
  auto series = std::make_unique<QLineSeries>();
  series->setUseOpenGL(false);
  // A cosmetic 1-pixel pen takes the raster engine's fast line path.
  QPen pen(QColor(0x20, 0x4A, 0x87), 1);
  pen.setCosmetic(true);
  series->setPen(pen);

  FAxisX = axisX.get();
  FAxisY = axisY.get();
  Chart1LineSeries1 = series.get();
  chart->addAxis(axisX.release(), Qt::AlignBottom);  // the chart takes each
  chart->addAxis(axisY.release(), Qt::AlignLeft);
  chart->addSeries(series.release());
  Chart1LineSeries1->attachAxis(FAxisX);
  Chart1LineSeries1->attachAxis(FAxisY);

  connect(chart, &QChart::plotAreaChanged, this, &TForm1::UpdateAxisTicks);
}

// Ticks at most 100 screen pixels apart, at round values. Before the chart
// is laid out its plot area is empty, and a tick per unit would be tens of
// thousands of ticks: the plot area's first change fits them.
void TForm1::UpdateAxisTicks() {
  const QRectF area = ui->Chart1->chart()->plotArea();
  if (area.width() < 1 || area.height() < 1) return;
  frame_chart::FitTicks(*FAxisX, *FAxisY, area);
}

// The series holds exactly `count` points, point i at x = i, all at y = 0.
void TForm1::ResizeSeries(uint16_t count) {
  FPoints.clear();
  FPoints.reserve(count);
  for (int i = 0; i < count; ++i) FPoints.append(QPointF(i, 0));
  Chart1LineSeries1->replace(FPoints);
}

// The axis's ticks are spaced for the new range before it takes it: the old
// spacing on a range thousands of times wider would lay out as many ticks.
void TForm1::SetAxisRange(QValueAxis &axis, double min, double max) {
  const QRectF area = ui->Chart1->chart()->plotArea();
  const double pixels = axis.orientation() == Qt::Horizontal ? area.width() : area.height();
  axis.setTickInterval(chart_ticks::NiceTickInterval(max - min, std::max(pixels, 1.0)));
  axis.setRange(min, max);
}
