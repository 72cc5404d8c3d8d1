// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_chart.h"

#include <QChart>
#include <QLegend>
#include <QPalette>
#include <QValueAxis>

#include "chart_ticks.h"

namespace frame_chart {

// Sets up a chart's fixed look and its axes, whose tick spacing is left to FitTicks. That spacing
// is computed once per call, so it has to be fitted again after an axis range or the plot area
// changes.
void StyleChart(QChart &chart, const QPalette &palette) {
  chart.setTitle(QStringLiteral("USB Line Camera"));
  chart.setTitleBrush(QBrush(Qt::blue));
  chart.setBackgroundBrush(palette.color(QPalette::Button));
  chart.setBackgroundRoundness(0);
  chart.setPlotAreaBackgroundBrush(palette.color(QPalette::Base));
  chart.setPlotAreaBackgroundVisible(true);
  chart.legend()->hide();
  chart.setMargins(QMargins(2, 2, 8, 2));
}

std::unique_ptr<QValueAxis> MakeAxis(const QString &title, double max) {
  auto axis = std::make_unique<QValueAxis>();
  axis->setTitleText(title);
  axis->setRange(0, max);
  axis->setMinorTickCount(0);
  // Dynamic ticks follow the anchor and interval; with fixed ticks the interval from FitTicks
  // would have no effect.
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setLabelFormat(QStringLiteral("%d"));
  return axis;
}

void FitTicks(QValueAxis &axisX, QValueAxis &axisY, const QRectF &plotArea) {
  // A plot area without width or height gives an interval of 1 instead of a division by zero.
  axisX.setTickInterval(chart_ticks::NiceTickInterval(axisX.max() - axisX.min(), plotArea.width()));
  axisY.setTickInterval(chart_ticks::NiceTickInterval(axisY.max() - axisY.min(), plotArea.height()));
}

}  // namespace frame_chart
