/*
 * Checks how the service's settings are put together from command-line flags, environment
 * variables and built-in defaults, in that order of precedence. The environment and the files are
 * maps inside Maquina, handed to leerConfiguracion as lookup functions, so no test depends on the
 * real machine. The result is either a full configuration or one message for the operator, and
 * that message must not contain the LiveKit secret.
 */
#include "nucleo/configuracion.h"

#include <gtest/gtest.h>

#include <map>

namespace moltrex::servicio {
namespace {

// Used both as the configured secret and as the text searched for in each error message, so it has
// to be distinctive enough not to turn up in one by chance.
constexpr const char* kSecreto = "secreto-muy-secreto-de-32-caracteres";

// A name that is not in the map gives nullopt, which stands for an unset variable or a file that
// cannot be read. A name present with an empty value gives an empty string instead, so the two
// cases stay distinct.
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

// The least that makes a valid configuration: API key, secret and keys file have no default, and
// the error table removes each in turn. Tests start from this and add or break one thing.
Maquina conCredenciales() {
    return Maquina{{{"MOLTREX_LIVEKIT_CLAVE", "clave"},
                    {"MOLTREX_LIVEKIT_SECRETO", kSecreto},
                    {"MOLTREX_CLAVES_ARCHIVO", "/etc/moltrex/claves"}},
                   {}};
}

// No flags are given and only the three required variables are set, so the other values checked
// here are the defaults. The service listens on the local address, and only local front ends are
// listed.
TEST(Configuracion, ValoresPorOmision) {
    const auto r = conCredenciales().leer({});
    ASSERT_TRUE(r.ok()) << r.error().mensaje;
    const auto& c = r.valor();
    EXPECT_EQ(c.direccion, "127.0.0.1");
    EXPECT_EQ(c.puerto, 7790);
    EXPECT_EQ(c.apiLiveKit, "http://127.0.0.1:7780");
    EXPECT_EQ(c.urlPublica, "wss://127.0.0.1:7880");
    EXPECT_EQ(c.archivoDeClaves, "/etc/moltrex/claves");
    EXPECT_EQ(c.frentes, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(c.vidaToken, std::chrono::seconds(600));
    EXPECT_EQ(c.ventanaDeFallos, std::chrono::seconds(120));
    // The development server's origin is admitted only where the development stack asks for it.
    EXPECT_EQ(c.origenes, (std::vector<std::string>{"moltrex://localhost"}));
    EXPECT_EQ(c.credenciales.clave, "clave");
    EXPECT_EQ(c.credenciales.secreto, kSecreto);
}

// The port, token life and front ends are set in both places with different values, so the result
// shows which one won: 9000 over 8000, and 10 seconds over 86400. Those two lives are also the
// ends of the allowed range. The public URL and the origins come only from the environment and
// must survive alongside the flags.
TEST(Configuracion, LasBanderasMandanSobreElEntorno) {
    auto m = conCredenciales();
    m.entorno["MOLTREX_PUERTO"] = "8000";
    m.entorno["MOLTREX_LIVEKIT_URL"] = "wss://voz.example:443";
    // Blanks around each item are trimmed, and the empty item after the last comma is dropped,
    // which leaves two origins.
    m.entorno["MOLTREX_ORIGENES"] = " moltrex://localhost , http://a:1 ,";
    m.entorno["MOLTREX_VIDA_TOKEN"] = "86400";
    m.entorno["MOLTREX_FRENTES"] = "10.0.0.9";
    const auto r =
        m.leer({"--puerto", "9000", "--livekit-api=http://10.0.0.1:7880", "--direccion", "0.0.0.0",
                "--claves-archivo", "/run/claves", "--vida-token=10", "--frentes",
                "127.0.0.3, ::FFFF:10.0.0.2,0:0::1", "--ventana-fallos", "3"});
    ASSERT_TRUE(r.ok()) << r.error().mensaje;
    EXPECT_EQ(r.valor().puerto, 9000);
    EXPECT_EQ(r.valor().direccion, "0.0.0.0");
    EXPECT_EQ(r.valor().apiLiveKit, "http://10.0.0.1:7880");
    EXPECT_EQ(r.valor().urlPublica, "wss://voz.example:443");
    EXPECT_EQ(r.valor().origenes, (std::vector<std::string>{"moltrex://localhost", "http://a:1"}));
    EXPECT_EQ(r.valor().archivoDeClaves, "/run/claves");
    EXPECT_EQ(r.valor().vidaToken, std::chrono::seconds(10));
    // Canonical, so that the TCP peer's address compares equal however it was written.
    EXPECT_EQ(r.valor().frentes, (std::vector<std::string>{"127.0.0.3", "10.0.0.2", "::1"}));
    EXPECT_EQ(r.valor().ventanaDeFallos, std::chrono::seconds(3));
}

// The file named by the flag wins over the variable, and the newline that editors and echo leave
// at its end is not part of the secret.
TEST(Configuracion, SecretoDesdeArchivo) {
    // The variable holds a different secret, so the final comparison can only pass if the value
    // came from the file.
    Maquina m{{{"MOLTREX_LIVEKIT_CLAVE", "clave"},
               {"MOLTREX_LIVEKIT_SECRETO", "del-entorno"},
               {"MOLTREX_CLAVES_ARCHIVO", "/etc/moltrex/claves"}},
              {{"/run/secreto", std::string(kSecreto) + "\n"}}};
    const auto r = m.leer({"--livekit-secreto-archivo", "/run/secreto"});
    ASSERT_TRUE(r.ok()) << r.error().mensaje;
    EXPECT_EQ(r.valor().credenciales.secreto, kSecreto);
}

TEST(Configuracion, ErroresSinDelatarElSecreto) {
    // Each row has one thing wrong, so the message expected is not in doubt. Numbers must be valid
    // to the last character: "78x" and "10m" are refused, not cut to 78 and 10. Lives of 9 and
    // 86401 fall one second outside each end of the range. An empty "--claves-archivo=" still
    // overrides the variable and then counts as missing.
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
         Maquina{{{"MOLTREX_LIVEKIT_SECRETO", kSecreto}, {"MOLTREX_CLAVES_ARCHIVO", "/c"}}, {}},
         "Falta la clave de la API de LiveKit (--livekit-clave o MOLTREX_LIVEKIT_CLAVE)."},
        {{},
         Maquina{{{"MOLTREX_LIVEKIT_CLAVE", "clave"}, {"MOLTREX_CLAVES_ARCHIVO", "/c"}}, {}},
         "Falta el secreto de la API de LiveKit (MOLTREX_LIVEKIT_SECRETO o "
         "--livekit-secreto-archivo)."},
        {{"--livekit-secreto-archivo", "/no/existe"},
         conCredenciales(),
         "No se pudo leer el archivo del secreto de LiveKit."},
        {{},
         Maquina{{{"MOLTREX_LIVEKIT_CLAVE", "clave"}, {"MOLTREX_LIVEKIT_SECRETO", kSecreto}}, {}},
         "Falta el archivo de claves del grupo (--claves-archivo o MOLTREX_CLAVES_ARCHIVO): sin "
         "él no se puede saber quién es del grupo."},
        {{"--claves-archivo="},
         conCredenciales(),
         "Falta el archivo de claves del grupo (--claves-archivo o MOLTREX_CLAVES_ARCHIVO): sin "
         "él no se puede saber quién es del grupo."},
        {{"--vida-token", "9"},
         conCredenciales(),
         "La vida de los tokens tiene que ser un número de segundos entre 10 y 86400."},
        {{"--vida-token", "86401"},
         conCredenciales(),
         "La vida de los tokens tiene que ser un número de segundos entre 10 y 86400."},
        {{"--vida-token", "10m"},
         conCredenciales(),
         "La vida de los tokens tiene que ser un número de segundos entre 10 y 86400."},
        {{"--frentes", "127.0.0.1,localhost"},
         conCredenciales(),
         "Cada frente tiene que ser una dirección IP (--frentes): localhost."},
        {{"--frentes", "127.0.0.1/8"},
         conCredenciales(),
         "Cada frente tiene que ser una dirección IP (--frentes): 127.0.0.1/8."},
        {{"--ventana-fallos", "0"},
         conCredenciales(),
         "La ventana de fallos tiene que ser de 1 a 3600 segundos."},
    };
    for (const auto& c : casos) {
        const auto r = c.maquina.leer(c.argumentos);
        // ASSERT, because the lines after it read the error, which is there only when the reading
        // failed.
        ASSERT_FALSE(r.ok()) << c.mensaje;
        EXPECT_EQ(r.error().mensaje, c.mensaje);
        // Matters most for the unknown "--secreto" row, where the secret itself is on the command
        // line: the message may name the option but not the value after it.
        EXPECT_EQ(r.error().mensaje.find(kSecreto), std::string::npos);
    }
}

// The machine is empty, with no key, secret or keys file, so asking for help has to succeed before
// the required settings are demanded.
TEST(Configuracion, Ayuda) {
    const auto r = Maquina{}.leer({"--ayuda"});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.valor().ayuda);
}

}  // namespace
}  // namespace moltrex::servicio
