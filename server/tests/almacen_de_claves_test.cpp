/*
 * Runs the key store against a file held in memory and a clock moved by hand, so nothing touches
 * the disk or sleeps. A test changes the text or advances the time and then calls vigentes(),
 * which is when the store looks at the file. Bad content stops the store from opening, but once it
 * is open the last good keys stay in force and the operator gets a notice.
 */
#include "nucleo/almacen_de_claves.h"

#include <gtest/gtest.h>

#include "claves_prueba.h"

namespace moltrex::servicio {
namespace {

using namespace std::chrono_literals;
using prueba::kClaveAna;
using prueba::kClaveMar;
using prueba::kResumenAna;
using prueba::kResumenMar;

// A keys file in memory: every write changes its modification time; reads are counted.
struct ArchivoFalso {
    // With nullopt both the stamp and the read report failure, as for a deleted or unreadable
    // file.
    std::optional<std::string> texto;
    std::int64_t modificado = 1;
    int lecturas = 0;
    std::vector<std::string> avisos;

    // Raising the modification number makes the stamp differ even when the new text has the same
    // length as the old.
    void escribir(std::string nuevo) {
        texto = std::move(nuevo);
        ++modificado;
    }
    // The callbacks hold a pointer to this object, so it must outlive the store and stay where it
    // is. Of the stamp's three values only the first two can change here.
    AccesoAlArchivo acceso() {
        return AccesoAlArchivo{[this]() -> std::optional<SelloDeArchivo> {
                                   if (!texto) return std::nullopt;
                                   return SelloDeArchivo{modificado, texto->size(), 7};
                               },
                               [this] {
                                   // Attempts count even when there is no text. The count staying
                                   // at 3 in the deletion step shows that the store stops at the
                                   // missing stamp and does not try to read.
                                   ++lecturas;
                                   return texto;
                               },
                               [this](const std::string& aviso) { avisos.push_back(aviso); }};
    }
};

// Ana's digest is listed under the label "grupo", which is why the expected labels never say
// "ana".
const std::string kAmbas = "grupo " + kResumenAna + "\nmar " + kResumenMar + "\n";
const std::string kSoloAna = "grupo " + kResumenAna + "\n";

class AlmacenTest : public ::testing::Test {
protected:
    ArchivoFalso archivo{kAmbas, 1, 0, {}};
    std::chrono::steady_clock::time_point ahora{};

    // The clock callback reads the fixture's ahora on each call, so adding to ahora moves the time
    // for a store that is already open.
    std::unique_ptr<AlmacenDeClaves> abrir() {
        auto r = AlmacenDeClaves::abrir(archivo.acceso(), [this] { return ahora; });
        EXPECT_TRUE(r.ok()) << r.error().mensaje;
        return std::move(r).valor();
    }
    static std::vector<std::string> etiquetas(const Claves& claves) {
        std::vector<std::string> r;
        for (const auto& e : *claves) r.push_back(e.etiqueta);
        return r;
    }
};

// At startup there are no earlier keys to fall back on, so the error goes to the caller instead of
// becoming a notice.
TEST_F(AlmacenTest, AlArrancarUnArchivoIlegibleOMalFormadoNoDejaEmpezar) {
    const struct {
        std::optional<std::string> texto;
        std::string mensaje;
    } casos[] = {
        {std::nullopt, "No se pudo leer el archivo de claves."},
        {"grupo 123\n",
         "Línea 1 del archivo de claves: tras la etiqueta va el SHA-256 de la clave en 64 cifras "
         "hexadecimales en minúscula."},
    };
    for (const auto& c : casos) {
        // Set directly, without a new modification number, because each case opens its own store
        // and has no earlier stamp to compare with.
        archivo.texto = c.texto;
        const auto r = AlmacenDeClaves::abrir(archivo.acceso(), [this] { return ahora; });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().mensaje, c.mensaje);
    }
}

// Each step: what happens to the file, how much time passes, then the keys in force and what the
// operator is told.
TEST_F(AlmacenTest, SeReleeAlCambiarComoMuchoUnaVezPorSegundo) {
    auto almacen = abrir();
    // The steps share one store and build on each other, so their order matters. The file is
    // looked at in the first step; 999 ms after that the revocation is not yet seen, and 1 ms more
    // completes the second and triggers the read. Reads add up over the whole table, starting at 1
    // for the one made on opening.
    const struct {
        const char* paso;
        std::optional<std::string> escribir;
        bool borrar;
        std::chrono::milliseconds pasa;
        std::vector<std::string> vigentes;
        std::vector<std::string> avisos;
        int lecturas;
    } pasos[] = {
        {"sin cambios", std::nullopt, false, 5000ms, {"grupo", "mar"}, {}, 1},
        {"revocada hace nada: aún no se mira", kSoloAna, false, 999ms, {"grupo", "mar"}, {}, 1},
        {"al segundo se mira y se relee",
         std::nullopt,
         false,
         1ms,
         {"grupo"},
         {"Archivo de claves leído de nuevo: 1 clave."},
         2},
        {"igual: no se vuelve a leer", std::nullopt, false, 3000ms, {"grupo"}, {}, 2},
        {"mal formado: siguen las que había",
         "grupo " + kResumenAna + "\nmar\n",
         false,
         1000ms,
         {"grupo"},
         {"Línea 2 del archivo de claves: tras la etiqueta va el SHA-256 de la clave en 64 "
          "cifras hexadecimales en minúscula. Siguen valiendo las claves que había."},
         3},
        {"el mismo fallo se dice una vez", std::nullopt, false, 5000ms, {"grupo"}, {}, 3},
        {"borrado: siguen las que había",
         std::nullopt,
         true,
         1000ms,
         {"grupo"},
         {"No se pudo leer el archivo de claves. Siguen valiendo las claves que había."},
         3},
        {"de vuelta, con las dos",
         kAmbas,
         false,
         1000ms,
         {"grupo", "mar"},
         {"Archivo de claves leído de nuevo: 2 claves."},
         4},
        {"vaciado: nadie",
         "# todas revocadas\n",
         false,
         1000ms,
         {},
         {"Archivo de claves leído de nuevo: 0 claves."},
         5},
    };
    // Notices are cleared at each step, so a repeated one would show up as an extra entry.
    for (const auto& p : pasos) {
        archivo.avisos.clear();
        if (p.escribir) archivo.escribir(*p.escribir);
        if (p.borrar) archivo.texto.reset();
        ahora += p.pasa;
        // This call has to come before the next two checks, since it is what makes the store look,
        // read and warn.
        EXPECT_EQ(etiquetas(almacen->vigentes()), p.vigentes) << p.paso;
        EXPECT_EQ(archivo.avisos, p.avisos) << p.paso;
        EXPECT_EQ(archivo.lecturas, p.lecturas) << p.paso;
    }
}

// A caller may still hold the list from an earlier vigentes() when the file changes. The re-read
// must give later callers a new list and leave the old one intact: "mar" is still found in antes
// but not in despues.
TEST_F(AlmacenTest, LasClavesEnUsoSiguenVivasAunqueSeRelea) {
    auto almacen = abrir();
    const auto antes = almacen->vigentes();
    archivo.escribir(kSoloAna);
    ahora += 1s;
    const auto despues = almacen->vigentes();
    EXPECT_EQ(buscarClave(*antes, kClaveMar), "mar");
    EXPECT_EQ(buscarClave(*despues, kClaveMar), std::nullopt);
    EXPECT_EQ(buscarClave(*despues, kClaveAna), "grupo");
}

}  // namespace
}  // namespace moltrex::servicio
