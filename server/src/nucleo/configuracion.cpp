/*
 * Builds the service's settings from environment variables and command-line arguments, then checks
 * them. Both sources are first gathered as plain text in one map, keyed by the setting names of
 * the opciones table, with arguments written over variables; only then is each value converted,
 * checked and copied over the default in Configuracion. The first problem ends the work with a
 * sentence for the operator. Environment and files are reached only through the two functions
 * passed in, so the parsing itself touches neither.
 */
#include "nucleo/configuracion.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "nucleo/acceso.h"

namespace moltrex::servicio {

namespace {

struct Opcion {
    std::string_view bandera;
    std::string_view variable;
};

// Flag and environment variable of each setting, by setting name.
const std::map<std::string_view, Opcion>& opciones() {
    static const std::map<std::string_view, Opcion> kOpciones = {
        {"direccion", {"--direccion", "MOLTREX_DIRECCION"}},
        {"puerto", {"--puerto", "MOLTREX_PUERTO"}},
        {"api", {"--livekit-api", "MOLTREX_LIVEKIT_API"}},
        {"url", {"--livekit-url", "MOLTREX_LIVEKIT_URL"}},
        {"clave", {"--livekit-clave", "MOLTREX_LIVEKIT_CLAVE"}},
        {"archivo", {"--livekit-secreto-archivo", "MOLTREX_LIVEKIT_SECRETO_ARCHIVO"}},
        {"origenes", {"--origenes", "MOLTREX_ORIGENES"}},
        {"claves", {"--claves-archivo", "MOLTREX_CLAVES_ARCHIVO"}},
        {"frentes", {"--frentes", "MOLTREX_FRENTES"}},
        {"secreto-frente", {"--frente-secreto-archivo", "MOLTREX_FRENTE_SECRETO_ARCHIVO"}},
        {"vida", {"--vida-token", "MOLTREX_VIDA_TOKEN"}},
        {"ventana", {"--ventana-fallos", "MOLTREX_VENTANA_FALLOS"}},
    };
    return kOpciones;
}

// Kept out of the table because each row there is also a flag; leerConfiguracion asks for this
// variable separately, and only when no secret file was given.
constexpr std::string_view kVariableSecreto = "MOLTREX_LIVEKIT_SECRETO";

Fallo error(std::string mensaje) { return Fallo{0, std::move(mensaje)}; }

// Spaces around a piece are dropped and empty pieces are skipped: "a, ,b," gives "a" and "b", and
// an empty text gives an empty list.
std::vector<std::string> separarPorComas(std::string_view texto) {
    std::vector<std::string> piezas;
    while (true) {
        const auto coma = texto.find(',');
        auto pieza = texto.substr(0, coma);
        while (!pieza.empty() && pieza.front() == ' ') pieza.remove_prefix(1);
        while (!pieza.empty() && pieza.back() == ' ') pieza.remove_suffix(1);
        if (!pieza.empty()) piezas.emplace_back(pieza);
        if (coma == std::string_view::npos) break;
        texto.remove_prefix(coma + 1);
    }
    return piezas;
}

// A whole decimal number within [minimo, maximo].
std::optional<int> entero(std::string_view texto, int minimo, int maximo) {
    int valor = 0;
    const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    // Each condition catches a different input: ec reports text without a leading number or a
    // value too big for int, and fin short of the end reports trailing characters, as in "80x".
    // from_chars skips no leading spaces and takes no '+', so " 80" and "+80" fail too.
    if (ec != std::errc{} || fin != texto.data() + texto.size() || valor < minimo ||
        valor > maximo) {
        return std::nullopt;
    }
    return valor;
}

// Text files usually end in a line break, which would otherwise become part of the secret. Every
// trailing CR and LF goes, while spaces stay.
std::string sinSaltoFinal(std::string texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    return texto;
}

}  // namespace

Resultado<Configuracion> leerConfiguracion(const std::vector<std::string>& argumentos,
                                           const LeerVariable& variable,
                                           const LeerArchivo& archivo) {
    // The keys are views of the string literals in opciones(), which outlive this map, so nothing
    // dangles.
    std::map<std::string_view, std::string> valores;
    // The variables go in first so that the arguments, handled below, overwrite them. An empty
    // string returned by variable still counts as a value: for the port it ends in an error, not
    // in the default.
    for (const auto& [nombre, opcion] : opciones()) {
        if (auto v = variable(std::string(opcion.variable))) valores[nombre] = std::move(*v);
    }

    Configuracion config;
    for (std::size_t i = 0; i < argumentos.size(); ++i) {
        const std::string_view arg = argumentos[i];
        if (arg == "--ayuda" || arg == "-h" || arg == "--help") {
            // Returns before any check, so help works without the required settings. The caller
            // has to look at ayuda first, as the rest still holds defaults and the keys file and
            // credentials are empty.
            config.ayuda = true;
            return config;
        }
        // Accepts "--puerto=80" and "--puerto 80". The cut is at the first '=', so a value may
        // contain others. Without '=', igual is npos and substr yields the whole argument.
        const auto igual = arg.find('=');
        const auto bandera = arg.substr(0, igual);
        const auto opcion = std::find_if(opciones().begin(), opciones().end(), [&](const auto& o) {
            return o.second.bandera == bandera;
        });
        if (opcion == opciones().end()) {
            return error("Opción desconocida: " + std::string(bandera) + " (véase --ayuda).");
        }
        if (igual != std::string_view::npos) {
            valores[opcion->first] = std::string(arg.substr(igual + 1));
        } else if (i + 1 < argumentos.size()) {
            // The increment consumes the value so that the loop does not take it for a flag. The
            // next argument is used whatever it looks like, and when a flag is repeated the last
            // one wins.
            valores[opcion->first] = argumentos[++i];
        } else {
            return error("Falta el valor de " + std::string(bandera) + ".");
        }
    }

    if (auto it = valores.find("direccion"); it != valores.end()) config.direccion = it->second;
    if (auto it = valores.find("puerto"); it != valores.end()) {
        const auto puerto = entero(it->second, 1, 65535);
        if (!puerto) return error("El puerto tiene que ser un número entre 1 y 65535.");
        config.puerto = *puerto;
    }
    if (auto it = valores.find("api"); it != valores.end()) config.apiLiveKit = it->second;
    // Runs on the final value, whether given or default, and looks only at the scheme; the rest of
    // the URL is not examined here.
    if (!config.apiLiveKit.starts_with("http://") && !config.apiLiveKit.starts_with("https://")) {
        return error("La API de LiveKit tiene que ser una URL http:// o https://.");
    }
    if (auto it = valores.find("url"); it != valores.end()) config.urlPublica = it->second;
    if (!config.urlPublica.starts_with("ws://") && !config.urlPublica.starts_with("wss://")) {
        return error("La URL pública de LiveKit tiene que empezar por ws:// o wss://.");
    }
    if (auto it = valores.find("origenes"); it != valores.end()) {
        // The given list replaces the default instead of adding to it, so the default origin has
        // to be repeated to be kept.
        config.origenes = separarPorComas(it->second);
    }

    if (auto it = valores.find("frentes"); it != valores.end()) {
        // Drops the default loopback addresses: the list given is the complete one, and an empty
        // value leaves no fronts at all.
        config.frentes.clear();
        for (const auto& frente : separarPorComas(it->second)) {
            auto canonica = direccionCanonica(frente);
            if (!canonica) {
                return error("Cada frente tiene que ser una dirección IP (--frentes): " + frente +
                             ".");
            }
            config.frentes.push_back(std::move(*canonica));
        }
    }
    if (auto it = valores.find("secreto-frente"); it != valores.end()) {
        const auto contenido = archivo(it->second);
        if (!contenido) return error("No se pudo leer el archivo del secreto del frente.");
        // The call is to the free function, not the member of the same name. Its empty result is
        // turned into an error, because an empty secretoDelFrente otherwise means that no file was
        // configured, and a malformed file must not pass for that.
        config.secretoDelFrente = secretoDelFrente(*contenido);
        if (!config.secretoDelFrente) {
            return error(
                "El archivo del secreto del frente tiene que ser una línea «proxy_set_header "
                "X-Moltrex-Frente <secreto>;» (el secreto, de 43 o más caracteres de base64url).");
        }
    }
    if (auto it = valores.find("vida"); it != valores.end()) {
        // Both limits are inclusive: 10 and 86400 are accepted, 9 and 86401 are not.
        const auto vida = entero(it->second, kVidaMinima, kVidaMaxima);
        if (!vida) {
            return error("La vida de los tokens tiene que ser un número de segundos entre " +
                         std::to_string(kVidaMinima) + " y " + std::to_string(kVidaMaxima) + ".");
        }
        config.vidaToken = std::chrono::seconds(*vida);
    }
    if (auto it = valores.find("ventana"); it != valores.end()) {
        const auto ventana = entero(it->second, 1, 3600);
        if (!ventana) return error("La ventana de fallos tiene que ser de 1 a 3600 segundos.");
        config.ventanaDeFallos = std::chrono::seconds(*ventana);
    }
    // Only the path is kept; unlike the two secret files, this one is not opened here, so a wrong
    // path does not show up at this point.
    if (auto it = valores.find("claves"); it != valores.end()) config.archivoDeClaves = it->second;
    if (config.archivoDeClaves.empty()) {
        return error(
            "Falta el archivo de claves del grupo (--claves-archivo o MOLTREX_CLAVES_ARCHIVO): "
            "sin él no se puede saber quién es del grupo.");
    }

    if (auto it = valores.find("clave"); it != valores.end())
        config.credenciales.clave = it->second;
    if (config.credenciales.clave.empty()) {
        return error(
            "Falta la clave de la API de LiveKit (--livekit-clave o MOLTREX_LIVEKIT_CLAVE).");
    }
    // A configured file takes precedence over the variable, and if it cannot be read the result is
    // an error, with no fallback to the variable. Line breaks are trimmed only from the file's
    // content; the variable's value is used as it comes.
    if (auto it = valores.find("archivo"); it != valores.end()) {
        auto contenido = archivo(it->second);
        if (!contenido) return error("No se pudo leer el archivo del secreto de LiveKit.");
        config.credenciales.secreto = sinSaltoFinal(std::move(*contenido));
    } else if (auto secreto = variable(std::string(kVariableSecreto))) {
        config.credenciales.secreto = std::move(*secreto);
    }
    // Covers both sources: neither one given, an empty variable, or a file holding nothing but
    // line breaks, which sinSaltoFinal reduces to an empty string.
    if (config.credenciales.secreto.empty()) {
        return error(
            "Falta el secreto de la API de LiveKit (MOLTREX_LIVEKIT_SECRETO o "
            "--livekit-secreto-archivo).");
    }
    return config;
}

// The flags, variables, defaults and limits are written out by hand in this text, so a change in
// opciones(), in the defaults of Configuracion or in kVidaMinima and kVidaMaxima has to be
// repeated here.
std::string textoDeAyuda() {
    return R"(Uso: moltrex-servicio [opciones]

Servicio de tokens de moltrex: lista los canales abiertos (GET /sesiones) y entrega tokens de
sala (GET /token?nombre=…[&sala=…]).

Ambas piden la clave del grupo en la cabecera Authorization: Bearer <clave>.

Opciones (cada una también como variable de entorno):
  --direccion IP                  MOLTREX_DIRECCION        (127.0.0.1)
  --puerto N                      MOLTREX_PUERTO           (7790)
  --livekit-api URL               MOLTREX_LIVEKIT_API      (http://127.0.0.1:7780)
  --livekit-url URL               MOLTREX_LIVEKIT_URL      (wss://127.0.0.1:7880)
  --livekit-clave CLAVE           MOLTREX_LIVEKIT_CLAVE    (obligatoria)
  --livekit-secreto-archivo RUTA  MOLTREX_LIVEKIT_SECRETO_ARCHIVO
  --origenes A,B                  MOLTREX_ORIGENES         (moltrex://localhost)
  --claves-archivo RUTA           MOLTREX_CLAVES_ARCHIVO   (obligatoria)
  --frentes A,B                   MOLTREX_FRENTES          (127.0.0.1,::1)
  --frente-secreto-archivo RUTA   MOLTREX_FRENTE_SECRETO_ARCHIVO
  --vida-token S                  MOLTREX_VIDA_TOKEN       (600; de 10 a 86400)

El secreto se toma del archivo indicado o, si no hay archivo, de MOLTREX_LIVEKIT_SECRETO.

El archivo de claves tiene una línea por clave, "<etiqueta> <sha256>": la etiqueta (de 1 a 64
caracteres de A-Z, a-z, 0-9, '.', '_' o '-', sin repetir) y el SHA-256 en hexadecimal de la
clave (printf %s "$clave" | sha256sum). Las líneas en blanco y las que empiezan por # no cuentan.
Se vuelve a leer cuando cambia; si el nuevo no se puede leer, siguen valiendo las claves que había.

Las direcciones de --frentes son las del frente TLS: de ellas se cree la cabecera X-Real-IP, que
dice qué cliente cuenta para el límite de intentos fallidos, solo si la petición trae el secreto
del frente (el archivo de --frente-secreto-archivo, que el frente incluye en su configuración).
Sin ese archivo, cuenta la dirección de quien conecta. Una dirección IPv6 cuenta por su /64.

GET /admision es la pregunta del frente antes de dejar pasar una petición a la señalización de
LiveKit: 204 si el token que lleva (en la URI de X-Moltrex-Uri o en Authorization) es de una clave
vigente; 401 si no. Una clave revocada saca de las llamadas a quien entró con ella.
)";
}

}  // namespace moltrex::servicio
