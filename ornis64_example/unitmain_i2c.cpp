// TForm1: the I2C page. Each button sends one command; read data go into the
// memo, one line per read.
#include <array>

#include "i2ctext.h"
#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"

namespace {
// Each button handler makes at most one library call, and only after the text fields it needs have
// been parsed, so a bad field ends in an error message with no transfer. For the read, write and
// status commands two results come back: the return code goes to the status bar, the I2C status
// byte to the caption. They are separate because a call can succeed while the addressed slave does
// not answer.
constexpr uint32_t kTimeout = 1000;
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

void TForm1::SetI2cStateCaption(const QString &text) {
  ui->lb_i2cstat->setText(text);
  // Fits the label to its new text, since a longer status name could otherwise be cut off.
  ui->lb_i2cstat->adjustSize();
}

void TForm1::btn_i2cwriteClick() {
  uint8_t ucstate = 0;
  const QString sData = ui->ed_i2cdata->text();
  const auto data = ParseI2cData(sData);
  if (!data) return ShowInputError(BadData(sData));
  const auto address = ParseI2cAddress(ui->ed_slvaddr->text());
  if (!address) return ShowInputError(BadAddress(ui->ed_slvaddr->text()));

  // More than one transfer holds is refused here, before the library is asked.
  if (data->empty() || data->size() > kMaxI2cBytes) {
    To_StatusBar(QStringLiteral("ERROR - INVALID I2C LENGTH"));
    return;
  }
  // The size check above keeps the copy inside these 64 bytes, and also makes the narrowing to 16
  // bits below lossless.
  std::array<uint8_t, kMaxI2cBytes> buf{};
  std::copy(data->begin(), data->end(), buf.begin());
  const auto wLength = static_cast<uint16_t>(data->size());

  const int32_t iErr = ls_writei2c(*address, buf.data(), wLength, &ucstate, kTimeout);
  SetI2cStateCaption(QString::fromUtf8(ls_geti2cstring(ucstate)));
  To_StatusBar(QStringLiteral("I2C WRITE: ") + ErrorText(iErr));
}

void TForm1::btn_i2creadClick() {
  uint8_t ucstate = 0;
  auto wLength = ParseI2cCount(ui->ed_i2ccnt->text());
  if (!wLength) return ShowInputError(BadCount(ui->ed_i2ccnt->text()));
  const auto address = ParseI2cAddress(ui->ed_slvaddr->text());
  if (!address) return ShowInputError(BadAddress(ui->ed_slvaddr->text()));

  std::array<uint8_t, kMaxI2cBytes> buf{};
  // The count works both ways: it goes in as the number of bytes wanted and comes back as the
  // number received.
  const int32_t iErr = ls_readi2c(*address, buf.data(), &*wLength, &ucstate, kTimeout);
  if (iErr == unitmain::RET_OK) {
    SetI2cStateCaption(QString::fromUtf8(ls_geti2cstring(ucstate)));
    // A slave that does not acknowledge gives a successful call with a count of 0: the caption
    // then shows the status and the memo gets no line. The upper bound keeps the formatting inside
    // the buffer.
    if (*wLength > 0)
      ui->i2cmemo->appendPlainText(I2cDataLine(buf.data(), std::min<std::size_t>(*wLength, buf.size())));
  }
  To_StatusBar(QStringLiteral("I2C READ: ") + ErrorText(iErr));
}

void TForm1::btn_geti2cstatClick() {
  uint8_t ucstate = 0;
  const int32_t iErr = ls_geti2cstat(&ucstate, kTimeout);
  // Without a successful call there is no status to name, so the caption must not keep an older
  // one.
  SetI2cStateCaption(iErr == unitmain::RET_OK ? QString::fromUtf8(ls_geti2cstring(ucstate))
                                              : QStringLiteral("???"));
  To_StatusBar(QStringLiteral("GET I2C STAT: ") + ErrorText(iErr));
}

void TForm1::btn_getsclClick() {
  uint8_t ucCode = 0;
  const int32_t iErr = ls_geti2cfreq(&ucCode, kTimeout);
  // The list position is the frequency code itself, here and when setting it, so the entries must
  // stay in code order. A code past the last entry leaves the selection as it was.
  if (iErr == unitmain::RET_OK && ucCode < ui->cb_i2cfreq->count()) ui->cb_i2cfreq->setCurrentIndex(ucCode);
  To_StatusBar(QStringLiteral("GET SCL FREQ: ") + ErrorText(iErr));
}

void TForm1::btn_setsclClick() {
  const int32_t iErr = ls_seti2cfreq(static_cast<uint8_t>(ui->cb_i2cfreq->currentIndex()), kTimeout);
  To_StatusBar(QStringLiteral("SET SCL FREQ: ") + ErrorText(iErr));
}

void TForm1::btn_clearClick() { ui->i2cmemo->clear(); }
