#include "curve_view.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <limits>

#include "chart_ticks.h"
#include "curve_files.h"
#include "frame_chart.h"
#include "ui_unitmain.h"
#include "unitlib.h"

namespace {

using spectra::FrameKind;
using spectra::Quantity;

QString Text(const std::string &text) { return QString::fromStdString(text); }

QString KindCaption(FrameKind kind) {
  return kind == FrameKind::kDark ? QStringLiteral("DARK") : QStringLiteral("REFERENCE");
}

QString QuantityCaption(Quantity q) {
  switch (q) {
    case Quantity::kCounts: return QStringLiteral("Counts");
    case Quantity::kDarkSubtracted: return QStringLiteral("Dark-subtracted");
    case Quantity::kTransmittance: return QStringLiteral("Transmittance");
    case Quantity::kAbsorbance: return QStringLiteral("Absorbance");
  }
  return {};
}

struct YAxis {
  const char *title;
  double min, max;
  const char *labels;
};

// Fixed ranges, as for counts: the view holds still while frames come.
YAxis YAxisOf(Quantity q) {
  switch (q) {
    case Quantity::kCounts: break;
    case Quantity::kDarkSubtracted: return {"Count (dark-subtracted)", -1000, 65535, "%d"};
    case Quantity::kTransmittance: return {"Transmittance (%)", 0, 120, "%d"};
    case Quantity::kAbsorbance: return {"Absorbance (AU)", -0.2, 3, "%.1f"};
  }
  return {"Count", 0, 65535, "%d"};
}

int64_t NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

CurveView::CurveView(Ui::TForm1 &form, QWidget &window) : ui(form), FWindow(window) {
  SetupChart();
  SetupSpectrum();
}

CurveView::~CurveView() = default;

void CurveView::SetupChart() {
  QChart *chart = ui.Chart1->chart();
  frame_chart::StyleChart(*chart, FWindow.palette());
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

  connect(chart, &QChart::plotAreaChanged, this, &CurveView::UpdateAxisTicks);
}

// Ticks at most 100 screen pixels apart, at round values. Before the chart
// is laid out its plot area is empty, and a tick per unit would be tens of
// thousands of ticks: the plot area's first change fits them.
void CurveView::UpdateAxisTicks() {
  const QRectF area = ui.Chart1->chart()->plotArea();
  if (area.width() < 1 || area.height() < 1) return;
  frame_chart::FitTicks(*FAxisX, *FAxisY, area);
}

// The series holds exactly `count` points, point i at x = i, all at y = 0.
void CurveView::ResizeSeries(uint16_t count) {
  FPoints.clear();
  FPoints.reserve(count);
  for (int i = 0; i < count; ++i) FPoints.append(QPointF(i, 0));
  Chart1LineSeries1->replace(FPoints);
}

// The axis's ticks are spaced for the new range before it takes it: the old
// spacing on a range thousands of times wider would lay out as many ticks.
void CurveView::SetAxisRange(QValueAxis &axis, double min, double max) {
  const QRectF area = ui.Chart1->chart()->plotArea();
  const double pixels = axis.orientation() == Qt::Horizontal ? area.width() : area.height();
  axis.setTickInterval(chart_ticks::NiceTickInterval(max - min, std::max(pixels, 1.0)));
  axis.setRange(min, max);
}

void CurveView::SetupSpectrum() {
  auto saturated = std::make_unique<QScatterSeries>();
  saturated->setName(QStringLiteral("saturated"));
  saturated->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  saturated->setMarkerSize(5);
  saturated->setColor(Qt::red);
  saturated->setBorderColor(Qt::red);
  FSaturatedSeries = saturated.get();
  ui.Chart1->chart()->addSeries(saturated.release());  // the chart takes it
  FSaturatedSeries->attachAxis(FAxisX);
  FSaturatedSeries->attachAxis(FAxisY);

  ui.btn_savespectrum->setToolTip(
      spectrum::NexusAvailable()
          ? QStringLiteral("Saves the spectrum shown as CSV, JCAMP-DX or NeXus, with its settings")
          : QStringLiteral("Saves the spectrum shown as CSV or JCAMP-DX, with its settings (this build "
                           "writes no NeXus files)"));
  ui.chk_nm->setToolTip(QStringLiteral("Wavelength axis: needs a calibration of the open camera"));
  connect(ui.btn_dark, &QPushButton::clicked, this, &CurveView::btn_darkClick);
  connect(ui.btn_reference, &QPushButton::clicked, this, &CurveView::btn_referenceClick);
  connect(ui.cb_quantity, &QComboBox::currentIndexChanged, this, &CurveView::cb_quantityChange);
  connect(ui.chk_nm, &QCheckBox::toggled, this, &CurveView::chk_nmClick);
  connect(ui.btn_savespectrum, &QPushButton::clicked, this, &CurveView::btn_savespectrumClick);
}

spectra::Quantity CurveView::AskedQuantity() const {
  return static_cast<Quantity>(std::clamp(ui.cb_quantity->currentIndex(), 0, 3));
}

bool CurveView::WavelengthAxis() const { return FCalibration && ui.chk_nm->isChecked(); }

// Right after an open: the camera's calibration, and its dark and reference
// for the settings just read. Reports nothing: the open's result stays in
// the status line; the nm box's tooltip says what was found.
void CurveView::LoadSpectrumFiles(const char *serial, const char *product, uint16_t sensorType) {
  FMean.reset();
  FSerial = serial ? serial : "";
  FProduct = product ? product : "";
  FSensorType = sensorType;
  const spectra::CalibrationStore store = spectra::CalibrationStore::ForThisUser();
  std::string error, path;
  FCalibration = FSerial.empty() ? std::nullopt : store.Load(FSerial, error, &path);
  {
    const QSignalBlocker blocker(ui.chk_nm);
    ui.chk_nm->setEnabled(FCalibration.has_value());
    ui.chk_nm->setChecked(FCalibration.has_value());
  }
  if (FCalibration)
    ui.chk_nm->setToolTip(QStringLiteral("Wavelength axis from %1").arg(Text(path)));
  else if (!error.empty())
    ui.chk_nm->setToolTip(QStringLiteral("The calibration cannot be used: %1").arg(Text(error)));
  else
    ui.chk_nm->setToolTip(QStringLiteral("No wavelength calibration for %1 in %2")
                              .arg(Text(FSerial), Text(store.user_folder())));
  RefreshCorrections(false);
  ApplyAxes();
}

// The settings in effect changed (read at the open, or set with success):
// another dark and reference apply, and a mean being taken starts again, as
// its frames must all have the settings it is stored under.
void CurveView::SetFrameSettings(const spectra::FrameSettings &settings) { FFrameSettings = settings; }

void CurveView::StreamStarted() { FStreaming = true; }

void CurveView::StreamStopped() {
  FStreaming = false;
  if (!FMean) return;
  FMean.reset();  // its frames would come from another stream
  emit StatusText(QStringLiteral("DARK OR REFERENCE NOT TAKEN: THE CAMERA WAS CLOSED"));
}

void CurveView::SettingsChanged(const spectra::FrameSettings &settings) {
  if (settings == FFrameSettings) return;
  FFrameSettings = settings;
  if (FMean) {
    FMean = std::make_unique<FrameMean>(kCorrectionFrames, PixelCount());
    FMeanSettings = settings;
  }
  RefreshCorrections(true);
}

void CurveView::RefreshCorrections(bool report) {
  FDark = {};
  FReference = {};
  if (!FSerial.empty()) {
    const spectra::CalibrationStore store = spectra::CalibrationStore::ForThisUser();
    FDark = spectrum::LoadCorrection(store, FrameKind::kDark, FSerial, FFrameSettings, PixelCount());
    FReference =
        spectrum::LoadCorrection(store, FrameKind::kReference, FSerial, FFrameSettings, PixelCount());
  }
  const Quantity asked = AskedQuantity();
  const bool dark = FDark.frame.has_value(), reference = FReference.frame.has_value();
  const Quantity shown = spectrum::ShownQuantity(asked, dark, reference);
  if (shown != FShownQuantity) {
    FShownQuantity = shown;
    ApplyAxes();
  }
  QString warning;
  if (shown != asked) {
    // Each frame that is missing: why the stored one is not used, or that there is none.
    QStringList why;
    const std::string missing = spectrum::MissingFor(asked, dark, reference);
    for (const auto &[kind, c] : {std::pair{"dark", &FDark}, std::pair{"reference", &FReference}})
      if (missing.find(kind) != std::string::npos)
        why << (c->problem.empty()
                    ? QStringLiteral("no %1 for %2")
                          .arg(QString::fromLatin1(kind), Text(spectrum::SettingsText(FFrameSettings)))
                    : Text(c->problem));
    warning = QStringLiteral("%1 NOT SHOWN: %2; showing %3")
                  .arg(QuantityCaption(asked).toUpper(), why.join(QStringLiteral("; ")),
                       QuantityCaption(shown).toLower());
  }
  ui.lb_spectrum->setToolTip(
      warning.isEmpty()
          ? QStringLiteral(
                "Pixels at the top of the ADC's range (SAT, marked red) and pixels without a value (NaN: "
                "no light, or a reference not above the dark)")
          : warning);
  if (report && !warning.isEmpty()) emit StatusText(warning);
}

void CurveView::ApplyAxes() {
  const int pixels = static_cast<int>(FPoints.size());
  if (WavelengthAxis()) {
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (int i = 0; i < pixels; ++i) {
      const double nm = (*FCalibration).polynomial(i);
      FPoints[i].setX(nm);
      low = std::min(low, nm);
      high = std::max(high, nm);
    }
    FAxisX->setTitleText(QStringLiteral("Wavelength (nm)"));
    if (pixels > 1 && low < high) SetAxisRange(*FAxisX, low, high);
  } else {
    for (int i = 0; i < pixels; ++i) FPoints[i].setX(i);
    FAxisX->setTitleText(QStringLiteral("Pixel"));
    SetAxisRange(*FAxisX, 0, 2047);
  }
  const YAxis y = YAxisOf(FShownQuantity);
  FAxisY->setTitleText(QString::fromUtf8(y.title));
  SetAxisRange(*FAxisY, y.min, y.max);
  FAxisY->setLabelFormat(QString::fromLatin1(y.labels));
  Chart1LineSeries1->replace(FPoints);
  FSaturatedPoints.clear();
  FSaturatedSeries->replace(FSaturatedPoints);
  UpdateAxisTicks();
}

// Runs in the hand-over of each frame shown: values of a frame that is
// shorter than the series leave the other points as they were.
void CurveView::PlotSpectrum(const uint16_t *values, std::size_t count) {
  const std::size_t shown = std::min(count, static_cast<std::size_t>(FPoints.size()));
  if (FMean) CollectCorrection({values, count});

  FShown.raw.assign(values, values + shown);
  const std::vector<double> sample(FShown.raw.begin(), FShown.raw.end());
  // The dark and reference hold one value per pixel; a short frame uses their start.
  const auto part = [shown](const spectrum::Correction &c) {
    return c.frame ? std::span<const double>(c.frame->values).first(std::min(shown, c.frame->values.size()))
                   : std::span<const double>();
  };
  spectra::Processed p = spectra::Process(FShownQuantity, sample, part(FDark), part(FReference));

  FSaturatedPoints.clear();
  for (std::size_t i = 0; i < shown; ++i) {
    QPointF &point = FPoints[static_cast<qsizetype>(i)];
    point.setY(p.values[i]);
    if (p.saturated[i]) FSaturatedPoints.append(point);
  }
  // One replace per frame: the chart redraws once, not once per point.
  Chart1LineSeries1->replace(FPoints);
  FSaturatedSeries->replace(FSaturatedPoints);

  FShown.values = std::move(p.values);
  FShown.saturated = std::move(p.saturated);
  FShown.quantity = FShownQuantity;
  FShown.settings = FFrameSettings;
  FShown.timeNs = NowNs();
  FShown.darkCreated = FShownQuantity != Quantity::kCounts && FDark.frame ? FDark.frame->created : "";
  FShown.referenceCreated =
      (FShownQuantity == Quantity::kTransmittance || FShownQuantity == Quantity::kAbsorbance) &&
              FReference.frame
          ? FReference.frame->created
          : "";
  ShowSpectrumState(p.saturated_count, p.undefined_count);
}

// Under the chart: what is shown, and how many pixels are saturated (marked
// red on the chart) or undefined (no light, or a reference not above the dark).
void CurveView::ShowSpectrumState(std::size_t saturated, std::size_t undefined) {
  // Only what needs a look, so that it fits beside the buttons.
  QStringList parts;
  if (saturated > 0) parts << QStringLiteral("SAT: %1").arg(saturated);
  if (undefined > 0) parts << QStringLiteral("NaN: %1").arg(undefined);
  const Quantity asked = AskedQuantity();
  const bool fallback = FShownQuantity != asked;
  if (fallback) {
    const std::string missing =
        spectrum::MissingFor(asked, FDark.frame.has_value(), FReference.frame.has_value());
    parts << QuantityCaption(FShownQuantity).toLower() + QStringLiteral(": no ") + Text(missing);
  }
  ui.lb_spectrum->setText(parts.join(QStringLiteral("  ")));  // cut to its room when painted
  ui.lb_spectrum->setStyleSheet(saturated > 0 || fallback ? QStringLiteral("color: #b00000") : QString());
}

void CurveView::btn_darkClick() { TakeCorrection(FrameKind::kDark); }

void CurveView::btn_referenceClick() { TakeCorrection(FrameKind::kReference); }

// The next frames shown are averaged; CollectCorrection stores the mean.
void CurveView::TakeCorrection(FrameKind kind) {
  if (!FStreaming || ls_currentdeviceindex() < 0) {
    emit StatusText(KindCaption(kind) + QStringLiteral(": NO CAMERA OPEN"));
    return;
  }
  const std::string problem = spectra::SerialFolderProblem(FSerial);
  if (!problem.empty()) {
    emit StatusText(KindCaption(kind) + QStringLiteral(": NOT POSSIBLE: the serial number ") + Text(problem));
    return;
  }
  FMean = std::make_unique<FrameMean>(kCorrectionFrames, PixelCount());
  FMeanKind = kind;
  FMeanSettings = FFrameSettings;
  emit StatusText(
      KindCaption(kind) + QStringLiteral(": AVERAGING %1 FRAMES").arg(kCorrectionFrames) +
      (ui.btn_start->text() == QStringLiteral("Start") ? QStringLiteral(" (press Start)") : QString()));
}

void CurveView::CollectCorrection(std::span<const uint16_t> frame) {
  if (!FMean->Add(frame) || !FMean->Done()) return;  // a frame of another length is left out
  spectra::StoredFrame stored;
  stored.serial = FSerial;
  stored.settings = FMeanSettings;
  stored.frames = FMean->Count();
  stored.created = spectra::UtcNow();
  stored.values = FMean->Mean();
  FMean.reset();
  std::string error, path;
  const QString kind = KindCaption(FMeanKind);
  if (!spectra::CalibrationStore::ForThisUser().SaveFrame(FMeanKind, stored, error, &path)) {
    emit StatusText(kind + QStringLiteral(": NOT SAVED: ") + Text(error));
    return;
  }
  emit StatusText(kind + QStringLiteral(": %1 FRAMES AT %2 SAVED")
                             .arg(stored.frames)
                             .arg(Text(spectrum::SettingsText(stored.settings))));
  RefreshCorrections(false);
}

void CurveView::cb_quantityChange() { RefreshCorrections(true); }

void CurveView::chk_nmClick() { ApplyAxes(); }

void CurveView::btn_savespectrumClick() {
  if (FShown.values.empty()) {
    emit StatusText(QStringLiteral("SAVE SPECTRUM: NO SPECTRUM SHOWN YET"));
    return;
  }
  QString filters = QStringLiteral("CSV (*.csv);;JCAMP-DX (*.jdx *.dx)");
  if (spectrum::NexusAvailable()) filters += QStringLiteral(";;NeXus (*.nxs *.h5)");
  QString filter;
  const QString suggested = QStringLiteral("%1-%2.csv")
                                .arg(Text(FSerial.empty() ? std::string("spectrum") : FSerial),
                                     QString::fromLatin1(spectra::QuantityName(FShown.quantity)));
  QString path =
      QFileDialog::getSaveFileName(&FWindow, QStringLiteral("Save spectrum"), suggested, filters, &filter);
  if (path.isEmpty()) return;
  // A name without a known ending gets the chosen type's.
  path = Text(spectrum::WithFormatEnding(path.toStdString(), filter.toStdString()));
  SaveSpectrum(path);
}

bool CurveView::SaveSpectrum(const QString &path) {
  const std::optional<spectrum::FileFormat> format = spectrum::FormatOfPath(path.toStdString());
  if (FShown.values.empty() || !format) {
    emit StatusText(FShown.values.empty()
                        ? QStringLiteral("SAVE SPECTRUM: NO SPECTRUM SHOWN YET")
                        : QStringLiteral("SAVE SPECTRUM: unknown file type (use .csv, .jdx or .nxs)"));
    return false;
  }
  spectrum::SavedSpectrum s = FShown;
  s.serial = FSerial;
  s.product = FProduct;
  s.sensor = ls_getsensorname(FSensorType);
  s.mode = ui.cb_mode->currentText().toStdString();
  if (FCalibration) s.calibration = FCalibration->polynomial;
  s.xInNm = WavelengthAxis();
  s.x.clear();
  for (std::size_t i = 0; i < s.values.size(); ++i) s.x.push_back(FPoints[static_cast<qsizetype>(i)].x());
  std::string error;
  if (!spectrum::SaveSpectrum(s, path.toStdString(), *format, error)) {
    emit StatusText(QStringLiteral("SAVE SPECTRUM: ") + Text(error));
    return false;
  }
  emit StatusText(QStringLiteral("SAVE SPECTRUM: ") + QFileInfo(path).fileName() + QStringLiteral(" SAVED"));
  return true;
}
