// The control case of the layer tests: the data view's library does reach the
// layers below it, so the failures of the other two are the layers' doing.
#include "Dialogs.h"
#include "Table.h"
#include "Workspace.h"

int main()
{
    return 0;
}
