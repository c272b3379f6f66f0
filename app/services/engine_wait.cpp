#include "services/engine_wait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <atomic>
#include <thread>

#include "services/engine_events.h"

namespace {

// Swallows every user input event (mouse, keyboard, wheel, touch, tablet,
// context menu) sent to any object while it is installed. Filtering instead
// of excluding input from the loop matters: excluded input is only deferred
// and would be delivered once the call has ended.
class InputDropper : public QObject {
 public:
  InputDropper() { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override { return event->isInputEvent(); }
};

}  // namespace

EngineWait::EngineWait() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (EngineEvents* events = EngineEvents::Current()) events->Hold(true);
}

EngineWait::~EngineWait() { End(); }

void EngineWait::HandlePendingEvents() {
  InputDropper dropper;
  QCoreApplication::processEvents();
}

void EngineWait::Run(const std::function<void()>& call) {
  InputDropper dropper;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  std::atomic<bool> done{false};
  std::thread helper([&] {
    call();
    done.store(true);
    dispatcher->wakeUp();
  });
  // Not a QEventLoop: once the application has been told to quit, a new
  // QEventLoop::exec returns at once, and waiting would turn into spinning.
  // A close of the window during the call thus ends the program after it.
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  helper.join();
}

void EngineWait::End() {
  if (ended_) return;
  ended_ = true;
  QGuiApplication::restoreOverrideCursor();
  if (EngineEvents* events = EngineEvents::Current()) events->Hold(false);
}
