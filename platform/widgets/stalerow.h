#pragma once

#include <exception>

namespace zarn {

// After a post refused because somebody changed the row since it was read,
// asks the clerk whether to keep the row pending (to post again or correct
// it) or to take the stored row in its place. False for any other error.
bool offerStoredRow(const std::exception &error);

} // namespace zarn
