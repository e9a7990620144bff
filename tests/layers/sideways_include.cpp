// Built on purpose against the data view's library alone: one form may not
// include another (the editor is reached through a signal). The test that
// builds this file expects the build to fail.
#include "RecordEditor.h"

int main()
{
    return 0;
}
