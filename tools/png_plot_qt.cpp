// SPDX-License-Identifier: GPL-3.0-or-later
// PNG output through Qt Charts. Qt Charts is under the GPL, so this file and
// any ornis64 binary built with it are under GPL-3.0-or-later; the rest of
// the tool is LGPL-2.1-or-later and builds without it.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <cstdio>
#include <memory>

#include "cli_errors.h"
#include "frame_chart.h"
#include "png_plot.h"

namespace cli {
namespace {

constexpr double kMaxCount = 65535.0;

// Qt's own notes (such as a missing XDG_RUNTIME_DIR) are no concern of the
// tool's user; only critical messages pass.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "ornis64: Qt: %s\n", qPrintable(message));
}

// A widget application without a display: the chart is drawn into memory.
class OffscreenApplication {
 public:
  OffscreenApplication() {
    qInstallMessageHandler(QuietMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QApplication::instance() == nullptr) app_ = std::make_unique<QApplication>(argc_, argv_);
  }

 private:
  int argc_ = 1;
  char name_[8] = "ornis64";
  char *argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace

bool PngPlotAvailable() { return true; }

std::string RenderPlotPng(std::span<const double> counts, int width, int height, const std::string &caption) {
  OffscreenApplication application;
  QGraphicsScene scene;
  auto *chart = new QChart;  // the scene owns it
  scene.addItem(chart);
  frame_chart::StyleChart(*chart, QApplication::palette());
  const QString captionText = QString::fromStdString(caption);
  // The title is rich text: the caption goes on a line of its own, smaller.
  if (!caption.empty())
    chart->setTitle(chart->title().toHtmlEscaped() + QStringLiteral("<br><small>") +
                    captionText.toHtmlEscaped() + QStringLiteral("</small>"));

  // The whole frame across, the full 16-bit count range up.
  const double lastPixel = counts.size() > 1 ? static_cast<double>(counts.size() - 1) : 1.0;
  QValueAxis *axisX = frame_chart::MakeAxis(QStringLiteral("Pixel"), lastPixel).release();
  QValueAxis *axisY = frame_chart::MakeAxis(QStringLiteral("Count"), kMaxCount).release();
  auto *series = new QLineSeries;
  QPen pen = series->pen();
  pen.setWidth(1);
  series->setPen(pen);
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(counts.size()));
  for (std::size_t i = 0; i < counts.size(); ++i) points.append(QPointF(static_cast<double>(i), counts[i]));
  series->replace(points);
  chart->addAxis(axisX, Qt::AlignBottom);  // the chart takes each
  chart->addAxis(axisY, Qt::AlignLeft);
  chart->addSeries(series);
  series->attachAxis(axisX);
  series->attachAxis(axisY);

  const QRectF frame(0, 0, width, height);
  chart->setGeometry(frame);
  scene.setSceneRect(frame);
  // The chart lays its axes out in posted events; the plot area is known after.
  QApplication::processEvents();
  frame_chart::FitTicks(*axisX, *axisY, chart->plotArea());
  QApplication::processEvents();

  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, frame, frame);
  }
  // For programs that read the file rather than look at it.
  image.setText(QStringLiteral("Title"), QStringLiteral("USB Line Camera"));
  if (!caption.empty()) image.setText(QStringLiteral("Description"), captionText);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw Failure("cannot draw the PNG picture");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace cli
