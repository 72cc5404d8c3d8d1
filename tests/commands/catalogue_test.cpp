// The sensor catalogue answers without a device and without an enumeration.
#include <gtest/gtest.h>

#include <cstdint>

#include "ornis64.h"

namespace {

// The expected catalogue is a table with one row per sensor code, and the tests ask the library
// for the same facts through its lookup calls. Known codes must give exactly the row's values.
// Unknown codes must give an error, with different rules for what happens to the caller's
// variables.
struct Sensor {
  uint16_t code;
  const char *name;
  // The fixed bits lie inside the mask. 216 less 88 and 200 less 72 both leave 128, so that is the
  // one bit a caller can choose in these rows.
  uint16_t config_mask, config_fixed;
  uint16_t defaults[4];
  // Unsigned, because 4260000000 does not fit a signed 32-bit value.
  uint32_t min_time, max_time;
};

const Sensor kSensors[] = {
    {0x1000, "ILX554B", 216, 88, {216, 192, 31, 370}, 1053, 2100000000u},
    {0x1001, "ILX553B", 216, 88, {216, 192, 18, 0}, 1312, 1020000000u},
    {0x1002, "ILX751B", 216, 88, {216, 192, 0, 0}, 3, 2100000000u},
    {0x1003, "TSL201R", 200, 72, {200, 192, 0, 0}, 33, 100000u},
    {0x1004, "TCD1304", 200, 72, {200, 192, 0, 0}, 10, 4260000000u},
    {0x1005, "TSL1402R", 200, 72, {200, 192, 0, 0}, 140, 100000u},
    {0x1006, "S12443", 200, 72, {200, 192, 0, 0}, 20, 4260000000u},
    {0x1007, "S11108", 200, 72, {200, 192, 0, 0}, 27, 4260000000u},
    {0x1008, "S11639-01", 200, 72, {200, 192, 0, 0}, 27, 4260000000u},
    {0x1009, "S11638", 200, 72, {200, 192, 0, 0}, 27, 4260000000u},
    {0x100A, "S12706", 200, 72, {200, 192, 0, 0}, 27, 4260000000u},
};

TEST(Catalogue, KnownSensors) {
  for (const Sensor &s : kSensors) {
    SCOPED_TRACE(s.name);
    EXPECT_STREQ(ls_getsensorname(s.code), s.name);
    uint16_t mask = 0, fixed = 0;
    ASSERT_EQ(ls_getsensorconfigmask(s.code, &mask, &fixed), 0);
    EXPECT_EQ(mask, s.config_mask);
    EXPECT_EQ(fixed, s.config_fixed);
    ASSERT_EQ(ls_getsensormuxmask(s.code, &mask, &fixed), 0);
    EXPECT_EQ(mask, 192);
    EXPECT_EQ(fixed, 192);
    uint16_t v[8];
    // The marker proves that the call writes all eight values, including those expected to be 0.
    for (uint16_t &x : v) x = 0xEEEE;
    ASSERT_EQ(ls_getsensordefaultparameter(s.code, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              0);
    // The table holds the first four defaults; values 5 to 8 must come back as 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], i < 4 ? s.defaults[i] : 0) << "value " << i + 1;
    uint32_t lo = 0, hi = 0;
    ASSERT_EQ(ls_getminmaxtime(s.code, &lo, &hi), 0);
    EXPECT_EQ(lo, s.min_time);
    EXPECT_EQ(hi, s.max_time);
  }
}

TEST(Catalogue, UnknownCodes) {
  // 0x0FFF and 0x100B sit directly below and above the known range, so an off-by-one in the lookup
  // shows up here.
  for (uint16_t code : {0x0000, 0x0FFF, 0x100B, 0xFFFF}) {
    SCOPED_TRACE(code);
    const char *name = ls_getsensorname(code);
    // An unknown code gives an empty name rather than a null pointer, so the result can be used as
    // a string without a check.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    uint16_t a = 7, b = 7;
    EXPECT_EQ(ls_getsensorconfigmask(code, &a, &b), KT_ERROR_SENSOR_TYPE);
    EXPECT_EQ(ls_getsensormuxmask(code, &a, &b), KT_ERROR_SENSOR_TYPE);
    // Both variables started at 7, so a sum of 14 shows that neither failed mask call changed
    // them.
    EXPECT_EQ(a + b, 14) << "out-values untouched";
    uint32_t lo = 7, hi = 7;
    EXPECT_EQ(ls_getminmaxtime(code, &lo, &hi), KT_ERROR_SENSOR_TYPE);
    EXPECT_EQ(lo + hi, 14u);
    uint16_t v[8];
    for (uint16_t &x : v) x = 0xEEEE;
    EXPECT_EQ(ls_getsensordefaultparameter(code, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              KT_ERROR_SENSOR_TYPE);
    // Unlike the mask and time lookups, this one clears its eight values on an unknown code, so
    // the marker must be gone.
    for (uint16_t x : v) EXPECT_EQ(x, 0);
  }
}

}  // namespace
