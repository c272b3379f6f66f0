/* The public header must compile as plain C. */
#include "sondex.h"

int sondex_header_from_c(void) {
  EngineStatus status = {SONDEX_SUCCESS, 0, 0};
  PingMetricView view = {0, 0, 0, 0, 0, 0u, 0};
  PingResult result = {0, 0, 0, 0, 0, 0};
  HopView hop = {0, 0, 0};
  uint16_t kind = ITERATOR_INVALID;
  (void)view;
  (void)result;
  (void)hop;
  (void)kind;
  return status.code;
}
