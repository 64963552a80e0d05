#pragma once

#include <QString>

namespace zarn::tools {

// What zarn-db prints after making a ledger on a server: the grants that give
// the clerks' role `clerk` the rights the application needs and no more (the
// ledger's rows, reading the users), run as the tables' owner.
QString clerkGrantAdvice();

} // namespace zarn::tools
