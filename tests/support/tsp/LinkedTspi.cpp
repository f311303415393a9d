// The entry points of the provider's test variant linked into the test program.

#include "tests/support/tsp/ProviderHarness.h"

namespace tests::support {

TspiFunctions linkedTspi()
{
    TspiFunctions fn;
#define TSPI_LINKED(name, parameters) fn.name = &::name;
    TSPI_FUNCTIONS(TSPI_LINKED)
#undef TSPI_LINKED
    return fn;
}

} // namespace tests::support
