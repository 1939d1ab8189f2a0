/*
 * Pins down how a LiveKit room and its participants become a session, how the host's name travels
 * through the room metadata, how rooms are sorted and what JSON the answers carry. The values are
 * built in memory, so no LiveKit server is needed. The session cases build their rooms with
 * metadatosDeSala, so a change to the metadata format reaches them as well as the round-trip test.
 */
#include "nucleo/sesiones.h"

#include <gtest/gtest.h>

namespace moltrex::servicio {
namespace {

using nlohmann::json;

// The order inside the braces matters: they evaluate left to right, so the identity reads nombre
// before std::move empties it. Constructor parentheses would not promise that.
ParticipanteLiveKit persona(std::string nombre, std::int64_t unidoMs, bool conectado = true) {
    return {"id-" + nombre, std::move(nombre), conectado, unidoMs};
}

TEST(Sesiones, ArmaLaSesionDeUnaSala) {
    const auto conAnfitrion = SalaLiveKit{"sala-abc123", metadatosDeSala("Ana"), 0};
    // With empty metadata there is no recorded host, so the earliest connected participant takes
    // the role.
    const auto ajena = SalaLiveKit{"sala-abc123", "", 0};
    const struct {
        const char* caso;
        SalaLiveKit sala;
        std::vector<ParticipanteLiveKit> participantes;
        std::optional<Sesion> esperada;
    } casos[] = {
        {"en orden de llegada, el anfitrión de los metadatos",
         conAnfitrion,
         {persona("Eva", 300), persona("Ana", 100), persona("Iva", 200)},
         Sesion{"sala-abc123", "Ana", {"Ana", "Iva", "Eva"}}},
        {"el anfitrión ya se fue y sigue siéndolo",
         conAnfitrion,
         {persona("Eva", 300), persona("Ana", 100, false)},
         Sesion{"sala-abc123", "Ana", {"Eva"}}},
        {"sala ajena: el primero que llegó",
         ajena,
         {persona("Eva", 300), persona("Iva", 200)},
         Sesion{"sala-abc123", "Iva", {"Iva", "Eva"}}},
        {"metadatos que no son nuestros",
         SalaLiveKit{"sala-abc123", R"({"otra":"cosa"})", 0},
         {persona("Eva", 1)},
         Sesion{"sala-abc123", "Eva", {"Eva"}}},
        {"misma hora: se respeta el orden de LiveKit",
         ajena,
         {persona("Eva", 5), persona("Ana", 5)},
         Sesion{"sala-abc123", "Eva", {"Eva", "Ana"}}},
        {"dos con el mismo nombre",
         ajena,
         {persona("Ana", 1), persona("Ana", 2)},
         Sesion{"sala-abc123", "Ana", {"Ana", "Ana"}}},
        {"nadie conectado", conAnfitrion, {persona("Ana", 1, false)}, std::nullopt},
        {"sala vacía", conAnfitrion, {}, std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(armarSesion(c.sala, c.participantes), c.esperada) << c.caso;
    }
}

TEST(Sesiones, MetadatosDeIdaYVuelta) {
    // The escapes are UTF-8 bytes. The literal is split after \xB1 because a hex escape would
    // otherwise swallow the letter a that follows.
    for (const std::string nombre : {"Ana",
                                     "Pe\xC3\xB1"
                                     "a \"2\"",
                                     "a\\b</script>", "\xF0\x9F\x8E\xAE"}) {
        EXPECT_EQ(anfitrionDeMetadatos(metadatosDeSala(nombre)), nombre);
    }
    // Empty text, invalid JSON, a wrong top-level type, an empty name and a number instead of a
    // name all read as no host.
    for (const char* ajenos : {"", "Ana", "[]", R"({"anfitrion":""})", R"({"anfitrion":3})"}) {
        EXPECT_EQ(anfitrionDeMetadatos(ajenos), std::nullopt) << ajenos;
    }
}

TEST(Sesiones, OrdenDeLasSalas) {
    std::vector<SalaLiveKit> salas = {
        {"sala-bbbbbb", "", 20}, {"sala-cccccc", "", 10}, {"sala-aaaaaa", "", 20}};
    // Oldest first, then by name: 10 leads, and the two rooms created at 20 fall back to
    // alphabetical order.
    ordenarSalas(salas);
    EXPECT_EQ(salas[0].nombre, "sala-cccccc");
    EXPECT_EQ(salas[1].nombre, "sala-aaaaaa");
    EXPECT_EQ(salas[2].nombre, "sala-bbbbbb");
}

TEST(Sesiones, JsonDeLasRespuestas) {
    // An empty list must stay an array; a default nlohmann value would dump as null.
    EXPECT_EQ(sesionesComoJson({}).dump(), "[]");
    EXPECT_EQ(
        sesionesComoJson({{"sala-abc123",
                           "Ana",
                           {"Ana",
                            "Pe\xC3\xB1"
                            "a"}}}),
        json::parse(R"([{"sala":"sala-abc123","anfitrion":"Ana","personas":["Ana","Peña"]}])"));
    EXPECT_EQ(json::parse(respuestaDeToken("t.o.k", "sala-abc123", "ws://127.0.0.1:7880")),
              (json{{"token", "t.o.k"}, {"sala", "sala-abc123"}, {"url", "ws://127.0.0.1:7880"}}));
}

}  // namespace
}  // namespace moltrex::servicio
