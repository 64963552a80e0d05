// Linked into a test program to run its ledger fixtures on the tests' own
// PostgreSQL cluster instead of files.
#include "tests/testsupport.h"

namespace {

const bool kOnServer = [] {
    zarn::test::LedgerFixture::useServer();
    return true;
}();

} // namespace
