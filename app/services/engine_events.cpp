#include "services/engine_events.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <span>

namespace {

constexpr qint64 kMessageSliceMs = 20;
// The program cancels the subscriptions to all events but the last two of
// client::kEngineEvents, the series' beginning and end.
constexpr size_t kCancelledEvents = 8;
EngineEvents* current = nullptr;

}  // namespace

EngineEvents::EngineEvents(QObject* parent) : QObject(parent) {
  current = this;
  if (window_.IsOpen()) {
    notifier_ = new QSocketNotifier(window_.Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EngineEvents::TakeMessages);
  }
}

EngineEvents::~EngineEvents() {
  delete notifier_;
  if (current == this) current = nullptr;
}

EngineEvents* EngineEvents::Current() { return current; }

void EngineEvents::Subscribe(TError& error) {
  window_.Subscribe(client::kEngineEvents);
  error = port_.Error();
}

void EngineEvents::CancelSubscriptions(TError& error) {
  window_.Cancel(std::span(client::kEngineEvents).first(kCancelledEvents));
  error = port_.Error();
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
  while (holds_ == 0 && slice.elapsed() < kMessageSliceMs && window_.Take(&message)) Dispatch(message);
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
