/*
 * Blocks a thread in poll() on an eventfd and on the stop signal pipe, so that a wake-up, a signal
 * or the end of the time ends the wait.
 */
#include "uVkStopWait.h"

#include "uVkServiceHost.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vk::platform {

TStopWait::TStopWait() : FEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (FEvent < 0)
        throw std::runtime_error("Unable to create the stop event");
}

TStopWait::~TStopWait() { ::close(FEvent); }

// WaitFor polls the counter but does not read it, so it stays readable and later waits return at
// once until Reset drains it.
void TStopWait::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FEvent, &one, sizeof one);
}

void TStopWait::Reset()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(FEvent, &count, sizeof count);
}

bool TStopWait::WaitFor(int AMilliseconds)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (StopSignalReceived())
            return true;
        // Computed anew on each pass, so that a poll() cut short by a signal does not lengthen the
        // wait; with 0 or less left, nothing is polled.
        const qint64 left = qint64(AMilliseconds) - waited.elapsed();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{FEvent, POLLIN, 0}, {StopSignalPipe(), POLLIN, 0}};
        const int ready = ::poll(fds, StopSignalPipe() >= 0 ? 2 : 1, int(left));
        if (ready > 0 && (fds[0].revents & POLLIN))
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        // A stop signal, EINTR or the time: the loop's checks decide.
    }
}

}  // namespace vk::platform
