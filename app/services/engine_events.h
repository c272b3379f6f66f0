// EngineEvents: the one taker of the engine's messages in the program.
//
// Owns the client layer's event window (the postbox window that the engine's
// worker posts its ten events to, subscribed through the binding), the
// notifier that wakes the user-interface thread when one waits, and the hold
// count. It takes the messages in posting order, a short slice at a time,
// and turns each into a typed signal; the main window connects the pages and
// the status line to them, so no page needs to know who handles what.
//
// While held (EngineWait holds it during a blocking engine call) messages
// wait in the postbox. Holds nest; the last release lets the messages
// through from the event loop, never inside the caller that released, so
// the handler that held them ends before any page is re-arranged.
//
// Lifetime: one instance while the engine is driven; Current() names it.
// Thread safety: user-interface thread only; the engine's worker only posts
// to the postbox.
#ifndef QUORVEL_APP_SERVICES_ENGINE_EVENTS_H_
#define QUORVEL_APP_SERVICES_ENGINE_EVENTS_H_

#include <QObject>
#include <cstdint>

#include "binding/client_ports.h"
#include "binding/t_error.h"
#include "client/event_window.h"

class QSocketNotifier;

class EngineEvents : public QObject {
  Q_OBJECT

 public:
  // The engine's events, as they are subscribed (kDataUpdates, ...).
  using enum client::EngineEvent;

  // Opens the postbox window; nothing is subscribed yet.
  explicit EngineEvents(QObject* parent = nullptr);
  // Closes the postbox window.
  ~EngineEvents() override;
  EngineEvents(const EngineEvents&) = delete;
  EngineEvents& operator=(const EngineEvents&) = delete;

  // The instance that exists, or null.
  static EngineEvents* Current();

  // Subscribes the window to the ten events, each whatever the outcome of
  // the others; `error` gets the last one's outcome. The engine must be
  // initialized.
  void Subscribe(TError& error);
  // Cancels eight subscriptions, all but those to kBeginingAutoProbes and
  // kAutoProbesFinished, the same way.
  void CancelSubscriptions(TError& error);

  postbox_window Window() const { return window_.Handle(); }

  // Adds (true) or releases (false) one hold; a release without a hold
  // does nothing.
  void Hold(bool hold);

 signals:
  // Once after a slice of messages that held one or more data updates.
  void DataChanged();
  void ResolvingName();
  void Connecting();
  void RecievingResponses();
  void ProbeBegun();
  void ProbeFinished();
  void TraceRouteBegun();
  void SeriesBegun();
  void SeriesFinished();
  // After each known message's own signal was handled.
  void MessageHandled(quint32 message);

 private slots:
  void TakeMessages();

 private:
  void Dispatch(uint32_t message);

  BindingEventPort port_;
  client::EventWindow window_{port_};
  QSocketNotifier* notifier_ = nullptr;
  int holds_ = 0;
  // A data update was taken in the running slice.
  bool data_changed_ = false;
};

#endif  // QUORVEL_APP_SERVICES_ENGINE_EVENTS_H_
