/*
 * Carries out the page's I2C commands: a handler reads its input from the widgets, makes one
 * library call with the common timeout and emits the result code as status text. Write and read
 * parse their text fields first, and text that does not parse ends in a warning box, with no
 * library call and no status text. The bus state that write, read and the state query get back
 * goes through SetI2cStateCaption, under different conditions after a failure.
 */
#include "i2c_bus_page.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <algorithm>
#include <array>

#include "camera_defaults.h"
#include "i2ctext.h"
#include "result_code.h"
#include "ui_i2c_bus_page.h"
#include "unitlib.h"

namespace {
constexpr uint32_t kTimeout = camera_defaults::kCommandTimeoutMs;
constexpr std::size_t kMaxI2cBytes = 64;  // the most one transfer carries

QString BadData(const QString &text) {
  return QStringLiteral(
             "\"%1\" is not valid I2C data: write the bytes as pairs of hexadecimal "
             "digits without separators, for example 0A1B.")
      .arg(text);
}
QString BadAddress(const QString &text) {
  return QStringLiteral(
             "\"%1\" is not a valid I2C ADDR: write the slave address as a "
             "hexadecimal number, for example 40.")
      .arg(text);
}
QString BadCount(const QString &text) {
  return QStringLiteral(
             "\"%1\" is not a valid I2C read count: write the number of bytes as a "
             "decimal number, for example 1.")
      .arg(text);
}
}  // namespace

I2cBusPage::I2cBusPage(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::I2cBusPage>()) {
  // Creates the widgets, so it has to run before the font and the connections below use them.
  ui->setupUi(this);
  // Read bytes line up in columns.
  ui->i2cmemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  connect(ui->btn_i2cwrite, &QPushButton::clicked, this, &I2cBusPage::btn_i2cwriteClick);
  connect(ui->btn_i2cread, &QPushButton::clicked, this, &I2cBusPage::btn_i2creadClick);
  connect(ui->btn_geti2cstat, &QPushButton::clicked, this, &I2cBusPage::btn_geti2cstatClick);
  connect(ui->btn_getscl, &QPushButton::clicked, this, &I2cBusPage::btn_getsclClick);
  connect(ui->btn_setscl, &QPushButton::clicked, this, &I2cBusPage::btn_setsclClick);
  connect(ui->btn_clear, &QPushButton::clicked, this, &I2cBusPage::btn_clearClick);
}

// Defined here, where ui_i2c_bus_page.h makes Ui::I2cBusPage complete: the unique_ptr cannot
// delete the type that the header only declares.
I2cBusPage::~I2cBusPage() = default;

// A warning box of the main window, under its title.
void I2cBusPage::ShowInputError(const QString &text) {
  QMessageBox::warning(window(), window()->windowTitle(), text);
}

void I2cBusPage::SetI2cStateCaption(const QString &text) {
  ui->lb_i2cstat->setText(text);
  ui->lb_i2cstat->adjustSize();
}

void I2cBusPage::btn_i2cwriteClick() {
  uint8_t ucstate = 0;
  const QString sData = ui->ed_i2cdata->text();
  // Data are checked before the address, so when both are wrong only the data are reported.
  const auto data = ParseI2cData(sData);
  if (!data) return ShowInputError(BadData(sData));
  const auto address = ParseI2cAddress(ui->ed_slvaddr->text());
  if (!address) return ShowInputError(BadAddress(ui->ed_slvaddr->text()));

  // More than one transfer holds is refused here, before the library is asked.
  if (data->empty() || data->size() > kMaxI2cBytes) {
    // Text that parses can still end here: "A" gives no byte, as a single last digit is ignored,
    // and 130 digits give 65 bytes, one too many.
    emit StatusText(QStringLiteral("ERROR - INVALID I2C LENGTH"));
    return;
  }
  std::array<uint8_t, kMaxI2cBytes> buf{};
  std::copy(data->begin(), data->end(), buf.begin());
  // At most 64 after the check above, so the cast loses nothing.
  const auto wLength = static_cast<uint16_t>(data->size());

  const int32_t iErr = ls_writei2c(*address, buf.data(), wLength, &ucstate, kTimeout);
  // Set after a failed write too, whereas a read changes the caption only on success.
  SetI2cStateCaption(QString::fromUtf8(ls_geti2cstring(ucstate)));
  emit StatusText(QStringLiteral("I2C WRITE: ") + ErrorText(iErr));
}

void I2cBusPage::btn_i2creadClick() {
  uint8_t ucstate = 0;
  auto wLength = ParseI2cCount(ui->ed_i2ccnt->text());
  if (!wLength) return ShowInputError(BadCount(ui->ed_i2ccnt->text()));
  const auto address = ParseI2cAddress(ui->ed_slvaddr->text());
  if (!address) return ShowInputError(BadAddress(ui->ed_slvaddr->text()));

  std::array<uint8_t, kMaxI2cBytes> buf{};
  // The count goes in by pointer and is read again afterwards as the number of bytes to show.
  const int32_t iErr = ls_readi2c(*address, buf.data(), &*wLength, &ucstate, kTimeout);
  if (iErr == unitmain::RET_OK) {
    SetI2cStateCaption(QString::fromUtf8(ls_geti2cstring(ucstate)));
    // A successful read of zero bytes adds no line to the memo.
    if (*wLength > 0)
      ui->i2cmemo->appendPlainText(I2cDataLine(buf.data(), std::min<std::size_t>(*wLength, buf.size())));
  }
  emit StatusText(QStringLiteral("I2C READ: ") + ErrorText(iErr));
}

void I2cBusPage::btn_geti2cstatClick() {
  uint8_t ucstate = 0;
  const int32_t iErr = ls_geti2cstat(&ucstate, kTimeout);
  // A failed query replaces the caption, so that an earlier state does not pass for the current
  // one.
  SetI2cStateCaption(iErr == unitmain::RET_OK ? QString::fromUtf8(ls_geti2cstring(ucstate))
                                              : QStringLiteral("???"));
  emit StatusText(QStringLiteral("GET I2C STAT: ") + ErrorText(iErr));
}

void I2cBusPage::btn_getsclClick() {
  uint8_t ucCode = 0;
  const int32_t iErr = ls_geti2cfreq(&ucCode, kTimeout);
  // The frequency code is used directly as the list index. A code past the last entry leaves the
  // selection alone: with three entries, code 3 changes nothing.
  if (iErr == unitmain::RET_OK && ucCode < ui->cb_i2cfreq->count()) ui->cb_i2cfreq->setCurrentIndex(ucCode);
  emit StatusText(QStringLiteral("GET SCL FREQ: ") + ErrorText(iErr));
}

void I2cBusPage::btn_setsclClick() {
  // The reverse of btn_getsclClick: the index is sent as the code, so reordering the list's
  // entries would change what is set.
  const int32_t iErr = ls_seti2cfreq(static_cast<uint8_t>(ui->cb_i2cfreq->currentIndex()), kTimeout);
  emit StatusText(QStringLiteral("SET SCL FREQ: ") + ErrorText(iErr));
}

void I2cBusPage::btn_clearClick() { ui->i2cmemo->clear(); }
