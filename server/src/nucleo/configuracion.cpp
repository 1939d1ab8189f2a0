#include "nucleo/configuracion.h"

#include <algorithm>
#include <charconv>
#include <map>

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
    };
    return kOpciones;
}

constexpr std::string_view kVariableSecreto = "MOLTREX_LIVEKIT_SECRETO";

Fallo error(std::string mensaje) { return Fallo{0, std::move(mensaje)}; }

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

std::string sinSaltoFinal(std::string texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    return texto;
}

}  // namespace

Resultado<Configuracion> leerConfiguracion(const std::vector<std::string>& argumentos,
                                           const LeerVariable& variable,
                                           const LeerArchivo& archivo) {
    std::map<std::string_view, std::string> valores;
    for (const auto& [nombre, opcion] : opciones()) {
        if (auto v = variable(std::string(opcion.variable))) valores[nombre] = std::move(*v);
    }

    Configuracion config;
    for (std::size_t i = 0; i < argumentos.size(); ++i) {
        const std::string_view arg = argumentos[i];
        if (arg == "--ayuda" || arg == "-h" || arg == "--help") {
            config.ayuda = true;
            return config;
        }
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
            valores[opcion->first] = argumentos[++i];
        } else {
            return error("Falta el valor de " + std::string(bandera) + ".");
        }
    }

    if (auto it = valores.find("direccion"); it != valores.end()) config.direccion = it->second;
    if (auto it = valores.find("puerto"); it != valores.end()) {
        const auto& texto = it->second;
        int puerto = 0;
        const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), puerto);
        if (ec != std::errc{} || fin != texto.data() + texto.size() || puerto < 1 ||
            puerto > 65535) {
            return error("El puerto tiene que ser un número entre 1 y 65535.");
        }
        config.puerto = puerto;
    }
    if (auto it = valores.find("api"); it != valores.end()) config.apiLiveKit = it->second;
    if (!config.apiLiveKit.starts_with("http://") && !config.apiLiveKit.starts_with("https://")) {
        return error("La API de LiveKit tiene que ser una URL http:// o https://.");
    }
    if (auto it = valores.find("url"); it != valores.end()) config.urlPublica = it->second;
    if (!config.urlPublica.starts_with("ws://") && !config.urlPublica.starts_with("wss://")) {
        return error("La URL pública de LiveKit tiene que empezar por ws:// o wss://.");
    }
    if (auto it = valores.find("origenes"); it != valores.end()) {
        config.origenes = separarPorComas(it->second);
    }

    if (auto it = valores.find("clave"); it != valores.end())
        config.credenciales.clave = it->second;
    if (config.credenciales.clave.empty()) {
        return error(
            "Falta la clave de la API de LiveKit (--livekit-clave o MOLTREX_LIVEKIT_CLAVE).");
    }
    if (auto it = valores.find("archivo"); it != valores.end()) {
        auto contenido = archivo(it->second);
        if (!contenido) return error("No se pudo leer el archivo del secreto de LiveKit.");
        config.credenciales.secreto = sinSaltoFinal(std::move(*contenido));
    } else if (auto secreto = variable(std::string(kVariableSecreto))) {
        config.credenciales.secreto = std::move(*secreto);
    }
    if (config.credenciales.secreto.empty()) {
        return error(
            "Falta el secreto de la API de LiveKit (MOLTREX_LIVEKIT_SECRETO o "
            "--livekit-secreto-archivo).");
    }
    return config;
}

std::string textoDeAyuda() {
    return R"(Uso: moltrex-servicio [opciones]

Servicio de tokens de moltrex: lista los canales abiertos (GET /sesiones) y entrega tokens de
sala (GET /token?nombre=…[&sala=…]).

Opciones (cada una también como variable de entorno):
  --direccion IP                  MOLTREX_DIRECCION        (127.0.0.1)
  --puerto N                      MOLTREX_PUERTO           (7890)
  --livekit-api URL               MOLTREX_LIVEKIT_API      (http://127.0.0.1:7880)
  --livekit-url URL               MOLTREX_LIVEKIT_URL      (ws://127.0.0.1:7880)
  --livekit-clave CLAVE           MOLTREX_LIVEKIT_CLAVE    (obligatoria)
  --livekit-secreto-archivo RUTA  MOLTREX_LIVEKIT_SECRETO_ARCHIVO
  --origenes A,B                  MOLTREX_ORIGENES         (moltrex://localhost)

El secreto se toma del archivo indicado o, si no hay archivo, de MOLTREX_LIVEKIT_SECRETO.
)";
}

}  // namespace moltrex::servicio
