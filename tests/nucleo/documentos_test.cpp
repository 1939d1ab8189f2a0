/*
 * Checks how a request path is turned into an embedded document and how that document is served.
 * The fixture compresses a few small files with Brotli and builds a table from them, which
 * buscarDocumento searches and servirDocumento decompresses. HTML pages get the content security
 * policy inserted, while scripts and style sheets must come out byte for byte. Smaller tests cover
 * percent decoding, policy insertion and content types on their own.
 */
#include "documentos.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moltrex {
namespace {

struct Fuente {
    std::string clave;
    std::string contenido;
    // Left empty in the literals of SetUp, which fills it from contenido.
    std::vector<std::uint8_t> comprimido;
};

std::vector<std::uint8_t> comprimir(const std::string& texto) {
    std::vector<std::uint8_t> salida(BrotliEncoderMaxCompressedSize(texto.size()) + 64);
    // Goes in as the room available and comes back as the number of bytes written, so the resize
    // below cuts off the unused tail.
    std::size_t tamano = salida.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, texto.size(),
                          reinterpret_cast<const std::uint8_t*>(texto.data()), &tamano,
                          salida.data());
    salida.resize(tamano);
    return salida;
}

class Documentos : public ::testing::Test {
protected:
    void SetUp() override {
        // The keys are in ascending order, the same order the test of the real build requires of
        // its table. The two assets must stay first, since another test takes the first two
        // entries as a table without a page.
        fuentes_ = {
            {"assets/index-abc.css", "body{}", {}},
            {"assets/index-abc.js", "console.log(1)", {}},
            {"guia.html", "<!doctype html><html><head><title>g</title></head></html>", {}},
            {"index.html",
             "<!doctype html>\n<html lang=\"es\">\n  <HEAD data-x=\"1\">\n    <meta "
             "charset=\"UTF-8\" "
             "/>\n<script type=\"module\" src=\"/assets/index-abc.js\"></script></HEAD></html>",
             {}},
            {"manual/index.html", "<html><head></head>m</html>", {}},
        };
        for (auto& fuente : fuentes_) {
            fuente.comprimido = comprimir(fuente.contenido);
            // The size recorded is that of the original text, not of the compressed bytes.
            // fuentes_ is not changed after this loop and lives as long as tabla_.
            tabla_.push_back({fuente.clave, fuente.comprimido, fuente.contenido.size()});
        }
    }

    std::vector<Fuente> fuentes_;
    std::vector<DocumentoIncrustado> tabla_;
};

TEST_F(Documentos, CadaRutaLlevaASuDocumento) {
    // A path is tried as a key, with .html added and as a folder holding index.html: "/guia" gives
    // guia.html and "/manual" gives manual/index.html. Escapes are decoded first, so "%6Danual" is
    // "manual". What matches nothing, such as "/sesiones" or the malformed "/%zz", ends at
    // index.html.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/index.html", "index.html"},
        {"/sesiones", "index.html"},
        {"/x/y/", "index.html"},
        {"/index", "index.html"},
        {"/assets/index-abc.css", "assets/index-abc.css"},
        {"/assets/index-abc.css/", "assets/index-abc.css"},
        {"/assets/index%2Dabc.js", "assets/index-abc.js"},
        {"/guia", "guia.html"},
        {"/manual", "manual/index.html"},
        {"/manual/", "manual/index.html"},
        {"/%6Danual", "manual/index.html"},
        {"/assets/../index.html", "index.html"},
        {"/%zz", "index.html"},
    };
    for (const auto& [ruta, esperada] : casos) {
        const auto* documento = buscarDocumento(tabla_, ruta);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(documento, nullptr) << ruta;
        EXPECT_EQ(documento->clave, esperada) << ruta;
    }
}

TEST_F(Documentos, SinPaginaNoHayRespaldo) {
    // Only the style sheet and the script are left, so an unknown path has no index.html to fall
    // back on.
    std::vector<DocumentoIncrustado> sinPagina(tabla_.begin(), tabla_.begin() + 2);
    EXPECT_EQ(buscarDocumento(sinPagina, "/nada"), nullptr);
    EXPECT_FALSE(servirDocumento(sinPagina, "/nada", "default-src 'self'").ok());
}

TEST(Porcentajes, EscapesMalFormadosQuedanComoEstan) {
    EXPECT_EQ(decodificarPorcentajes("a%20b"), "a b");
    EXPECT_EQ(decodificarPorcentajes("%C3%B1"), "\xC3\xB1");
    EXPECT_EQ(decodificarPorcentajes("100%"), "100%");
    EXPECT_EQ(decodificarPorcentajes("%4"), "%4");
    // "%g1" is not hexadecimal and stays, but decoding goes on after it and "%41" still becomes
    // "A".
    EXPECT_EQ(decodificarPorcentajes("%g1%41"), "%g1A");
}

TEST_F(Documentos, LaPaginaLlevaLaPoliticaAntesQueNada) {
    const auto respuesta = servirDocumento(tabla_, "/sesiones", "default-src 'self'");
    ASSERT_TRUE(respuesta.ok());
    EXPECT_EQ(respuesta.valor().tipo, "text/html");
    const std::string& html = respuesta.valor().contenido;
    const auto meta =
        html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">");
    ASSERT_NE(meta, std::string::npos);
    // The 17 characters before the policy are exactly the opening head tag, so nothing stands
    // between them. The tag is in capitals and has an attribute, so a plain search for "<head>"
    // would miss it.
    EXPECT_EQ(html.substr(meta - 17, 17), "<HEAD data-x=\"1\">");
    // A policy in a meta element does not govern content that comes before it, so it has to
    // precede the script.
    EXPECT_LT(meta, html.find("<script"));
}

TEST_F(Documentos, LosDemasArchivosSalenTalCual) {
    const auto hoja = servirDocumento(tabla_, "/assets/index-abc.css", "x");
    ASSERT_TRUE(hoja.ok());
    EXPECT_EQ(hoja.valor().tipo, "text/css");
    // The policy "x" given above leaves no trace, as it is only put into pages.
    EXPECT_EQ(hoja.valor().contenido, "body{}");
    const auto guion = servirDocumento(tabla_, "/assets/index-abc.js", "x");
    ASSERT_TRUE(guion.ok());
    EXPECT_EQ(guion.valor().tipo, "text/javascript");
    EXPECT_EQ(guion.valor().contenido, "console.log(1)");
}

TEST_F(Documentos, UnDocumentoDanadoEsUnError) {
    std::vector<std::uint8_t> basura{1, 2, 3, 4};
    std::vector<DocumentoIncrustado> tabla{{"index.html", basura, 50}};
    EXPECT_FALSE(servirDocumento(tabla, "/", "x").ok());
    // A stream that decodes to another size than recorded is damaged too.
    tabla = {{"index.html", tabla_[0].comprimido, 99}};
    // The stream is the style sheet's, which decodes properly to the 6 bytes of "body{}", not to
    // 99. It is filed under index.html so that "/" finds it.
    EXPECT_FALSE(servirDocumento(tabla, "/", "x").ok());
}

TEST(Politica, SePoneAunSinCabecera) {
    // With no head element the policy goes at the very start of the text.
    EXPECT_EQ(insertarPolitica("<p>hola</p>", "a"),
              "<meta http-equiv=\"Content-Security-Policy\" content=\"a\"><p>hola</p>");
    // "<header>" is not the head.
    EXPECT_EQ(insertarPolitica("<header></header><head></head>", "a"),
              "<header></header><head><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"a\"></head>");
}

TEST(TipoDeContenido, PorExtension) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"index.html", "text/html"},  {"assets/a.js", "text/javascript"},
        {"assets/a.css", "text/css"}, {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},       {"sin-extension", "application/octet-stream"},
    };
    for (const auto& [clave, tipo] : casos) EXPECT_EQ(tipoDeContenido(clave), tipo) << clave;
}

}  // namespace
}  // namespace moltrex
