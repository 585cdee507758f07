#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace platform::Thread {

namespace {
thread_local std::string currentThreadName;
thread_local QualityOfService currentThreadQuality = QualityOfService::standard;
}  // namespace

// Linux has no quality of service an unprivileged process can raise; the class is kept so the
// thread can report it.
void detachNew(std::string name, QualityOfService quality, std::function<void()> body) {
  std::thread([name = std::move(name), quality, body = std::move(body)] {
    currentThreadName = name;
    currentThreadQuality = quality;
    constexpr std::size_t kernelNameLimit = 15;
    const std::string shortName =
        name.size() > kernelNameLimit ? name.substr(name.size() - kernelNameLimit) : name;
    pthread_setname_np(pthread_self(), shortName.c_str());
    body();
  }).detach();
}

std::string currentName() { return currentThreadName; }
QualityOfService currentQualityOfService() { return currentThreadQuality; }

bool isMainThread() { return gettid() == getpid(); }

}  // namespace platform::Thread
