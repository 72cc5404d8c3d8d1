// I2cBusPage: the I2C page of the main window (its tab TabSheet1). Each
// button sends one command to the open camera's I2C bus; read data go into
// the memo, one line per read. The outcome of each command is handed out as
// a status text.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class I2cBusPage;
}

class I2cBusPage : public QWidget {
  Q_OBJECT

 public:
  explicit I2cBusPage(QWidget *parent = nullptr);
  ~I2cBusPage() override;

 signals:
  // "I2C WRITE: SUCCESS" and the like, for the window's status line.
  void StatusText(const QString &text);

 private:
  void btn_i2cwriteClick();
  void btn_i2creadClick();
  void btn_geti2cstatClick();
  void btn_getsclClick();
  void btn_setsclClick();
  void btn_clearClick();
  void SetI2cStateCaption(const QString &text);
  void ShowInputError(const QString &text);

  std::unique_ptr<Ui::I2cBusPage> ui;
};
