// Built on purpose against the store's library alone: the store lies below
// the exchange (import and export), so reaching up to it must not compile.
// The test that builds this file expects the build to fail.
#include "Export.h"

int main()
{
    return 0;
}
