// MetricPort and SitePort: how the client layer reads the engine's metric
// and URL iterators. Each front end implements them over its own binding, which keeps the engine's
// status of every call (and reports a failure its own way); the client only
// learns that a call failed.
//
// Lifetime and thread safety: the implementer's; the client calls a port
// from one thread, one iterator walk at a time.
#ifndef QUORVEL_CLIENT_ENGINE_PORT_H_
#define QUORVEL_CLIENT_ENGINE_PORT_H_

#include <cstddef>
#include <string>
#include <vector>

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
  // The engine's record count of the site modulo 65,536 (the engine gives
  // it 16 bits wide); 0 after a failure.
  virtual size_t CountGuess() = 0;
};

class SitePort {
 public:
  virtual ~SitePort() = default;

  // Each returns false when the engine reported a failure.
  // Points the iterator at the first of the engine's sites.
  virtual bool StartSites() = 0;
  virtual bool AtEnd(bool* at_end) = 0;
  virtual bool ReadSite(std::string* url) = 0;
  virtual bool NextSite() = 0;
};

// The engine's sites in the URL iterator's order, which is the order the
// front ends list them in; up to a failure, the sites read before it.
std::vector<std::string> ReadSites(SitePort& port);

}  // namespace client

#endif  // QUORVEL_CLIENT_ENGINE_PORT_H_
