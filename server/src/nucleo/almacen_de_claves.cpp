/*
 * Keeps the parsed keys file in memory as an immutable shared list and swaps in a new one when the
 * file's stamp changes. abrir does the first read and fails without it; afterwards vigentes,
 * holding the mutex, lets releer look at the stamp once the period has passed. The list is
 * replaced only after a complete parse, and a caller that still holds the previous shared_ptr
 * keeps reading an unchanged list.
 */
#include "nucleo/almacen_de_claves.h"

namespace moltrex::servicio {

namespace {

constexpr std::string_view kIlegible = "No se pudo leer el archivo de claves.";

}  // namespace

Resultado<std::unique_ptr<AlmacenDeClaves>> AlmacenDeClaves::abrir(AccesoAlArchivo acceso,
                                                                   RelojMonotono reloj) {
    // The stamp is taken before the text: if the file changes in between, the stored stamp is the
    // older one and a later look reads the file again.
    const auto sello = acceso.sello();
    auto texto = sello ? acceso.leer() : std::nullopt;
    if (!texto) return Fallo{0, std::string(kIlegible)};
    auto entradas = leerArchivoDeClaves(*texto);
    if (!entradas) return entradas.error();
    auto claves = std::make_shared<const std::vector<EntradaDeClave>>(std::move(entradas).valor());
    return std::unique_ptr<AlmacenDeClaves>(
        new AlmacenDeClaves(std::move(acceso), std::move(reloj), *sello, std::move(claves)));
}

AlmacenDeClaves::AlmacenDeClaves(AccesoAlArchivo acceso, RelojMonotono reloj, SelloDeArchivo sello,
                                 Claves claves)
    : acceso_(std::move(acceso)),
      reloj_(std::move(reloj)),
      mirado_(reloj_()),
      selloCargado_(sello),
      selloVisto_(sello),
      claves_(std::move(claves)) {}

Claves AlmacenDeClaves::vigentes() {
    std::lock_guard guard(mutex_);
    const auto ahora = reloj_();
    if (ahora - mirado_ >= kPeriodoDeClaves) {
        mirado_ = ahora;
        releer();
    }
    return claves_;
}

void AlmacenDeClaves::releer() {
    const auto sello = acceso_.sello();
    if (sello == selloVisto_) return;  // unchanged, or failed already and said so
    // Stored before the read is tried, so a failing version is not tried again until the stamp
    // changes. A missing stamp is stored as well, as nullopt.
    selloVisto_ = sello;
    const auto sinCambios = " Siguen valiendo las claves que había.";
    auto texto = sello ? acceso_.leer() : std::nullopt;
    if (!texto) {
        acceso_.avisar(std::string(kIlegible) + sinCambios);
        return;
    }
    auto entradas = leerArchivoDeClaves(*texto);
    if (!entradas) {
        acceso_.avisar(entradas.error().mensaje + sinCambios);
        return;
    }
    selloCargado_ = *sello;
    claves_ = std::make_shared<const std::vector<EntradaDeClave>>(std::move(entradas).valor());
    acceso_.avisar("Archivo de claves leído de nuevo: " + std::to_string(clavesVigentes(*claves_)) +
                   (clavesVigentes(*claves_) == 1 ? " clave." : " claves."));
}

}  // namespace moltrex::servicio
