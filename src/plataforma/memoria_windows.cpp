#include <windows.h>

#include "memoria.h"

namespace moltrex {

void devolverMemoriaLibre() {
    // Joins the process heap's free blocks and gives whole free pages back.
    HeapCompact(GetProcessHeap(), 0);
}

}  // namespace moltrex
