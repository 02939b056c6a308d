// The editor command needs a native parent window, which this host makes on Windows only.
#include <cstdio>

#include "v2host.h"

int editCommand(const v2h::Library&, double)
{
    std::fprintf(stderr, "the editor window is made on Windows only\n");
    return 1;
}
