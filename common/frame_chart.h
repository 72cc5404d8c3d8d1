// SPDX-License-Identifier: GPL-3.0-or-later
// The chart of counts over pixel index as both programs draw it: the
// window's live plot and the tool's PNG picture. It uses Qt Charts, which is
// under the GPL, hence this file's license.
#pragma once

#include <QString>
#include <memory>

class QChart;
class QPalette;
class QRectF;
class QValueAxis;

namespace frame_chart {

// Title "USB Line Camera" in blue; the palette's button colour around a plot
// area in its base colour; square corners, no legend, narrow margins.
void StyleChart(QChart &chart, const QPalette &palette);

// An axis from 0 to `max` with whole-number labels and no minor ticks; its
// ticks start at 0 and are spaced by FitTicks.
std::unique_ptr<QValueAxis> MakeAxis(const QString &title, double max);

// Ticks at most chart_ticks::kMaxTickPixels screen pixels apart, at round
// values, for the plot area the chart has now.
void FitTicks(QValueAxis &axisX, QValueAxis &axisY, const QRectF &plotArea);

}  // namespace frame_chart
