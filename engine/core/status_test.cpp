/*
 * Tests CStatus and its hand-off to the caller. It checks the default success with "Not Assigned"
 * texts, that a later set replaces an earlier one, and that report_status keeps the low 16 bits
 * and skips null text pointers. It also checks that call_frame turns a thrown exception into a
 * "dll" failure named after the export. Record gives each test caller-side buffers filled with
 * 'x', so a buffer that nothing wrote can be recognised.
 */
#include "core/status.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sondex {
namespace {

struct Record {
  char error_class[64];
  char operation[64];
  EngineStatus status;
  Record() : status{0, error_class, operation} {
    std::memset(error_class, 'x', sizeof error_class);
    std::memset(operation, 'x', sizeof operation);
  }
};

TEST(CStatus, StartsAsSuccessWithNotAssignedTexts) {
  CStatus status;
  EXPECT_TRUE(status.is_ok());
  Record r;
  report_status(status, &r.status);
  EXPECT_EQ(r.status.code, 702);
  EXPECT_STREQ(r.error_class, "Not Assigned");
  EXPECT_STREQ(r.operation, "Not Assigned");
}

TEST(CStatus, LaterFailureOverwritesEarlierAndResetKeepsTexts) {
  CStatus status;
  status.set(502, "UNKNOWN", "UNKNOWN");
  status.set(102, "dll_save_tab_delimited_file", "save");
  EXPECT_FALSE(status.is_ok());
  Record r;
  report_status(status, &r.status);
  EXPECT_EQ(r.status.code, 102);
  EXPECT_STREQ(r.error_class, "dll_save_tab_delimited_file");
  EXPECT_STREQ(r.operation, "save");
  status.reset();
  EXPECT_TRUE(status.is_ok());
  // reset changes only the code, so the texts of the last failure can still be read after it.
  EXPECT_EQ(status.error_class(), "dll_save_tab_delimited_file");
}

TEST(ReportStatus, NullTextPointersReceiveOnlyTheCode) {
  CStatus status;
  status.set(600, "CSubscriber", "cancel");
  EngineStatus out{0, nullptr, nullptr};
  report_status(status, &out);
  EXPECT_EQ(out.code, 600);
  Record r;
  r.status.operation = nullptr;
  report_status(status, &r.status);
  EXPECT_STREQ(r.error_class, "CSubscriber");
  // The operation pointer was null, so that buffer still holds the 'x' fill that Record wrote.
  EXPECT_EQ(r.operation[0], 'x');
}

TEST(ReportStatus, CopiesTheLow16BitsOfTheCode) {
  CStatus status;
  status.set(0x12345, "dll", "x");
  EngineStatus out{0, nullptr, nullptr};
  report_status(status, &out);
  // 0x12345 masked with 0xffff leaves 0x2345; the bit above bit 15 is dropped.
  EXPECT_EQ(out.code, 0x2345);
}

TEST(CallFrame, ReportsTheLastFailureOfTheCall) {
  Record r;
  call_frame(&r.status, "test", [](CStatus &status) {
    status.set(601, "UNKNOWN", "UNKNOWN");
    status.set(604, "UNKNOWN", "UNKNOWN");
  });
  EXPECT_EQ(r.status.code, 604);
  EXPECT_STREQ(r.operation, "UNKNOWN");
}

TEST(CallFrame, KeepsExceptionsInsideTheEngine) {
  Record r;
  call_frame(&r.status, "dll_test", [](CStatus &) { throw std::bad_alloc(); });
  // The code is kEngineFailure (500); the test only requires that it is no longer success.
  EXPECT_NE(r.status.code, 702);
  EXPECT_STREQ(r.error_class, "dll");
  EXPECT_STREQ(r.operation, "dll_test");
}

}  // namespace
}  // namespace sondex
