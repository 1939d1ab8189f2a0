#pragma once

namespace moltrex {

// Hands the pages the allocator holds free back to the system. The engine's start-up and the
// loading of a document free a few megabytes that the allocator would otherwise keep for the
// rest of the session. One form per platform (plataforma/memoria_*.cpp).
void devolverMemoriaLibre();

}  // namespace moltrex
