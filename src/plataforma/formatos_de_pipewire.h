#pragma once

// The few SPA objects the screen stream needs, built in C: SPA's builder macros are C's compound
// literals, which C++ does not have.
#include <spa/pod/pod.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The raw video formats the host takes (four bytes a pixel, in memory it can map), any size, any
// rate up to 60 a second.
const struct spa_pod* moltrex_formatos_de_pantalla(uint8_t* memoria, size_t tamano);

// Buffers in shared memory the host maps: no DMA-BUF, which would need the GPU.
const struct spa_pod* moltrex_buferes_de_pantalla(uint8_t* memoria, size_t tamano);

// The crop region each buffer carries: a window's stream is a buffer as large as the window may
// grow, the window in a part of it.
const struct spa_pod* moltrex_recorte_de_pantalla(uint8_t* memoria, size_t tamano);

// The negotiated format's pixel order (SPA_VIDEO_FORMAT_*), width and height; 0 on success.
int moltrex_leer_formato_de_pantalla(const struct spa_pod* formato, uint32_t* orden,
                                     uint32_t* ancho, uint32_t* alto);

#ifdef __cplusplus
}
#endif
