/*
 * Builds a fresh main window on an emptied virtual bus for each test and drives it through Qt's
 * event loop. Teardown destroys the window before the bus is reset, since the window may still
 * hold an open device. Modal dialogs block the code that shows them, so the two helper classes
 * poll with a 10 ms timer, which keeps firing inside the dialog's own event loop. Each timer
 * belongs to its helper and stops with it.
 */
#include "example_fixture.h"

#include <QApplication>
#include <QChartView>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "unitlib.h"

void ExampleTest::SetUp() {
  vcam_reset();
  vcam_log_clear();
  form = std::make_unique<TForm1>();
}

void ExampleTest::TearDown() {
  form.reset();  // stops the thread and closes the device
  vcam_reset();
}

QLineSeries *ExampleTest::Series() {
  auto *chart = Child<QChartView>("Chart1")->chart();
  return qobject_cast<QLineSeries *>(chart->series().value(0));
}

bool ExampleTest::WaitFor(const std::function<bool()> &done, int seconds) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the time limit, so one that already holds succeeds without
  // running any events.
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

std::vector<vcam_log_entry> ExampleTest::OutRequests() {
  std::vector<vcam_log_entry> out;
  for (const auto &e : ControlLog())
    if ((e.bm_request_type & 0x80) == 0) out.push_back(e);
  return out;
}

QString ResultText(int32_t code) { return QString::fromUtf8(ls_geterrorstring(code)); }

struct MessageBoxAnswerer::Impl {
  QTimer timer;
};

MessageBoxAnswerer::MessageBoxAnswerer(TForm1 &form) : impl(std::make_unique<Impl>()) {
  QObject::connect(&impl->timer, &QTimer::timeout, [this, &form] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      texts << box->text();
      statusWhenShown << form.PanelText(0);
      box->done(QMessageBox::Ok);
    }
  });
  impl->timer.start(10);
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

struct ModalDialogInspector::Impl {
  QTimer timer;
};

ModalDialogInspector::ModalDialogInspector(std::function<void(QWidget &)> inspect)
    : impl(std::make_unique<Impl>()) {
  QObject::connect(&impl->timer, &QTimer::timeout, [this, inspect] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      // Later dialogs are still closed, but only the first one is inspected.
      if (!ran) inspect(*dialog);
      ran = true;
      dialog->reject();
    }
  });
  impl->timer.start(10);
}

ModalDialogInspector::~ModalDialogInspector() = default;
