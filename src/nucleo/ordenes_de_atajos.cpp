/*
 * Handlers behind the page's shortcut commands: they check a chord, register or cancel a list of
 * shortcuts, and set the push-to-talk key. Each takes JSON arguments and answers with JSON or an
 * error text for the user. A check's "vigilar" field carries the key codes to be watched, or null
 * when none are needed. vigilarTeclaParaHablar runs the same push-to-talk check as comprobarAtajo,
 * so both accept the same keys, and then hands those codes to the global shortcuts or to the
 * watcher.
 */
#include "ordenes_de_atajos.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "atajo_global.h"
#include "atajos_globales.h"
#include "teclas_vigiladas.h"
#include "teclas_virtuales.h"

namespace moltrex {

namespace {

std::vector<int> codigosDeModificadores(const Acorde& a) {
    std::vector<int> codigos;
    for (const auto& [presente, codigo] : {std::pair{a.control, kTeclaControl},
                                           {a.alt, kTeclaAlt},
                                           {a.shift, kTeclaShift},
                                           {a.super, kTeclaSuper}}) {
        if (presente) codigos.push_back(codigo);
    }
    return codigos;
}

// The push-to-talk key is watched, never grabbed, so a single key without modifiers is fine;
// it may not share an ordinary key with the mute shortcut ({"silenciar": "..."}), which would
// make one press both open and mute the microphone.
Resultado<nlohmann::json> comprobarAtajoParaHablar(const Acorde& a,
                                                   const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto silenciar = argumentos.find("silenciar");
    // The mute shortcut is optional here: if it is absent, not a string or not a valid chord,
    // there is nothing to compare and the check goes on.
    if (silenciar != argumentos.end() && silenciar->is_string()) {
        const auto mudo = analizarAcorde(silenciar->get<std::string>());
        if (mudo) {
            for (const auto& tecla : a.teclas) {
                // Compares ordinary keys and leaves modifiers out: Ctrl+M to mute and Ctrl+T to
                // talk may share Ctrl, while M alone to talk is refused beside Ctrl+M.
                const auto& suyas = mudo.valor().teclas;
                if (std::find(suyas.begin(), suyas.end(), tecla) != suyas.end()) {
                    return R::fallo("La tecla " + tecla +
                                    " ya es del atajo para silenciarte. Elige otra para hablar.");
                }
            }
        }
    }
    auto codigos = codigosDeModificadores(a);
    for (const auto& tecla : a.teclas) {
        const int codigo = teclaVirtualParaHablar(tecla);
        if (codigo == 0) {
            return R::fallo("Este equipo no puede leer la tecla " + tecla +
                            " mientras usas otro programa. Elige otra para hablar.");
        }
        codigos.push_back(codigo);
    }
    // Modifiers count towards the limit, because each one is another code to follow: Ctrl+Shift+M
    // takes three places.
    if (codigos.size() > kMaximoDeTeclasVigiladas) {
        return R::fallo(
            "Para hablar, como mucho cuatro teclas en total, contando Ctrl, Alt, "
            "Shift y Win.");
    }
    return R::exito({{"vigilar", codigos}});
}

// The answer when no form hears keys globally: nothing to watch, and "ventana" tells the page to
// rely on its own window.
const nlohmann::json kSoloLaVentana{{"vigilar", nullptr}, {"ventana", true}};

}  // namespace

Resultado<nlohmann::json> comprobarAtajo(const AtajosGlobales& atajos,
                                         const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto campo = argumentos.find("atajo");
    if (campo == argumentos.end() || !campo->is_string()) {
        return R::fallo("El argumento atajo tiene que ser un texto.");
    }
    const auto texto = campo->get<std::string>();
    const auto acorde = analizarAcorde(texto);
    if (!acorde) return R::fallo(acorde.error());
    const auto& a = acorde.valor();
    const auto paraHablar = argumentos.find("paraHablar");
    // Takes this path for a boolean true alone; a missing field, false or the text "true" is
    // checked as an ordinary shortcut. It comes before the test of the form, so an unusable talk
    // key is reported even where only the window listens.
    if (paraHablar != argumentos.end() && paraHablar->is_boolean() && paraHablar->get<bool>()) {
        return comprobarAtajoParaHablar(a, argumentos);
    }
    // Nothing hears keys pressed in other programs: the page's window listens on its own.
    if (atajos.forma() == FormaDeAtajos::ninguna) return R::exito(kSoloLaVentana);
    // Where the watcher cannot see other programs' keys, the form hears every chord itself.
    if (a.teclas.size() == 1 || !atajos.leeTeclas()) {
        for (const auto& tecla : a.teclas) {
            if (atajos.conoceTecla(tecla)) continue;
            return R::fallo("Este equipo no tiene forma de usar la tecla " + tecla +
                            " en un atajo. Elige otra.");
        }
        // Null means the registered form hears the chord by itself, with no codes for the watcher.
        return R::exito({{"vigilar", nullptr}});
    }
    // The watcher follows the keys by their virtual-key codes, all of them at once.
    auto codigos = codigosDeModificadores(a);
    for (const auto& tecla : a.teclas) {
        const int codigo = teclaVirtualDeCodigo(tecla);
        // Zero marks a key without a code for this use. One such key refuses the whole chord,
        // since following the rest would let it fire with a key missing.
        if (codigo == 0) {
            return R::fallo(
                "Para un atajo de dos teclas, las dos tienen que ser letras, números o teclas F.");
        }
        codigos.push_back(codigo);
    }
    if (codigos.size() > kMaximoDeTeclasVigiladas) {
        return R::fallo(
            "Con dos o más teclas normales, como mucho cuatro teclas en total, contando Ctrl, "
            "Alt, Shift y Win.");
    }
    return R::exito({{"vigilar", codigos}});
}

Resultado<std::vector<std::string>> decodificarAtajos(const nlohmann::json& argumentos) {
    using R = Resultado<std::vector<std::string>>;
    const auto lista = argumentos.find("atajos");
    if (lista == argumentos.end() || !lista->is_array()) {
        return R::fallo("El argumento atajos tiene que ser una lista de textos.");
    }
    std::vector<std::string> atajos;
    for (const auto& atajo : *lista) {
        if (!atajo.is_string()) {
            return R::fallo("El argumento atajos tiene que ser una lista de textos.");
        }
        atajos.push_back(atajo.get<std::string>());
    }
    return R::exito(std::move(atajos));
}

Resultado<nlohmann::json> registrarAtajos(AtajosGlobales& atajos,
                                          const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto lista = decodificarAtajos(argumentos);
    if (!lista) return R::fallo(lista.error());
    // Holds what this call has registered so far, so that the list takes effect as a whole: if the
    // third shortcut fails, those registered before it are cancelled and the error is returned.
    std::vector<std::string> hechos;
    for (const auto& atajo : lista.valor()) {
        const auto registro = atajos.registrar(atajo);
        if (!registro) {
            for (const auto& hecho : hechos) (void)atajos.anular(hecho);
            return R::fallo(registro.error());
        }
        // A shortcut for which registrar succeeds with false is left out, so a later failure does
        // not cancel it.
        if (registro.valor()) hechos.push_back(atajo);
    }
    return R::exito(nullptr);
}

Resultado<nlohmann::json> anularAtajos(AtajosGlobales& atajos, const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto lista = decodificarAtajos(argumentos);
    if (!lista) return R::fallo(lista.error());
    // Results are ignored, so one shortcut that cannot be cancelled does not keep the rest of the
    // list from being tried.
    for (const auto& atajo : lista.valor()) (void)atajos.anular(atajo);
    return R::exito(nullptr);
}

Resultado<nlohmann::json> vigilarTeclaParaHablar(AtajosGlobales& atajos, TeclasVigiladas& sondeo,
                                                 const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto campo = argumentos.find("atajo");
    if (campo == argumentos.end() || !campo->is_string()) {
        return R::fallo("El argumento atajo tiene que ser un texto.");
    }
    const auto atajo = campo->get<std::string>();
    std::vector<std::int32_t> teclas;
    // An empty shortcut turns push-to-talk off: the key list stays empty and still goes through
    // the steps below, which clears the watcher.
    if (!atajo.empty()) {
        const auto acorde = analizarAcorde(atajo);
        if (!acorde) return R::fallo(acorde.error());
        const auto comprobado = comprobarAtajoParaHablar(acorde.valor(), argumentos);
        if (!comprobado) return comprobado;
        // The check has just built this field as a list of codes, never null, so it converts
        // directly.
        teclas = comprobado.valor()["vigilar"].get<std::vector<std::int32_t>>();
    }
    if (atajos.forma() == FormaDeAtajos::ninguna) {
        // Empties the watcher so that a key set earlier is no longer followed once the window is
        // the only listener.
        sondeo.reemplazar({});
        return R::exito(kSoloLaVentana);
    }
    const auto propia = atajos.hablarCon(atajo, teclas);
    // Returning here leaves the watcher with its previous keys, since it is replaced only after
    // hablarCon succeeds.
    if (!propia) return R::fallo(propia.error());
    // One reader of the key at a time: the form's own, or the watcher's looks.
    sondeo.reemplazar(propia.valor() ? std::vector<std::int32_t>{} : teclas);
    return R::exito(nullptr);
}

}  // namespace moltrex
