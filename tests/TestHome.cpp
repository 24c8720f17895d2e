// Every test program runs with HOME in the build tree, set before any test or static
// object can open the link ring or read the user folders; child processes inherit it.
#include <cstdlib>

namespace
{
[[maybe_unused]] const bool homeSet = [] {
    setenv ("HOME", SPJALL_TEST_HOME, 1);
    return true;
}();
} // namespace
