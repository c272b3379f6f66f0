#include "services/engine_events.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include "binding/engine_binding.h"

namespace {

constexpr qint64 kMessageSliceMs = 20;
EngineEvents* current = nullptr;

}  // namespace

EngineEvents::EngineEvents(QObject* parent) : QObject(parent), window_(postbox_open()) {
  current = this;
  if (window_ != 0) {
    notifier_ = new QSocketNotifier(postbox_fd(window_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EngineEvents::TakeMessages);
  }
}

EngineEvents::~EngineEvents() {
  delete notifier_;
  if (window_ != 0) postbox_close(window_);
  if (current == this) current = nullptr;
}

EngineEvents* EngineEvents::Current() { return current; }

void EngineEvents::Subscribe(TError& error) {
  engine::subscribe_to_data_updates(window_, kDataUpdates, error);
  engine::subscribe_to_response_recieved(window_, kResponseRecieved, error);
  engine::subscribe_to_resolving_name(window_, kResolvingName, error);
  engine::subscribe_to_connecting(window_, kConnecting, error);
  engine::subscribe_to_recieving_responses(window_, kRecievingResponses, error);
  engine::subscribe_to_begining_a_probe(window_, kBeginingAProbe, error);
  engine::subscribe_to_probe_finished(window_, kProbeFinished, error);
  engine::subscribe_to_begining_trace_route(window_, kBeginingTraceRoute, error);
  engine::subscribe_to_begining_auto_probes(window_, kBeginingAutoProbes, error);
  engine::subscribe_to_auto_probes_finished(window_, kAutoProbesFinished, error);
}

void EngineEvents::CancelSubscriptions(TError& error) {
  engine::cancel_subscription_to_data_updates(window_, error);
  engine::cancel_subscription_to_response_recieved(window_, error);
  engine::cancel_subscription_to_resolving_name(window_, error);
  engine::cancel_subscription_to_connecting(window_, error);
  engine::cancel_subscription_to_recieving_responses(window_, error);
  engine::cancel_subscription_to_begining_a_probe(window_, error);
  engine::cancel_subscription_to_probe_finished(window_, error);
  engine::cancel_subscription_to_begining_trace_route(window_, error);
}

void EngineEvents::Hold(bool hold) {
  if (hold) {
    ++holds_;
  } else if (holds_ > 0) {
    --holds_;
  }
  if (notifier_ != nullptr) notifier_->setEnabled(holds_ == 0);
  // Taken from the event loop: the caller releasing the hold is often a
  // page's handler that has not ended yet.
  if (holds_ == 0) QMetaObject::invokeMethod(this, &EngineEvents::TakeMessages, Qt::QueuedConnection);
}

void EngineEvents::TakeMessages() {
  // A short slice at a time, so that painting and the user's input get their
  // turn while the engine posts faster than the handlers keep up; the
  // notifier calls again while messages wait.
  QElapsedTimer slice;
  slice.start();
  uint32_t message = 0;
  while (holds_ == 0 && slice.elapsed() < kMessageSliceMs && postbox_take(window_, &message, nullptr, nullptr) == 1)
    Dispatch(message);
  // One refresh shows every data update taken in the slice.
  if (data_changed_) {
    data_changed_ = false;
    emit DataChanged();
  }
}

void EngineEvents::Dispatch(uint32_t message) {
  switch (message) {
    case kDataUpdates:
      data_changed_ = true;
      break;
    case kResponseRecieved:
      break;
    case kResolvingName:
      emit ResolvingName();
      break;
    case kConnecting:
      emit Connecting();
      break;
    case kRecievingResponses:
      emit RecievingResponses();
      break;
    case kBeginingAProbe:
      emit ProbeBegun();
      break;
    case kProbeFinished:
      emit ProbeFinished();
      break;
    case kBeginingTraceRoute:
      emit TraceRouteBegun();
      break;
    case kBeginingAutoProbes:
      emit SeriesBegun();
      break;
    case kAutoProbesFinished:
      emit SeriesFinished();
      break;
    default:
      return;
  }
  emit MessageHandled(message);
}
