/*
 * Collects the engine's site URLs by walking a SitePort iterator, stopping at its end or at the
 * first failed call.
 */
#include "client/engine_port.h"

namespace client {

std::vector<std::string> ReadSites(SitePort& port) {
  std::vector<std::string> sites;
  if (!port.StartSites()) return sites;
  bool at_end = false;
  std::string url;
  while (port.AtEnd(&at_end) && !at_end && port.ReadSite(&url)) {
    sites.push_back(url);
    if (!port.NextSite()) break;
  }
  return sites;
}

}  // namespace client
