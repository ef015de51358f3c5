/*
 * Parks a thread: signals are masked first, and the loop outlasts any return of pause().
 */
#include "waits.hpp"

#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace tq {

void park_forever() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
}

}  // namespace tq
