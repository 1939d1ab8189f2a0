# Installing like a desktop application (`cmake --install`) and the three Debian packages CPack
# makes from that installation: `moltrex` (the desktop app), `moltrex-servicio` (the token
# service with its systemd unit, an example configuration and the TLS front for nginx) and
# `moltrex-livekit` (the pinned LiveKit server with its systemd unit). The files themselves live
# in empaquetado/ and config/. With MOLTREX_SOLO_SERVIDOR only the last two: no Qt, no page.
include(GNUInstallDirs)

set(MOLTREX_WEB "https://moltrex.dorvel.com" CACHE STRING
    "The project's web address: AppStream homepage and screenshot")
set(MOLTREX_ID com.dorvel.moltrex)
set(MOLTREX_EMPAQUETADO ${PROJECT_SOURCE_DIR}/empaquetado)
set(MOLTREX_GENERADOS ${CMAKE_BINARY_DIR}/empaquetado)
# Installed into /usr (the packages, preset `paquete`), the settings go to /etc and the unit to
# /usr/lib/systemd/system (Debian 13's lintian refuses /lib, an alias of /usr/lib on merged
# systems; Debian 12's systemd reads both): absolute destinations, so an installation of
# that build into a staging folder takes DESTDIR, not --prefix. Under any other prefix both stay
# inside it.
set(MOLTREX_CONFIG ${CMAKE_INSTALL_FULL_SYSCONFDIR}/moltrex-servicio)
set(MOLTREX_CONFIG_LIVEKIT ${CMAKE_INSTALL_FULL_SYSCONFDIR}/moltrex-livekit)
set(MOLTREX_LIBEXEC_LIVEKIT ${CMAKE_INSTALL_FULL_LIBEXECDIR}/moltrex-livekit)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(MOLTREX_DESTINO_CONFIG ${MOLTREX_CONFIG})
    set(MOLTREX_UNIDADES_SYSTEMD /usr/lib/systemd/system)
    set(MOLTREX_SITIOS_NGINX /etc/nginx/sites-available)
else()
    set(MOLTREX_DESTINO_CONFIG ${CMAKE_INSTALL_SYSCONFDIR}/moltrex-servicio)
    set(MOLTREX_UNIDADES_SYSTEMD lib/systemd/system)
    set(MOLTREX_SITIOS_NGINX ${CMAKE_INSTALL_SYSCONFDIR}/nginx/sites-available)
endif()

# The LiveKit server the package carries: the one scripts/livekit/instalar.sh builds, at the
# version pinned there.
set(MOLTREX_LIVEKIT_BINARIO ${PROJECT_SOURCE_DIR}/.herramientas/bin/livekit-server CACHE FILEPATH
    "The LiveKit server for the moltrex-livekit package")
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/livekit/instalar.sh MOLTREX_LIVEKIT_VERSION
     REGEX "^readonly VERSION=\"v[0-9.]+\"$")
string(REGEX REPLACE "^readonly VERSION=\"v([0-9.]+)\"$" "\\1" MOLTREX_LIVEKIT_VERSION
       "${MOLTREX_LIVEKIT_VERSION}")

# --- Generated files --------------------------------------------------------------------------
set(MOLTREX_MANUALES moltrex-servicio.1)
set(MOLTREX_DE_LA_APLICACION)
if(NOT MOLTREX_SOLO_SERVIDOR)
    find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
    add_executable(iconos src/herramientas/iconos.cpp src/qt/icono.cpp)
    target_include_directories(iconos PRIVATE src/qt)
    target_link_libraries(iconos PRIVATE Qt6::Gui Qt6::Svg)
    moltrex_warnings(iconos)

    set(MOLTREX_ICONO_ESCALABLE ${MOLTREX_GENERADOS}/iconos/hicolor/scalable/apps/${MOLTREX_ID}.svg)
    add_custom_command(
        OUTPUT ${MOLTREX_ICONO_ESCALABLE}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${MOLTREX_GENERADOS}/iconos
        COMMAND iconos ${MOLTREX_GENERADOS}/iconos ${MOLTREX_ID}
        DEPENDS iconos
        COMMENT "Drawing the icons for the hicolor theme"
        VERBATIM)
    list(APPEND MOLTREX_DE_LA_APLICACION ${MOLTREX_ICONO_ESCALABLE})

    configure_file(${MOLTREX_EMPAQUETADO}/${MOLTREX_ID}.metainfo.xml.in
                   ${MOLTREX_GENERADOS}/${MOLTREX_ID}.metainfo.xml @ONLY)
    list(APPEND MOLTREX_MANUALES moltrex.1)
endif()
configure_file(${MOLTREX_EMPAQUETADO}/moltrex-servicio.service.in
               ${MOLTREX_GENERADOS}/moltrex-servicio.service @ONLY)
configure_file(${MOLTREX_EMPAQUETADO}/moltrex-livekit.service.in
               ${MOLTREX_GENERADOS}/moltrex-livekit.service @ONLY)

# Manual pages and the changelog, compressed as Debian wants them (no name or date inside).
set(MOLTREX_COMPRIMIDOS)
foreach(archivo ${MOLTREX_MANUALES} changelog)
    add_custom_command(
        OUTPUT ${MOLTREX_GENERADOS}/${archivo}.gz
        COMMAND gzip -n -9 -c ${MOLTREX_EMPAQUETADO}/${archivo} > ${MOLTREX_GENERADOS}/${archivo}.gz
        DEPENDS ${MOLTREX_EMPAQUETADO}/${archivo}
        VERBATIM)
    list(APPEND MOLTREX_COMPRIMIDOS ${MOLTREX_GENERADOS}/${archivo}.gz)
endforeach()

# The TLS front for the system's nginx, rendered by the same script as every other front: all
# addresses, LiveKit and the service on loopback, the certificate beside the service's settings.
add_custom_command(
    OUTPUT ${MOLTREX_GENERADOS}/frente.conf
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/frente.sh sitio --escucha "*,[::]"
            --livekit 127.0.0.1:7780 --servicio 127.0.0.1:7790
            --certificado ${MOLTREX_CONFIG}/certificado.pem
            --clave-certificado ${MOLTREX_CONFIG}/clave-certificado.pem
            --secreto-archivo ${MOLTREX_CONFIG}/frente-secreto
            --registros /var/log/nginx > ${MOLTREX_GENERADOS}/frente.conf
    DEPENDS ${PROJECT_SOURCE_DIR}/config/frente.conf.in ${PROJECT_SOURCE_DIR}/scripts/frente.sh
    VERBATIM)

add_custom_target(moltrex_instalables ALL
    DEPENDS ${MOLTREX_DE_LA_APLICACION} ${MOLTREX_COMPRIMIDOS} ${MOLTREX_GENERADOS}/frente.conf)

# --- The desktop app ----------------------------------------------------------------------------
# A stripped installation (the packages, `cmake --install --strip`) also drops the compiler's
# notes, as Debian's own packages do.
function(moltrex_instalar_ejecutable objetivo componente)
    install(TARGETS ${objetivo} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${componente})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            --remove-section=.note
                            \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/${objetivo}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()"
        COMPONENT ${componente})
endfunction()

if(NOT MOLTREX_SOLO_SERVIDOR)
    moltrex_instalar_ejecutable(moltrex aplicacion)
    install(FILES ${MOLTREX_EMPAQUETADO}/${MOLTREX_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT aplicacion)
    install(FILES ${MOLTREX_GENERADOS}/${MOLTREX_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT aplicacion)
    install(DIRECTORY ${MOLTREX_GENERADOS}/iconos/hicolor
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT aplicacion)
    install(FILES ${MOLTREX_GENERADOS}/moltrex.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT aplicacion)
    install(FILES ${MOLTREX_EMPAQUETADO}/copyright ${MOLTREX_GENERADOS}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/moltrex COMPONENT aplicacion)
endif()

# --- The token service --------------------------------------------------------------------------
moltrex_instalar_ejecutable(moltrex-servicio servicio)
install(FILES ${MOLTREX_GENERADOS}/moltrex-servicio.service
        DESTINATION ${MOLTREX_UNIDADES_SYSTEMD} COMPONENT servicio)
# The settings hold the API key's name: readable by root only, like the secret beside them.
install(FILES ${MOLTREX_EMPAQUETADO}/servicio.env
        DESTINATION ${MOLTREX_DESTINO_CONFIG}
        PERMISSIONS OWNER_READ OWNER_WRITE
        COMPONENT servicio)
# Installed, not enabled: nginx serves it once the operator links it into sites-enabled, after
# the certificate and the keys are in place (README, "El servidor del grupo").
install(FILES ${MOLTREX_GENERADOS}/frente.conf
        DESTINATION ${MOLTREX_SITIOS_NGINX} RENAME moltrex-servicio
        COMPONENT servicio)
install(FILES ${MOLTREX_EMPAQUETADO}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME moltrex-servicio
        COMPONENT servicio)
install(FILES ${MOLTREX_GENERADOS}/moltrex-servicio.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT servicio)
install(FILES ${MOLTREX_EMPAQUETADO}/copyright ${MOLTREX_GENERADOS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/moltrex-servicio COMPONENT servicio)

# --- The media server -----------------------------------------------------------------------------
# A program for its unit alone, out of PATH. Built by Go, not by this build: checked when installed,
# stripped like the others in a stripped installation.
install(CODE "if(NOT EXISTS \"${MOLTREX_LIVEKIT_BINARIO}\")
        message(FATAL_ERROR \"falta LiveKit en ${MOLTREX_LIVEKIT_BINARIO} (bash scripts/livekit/instalar.sh)\")
    endif()"
    COMPONENT livekit)
install(PROGRAMS ${MOLTREX_LIVEKIT_BINARIO} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/moltrex-livekit
        RENAME livekit-server COMPONENT livekit)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}${MOLTREX_LIBEXEC_LIVEKIT}/livekit-server\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT livekit)
install(FILES ${MOLTREX_GENERADOS}/moltrex-livekit.service
        DESTINATION ${MOLTREX_UNIDADES_SYSTEMD} COMPONENT livekit)
install(FILES ${MOLTREX_EMPAQUETADO}/livekit/copyright ${MOLTREX_GENERADOS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/moltrex-livekit COMPONENT livekit)
install(FILES ${MOLTREX_EMPAQUETADO}/livekit/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME moltrex-livekit
        COMPONENT livekit)

# --- Debian packages ----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME moltrex)
set(CPACK_PACKAGE_VENDOR dorvel)
set(CPACK_PACKAGE_CONTACT "dorvel <moltrex@dorvel.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(MOLTREX_SOLO_SERVIDOR)
    set(CPACK_COMPONENTS_ALL servicio livekit)
else()
    set(CPACK_COMPONENTS_ALL aplicacion servicio livekit)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MOLTREX_WEB})

set(CPACK_DEBIAN_APLICACION_PACKAGE_NAME moltrex)
set(CPACK_DEBIAN_APLICACION_PACKAGE_SECTION sound)
# What dpkg-shlibdeps cannot see: Qt loads its display plugins at run time, the Wayland one
# from a package of its own.
set(CPACK_DEBIAN_APLICACION_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland")
set(CPACK_COMPONENT_APLICACION_DESCRIPTION
    "intercomunicador de voz para un grupo pequeño de jugadores
Una ventana estrecha que se lee de un vistazo mientras el juego corre
delante: una fila por persona con su medidor de nivel y su luz de
micrófono, las pantallas compartidas y un chat. El micrófono se silencia
con un atajo de teclado que funciona aunque el juego tenga el foco.
.
La voz, la pantalla y el chat pasan por el servidor del grupo (LiveKit y
el servicio de tokens del paquete moltrex-servicio).")

set(CPACK_DEBIAN_SERVICIO_PACKAGE_NAME moltrex-servicio)
# The front: the service and LiveKit listen on loopback only. The LiveKit of the same release.
set(CPACK_DEBIAN_SERVICIO_PACKAGE_DEPENDS "nginx, moltrex-livekit (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_SERVICIO_DESCRIPTION
    "servicio de tokens del servidor de un grupo de moltrex
Lista los canales abiertos del servidor LiveKit del grupo y entrega los
tokens de sala con los que la app de escritorio moltrex entra en ellos, a
quien presenta una clave del grupo.
.
Incluye una unidad de systemd que lo ejecuta como un usuario dinámico sin
privilegios, una configuración de ejemplo en /etc/moltrex-servicio y el
frente TLS para nginx (/etc/nginx/sites-available/moltrex-servicio).")
set(CPACK_DEBIAN_SERVICIO_PACKAGE_CONTROL_EXTRA
    ${MOLTREX_EMPAQUETADO}/debian/conffiles ${MOLTREX_EMPAQUETADO}/debian/postinst
    ${MOLTREX_EMPAQUETADO}/debian/prerm ${MOLTREX_EMPAQUETADO}/debian/postrm)
set(CPACK_DEBIAN_SERVICIO_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIVEKIT_PACKAGE_NAME moltrex-livekit)
set(CPACK_COMPONENT_LIVEKIT_DESCRIPTION
    "servidor de medios LiveKit del servidor de un grupo de moltrex
LiveKit ${MOLTREX_LIVEKIT_VERSION}, la versión con la que se prueba moltrex: lleva la
voz, las pantallas compartidas y el chat de las llamadas del grupo.
.
Incluye una unidad de systemd (moltrex-livekit.service) que lo ejecuta
como un usuario dinámico sin privilegios con la configuración de
/etc/moltrex-livekit/livekit.yaml. Se instala sin activar: no arranca
hasta que esa configuración está en su sitio.")
set(CPACK_DEBIAN_LIVEKIT_PACKAGE_CONTROL_EXTRA
    ${MOLTREX_EMPAQUETADO}/livekit/postinst ${MOLTREX_EMPAQUETADO}/livekit/prerm
    ${MOLTREX_EMPAQUETADO}/livekit/postrm)
set(CPACK_DEBIAN_LIVEKIT_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
