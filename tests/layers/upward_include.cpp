// Built on purpose against the data view's library alone: a form that reaches
// up to the program's context must not compile. The test that builds this
// file expects the build to fail.
#include "AppContext.h"

int main()
{
    return 0;
}
