// Spectra in the window: the wavelength axis from a calibration, dark and
// reference frames of the running camera, each quantity, a dark or
// reference of other settings refused, and the spectrum saved and read back.
#include <QCheckBox>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QValueAxis>
#include <cmath>
#include <fstream>
#include <string>

#include "example_fixture.h"
#include "curve_files.h"
#include "unitlib.h"

#ifdef EXAMPLE_TESTS_READ_NEXUS
#include <hdf5.h>
#endif

namespace {
// Names both the virtual camera and its folder. The two must agree, or the window would look for
// the calibration in another folder.
constexpr char kSerial[] = "SPEC0001";

std::string ReadAll(const QString &path) {
  std::ifstream file(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
}  // namespace

// Runs each test against its own empty configuration folder, so calibrations, darks and references
// of one test, or of the user, never reach another. Most tests call OpenAndStart first, then Take
// to record a dark or reference under a chosen lamp, then ChooseQuantity, and read the result from
// the chart, the status bar and the line under the chart.
class Spectrum : public ExampleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    // Set before the base class sets up, so that whatever it creates already finds the temporary
    // folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    ExampleTest::SetUp();
  }
  void TearDown() override {
    // The base class is torn down while the variable still points to the temporary folder; the
    // other order would let late accesses reach the user's own configuration.
    ExampleTest::TearDown();
    qunsetenv("XDG_CONFIG_HOME");
  }

  QString CameraFolder() const { return config.path() + "/ornis64/" + kSerial; }
  // Has to run before the camera is opened: the Screenshots test closes and reopens the camera to
  // have a new calibration used.
  void WriteCalibration(const char *coefficients) {
    ASSERT_TRUE(QDir().mkpath(CameraFolder()));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and complete when the window reads it.
    std::ofstream(CameraFolder().toStdString() + "/calibration.txt")
        << "serial " << kSerial << "\ncoefficients " << coefficients << "\n";
  }
  // Opens the camera and starts it.
  void OpenAndStart() {
    // An ASSERT that fails in this helper leaves only the helper; the calling test goes on with
    // its next line.
    vcam_camera_config cfg{};
    cfg.serial = kSerial;
    id = vcam_add_camera(&cfg);
    // The window learns of the camera from the bus, not from this call, so the list has to fill
    // before the button is pressed.
    ASSERT_TRUE(WaitFor([&] { return Child<QComboBox>("cb_devices")->count() == 1; }));
    Click("btn_enum");
    ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");
    Click("btn_start");
    ASSERT_EQ(Caption("btn_start"), "Stop");
  }
  // Frames shown from now on are of `lamp`: the ones under way pass first.
  void SetLamp(int lamp) {
    vcam_set_lamp(id, lamp);
    // The condition never holds, so the wait lasts its full time while the window goes on showing
    // frames.
    WaitFor([] { return false; }, 1);
  }
  void Take(const char *button, int lamp, const QString &saved) {
    SetLamp(lamp);
    Click(button);
    // Only the end of the status is compared, so a caller can give the whole message or just its
    // last word.
    ASSERT_TRUE(WaitFor([&] { return Status().endsWith(saved); })) << Status().toStdString();
  }
  void ChooseQuantity(int index) {
    Child<QComboBox>("cb_quantity")->setCurrentIndex(index);
    WaitFor([] { return false; }, 1);  // a few frames of it
  }
  // "10000 µs, gain 31, offset 370": the camera's gain and offset codes as they are now.
  static QString Settings(uint32_t exposure) {
    // Read from the camera at each call, so the text follows a gain or offset changed during a
    // test. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    uint16_t gain = 0, offset = 0;
    EXPECT_EQ(ls_getadcpga1(&gain, 1000), 0);
    EXPECT_EQ(ls_getadcoffset1(&offset, 1000), 0);
    return QStringLiteral("%1 \u00b5s, gain %2, offset %3").arg(exposure).arg(gain).arg(offset);
  }
  static QString FileSuffix() {
    // Turns the message text into the file's form: "10000 µs, gain 31, offset 370" becomes
    // "10000us-g31-o370.txt".
    return Settings(10000).replace(" \u00b5s, gain ", "us-g").replace(", offset ", "-o") + ".txt";
  }
  QValueAxis *Axis(Qt::Orientation orientation) {
    // value(0) gives null instead of failing when the chart has no axis of that orientation.
    return qobject_cast<QValueAxis *>(Child<QChartView>("Chart1")->chart()->axes(orientation).value(0));
  }
  // Mean of the series over the middle of the sensor, NaN points left out.
  double MiddleMean() {
    double sum = 0;
    int n = 0;
    for (int i = 500; i < 1500; ++i) {
      const double y = Series()->at(i).y();
      // The comma keeps the sum and the count under the same condition, so a skipped point is
      // missing from both.
      if (!std::isnan(y)) sum += y, ++n;
    }
    // With no defined point the mean is NaN. Comparisons with NaN are false, so the range checks
    // of the callers then fail instead of passing on a made-up 0.
    return n ? sum / n : NAN;
  }
  QScatterSeries *SaturatedMarks() {
    // Relies on the order in which the series were added to the chart: the marks of saturated
    // pixels are at index 1.
    return qobject_cast<QScatterSeries *>(Child<QChartView>("Chart1")->chart()->series().value(1));
  }

  QTemporaryDir config;
  int id = -1;
};

TEST_F(Spectrum, TheAxisIsInNanometresWithACalibrationAndTogglesBackToPixels) {
  WriteCalibration("400 0.2");
  OpenAndStart();
  auto *nm = Child<QCheckBox>("chk_nm");
  EXPECT_TRUE(nm->isEnabled());
  EXPECT_TRUE(nm->isChecked());
  EXPECT_EQ(Axis(Qt::Horizontal)->titleText(), "Wavelength (nm)");
  EXPECT_DOUBLE_EQ(Axis(Qt::Horizontal)->min(), 400.0);
  // Wavelength is 400 + 0.2 * pixel: the last of 2048 pixels, number 2047, lies at 809.4 nm, and
  // pixel 10 at 402 nm.
  EXPECT_DOUBLE_EQ(Axis(Qt::Horizontal)->max(), 400.0 + 0.2 * 2047);
  EXPECT_DOUBLE_EQ(Series()->at(10).x(), 402.0);

  nm->setChecked(false);
  EXPECT_EQ(Axis(Qt::Horizontal)->titleText(), "Pixel");
  EXPECT_DOUBLE_EQ(Axis(Qt::Horizontal)->max(), 2047.0);
  EXPECT_DOUBLE_EQ(Series()->at(10).x(), 10.0);
  // Waits for plotted data, so the check that follows is made on a series that a frame has filled,
  // not only on the one the toggle rebuilt.
  ASSERT_TRUE(WaitFor([&] { return Series()->at(10).y() > 0; }));
  EXPECT_DOUBLE_EQ(Series()->at(10).x(), 10.0) << "frames keep the axis chosen";
}

TEST_F(Spectrum, WithoutACalibrationTheAxisIsInPixels) {
  OpenAndStart();
  EXPECT_FALSE(Child<QCheckBox>("chk_nm")->isEnabled());
  EXPECT_EQ(Axis(Qt::Horizontal)->titleText(), "Pixel");
  EXPECT_TRUE(Child<QCheckBox>("chk_nm")->toolTip().contains("No wavelength calibration"));
}

TEST_F(Spectrum, EachQuantityFromADarkAndAReference) {
  OpenAndStart();
  // The whole message is compared here, so the number of averaged frames and the settings in it
  // are checked too.
  Take("btn_dark", VCAM_LAMP_DARK, "DARK: 10 FRAMES AT " + Settings(10000) + " SAVED");
  Take("btn_reference", VCAM_LAMP_FLAT, "REFERENCE: 10 FRAMES AT " + Settings(10000) + " SAVED");
  // Stored where the tool and the Python package look.
  EXPECT_TRUE(QFile::exists(CameraFolder() + "/dark-" + FileSuffix())) << FileSuffix().toStdString();
  EXPECT_TRUE(QFile::exists(CameraFolder() + "/reference-" + FileSuffix()));

  // The reference's light as the sample: all of it comes through.
  const double counts = MiddleMean();
  // The bounds follow from sample and reference being the same light. Dark-subtracted counts must
  // lie at least 1 % below the raw ones, which shows that something was subtracted. Transmittance
  // is then near 100 % and absorbance, -log10 of it, near 0; 0.03 either way stands for about 93
  // to 107 %.
  const struct {
    int index;
    const char *title;
    double low, high;
  } flat[] = {
      {0, "Count", counts * 0.95, counts * 1.05},
      {1, "Count (dark-subtracted)", 100, counts * 0.99},
      {2, "Transmittance (%)", 95, 105},
      {3, "Absorbance (AU)", -0.03, 0.03},
  };
  for (const auto &q : flat) {
    ChooseQuantity(q.index);
    EXPECT_EQ(Axis(Qt::Vertical)->titleText(), q.title);
    const double mean = MiddleMean();
    EXPECT_GE(mean, q.low) << q.title;
    EXPECT_LE(mean, q.high) << q.title;
    // When a quantity cannot be shown, the line under the chart says what is lacking, as in
    // "counts: no dark"; "no " therefore reveals a silent fallback.
    EXPECT_FALSE(Text("lb_spectrum").contains("no ")) << Text("lb_spectrum").toStdString();
  }

  // No light: nothing comes through, and where the noise dips below the
  // dark the absorbance is undefined, counted under the chart.
  SetLamp(VCAM_LAMP_DARK);
  ChooseQuantity(2);
  EXPECT_NEAR(MiddleMean(), 0.0, 2.0);
  ChooseQuantity(3);
  const QString state = Text("lb_spectrum");
  // Takes what follows the "NaN: " marker. toInt gives 0 for a missing marker or for further text
  // after the number, and the check below then fails.
  const int undefined = state.section("NaN: ", 1).toInt();
  EXPECT_GT(undefined, 100) << state.toStdString();
}

TEST_F(Spectrum, ADarkOfOtherSettingsIsNotUsedAndTheWindowSaysSo) {
  OpenAndStart();
  Take("btn_dark", VCAM_LAMP_DARK, "SAVED");
  ChooseQuantity(1);
  EXPECT_EQ(Axis(Qt::Vertical)->titleText(), "Count (dark-subtracted)");

  Child<QLineEdit>("ed_exptime")->setText("5000");
  Click("btn_exptime");
  // Only the exposure differs between the two settings named, because gain and offset are read
  // from the camera for both. The dark stays on disk but does not fit 5000, so the plot falls back
  // to counts.
  EXPECT_EQ(Status(), "DARK-SUBTRACTED NOT SHOWN: the dark was taken at " + Settings(10000) + ", not at " +
                          Settings(5000) + "; showing counts");
  EXPECT_EQ(Axis(Qt::Vertical)->titleText(), "Count");
  // Waited for, unlike the status, because the line under the chart may change only with a later
  // frame.
  ASSERT_TRUE(WaitFor([&] { return Text("lb_spectrum").endsWith("counts: no dark"); }))
      << Text("lb_spectrum").toStdString();

  // Absorbance needs a reference too: there is none at all.
  ChooseQuantity(3);
  // Both reasons are listed, the dark's before the reference's, and then what is shown instead.
  EXPECT_EQ(Status(), "ABSORBANCE NOT SHOWN: the dark was taken at " + Settings(10000) + ", not at " +
                          Settings(5000) + "; no reference for " + Settings(5000) + "; showing counts");

  Child<QLineEdit>("ed_exptime")->setText("10000");
  Click("btn_exptime");
  // Back at 10000 the dark fits and only the reference is lacking, so the fallback goes one step,
  // to dark-subtracted, and not down to counts.
  EXPECT_EQ(Status(),
            "ABSORBANCE NOT SHOWN: no reference for " + Settings(10000) + "; showing dark-subtracted");
  EXPECT_EQ(Axis(Qt::Vertical)->titleText(), "Count (dark-subtracted)") << "the dark fits again";
}

// Absorbance's ticks are tenths: counts' range with that spacing would lay
// out hundreds of thousands of ticks, and the window would freeze.
TEST_F(Spectrum, EachQuantityGetsTicksForItsOwnRange) {
  form->show();
  OpenAndStart();
  Take("btn_dark", VCAM_LAMP_DARK, "SAVED");
  Take("btn_reference", VCAM_LAMP_FLAT, "SAVED");
  // The order crosses between wide and narrow ranges in both directions: 3 to 0 goes from
  // absorbance to counts, 1 to 3 from counts to absorbance. Range and tick spacing must change
  // together each time.
  for (int q : {3, 0, 2, 1, 3, 0}) {
    ChooseQuantity(q);
    const QValueAxis *y = Axis(Qt::Vertical);
    // A range of 2 with ticks of 0.1 just reaches the 20 allowed; a range of 65535 with that
    // spacing would give 655350.
    EXPECT_LE((y->max() - y->min()) / y->tickInterval(), 20) << y->titleText().toStdString();
  }
}

TEST_F(Spectrum, SaturatedPixelsAreMarked) {
  OpenAndStart();
  // Set without the usual pause, since the wait below goes on until the saturated frames arrive.
  vcam_set_lamp(id, VCAM_LAMP_FLAT);
  Child<QSlider>("tb_gain")->setValue(63);
  Child<QLineEdit>("ed_exptime")->setText("500000");
  Click("btn_exptime");
  ASSERT_TRUE(WaitFor([&] { return SaturatedMarks()->count() > 1000; })) << SaturatedMarks()->count();
  // Takes the first word after "SAT: ", so that other counts may follow it on the same line.
  EXPECT_GT(Text("lb_spectrum").section("SAT: ", 1).section(' ', 0, 0).toInt(), 1000);
  // Without a calibration x is the pixel number, so it can index the main series. Each mark must
  // sit on its own data point.
  EXPECT_DOUBLE_EQ(SaturatedMarks()->at(0).y(),
                   Series()->at(static_cast<int>(SaturatedMarks()->at(0).x())).y());
}

TEST_F(Spectrum, TheSpectrumShownIsSavedInEachFormat) {
  WriteCalibration("400 0.2");
  // Before any frame was shown there is nothing to write, and the call must refuse instead of
  // leaving an empty file behind as a success.
  EXPECT_FALSE(form->SaveSpectrum(config.path() + "/early.csv"));
  EXPECT_EQ(Status(), "SAVE SPECTRUM: NO SPECTRUM SHOWN YET");
  OpenAndStart();
  Take("btn_dark", VCAM_LAMP_DARK, "SAVED");
  Take("btn_reference", VCAM_LAMP_FLAT, "SAVED");
  ChooseQuantity(3);
  // Stopping freezes the plot; with frames still arriving, the series could differ from the files
  // it is compared with below.
  Click("btn_start");  // the last frame shown stays
  WaitFor([] { return false; }, 1);

  const QString csv = config.path() + "/s.csv";
  ASSERT_TRUE(form->SaveSpectrum(csv)) << Status().toStdString();
  EXPECT_EQ(Status(), "SAVE SPECTRUM: s.csv SAVED");
  {
    std::ifstream file(csv.toStdString());
    std::string line, header;
    std::vector<std::pair<double, double>> rows;
    bool exposure = false;
    while (std::getline(file, line)) {
      // True only for lines that begin with '#', the metadata. The first other line is the header,
      // and those after it are data.
      if (line.rfind("#", 0) == 0) {
        exposure = exposure || line == "# exposure us: 10000";
        continue;
      }
      if (header.empty()) {
        header = line;
        continue;
      }
      // stod stops at the first character that is not part of a number: "402,0.31,0" gives 402,
      // and the rest after the comma gives 0.31. It throws on an empty field, so an undefined
      // value must still be written as text it accepts, such as nan.
      rows.emplace_back(std::stod(line), std::stod(line.substr(line.find(',') + 1)));
    }
    EXPECT_TRUE(exposure);
    EXPECT_EQ(header, "wavelength_nm,absorbance_AU,saturated");
    ASSERT_EQ(rows.size(), 2048u);
    EXPECT_DOUBLE_EQ(rows[10].first, 402.0);
    const double shown = Series()->at(1000).y();
    // Noise can leave this pixel undefined, and a NaN is never near anything, itself included.
    if (!std::isnan(shown)) {
      EXPECT_NEAR(rows[1000].second, shown, 1e-6);
    }
  }

  const QString jdx = config.path() + "/s.jdx";
  ASSERT_TRUE(form->SaveSpectrum(jdx)) << Status().toStdString();
  {
    const std::string text = ReadAll(jdx);
    EXPECT_NE(text.find("##XUNITS=NANOMETERS\n"), std::string::npos);
    EXPECT_NE(text.find("##YUNITS=ABSORBANCE\n"), std::string::npos);
    EXPECT_NE(text.find("##$EXPOSURE US=10000\n"), std::string::npos);
    EXPECT_NE(text.find("##NPOINTS=2048\n"), std::string::npos);
    const std::size_t points = text.find("##XYPOINTS=(XY..XY)\n");
    ASSERT_NE(points, std::string::npos);
    // The label line is 20 characters long with its line break, so the first pair starts right
    // after it. Pixel 0 lies at 400 nm.
    EXPECT_EQ(text.compare(points + 20, 5, "400, "), 0) << text.substr(points + 20, 20);
    EXPECT_EQ(text.substr(text.size() - 7), "##END=\n");
  }

  const QString nxs = config.path() + "/s.nxs";
#ifdef EXAMPLE_TESTS_READ_NEXUS
  ASSERT_TRUE(form->SaveSpectrum(nxs)) << Status().toStdString();
  const hid_t file = H5Fopen(nxs.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const hid_t set = H5Dopen2(file, "entry/processed/absorbance", H5P_DEFAULT);
  ASSERT_GE(set, 0);
  std::vector<double> values(2048);
  // H5S_ALL reads the whole dataset, so the vector needs room for all 2048 values beforehand.
  EXPECT_GE(H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  const double shown = Series()->at(1000).y();
  if (!std::isnan(shown)) {
    // Closer than the 1e-6 allowed for the CSV, because the values are stored as binary numbers
    // and not rounded to text.
    EXPECT_NEAR(values[1000], shown, 1e-9);
  }
  H5Dclose(set);
  H5Fclose(file);
#else
  // A build without HDF5 must say so and report failure, not write some other format under this
  // name.
  EXPECT_FALSE(form->SaveSpectrum(nxs));
  EXPECT_TRUE(Status().contains("without HDF5")) << Status().toStdString();
#endif

  EXPECT_FALSE(form->SaveSpectrum(config.path() + "/s.txt"));
  EXPECT_EQ(Status(), "SAVE SPECTRUM: unknown file type (use .csv, .jdx or .nxs)");
  // The ending is fine here, so the failure comes from opening the file, and the system's own
  // reason has to reach the user.
  EXPECT_FALSE(form->SaveSpectrum(config.path() + "/no/such/folder/s.csv"));
  EXPECT_TRUE(Status().endsWith("No such file or directory")) << Status().toStdString();
}

TEST(SpectrumFileName, AnEndingThatNamesNoFormatGetsTheChosenOnes) {
  const struct {
    const char *path, *filter, *result;
  } cases[] = {
      {"/tmp/a", "CSV (*.csv)", "/tmp/a.csv"},
      {"/tmp/a", "JCAMP-DX (*.jdx *.dx)", "/tmp/a.jdx"},
      {"/tmp/a.v2", "NeXus (*.nxs *.h5)", "/tmp/a.v2.nxs"},
      {"/tmp/a.DX", "CSV (*.csv)", "/tmp/a.DX"},  // a format's ending stays, whatever the filter
  };
  // The first ending in the filter is the one added, so JCAMP-DX gives .jdx and not .dx. ".v2"
  // names no format and is kept as part of the name, while ".DX" counts as a format in capitals
  // too.
  for (const auto &c : cases) EXPECT_EQ(spectrum::WithFormatEnding(c.path, c.filter), c.result) << c.path;
}

// Pictures of the window in each mode, for looking at: written only when
// ORNIS64_SCREENSHOTS names a folder.
TEST_F(Spectrum, Screenshots) {
  const QString folder = qEnvironmentVariable("ORNIS64_SCREENSHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "ORNIS64_SCREENSHOTS is not set";
  form->show();
  OpenAndStart();
  WaitFor([] { return false; }, 2);  // a measured rate
  EXPECT_TRUE(form->grab().save(folder + "/screenshot.png"));

  // Spans 350 to 850 nm: 0.2442598925 * 2047 is 500.
  WriteCalibration("350 0.2442598925");  // the virtual camera's own dispersion
  Click("btn_open");                     // closed, and opened again with it
  Click("btn_open");
  // The button toggles, so pressing it while the camera already runs would stop it, and no frames
  // would come for the dark.
  if (Caption("btn_start") == "Start") Click("btn_start");
  Take("btn_dark", VCAM_LAMP_DARK, "SAVED");
  Take("btn_reference", VCAM_LAMP_FLAT, "SAVED");
  SetLamp(VCAM_LAMP_FLUORESCENT);
  // In the order of the entries of cb_quantity, as the loop uses one index for both.
  const char *names[] = {"counts", "dark-subtracted", "transmittance", "absorbance"};
  for (int q = 0; q < 4; ++q) {
    ChooseQuantity(q);
    EXPECT_TRUE(form->grab().save(folder + "/screenshot-" + names[q] + ".png"));
  }
  ChooseQuantity(0);
  Child<QCheckBox>("chk_nm")->setChecked(false);
  WaitFor([] { return false; }, 1);
  EXPECT_TRUE(form->grab().save(folder + "/screenshot-pixel-axis.png"));

  // Absorbance asked at settings with no dark or reference, the light too strong.
  Child<QCheckBox>("chk_nm")->setChecked(true);
  ChooseQuantity(3);
  // The dark and the reference were taken at another exposure, so neither fits and the window
  // shows its warning.
  Child<QLineEdit>("ed_exptime")->setText("40000");
  Click("btn_exptime");
  WaitFor([] { return false; }, 1);
  EXPECT_TRUE(form->grab().save(folder + "/screenshot-settings-warning.png"));
}
