/*
 * Stores the number of a SIGINT or SIGTERM in a flag that the run polls through stopSignal().
 */
#include "common/stopsignal.h"

#include <csignal>

namespace jx {

namespace {

volatile std::sig_atomic_t g_stop = 0;

void noteStop(int signal) {
  if (g_stop == 0) g_stop = signal;
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteStop;
  sigemptyset(&action.sa_mask);
  // Calls that can restart do so, instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return g_stop; }

}  // namespace jx
