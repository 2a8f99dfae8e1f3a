// A test suite whose servers do not start, run by tests/suite_setup_test.sh:
// its tests must fail with the reason, never be skipped.
#include "pixla_session.hpp"

#include <stdexcept>

namespace {

class ServersThatDoNotStart : public ServerSuite {
protected:
    static void SetUpTestSuite()
    {
        start_servers([] { throw std::runtime_error("the test's own server did not come up in time"); });
    }
};

TEST_F(ServersThatDoNotStart, NeedsThem) { SUCCEED(); }

}  // namespace
