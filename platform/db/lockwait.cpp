/*
 * Keeps the lock wait in one function-local static that both accessors share, 5000 ms until
 * setLockWaitMs changes it.
 */
#include "platform/db/lockwait.h"

namespace zarn {

namespace {

constexpr int kDefaultLockWaitMs = 5000;

int &lockWait()
{
    static int milliseconds = kDefaultLockWaitMs;
    return milliseconds;
}

} // namespace

int lockWaitMs()
{
    return lockWait();
}

void setLockWaitMs(int milliseconds)
{
    lockWait() = milliseconds;
}

} // namespace zarn
