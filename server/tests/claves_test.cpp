/*
 * Covers the text format of the group's key file and the lookup of a key in it.
 * leerArchivoDeClaves turns the text into entries or rejects it whole with one message, and
 * buscarClave maps a key to the label of its digest, skipping revoked entries. The tables pair
 * each text with the exact entries or the exact error, so rewording a message in the parser means
 * changing it here too.
 */
#include "nucleo/claves.h"

#include <gtest/gtest.h>

#include "claves_prueba.h"

namespace moltrex::servicio {
namespace {

using prueba::kClaveAna;
using prueba::kClaveMar;
using prueba::kResumenAna;
using prueba::kResumenMar;

// Writes the digest back in the form the file uses, lowercase and high half first, so it can be
// compared with the constants.
std::string hex(const Resumen& r) {
    static constexpr char kCifras[] = "0123456789abcdef";
    std::string s;
    for (auto b : r) {
        // For the byte 0xe3, b >> 4 is 14, giving 'e', and b & 15 is 3, giving '3'.
        s += kCifras[b >> 4];
        s += kCifras[b & 15];
    }
    return s;
}

// Entries are expected in file order, and blank or comment lines yield none. An empty text is
// valid and means that nobody has a key. The 64-character label is the longest allowed; the next
// test refuses 65.
TEST(ArchivoDeClaves, LineasValidas) {
    const struct {
        std::string texto;
        std::vector<std::pair<std::string, std::string>> entradas;  // label, digest ("!" revoked)
    } casos[] = {
        {"", {}},
        {"# nadie todavía\n\n   \n", {}},
        {"grupo " + kResumenAna + "\n", {{"grupo", kResumenAna}}},
        // No final newline, CRLF, tabs and several spaces, blanks around the line.
        {"grupo " + kResumenAna, {{"grupo", kResumenAna}}},
        {"grupo\t \t" + kResumenAna + "\r\n  Mar.Ruiz_2-b " + kResumenMar + " \t\r\n",
         {{"grupo", kResumenAna}, {"Mar.Ruiz_2-b", kResumenMar}}},
        {"# grupo " + kResumenMar + "\ngrupo " + kResumenAna + "\n  # comentario sangrado\n",
         {{"grupo", kResumenAna}}},
        {std::string(64, 'e') + " " + kResumenAna, {{std::string(64, 'e'), kResumenAna}}},
        // A revoked key keeps its line; its label may come back with a new key, or be revoked
        // more than once.
        {"!ana " + kResumenAna + "\n  !ana\t" + kResumenMar + "\r\n",
         {{"!ana", kResumenAna}, {"!ana", kResumenMar}}},
        {"!ana " + kResumenAna + "\nana " + kResumenMar + "\n",
         {{"!ana", kResumenAna}, {"ana", kResumenMar}}},
    };
    for (const auto& c : casos) {
        const auto r = leerArchivoDeClaves(c.texto);
        ASSERT_TRUE(r.ok()) << c.texto << ": " << r.error().mensaje;
        std::vector<std::pair<std::string, std::string>> leidas;
        for (const auto& e : r.valor()) {
            // The revoked flag is turned back into its '!' so that one comparison covers flag,
            // label, digest and order.
            leidas.emplace_back((e.revocada ? "!" : "") + e.etiqueta, hex(e.resumen));
        }
        EXPECT_EQ(leidas, c.entradas) << c.texto;
    }
}

// A single bad line voids the whole file, so a typing mistake cannot quietly drop someone or bring
// back a revoked key.
TEST(ArchivoDeClaves, UnArchivoMalFormadoNoValeEntero) {
    const std::string etiquetaMala =
        "la etiqueta tiene que tener de 1 a 64 caracteres de A-Z, a-z, 0-9, '.', '_' o '-'.";
    const std::string resumenMalo =
        "tras la etiqueta va el SHA-256 de la clave en 64 cifras hexadecimales en minúscula.";
    std::string mayusculas = kResumenAna;
    // Digits stay the same and only the letters a to f change, so the case of the letters is the
    // sole reason for the refusal.
    for (auto& c : mayusculas) c = static_cast<char>(std::toupper(c));
    const struct {
        std::string texto;
        std::string mensaje;
    } casos[] = {
        {"grupo " + kResumenAna + "\nmar\n", "Línea 2 del archivo de claves: " + resumenMalo},
        {kResumenAna + "\n", "Línea 1 del archivo de claves: " + resumenMalo},
        {"grupo " + kResumenAna.substr(1) + "\n", "Línea 1 del archivo de claves: " + resumenMalo},
        {"grupo " + kResumenAna + "0\n", "Línea 1 del archivo de claves: " + resumenMalo},
        {"grupo " + mayusculas + "\n", "Línea 1 del archivo de claves: " + resumenMalo},
        {"grupo " + kResumenAna + " mar\n", "Línea 1 del archivo de claves: " + resumenMalo},
        // The key itself instead of its digest.
        {"grupo " + kClaveAna + "\n", "Línea 1 del archivo de claves: " + resumenMalo},
        {"\n\ngru/po " + kResumenAna + "\n", "Línea 3 del archivo de claves: " + etiquetaMala},
        {"grupo:" + kResumenAna + "\n", "Línea 1 del archivo de claves: " + etiquetaMala},
        {"peña " + kResumenAna + "\n", "Línea 1 del archivo de claves: " + etiquetaMala},
        {std::string(65, 'e') + " " + kResumenAna,
         "Línea 1 del archivo de claves: " + etiquetaMala},
        {"grupo " + kResumenAna + "\ngrupo " + kResumenMar + "\n",
         "Línea 2 del archivo de claves: la etiqueta grupo ya estaba."},
        {"grupo " + kResumenAna + "\nana " + kResumenAna + "\n",
         "Línea 2 del archivo de claves: esa clave ya estaba con otra etiqueta."},
        // A revoked key listed again as in force would let its holder back in.
        {"!ana " + kResumenAna + "\nana " + kResumenAna + "\n",
         "Línea 2 del archivo de claves: esa clave ya estaba con otra etiqueta."},
        {"! ana " + kResumenAna + "\n", "Línea 1 del archivo de claves: " + etiquetaMala},
        {"!!ana " + kResumenAna + "\n", "Línea 1 del archivo de claves: " + etiquetaMala},
        {std::string(1024 * 1024 + 1, '#'),
         "El archivo de claves es demasiado grande (más de 1 MiB)."},
    };
    for (const auto& c : casos) {
        const auto r = leerArchivoDeClaves(c.texto);
        // Only the first 80 characters are printed, because one of the cases is over 1 MiB long.
        ASSERT_FALSE(r.ok()) << c.texto.substr(0, 80);
        EXPECT_EQ(r.error().mensaje, c.mensaje) << c.texto.substr(0, 80);
    }
}

TEST(ArchivoDeClaves, CadaClaveDaSuEtiqueta) {
    const auto entradas =
        leerArchivoDeClaves("grupo " + kResumenAna + "\nmar " + kResumenMar + "\n").valor();
    // The same two keys with the second revoked. Its entry is still parsed, but it neither matches
    // in a lookup nor counts as in force.
    const auto conRevocada =
        leerArchivoDeClaves("grupo " + kResumenAna + "\n!mar " + kResumenMar + "\n").valor();
    EXPECT_EQ(buscarClave(conRevocada, kClaveAna), "grupo");
    EXPECT_EQ(buscarClave(conRevocada, kClaveMar), std::nullopt) << "revocada";
    EXPECT_EQ(clavesVigentes(conRevocada), 1u);
    // Only the exact key matches. The key has 43 characters, so substr(0, 42) drops just the last
    // one, and the next case adds one. The digest is refused as a key, so reading the file is not
    // enough to get in.
    const struct {
        std::string clave;
        std::optional<std::string> etiqueta;
    } casos[] = {
        {kClaveAna, "grupo"},
        {kClaveMar, "mar"},
        {kClaveAna.substr(0, 42), std::nullopt},
        {kClaveAna + "A", std::nullopt},
        {"", std::nullopt},
        // The digest is not the key.
        {kResumenAna, std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(buscarClave(entradas, c.clave), c.etiqueta) << c.clave;
    // With no entries the lookup finds nobody, even for a key that is well formed.
    EXPECT_EQ(buscarClave({}, kClaveAna), std::nullopt);
}

}  // namespace
}  // namespace moltrex::servicio
