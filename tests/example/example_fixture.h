// A main window on the virtual camera, with helpers to act as the user and to
// read what crossed the wire.
#pragma once

#include <gtest/gtest.h>
#include <vcam.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "unitmain.h"
#include "wire_log_entries.h"

class ExampleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <class T>
  T *Child(const char *name) {
    T *child = form->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  void Click(const char *name) { Child<QPushButton>(name)->click(); }
  QString Caption(const char *name) { return Child<QPushButton>(name)->text(); }
  QString Status() const { return form->PanelText(0); }
  QLineSeries *Series();
  QString Text(const char *label) { return Child<QLabel>(label)->text(); }

  // Runs the event loop until `done` holds or `seconds` have passed.
  static bool WaitFor(const std::function<bool()> &done, int seconds = 10);

  // Control transfers logged since the last vcam_log_clear().
  static std::vector<vcam_log_entry> ControlLog() { return control_log(); }
  static std::vector<vcam_log_entry> OutRequests();

  std::unique_ptr<TForm1> form;
};

// While alive, answers every modal message box: records the status text and
// the box's text, then closes it.
class MessageBoxAnswerer {
 public:
  explicit MessageBoxAnswerer(TForm1 &form);
  ~MessageBoxAnswerer();
  QStringList texts;
  QStringList statusWhenShown;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// Runs `inspect` on the first modal dialog that appears, then closes it.
class ModalDialogInspector {
 public:
  explicit ModalDialogInspector(std::function<void(QWidget &)> inspect);
  ~ModalDialogInspector();
  bool ran = false;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

QString ResultText(int32_t code);

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
