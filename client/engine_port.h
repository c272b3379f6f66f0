// MetricPort: how the client layer reads the engine's metric iterator. Each
// front end implements it over its own binding, which keeps the engine's
// status of every call (and reports a failure its own way); the client only
// learns that a call failed.
//
// Lifetime and thread safety: the implementer's; the client calls a port
// from one thread, one iterator walk at a time.
#ifndef QUORVEL_CLIENT_ENGINE_PORT_H_
#define QUORVEL_CLIENT_ENGINE_PORT_H_

#include <cstddef>
#include <string>

#include "client/metric_record.h"

namespace client {

class MetricPort {
 public:
  virtual ~MetricPort() = default;

  // Each returns false when the engine reported a failure.
  // Points the iterator at the first record of `site`.
  virtual bool StartMetrics(const std::string& site) = 0;
  // Sets `*at_end` when the iterator is past the last record.
  virtual bool AtEnd(bool* at_end) = 0;
  // Reads the record under the iterator.
  virtual bool ReadMetric(MetricRecord* record) = 0;
  virtual bool NextMetric() = 0;
  // The engine's record count of the site: only a guess, since the engine
  // gives it 16 bits wide.
  virtual size_t CountGuess() = 0;
};

}  // namespace client

#endif  // QUORVEL_CLIENT_ENGINE_PORT_H_
