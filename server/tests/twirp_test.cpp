/*
 * Checks the Twirp request builders and reply readers against literal JSON, so no server or
 * network is needed. Bodies are parsed back before they are compared, which leaves key order and
 * spacing free. Each reader gives a result that holds a value or a Fallo, so the tests assert ok()
 * before they take either one.
 */
#include "nucleo/twirp.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace moltrex::servicio {
namespace {

const Fallo kRara{502, "El servidor de voz respondió algo inesperado."};

TEST(Twirp, CuerposDePeticion) {
    using nlohmann::json;
    // Without a name the body is an empty object, with no "names" key at all.
    EXPECT_EQ(json::parse(cuerpoListRooms(std::nullopt)), json::object());
    EXPECT_EQ(json::parse(cuerpoListRooms("sala-abc123")),
              (json{{"names", json::array({"sala-abc123"})}}));
    EXPECT_EQ(json::parse(cuerpoListParticipants("sala-abc123")), (json{{"room", "sala-abc123"}}));
    // The metadata is JSON text carried as a plain string, so its quotes and backslashes must
    // survive a second escaping.
    EXPECT_EQ(json::parse(cuerpoCreateRoom("sala-abc123", R"({"anfitrion":"Ana \"A\""})")),
              (json{{"name", "sala-abc123"}, {"metadata", R"({"anfitrion":"Ana \"A\""})"}}));
}

TEST(Twirp, LeeSalasComoLasDaLiveKit) {
    // Shape of a real ListRooms answer (trimmed): proto field names, int64 as strings.
    const auto salas = leerListRooms(R"({"rooms":[
        {"sid":"RM_MvpQ8HtkecrP","name":"sala-abc123","empty_timeout":30,
         "creation_time":"1797318791","creation_time_ms":"1797318791498",
         "metadata":"{\"anfitrion\":\"Ana\"}","num_participants":0,"version":null},
        {"name":"otra","creation_time":"17"},
        {"name":"sin-fechas","creation_time":"99999999999999999"}]})");
    ASSERT_TRUE(salas.ok());
    ASSERT_EQ(salas.valor().size(), 3u);
    EXPECT_EQ(salas.valor()[0].nombre, "sala-abc123");
    EXPECT_EQ(salas.valor()[0].metadatos, R"({"anfitrion":"Ana"})");
    // The millisecond field wins when both are present; the seconds field would give
    // 1797318791000.
    EXPECT_EQ(salas.valor()[0].creadaMs, 1797318791498);
    EXPECT_EQ(salas.valor()[1].metadatos, "");
    // Without a millisecond field the seconds are scaled: 17 × 1000.
    EXPECT_EQ(salas.valor()[1].creadaMs, 17000);
    EXPECT_EQ(salas.valor()[2].creadaMs, 0);  // seconds too large for milliseconds

    // An empty, absent or null list means no rooms, not a failure.
    for (const char* vacia : {R"({"rooms":[]})", "{}", R"({"rooms":null})"}) {
        const auto r = leerListRooms(vacia);
        ASSERT_TRUE(r.ok()) << vacia;
        EXPECT_TRUE(r.valor().empty()) << vacia;
    }
}

TEST(Twirp, LeeParticipantesYSuEstado) {
    const auto leidos = leerListParticipants(R"({"participants":[
        {"sid":"PA_1","identity":"p-1","name":"Ana","state":"ACTIVE",
         "joined_at":"1797318800","joined_at_ms":"1797318800123","kind":"STANDARD"},
        {"identity":"p-2","name":"Eva","state":"DISCONNECTED","joined_at":"1797318801"},
        {"identity":"p-3","name":"Iva","state":3},
        {"identity":"p-4","state":"JOINING","joined_at_ms":5}]})");
    ASSERT_TRUE(leidos.ok());
    const auto& p = leidos.valor();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].identidad, "p-1");
    EXPECT_EQ(p[0].nombre, "Ana");
    EXPECT_TRUE(p[0].conectado);
    EXPECT_EQ(p[0].unidoMs, 1797318800123);
    EXPECT_FALSE(p[1].conectado);
    EXPECT_EQ(p[1].unidoMs, 1797318801000);
    // The state may also come as a number; 3 reads like "DISCONNECTED".
    EXPECT_FALSE(p[2].conectado);
    // Someone still joining already counts as connected.
    EXPECT_TRUE(p[3].conectado);
    EXPECT_EQ(p[3].nombre, "");
    // Times are accepted as JSON numbers as well as strings.
    EXPECT_EQ(p[3].unidoMs, 5);
}

TEST(Twirp, RespuestasMalFormadasSon502) {
    // One bad element, such as a room without a name, fails the whole answer.
    for (const char* cuerpo :
         {"", "no es json", "[]", "null", R"({"rooms":{}})", R"({"rooms":[1]})",
          R"({"rooms":[{"sid":"x"}]})", R"({"rooms":[{"name":5}]})"}) {
        const auto r = leerListRooms(cuerpo);
        ASSERT_FALSE(r.ok()) << cuerpo;
        EXPECT_EQ(r.error(), kRara) << cuerpo;
    }
    for (const char* cuerpo : {"{", R"({"participants":"x"})", R"({"participants":[null]})"}) {
        const auto r = leerListParticipants(cuerpo);
        ASSERT_FALSE(r.ok()) << cuerpo;
        EXPECT_EQ(r.error(), kRara) << cuerpo;
    }
    // "{}" is a valid empty list above, but not a valid room.
    for (const char* cuerpo : {"{}", R"({"code":"internal"})", "[]"}) {
        const auto r = leerRoom(cuerpo);
        ASSERT_FALSE(r.ok()) << cuerpo;
        EXPECT_EQ(r.error(), kRara) << cuerpo;
    }
}

}  // namespace
}  // namespace moltrex::servicio
