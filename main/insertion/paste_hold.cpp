#include "insertion/paste_hold.h"

#include <deque>
#include <utility>

#include "insertion/text_injector.h"

namespace PasteHold {

namespace {

struct Held {
  std::function<void()> work;
  bool messagesTarget = true;
};

// Touched on the main thread only.
struct State {
  std::deque<Held> queue;  // the work running now stays first until it returns
  bool releasing = false;
};

State& state() {
  static State instance;
  return instance;
}

void hold(std::function<void()> work, bool messagesTarget) {
  auto& queue = state().queue;
  queue.push_back({std::move(work), messagesTarget});
  // Only the call that found nothing held runs the queue; the others were queued behind it.
  if (queue.size() == 1) release();
}

}  // namespace

void whenTargetAnswers(std::function<void()> work) { hold(std::move(work), true); }

void afterHeldWork(std::function<void()> work) { hold(std::move(work), false); }

void release() {
  auto& [queue, releasing] = state();
  if (releasing) return;
  releasing = true;
  while (!queue.empty() && (!queue.front().messagesTarget || !TextInjector::isPasteDeferred())) {
    const auto work = std::move(queue.front().work);
    work();
    queue.pop_front();
  }
  releasing = false;
}

}  // namespace PasteHold
