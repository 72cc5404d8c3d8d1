// The I2C page against the simulated bus: an EEPROM at address byte A0, and
// nothing at 50.
#include <QPlainTextEdit>

#include "opened_camera_fixture.h"
#include "unitlib.h"

// Drives the I2C controls as a user would and checks what comes back in the status bar, the bus
// state label and the memo of bytes read. Write and Read fill the line edits and click, so typed
// text goes through the page to the simulated bus. OpenCamera has to run first in each test: it
// sets id and clears the wire log, which the refusal tests then expect to stay empty.
class I2cPage : public OpenedCameraTest {
 protected:
  void Write(const QString &data, const QString &address) {
    Child<QLineEdit>("ed_i2cdata")->setText(data);
    Child<QLineEdit>("ed_slvaddr")->setText(address);
    Click("btn_i2cwrite");
  }
  void Read(const QString &count, const QString &address) {
    Child<QLineEdit>("ed_i2ccnt")->setText(count);
    Child<QLineEdit>("ed_slvaddr")->setText(address);
    Click("btn_i2cread");
  }
  QString Memo() { return Child<QPlainTextEdit>("i2cmemo")->toPlainText(); }
};

TEST_F(I2cPage, WritesAndReadsTheEeprom) {
  OpenCamera();
  Write("10AB0012", "A0");  // word address 10, then three data bytes
  EXPECT_EQ(Status(), "I2C WRITE: SUCCESS");
  EXPECT_EQ(Text("lb_i2cstat"), "I2C_OK");
  EXPECT_EQ(vcam_i2c_peek(id, 0xA0, 0x10), 0xAB);
  EXPECT_EQ(vcam_i2c_peek(id, 0xA0, 0x12), 0x12);

  // The word address alone, with no data after it, sets the EEPROM back to 10, so the next read
  // returns AB 00 12 and not the bytes behind them.
  Write("10", "A0");
  Read("3", "A0");
  EXPECT_EQ(Status(), "I2C READ: SUCCESS");
  Write("10", "1A0");   // only the low 8 bits of the address count
  Read("65537", "A0");  // only the low 16 bits of the count: 1 byte
  EXPECT_EQ(Memo(), "0xAB 0x00 0x12 \n0xAB ");

  Click("btn_clear");
  Read("1", "A0");
  EXPECT_EQ(Memo().count('\n'), 0) << "after Clear, reads start at the top again";
}

TEST_F(I2cPage, AnAbsentSlaveIsNamedByTheBusState) {
  OpenCamera();
  Write("00", "50");
  // The status bar tells only that the request went through; that no slave answered shows in the
  // bus state label alone.
  EXPECT_EQ(Status(), "I2C WRITE: SUCCESS");
  EXPECT_EQ(Text("lb_i2cstat"), "I2C_NACK");
  Read("2", "50");
  EXPECT_EQ(Status(), "I2C READ: SUCCESS");
  EXPECT_EQ(Text("lb_i2cstat"), "I2C_NACK");
  EXPECT_EQ(Memo(), "") << "a read that delivers nothing adds no line";
}

TEST_F(I2cPage, CountsTheLibraryRefusesSendNothing) {
  OpenCamera();
  for (const char *count : {"0", "-1", "65"}) {
    Read(count, "A0");
    // This refusal is the library's own result code turned into text, whereas data of a bad length
    // gets a message from the page itself.
    EXPECT_EQ(Status(), "I2C READ: " + ResultText(KT_ERR_I2C_INVALID_SIZE)) << count;
  }
  EXPECT_TRUE(ControlLog().empty());
  EXPECT_EQ(Memo(), "");
}

TEST_F(I2cPage, DataOfNoOrMoreThan64BytesIsRefusedHere) {
  OpenCamera();
  // A marker text, so that a refused write which still refreshed the label would show.
  Child<QLabel>("lb_i2cstat")->setText("before");
  // 0, 1 and 130 hex digits: nothing, half a byte, and 65 bytes, one over the limit.
  for (const QString &data : {QString(), QString("F"), QString(130, QLatin1Char('0'))}) {
    Write(data, "A0");
    EXPECT_EQ(Status(), "ERROR - INVALID I2C LENGTH") << data.size();
  }
  EXPECT_TRUE(ControlLog().empty());
  EXPECT_EQ(Text("lb_i2cstat"), "before");
  Write(QString(128, QLatin1Char('0')), "A0");  // 64 bytes is one transfer
  EXPECT_EQ(Status(), "I2C WRITE: SUCCESS");
}

TEST_F(I2cPage, TextThatIsNoNumberIsExplainedAndSendsNothing) {
  OpenCamera();
  form->To_StatusBar("unchanged");
  const struct {
    const char *data, *address, *count;
    bool write;
    const char *named;
  } cases[] = {
      {"12 34", "A0", "1", true, "\"12 34\" is not valid I2C data"},
      {"00", "zz", "1", true, "\"zz\" is not a valid I2C ADDR"},
      {"00", "zz", "1", false, "\"zz\" is not a valid I2C ADDR"},
      {"00", "A0", "x", false, "\"x\" is not a valid I2C read count"},
  };
  for (const auto &c : cases) {
    // Made anew for each case, so texts holds only the boxes of this one click.
    MessageBoxAnswerer boxes(*form);
    Child<QLineEdit>("ed_i2cdata")->setText(c.data);
    Child<QLineEdit>("ed_i2ccnt")->setText(c.count);
    Child<QLineEdit>("ed_slvaddr")->setText(c.address);
    Click(c.write ? "btn_i2cwrite" : "btn_i2cread");
    ASSERT_EQ(boxes.texts.size(), 1) << c.named;
    EXPECT_TRUE(boxes.texts[0].startsWith(c.named)) << boxes.texts[0].toStdString();
  }
  EXPECT_TRUE(ControlLog().empty());
  EXPECT_EQ(Status(), "unchanged");
  EXPECT_EQ(Text("lb_i2cstat"), "---");
}

TEST_F(I2cPage, ClockAndBusState) {
  OpenCamera();
  auto *freq = Child<QComboBox>("cb_i2cfreq");
  freq->setCurrentIndex(1);
  EXPECT_TRUE(ControlLog().empty()) << "choosing a clock sends nothing by itself";
  Click("btn_setscl");
  EXPECT_EQ(Status(), "SET SCL FREQ: SUCCESS");
  const auto out = OutRequests();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].b_request, 0x12);
  EXPECT_EQ(out[0].w_value, 1);

  // Moved off the value just set, so that index 1 can only come back through the query.
  freq->setCurrentIndex(0);
  Click("btn_getscl");
  EXPECT_EQ(Status(), "GET SCL FREQ: SUCCESS");
  EXPECT_EQ(freq->currentIndex(), 1);

  Click("btn_geti2cstat");
  EXPECT_EQ(Status(), "GET I2C STAT: SUCCESS");
  EXPECT_TRUE(Text("lb_i2cstat").startsWith("I2C_"));

  Click("btn_open");  // closed: the state query fails
  Click("btn_geti2cstat");
  EXPECT_EQ(Text("lb_i2cstat"), "???");
  EXPECT_EQ(Status(), "GET I2C STAT: " + ResultText(KT_ERR_USB_INVALID_HANDLE));
}
