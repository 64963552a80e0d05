#pragma once

namespace zarn {

// How long a write waits for another process's lock before it fails, on
// every store and every connection the program opens: 5 s. Read when a
// connection is opened.
int lockWaitMs();
// Tests shorten the wait, so that a lock test does not sit out 5 s.
void setLockWaitMs(int milliseconds);

} // namespace zarn
