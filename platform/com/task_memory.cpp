// The COM task allocator, in a file of its own so that it links in only where used.
#include <cstdlib>

#include "nxwin/com.h"

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }
