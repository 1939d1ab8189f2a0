#include "nucleo/configuracion.h"

#include <gtest/gtest.h>

#include <map>

namespace moltrex::servicio {
namespace {

constexpr const char* kSecreto = "secreto-muy-secreto-de-32-caracteres";

struct Maquina {
    std::map<std::string, std::string> entorno;
    std::map<std::string, std::string> archivos;

    Resultado<Configuracion> leer(const std::vector<std::string>& argumentos) const {
        return leerConfiguracion(
            argumentos,
            [this](const std::string& n) -> std::optional<std::string> {
                const auto it = entorno.find(n);
                return it == entorno.end() ? std::nullopt : std::optional(it->second);
            },
            [this](const std::string& r) -> std::optional<std::string> {
                const auto it = archivos.find(r);
                return it == archivos.end() ? std::nullopt : std::optional(it->second);
            });
    }
};

Maquina conCredenciales() {
    return Maquina{{{"MOLTREX_LIVEKIT_CLAVE", "clave"}, {"MOLTREX_LIVEKIT_SECRETO", kSecreto}}, {}};
}

TEST(Configuracion, ValoresPorOmision) {
    const auto r = conCredenciales().leer({});
    ASSERT_TRUE(r.ok()) << r.fallo().mensaje;
    const auto& c = r.valor();
    EXPECT_EQ(c.direccion, "127.0.0.1");
    EXPECT_EQ(c.puerto, 7890);
    EXPECT_EQ(c.apiLiveKit, "http://127.0.0.1:7880");
    EXPECT_EQ(c.urlPublica, "ws://127.0.0.1:7880");
    // The development server's origin is admitted only where the development stack asks for it.
    EXPECT_EQ(c.origenes, (std::vector<std::string>{"moltrex://localhost"}));
    EXPECT_EQ(c.credenciales.clave, "clave");
    EXPECT_EQ(c.credenciales.secreto, kSecreto);
}

TEST(Configuracion, LasBanderasMandanSobreElEntorno) {
    auto m = conCredenciales();
    m.entorno["MOLTREX_PUERTO"] = "8000";
    m.entorno["MOLTREX_LIVEKIT_URL"] = "wss://voz.example:443";
    m.entorno["MOLTREX_ORIGENES"] = " moltrex://localhost , http://a:1 ,";
    const auto r = m.leer(
        {"--puerto", "9000", "--livekit-api=http://10.0.0.1:7880", "--direccion", "0.0.0.0"});
    ASSERT_TRUE(r.ok()) << r.fallo().mensaje;
    EXPECT_EQ(r.valor().puerto, 9000);
    EXPECT_EQ(r.valor().direccion, "0.0.0.0");
    EXPECT_EQ(r.valor().apiLiveKit, "http://10.0.0.1:7880");
    EXPECT_EQ(r.valor().urlPublica, "wss://voz.example:443");
    EXPECT_EQ(r.valor().origenes, (std::vector<std::string>{"moltrex://localhost", "http://a:1"}));
}

TEST(Configuracion, SecretoDesdeArchivo) {
    Maquina m{{{"MOLTREX_LIVEKIT_CLAVE", "clave"}, {"MOLTREX_LIVEKIT_SECRETO", "del-entorno"}},
              {{"/run/secreto", std::string(kSecreto) + "\n"}}};
    const auto r = m.leer({"--livekit-secreto-archivo", "/run/secreto"});
    ASSERT_TRUE(r.ok()) << r.fallo().mensaje;
    EXPECT_EQ(r.valor().credenciales.secreto, kSecreto);
}

TEST(Configuracion, ErroresSinDelatarElSecreto) {
    const struct {
        std::vector<std::string> argumentos;
        Maquina maquina;
        const char* mensaje;
    } casos[] = {
        {{"--puerto", "0"},
         conCredenciales(),
         "El puerto tiene que ser un número entre 1 y 65535."},
        {{"--puerto=70000"},
         conCredenciales(),
         "El puerto tiene que ser un número entre 1 y 65535."},
        {{"--puerto", "78x"},
         conCredenciales(),
         "El puerto tiene que ser un número entre 1 y 65535."},
        {{"--puerto"}, conCredenciales(), "Falta el valor de --puerto."},
        {{"--secreto", kSecreto},
         conCredenciales(),
         "Opción desconocida: --secreto (véase --ayuda)."},
        {{"--livekit-api", "127.0.0.1:7880"},
         conCredenciales(),
         "La API de LiveKit tiene que ser una URL http:// o https://."},
        {{"--livekit-url", "http://127.0.0.1:7880"},
         conCredenciales(),
         "La URL pública de LiveKit tiene que empezar por ws:// o wss://."},
        {{},
         Maquina{{{"MOLTREX_LIVEKIT_SECRETO", kSecreto}}, {}},
         "Falta la clave de la API de LiveKit (--livekit-clave o MOLTREX_LIVEKIT_CLAVE)."},
        {{},
         Maquina{{{"MOLTREX_LIVEKIT_CLAVE", "clave"}}, {}},
         "Falta el secreto de la API de LiveKit (MOLTREX_LIVEKIT_SECRETO o "
         "--livekit-secreto-archivo)."},
        {{"--livekit-secreto-archivo", "/no/existe"},
         conCredenciales(),
         "No se pudo leer el archivo del secreto de LiveKit."},
    };
    for (const auto& c : casos) {
        const auto r = c.maquina.leer(c.argumentos);
        ASSERT_FALSE(r.ok()) << c.mensaje;
        EXPECT_EQ(r.fallo().mensaje, c.mensaje);
        EXPECT_EQ(r.fallo().mensaje.find(kSecreto), std::string::npos);
    }
}

TEST(Configuracion, Ayuda) {
    const auto r = Maquina{}.leer({"--ayuda"});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.valor().ayuda);
}

}  // namespace
}  // namespace moltrex::servicio
