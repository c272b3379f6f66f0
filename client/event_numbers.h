// The numbers under which the front ends subscribe to the engine's ten
// events, one per event, as the engine posts them to a postbox window.
#ifndef QUORVEL_CLIENT_EVENT_NUMBERS_H_
#define QUORVEL_CLIENT_EVENT_NUMBERS_H_

#include <cstdint>

namespace client {

enum EngineEvent : uint32_t {
  kDataUpdates = 1024,
  kResponseRecieved = 1025,
  kResolvingName = 1026,
  kConnecting = 1027,
  kRecievingResponses = 1028,
  kBeginingAProbe = 1029,
  kProbeFinished = 1030,
  kBeginingTraceRoute = 1031,
  kBeginingAutoProbes = 1032,
  kAutoProbesFinished = 1033,
};

// The ten events in the order the front ends subscribe to them.
inline constexpr EngineEvent kEngineEvents[] = {
    kDataUpdates,    kResponseRecieved, kResolvingName,      kConnecting,         kRecievingResponses,
    kBeginingAProbe, kProbeFinished,    kBeginingTraceRoute, kBeginingAutoProbes, kAutoProbesFinished,
};

}  // namespace client

#endif  // QUORVEL_CLIENT_EVENT_NUMBERS_H_
