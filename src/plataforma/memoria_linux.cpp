#include <malloc.h>

#include "memoria.h"

namespace moltrex {

void devolverMemoriaLibre() {
#if defined(__GLIBC__)
    // Every arena, free pages inside the heap as well as at its end.
    malloc_trim(0);
#endif
}

}  // namespace moltrex
