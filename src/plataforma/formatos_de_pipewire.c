/*
 * Builds, in memory the caller lends, the parameter objects a PipeWire video stream announces
 * (accepted formats, buffer kinds, crop metadata), and reads back the format that was agreed. Each
 * pod returned lies inside the caller's memory, so that memory must stay alive and unchanged while
 * the pod is in use.
 */
#include "formatos_de_pipewire.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

const struct spa_pod* moltrex_formatos_de_pantalla(uint8_t* memoria, size_t tamano) {
    struct spa_pod_builder constructor = SPA_POD_BUILDER_INIT(memoria, (uint32_t)tamano);
    struct spa_rectangle minimo = SPA_RECTANGLE(1, 1);
    struct spa_rectangle preferido = SPA_RECTANGLE(1280, 720);
    struct spa_rectangle maximo = SPA_RECTANGLE(8192, 8192);
    struct spa_fraction ninguna = SPA_FRACTION(0, 1);
    struct spa_fraction treinta = SPA_FRACTION(30, 1);
    struct spa_fraction sesenta = SPA_FRACTION(60, 1);
    /* The first value of a choice is its default and the alternatives follow, so BGRx stands
       twice: five entries give four formats. The ranges read default, minimum, maximum; 0/1 at the
       low end lets in streams of variable rate. */
    return spa_pod_builder_add_object(
        &constructor, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&preferido, &minimo, &maximo),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&treinta, &ninguna, &sesenta));
}

const struct spa_pod* moltrex_buferes_de_pantalla(uint8_t* memoria, size_t tamano) {
    struct spa_pod_builder constructor = SPA_POD_BUILDER_INIT(memoria, (uint32_t)tamano);
    /* Each bit is a data type's number: 1 << 1 and 1 << 2 give 6, which leaves out bit 3, DMA-BUF. */
    return spa_pod_builder_add_object(
        &constructor, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)));
}

const struct spa_pod* moltrex_recorte_de_pantalla(uint8_t* memoria, size_t tamano) {
    struct spa_pod_builder constructor = SPA_POD_BUILDER_INIT(memoria, (uint32_t)tamano);
    return spa_pod_builder_add_object(&constructor, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                      SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
                                      SPA_PARAM_META_size,
                                      SPA_POD_Int(sizeof(struct spa_meta_region)));
}

int moltrex_leer_formato_de_pantalla(const struct spa_pod* formato, uint32_t* orden,
                                     uint32_t* ancho, uint32_t* alto) {
    uint32_t tipo = 0;
    uint32_t subtipo = 0;
    struct spa_video_info_raw crudo;
    /* The outputs are written only after the three checks pass, so on -1 the caller's values stay
       as they were. */
    if (spa_format_parse(formato, &tipo, &subtipo) < 0) return -1;
    if (tipo != SPA_MEDIA_TYPE_video || subtipo != SPA_MEDIA_SUBTYPE_raw) return -1;
    if (spa_format_video_raw_parse(formato, &crudo) < 0) return -1;
    *orden = crudo.format;
    *ancho = crudo.size.width;
    *alto = crudo.size.height;
    return 0;
}
