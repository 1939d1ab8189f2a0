// Preloaded into xdg-desktop-portal-wlr 0.7 (Debian 12's) in the headless sway session. That
// version starts a screen cast only if the compositor's screencopy frame names a dmabuf format
// as well as its shm one (it compares the portal's version, 4, where the screencopy protocol's was
// meant), and a sway drawn without a GPU (pixman, shm buffers) names none: every cast fails with
// "unable to receive a valid format from wlr_screencopy". A compositor on a GPU names its output
// buffer's format, as a rule the shm one; this names the shm format as the dmabuf one too.
// With no linux-dmabuf global in the session the backend still offers PipeWire only shm buffers,
// so the frames take the path they take on a desktop whose consumer asks for memory buffers.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

// zwlr_screencopy_frame_v1's events, in the protocol's order (version 3).
struct eventos_del_fotograma {
    void (*buffer)(void* datos, void* fotograma, uint32_t formato, uint32_t ancho, uint32_t alto,
                   uint32_t paso);
    void (*flags)(void* datos, void* fotograma, uint32_t banderas);
    void (*ready)(void* datos, void* fotograma, uint32_t seg_alto, uint32_t seg_bajo,
                  uint32_t nseg);
    void (*failed)(void* datos, void* fotograma);
    void (*damage)(void* datos, void* fotograma, uint32_t x, uint32_t y, uint32_t ancho,
                   uint32_t alto);
    void (*linux_dmabuf)(void* datos, void* fotograma, uint32_t formato, uint32_t ancho,
                         uint32_t alto);
    void (*buffer_done)(void* datos, void* fotograma);
};

static const struct eventos_del_fotograma* originales;
static struct eventos_del_fotograma propios;

// wl_shm's two formats that are not their DRM fourcc; every other one is.
static uint32_t fourcc(uint32_t formato_shm) {
    if (formato_shm == 0) return 0x34325241;  // ARGB8888, 'AR24'
    if (formato_shm == 1) return 0x34325258;  // XRGB8888, 'XR24'
    return formato_shm;
}

static void buffer(void* datos, void* fotograma, uint32_t formato, uint32_t ancho, uint32_t alto,
                   uint32_t paso) {
    originales->buffer(datos, fotograma, formato, ancho, alto, paso);
    originales->linux_dmabuf(datos, fotograma, fourcc(formato), ancho, alto);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementacion)(void), void* datos) {
    static int (*real)(struct wl_proxy*, void (**)(void), void*);
    if (!real)
        real = (int (*)(struct wl_proxy*, void (**)(void), void*))dlsym(RTLD_NEXT,
                                                                        "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0 &&
        wl_proxy_get_version(proxy) >= 3) {
        if (!originales) {
            originales = (const struct eventos_del_fotograma*)implementacion;
            propios = *originales;
            propios.buffer = buffer;
        }
        if ((const void*)implementacion == (const void*)originales) {
            implementacion = (void (**)(void)) & propios;
        }
    }
    return real(proxy, implementacion, datos);
}
