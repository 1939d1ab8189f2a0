#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "documentos.h"

namespace moltrex {
namespace {

// The real build: one page, one script and one style sheet, all of them decompressing, the page
// naming the other two; the call's script, which the page's script loads on joining; and the
// noise model's script, which the page's scripts load when a call asks for it.
TEST(Incrustados, LaPaginaSuGuionYSuHoja) {
    const auto documentos = documentosIncrustados();
    ASSERT_EQ(documentos.size(), 5u);
    ASSERT_TRUE(std::is_sorted(documentos.begin(), documentos.end(),
                               [](const auto& a, const auto& b) { return a.clave < b.clave; }));
    const auto pagina = servirDocumento(documentos, "/", "default-src 'self'");
    ASSERT_TRUE(pagina.ok());
    const std::string& html = pagina.valor().contenido;
    EXPECT_NE(html.find("<html lang=\"es\">"), std::string::npos);
    EXPECT_NE(html.find("<title>moltrex</title>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
    // The page's own script, and every script of the page (its own and the call's).
    std::string guionDeLaPagina;
    std::string guiones;
    for (const auto& documento : documentos) {
        if (!documento.clave.ends_with(".js")) continue;
        const auto contenido =
            servirDocumento(documentos, "/" + std::string(documento.clave), "p").valor().contenido;
        if (documento.clave.starts_with("assets/index-")) guionDeLaPagina += contenido;
        if (documento.clave.starts_with("assets/index-") ||
            documento.clave.starts_with("assets/llamada-")) {
            guiones += contenido;
        }
    }
    for (const auto& documento : documentos) {
        std::string ruta = "/";
        ruta += documento.clave;
        const auto servido = servirDocumento(documentos, ruta, "p");
        ASSERT_TRUE(servido.ok()) << documento.clave;
        if (documento.clave == "index.html") continue;
        EXPECT_EQ(servido.valor().contenido.size(), documento.tamano);
        const auto nombre = documento.clave.substr(std::string_view("assets/").size());
        if (documento.clave.starts_with("assets/llamada-")) {
            // Named by the page's own script, as a module path next to its own.
            EXPECT_NE(guionDeLaPagina.find(nombre), std::string::npos) << documento.clave;
            continue;
        }
        if (documento.clave.starts_with("assets/supresion-")) {
            // Named by the page's scripts, as a module path next to their own.
            EXPECT_NE(guiones.find(nombre), std::string::npos) << documento.clave;
            continue;
        }
        EXPECT_TRUE(documento.clave.starts_with("assets/index-")) << documento.clave;
        EXPECT_NE(html.find(ruta), std::string::npos) << documento.clave;
    }
    // No inline script: every script element names its source.
    std::size_t desde = 0;
    while ((desde = html.find("<script", desde)) != std::string::npos) {
        const auto fin = html.find('>', desde);
        EXPECT_NE(html.substr(desde, fin - desde).find(" src="), std::string::npos);
        desde = fin;
    }
    EXPECT_EQ(html.find("<style"), std::string::npos);
}

}  // namespace
}  // namespace moltrex
