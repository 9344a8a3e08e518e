// Helpers for tests of the ETW provider calls and the loggers above them: a bounded wait
// for what the watcher thread delivers, and reading a session's events back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "nxwin/etw.h"

namespace nx::test {

// How long a test waits for an enable or disable request to arrive; the watcher looks at
// the traces folder at least this often as well.
inline constexpr std::chrono::milliseconds kDeliveryDeadline{10000};
inline constexpr std::chrono::milliseconds kWatcherPoll{20};

// True as soon as `condition` holds, false when the deadline passed first.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = kDeliveryDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline nx::etw::TraceFile readSession(const std::string& name) {
  const auto session = nx::etw::findSession(name);
  if (!session) {
    ADD_FAILURE() << "no session " << name;
    return {};
  }
  auto file = nx::etw::readTraceFile(session->logFile);
  if (!file) {
    ADD_FAILURE() << "cannot read " << session->logFile;
    return {};
  }
  return *file;
}

// {E16CA450-55CC-11E0-B8AF-0800200C9A66}: the rollback tool's default provider.
inline constexpr GUID kToolProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

}  // namespace nx::test
