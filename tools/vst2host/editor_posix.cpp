// The editor command needs a native parent window, which this host makes on Windows only.
#include <cstdio>

#include "v2host.h"

namespace v2h {

int editCommand(const Library&, double)
{
    std::fprintf(stderr, "the editor window is made on Windows only\n");
    return 1;
}

} // namespace v2h
