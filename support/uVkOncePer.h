#pragma once
// At most once per interval: a state that persists (a file that cannot be
// written, a configuration that cannot be saved) is told once an hour, not at
// every attempt.

#include <QElapsedTimer>

namespace vk {

class TOncePer {
public:
    explicit TOncePer(qint64 AIntervalMs) : FIntervalMs(AIntervalMs) {}

    // True the first time and once the interval has passed since the last
    // true, which starts the interval again; false in between.
    bool Due()
    {
        if (FLast.isValid() && FLast.elapsed() < FIntervalMs)
            return false;
        FLast.start();
        return true;
    }

private:
    qint64 FIntervalMs;
    QElapsedTimer FLast;
};

inline constexpr qint64 MsPerHour = 3600 * 1000;

}  // namespace vk
