// EngineWait: how the pages wait for the engine's blocking calls
// without freezing its window.
//
// A ping, a trace route or a name lookup blocks for as long as the network
// takes: eleven 5-second sends for every hop that stays silent. A window that
// stops painting that long is reported by the desktop as not responding, so
// a page makes those calls through Run, which runs the call on a helper
// thread while the user-interface thread waits in a loop that paints and runs
// timers. For the rest the page behaves as if its thread were blocked:
//  - user input that arrives during the wait is dropped, not delivered later,
//    so no handler of the program can start meanwhile;
//  - the engine's messages wait in EngineEvents' postbox for as long as the
//    EngineWait lives and are handled, in posting order, from the event loop
//    once it has ended (not inside End, which the handler calls).
// One call at a time: Run returns only after its call has ended, and the
// binding's shared status record is guarded besides.
//
// Usage, for the length of one handler:
//   EngineWait wait;               // hourglass, engine messages held
//   TError error;
//   wait.Run([&] { engine::ping_host(host, &result, error); });
//   ... fill the grid ...
//   wait.End();                    // before a message box; else at scope end
//
// Thread safety: user-interface thread only. The call passed to Run runs on
// another thread and must not touch widgets (copy their texts first).
#ifndef QUORVEL_APP_SERVICES_ENGINE_WAIT_H_
#define QUORVEL_APP_SERVICES_ENGINE_WAIT_H_

#include <functional>

class EngineWait {
 public:
  // Shows the hourglass and holds the engine's messages.
  EngineWait();
  // End(), unless done already.
  ~EngineWait();
  EngineWait(const EngineWait&) = delete;
  EngineWait& operator=(const EngineWait&) = delete;

  // Handles the events that wait now once (painting above all), dropping
  // user input.
  void HandlePendingEvents();

  // Runs `call` on a helper thread and returns when it has ended; meanwhile
  // the window paints and user input is dropped.
  void Run(const std::function<void()>& call);

  // Restores the pointer and releases the engine messages that waited.
  void End();

 private:
  bool ended_ = false;
};

#endif  // QUORVEL_APP_SERVICES_ENGINE_WAIT_H_
