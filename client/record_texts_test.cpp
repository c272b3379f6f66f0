/*
 * Tests the NA, integer and seconds texts, their independence from the locale, and DivideHalfEven
 * on positive and negative numerators.
 */
#include "client/record_texts.h"

#include <gtest/gtest.h>

#include <clocale>

#include "client/half_even.h"

namespace client {
namespace {

TEST(RecordTextsTest, MeasurementsAndElapsedSeconds) {
  struct Case {
    int32_t value;
    const char* measurement;
    const char* elapsed;
  };
  // Only -1 reads NA; -2 is an ordinary value, so its elapsed text is -0.002 seconds.
  const Case cases[] = {
      {-1, "NA", "NA"},
      {0, "0", "0"},
      {1500, "1500", "1.5"},
      {2000, "2000", "2"},
      {1234, "1234", "1.234"},
      {-2, "-2", "-0.002"},
      {2147483647, "2147483647", "2147483.647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeasurementText(c.value), c.measurement) << c.value;
    EXPECT_EQ(ElapsedText(c.value), c.elapsed) << c.value;
  }
}

TEST(RecordTextsTest, ElapsedSecondsIgnoreTheLocale) {
  // Under a German locale printf would use a decimal comma; the test is skipped where that locale
  // is missing.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  EXPECT_EQ(ElapsedText(1500), "1.5");
  std::setlocale(LC_ALL, "C");
}

TEST(RecordTextsTest, HalvesGoToTheEvenNeighbour) {
  // Floor division matters for negatives: -1 / 3 floors to -1 with rest 2, which is over half of
  // 3, so it rounds up to 0.
  const int64_t cases[][3] = {{25, 10, 2},   {35, 10, 4},     {24, 10, 2},     {26, 10, 3},
                              {0, 7, 0},     {1500, 1000, 2}, {2500, 1000, 2}, {4294967294, 1000, 4294967},
                              {-25, 10, -2}, {-35, 10, -4},   {-1, 3, 0},      {-2, 3, -1},
                              {-5, 2, -2}};
  for (const auto& c : cases) EXPECT_EQ(DivideHalfEven(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

}  // namespace
}  // namespace client
