/*
 * Checks what Servicio answers when asked for tokens and for the open sessions, and which calls it
 * makes to LiveKit on the way. Requests go in as raw query strings with the digest of the caller's
 * key; a status, a body and, on success, a signed token come out. The fixture replaces the room
 * service, both clocks and the random source, so room names, identities and expiry times are known
 * beforehand. The fake logs its calls in order, and tests compare that log to show that a refusal
 * comes before LiveKit is asked. The last test covers cadenaBase36 on its own.
 */
#include "nucleo/servicio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "nucleo/identidad.h"
#include "nucleo/peticion.h"
#include "nucleo/sesiones.h"
#include "prueba_jwt.h"

namespace moltrex::servicio {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const Credenciales kCredenciales{"clave", "secreto-de-prueba-de-32-caracteres!"};
constexpr std::int64_t kAhora = 1800000000;
constexpr std::chrono::seconds kVida{600};
// The tests compare the service's answer with this status and with this text written out again, so
// a change here has to be made in those expectations too.
const Fallo kCaido{502, "No se pudo contactar con el servidor de voz."};
// The digests and kCredenciales have to stay above the identities: variables of one file are
// initialised in the order they are defined, and sealing needs both.
const Resumen kResumenDeClave = resumenSha256("clave-de-ana");
const Resumen kResumenDeBeto = resumenSha256("clave-de-beto");
// Identities the service issued earlier: two of Ana's sessions, one of Beto's.
const std::string kDeAna = identidadSellada("anaanaanaana", kResumenDeClave, kCredenciales.secreto);
const std::string kOtraDeAna =
    identidadSellada("ana2ana2ana2", kResumenDeClave, kCredenciales.secreto);
const std::string kDeBeto = identidadSellada("betobetobeto", kResumenDeBeto, kCredenciales.secreto);

// Builds the query of somebody coming back to a channel. Nothing is encoded here, so the name must
// already be in form encoding: "Ana+M" is read as "Ana M".
std::string volver(const std::string& sala, const std::string& identidad,
                   const std::string& nombre = "Ana") {
    return "nombre=" + nombre + "&sala=" + sala + "&volver=" + identidad;
}

// The video grant without its room. A test copies it and adds "room" before comparing, since the
// whole object has to match and an extra or absent permission fails.
const json kPermisos = {
    {"roomJoin", true},
    {"canPublish", true},
    {"canSubscribe", true},
    {"canPublishData", true},
    {"canPublishSources", {"microphone", "screen_share", "screen_share_audio"}}};

// LiveKit's room service in memory; every call is recorded.
class ApiFalsa final : public ApiDeSalas {
public:
    std::map<std::string, SalaLiveKit> salas;
    std::map<std::string, std::vector<ParticipanteLiveKit>> participantes;
    std::vector<std::string> llamadas;
    bool caida = false;
    // Unlike caida, this leaves the listing working, so a test can reach CreateRoom and have only
    // that step fail.
    bool caidaAlCrear = false;  // LiveKit gone between the question and the room's creation

    Resultado<std::vector<SalaLiveKit>> listarSalas(
        const std::optional<std::string>& soloEsta) override {
        // Logged before the failure check, here and in the other calls, so a request that ends in
        // 502 still shows how far it got.
        llamadas.push_back("ListRooms " + soloEsta.value_or("*"));
        if (caida) return kCaido;
        std::vector<SalaLiveKit> r;
        for (const auto& [nombre, sala] : salas) {
            // A filter for a room that does not exist gives an empty list and no error. The
            // service has to read that as "not open", unlike the 404 that listing its participants
            // gives.
            if (!soloEsta || *soloEsta == nombre) r.push_back(sala);
        }
        return r;
    }
    Resultado<std::vector<ParticipanteLiveKit>> listarParticipantes(
        const std::string& sala) override {
        llamadas.push_back("ListParticipants " + sala);
        if (caida) return kCaido;
        if (!salas.contains(sala)) return Fallo{404, "Ese canal ya no está abierto."};
        // The index operator adds an empty list for a room opened without people, so such a room
        // answers with nobody in it.
        return participantes[sala];
    }
    Resultado<SalaLiveKit> crearSala(const std::string& sala,
                                     const std::string& metadatos) override {
        llamadas.push_back("CreateRoom " + sala);
        if (caida || caidaAlCrear) return kCaido;
        // The right side is evaluated first, so the creation time is the number of rooms before
        // this one is added: 0 for the first, 1 for the second. An existing room of that name
        // would be overwritten, and its host with it.
        salas[sala] = SalaLiveKit{sala, metadatos, static_cast<std::int64_t>(salas.size())};
        return salas[sala];
    }
    Resultado<bool> quitarParticipante(const std::string& sala,
                                       const std::string& identidad) override {
        llamadas.push_back("RemoveParticipant " + sala + " " + identidad);
        if (caida) return kCaido;
        auto& enSala = participantes[sala];
        const auto it = std::find_if(enSala.begin(), enSala.end(),
                                     [&](const auto& p) { return p.identidad == identidad; });
        // A missing room and a missing person give the same 404, so a caller cannot tell the two
        // apart by the error.
        if (!salas.contains(sala) || it == enSala.end()) {
            return Fallo{404, "Ese canal ya no está abierto."};
        }
        enSala.erase(it);
        return true;
    }
};

// Random bytes from a script, so drawn names are known in advance: each draw repeats the next
// batch over the whole buffer; the last batch serves every later draw.
struct AzarGuionado {
    // There must be at least one batch and none may be empty: size() - 1 would wrap around for no
    // batches, and an empty batch would make the index below a remainder by zero.
    std::vector<std::vector<std::uint8_t>> tandas;
    std::size_t siguiente = 0;
    void operator()(std::span<std::uint8_t> destino) {
        // The counter keeps growing while the index stops at the last batch. With two batches the
        // draws use 0, 1, 1, 1 and so on.
        const auto& tanda = tandas[std::min(siguiente++, tandas.size() - 1)];
        for (std::size_t i = 0; i < destino.size(); ++i) destino[i] = tanda[i % tanda.size()];
    }
};

class ServicioTest : public ::testing::Test {
protected:
    ApiFalsa api;
    std::chrono::steady_clock::time_point monotono{};
    // By default the first draw gives 012012 for a room name of six characters, and the second
    // gives 555555555555 for the twelve of an identity. A test may replace tandas, but before its
    // first request, because the counter is not reset.
    std::shared_ptr<AzarGuionado> azar =
        std::make_shared<AzarGuionado>(AzarGuionado{{{0, 1, 2}, {5}}});
    // Declared last because it takes api in its constructor. The clock and the random source are
    // read through this at each call, so changing monotono or azar->tandas in a test takes effect
    // on the next request.
    Servicio servicio{api, kCredenciales, "wss://127.0.0.1:7880", kVida,
                      Entorno{[] { return kAhora; }, [this] { return monotono; },
                              [this](std::span<std::uint8_t> d) { (*azar)(d); }}};

    // Puts the room straight into the fake without going through crearSala, so nothing is logged
    // and the expected call lists hold only what the service did.
    void abrir(const std::string& sala, const std::string& anfitrion) {
        api.salas[sala] = SalaLiveKit{sala, metadatosDeSala(anfitrion), 1};
    }
};

// With no room in the query the service draws a name, asks LiveKit whether it is taken and only
// then creates it. The participants are not asked for, since a new room has none. The host kept in
// the metadata and the name in the token are both the cleaned name, without the spaces around it.
TEST_F(ServicioTest, TokenParaUnCanalNuevo) {
    const auto r = servicio.token("nombre=+Pe%C3%B1a+2+", kResumenDeClave);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(r.tipo, "application/json; charset=utf-8");
    const auto respuesta = json::parse(r.cuerpo);
    const auto sala = respuesta.at("sala").get<std::string>();
    EXPECT_EQ(sala, "sala-012012");
    EXPECT_EQ(respuesta.at("url"), "wss://127.0.0.1:7880");
    EXPECT_EQ(api.llamadas,
              (std::vector<std::string>{"ListRooms sala-012012", "CreateRoom sala-012012"}));
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at(sala).metadatos),
              "Pe\xC3\xB1"
              "a 2");

    const auto jwt = respuesta.at("token").get<std::string>();
    EXPECT_TRUE(prueba::firmaValida(jwt, kCredenciales.secreto));
    const auto reclamos = prueba::partesDeJwt(jwt)->reclamos;
    EXPECT_EQ(reclamos.at("iss"), "clave");
    EXPECT_EQ(reclamos.at("name"),
              "Pe\xC3\xB1"
              "a 2");
    // The identity carries the key it was issued for, sealed with the API secret.
    EXPECT_EQ(reclamos.at("sub"),
              identidadSellada("555555555555", kResumenDeClave, kCredenciales.secreto));
    EXPECT_TRUE(
        selladaPara(reclamos.at("sub").get<std::string>(), kResumenDeClave, kCredenciales.secreto));
    // The same identity must fail for another digest; otherwise the check above would also pass if
    // the seal did not depend on the key.
    EXPECT_FALSE(selladaPara(reclamos.at("sub").get<std::string>(), resumenSha256("otra"),
                             kCredenciales.secreto));
    // Of the form a request may bring back.
    EXPECT_TRUE(esIdentidadBienFormada(reclamos.at("sub").get<std::string>()));
    EXPECT_EQ(reclamos.at("nbf"), kAhora);
    EXPECT_EQ(reclamos.at("exp"), kAhora + 600);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside would split the macro's arguments.
    EXPECT_EQ(reclamos.at("video"),
              (json{{"roomJoin", true},
                    {"room", sala},
                    {"canPublish", true},
                    {"canSubscribe", true},
                    {"canPublishData", true},
                    {"canPublishSources", {"microphone", "screen_share", "screen_share_audio"}}}));
}

TEST_F(ServicioTest, UnNombreYaUsadoSeDescartaSinTocarEseCanal) {
    abrir("sala-012012", "Eva");
    // The first batch draws sala-012012, which is Eva's, the second draws sala-345345, which is
    // free, and the third is left for the identity. Creating without asking first would replace
    // Eva's metadata in the fake.
    azar->tandas = {{0, 1, 2}, {3, 4, 5}, {7}};
    const auto r = servicio.token("nombre=Ana", kResumenDeClave);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(json::parse(r.cuerpo).at("sala"), "sala-345345");
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at("sala-012012").metadatos), "Eva");
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at("sala-345345").metadatos), "Ana");
}

// Joining draws no room name, so the scripted batches go to the identities. The first two draws
// use different batches, which is why the two tokens differ; a third request would repeat the last
// batch and get the same identity as the second.
TEST_F(ServicioTest, EntrarEnUnCanalAbierto) {
    abrir("sala-abc123", "Eva");
    const auto a = servicio.token("nombre=Ana&sala=sala-abc123", kResumenDeClave);
    const auto b = servicio.token("nombre=Ana&sala=sala-abc123", kResumenDeClave);
    ASSERT_EQ(a.estado, 200) << a.cuerpo;
    ASSERT_EQ(b.estado, 200) << b.cuerpo;
    EXPECT_EQ(api.llamadas,
              (std::vector<std::string>{"ListRooms sala-abc123", "ListParticipants sala-abc123",
                                        "ListRooms sala-abc123", "ListParticipants sala-abc123"}));
    const auto ra =
        prueba::partesDeJwt(json::parse(a.cuerpo).at("token").get<std::string>())->reclamos;
    const auto rb =
        prueba::partesDeJwt(json::parse(b.cuerpo).at("token").get<std::string>())->reclamos;
    EXPECT_EQ(ra.at("video").at("room"), "sala-abc123");
    // Same display name, different identities: LiveKit would drop the first otherwise.
    EXPECT_NE(ra.at("sub"), rb.at("sub"));
    EXPECT_EQ(ra.at("name"), rb.at("name"));
}

// The name is compared after trimming and without regard to case or width, and only against people
// who are connected. Validation leaves fullwidth letters as they were typed, so it is this
// comparison that has to match a fullwidth "A" with the "Ana" already inside.
TEST_F(ServicioTest, UnNombreQueYaEstaEnElCanalNoEntra) {
    abrir("sala-abc123", "Eva");
    api.participantes["sala-abc123"] = {{"p-1", "Eva", true, 1},
                                        {"p-2", "Ana", true, 2},
                                        {"p-3", "Leo", false, 3}};  // gone: the name is free
    const struct {
        const char* consulta;
        int estado;
    } casos[] = {
        {"nombre=Ana&sala=sala-abc123", 409},
        {"nombre=+ANA+&sala=sala-abc123", 409},
        {"nombre=%EF%BC%A1na&sala=sala-abc123", 409},  // fullwidth A
        {"nombre=Ana+2&sala=sala-abc123", 200},
        {"nombre=Leo&sala=sala-abc123", 200},
        // A new channel has nobody in it yet: nothing to ask.
        {"nombre=Eva", 200},
    };
    for (const auto& c : casos) {
        const auto r = servicio.token(c.consulta, kResumenDeClave);
        EXPECT_EQ(r.estado, c.estado) << c.consulta << ": " << r.cuerpo;
        if (c.estado == 409) {
            EXPECT_EQ(r.cuerpo, "Ya hay alguien con ese nombre en el canal: elige otro.");
        }
    }
    // When the people in the room cannot be listed, the answer is an error and not a token,
    // because the name might be taken.
    api.caida = true;
    EXPECT_EQ(servicio.token("nombre=Sol&sala=sala-abc123", kResumenDeClave).estado, 502);
}

// Each case fixes the order of the checks through its call list: a bad query (400) and a foreign
// identity (403) leave it empty, while 404 and 502 appear after a single ListRooms. In no case may
// a room be left behind.
TEST_F(ServicioTest, LosFallosNoDejanNadaAMedias) {
    const struct {
        std::string consulta;
        bool caida;
        int estado;
        const char* mensaje;
        std::vector<std::string> llamadas;
    } casos[] = {
        {"sala=sala-abc123", false, 400, "Falta el nombre.", {}},
        {"nombre=+&sala=sala-abc123", false, 400, "Falta el nombre.", {}},
        {"nombre=Ana&sala=SALA-1", false, 400, "Ese nombre de canal no es válido.", {}},
        {"nombre=Ana&sala=sala-zzzzzz",
         false,
         404,
         "Ese canal ya no está abierto.",
         {"ListRooms sala-zzzzzz"}},
        {"nombre=Ana&sala=sala-zzzzzz",
         true,
         502,
         "No se pudo contactar con el servidor de voz.",
         {"ListRooms sala-zzzzzz"}},
        {"nombre=Ana",
         true,
         502,
         "No se pudo contactar con el servidor de voz.",
         {"ListRooms sala-012012"}},
        {"nombre=Ana&volver=" + kDeAna, false, 400, "Falta el canal al que volver.", {}},
        {volver("sala-zzzzzz", "p-x"), false, 400, "Esa identidad no es válida.", {}},
        {volver("sala-zzzzzz", kDeBeto), false, 403, "Esa identidad no es de tu invitación.", {}},
        {volver("sala-zzzzzz", kDeAna),
         true,
         502,
         "No se pudo contactar con el servidor de voz.",
         {"ListRooms sala-zzzzzz"}},
    };
    // The service and its random script are shared by all the cases. "nombre=Ana" expects
    // sala-012012, the first batch, so a case that draws random bytes must not be placed before
    // it.
    for (const auto& c : casos) {
        api.llamadas.clear();
        api.caida = c.caida;
        const auto r = servicio.token(c.consulta, kResumenDeClave);
        EXPECT_EQ(r.estado, c.estado) << c.consulta;
        EXPECT_EQ(r.tipo, "text/plain; charset=utf-8") << c.consulta;
        EXPECT_EQ(r.cuerpo, c.mensaje) << c.consulta;
        EXPECT_EQ(api.llamadas, c.llamadas) << c.consulta;
        EXPECT_TRUE(api.salas.empty()) << c.consulta;
    }
}

// A valid identity of one's own turns what would be a 404 into a new room with the old name.
// Whoever comes back first becomes its host, whatever the metadata said before, because the fake,
// like the restarted server, holds nothing of it.
TEST_F(ServicioTest, VolverAUnCanalQueLiveKitOlvido) {
    // A restart of LiveKit forgot the room; Ana, who was in it, opens it again under its name.
    const auto r = servicio.token(volver("sala-abc123", kDeAna, "Ana+M"), kResumenDeClave);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(api.llamadas,
              (std::vector<std::string>{"ListRooms sala-abc123", "CreateRoom sala-abc123"}));
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at("sala-abc123").metadatos), "Ana M");

    const auto respuesta = json::parse(r.cuerpo);
    EXPECT_EQ(respuesta.at("sala"), "sala-abc123");
    EXPECT_EQ(respuesta.at("url"), "wss://127.0.0.1:7880");
    const auto jwt = respuesta.at("token").get<std::string>();
    EXPECT_TRUE(prueba::firmaValida(jwt, kCredenciales.secreto));
    const auto reclamos = prueba::partesDeJwt(jwt)->reclamos;
    // The same identity as before, the rest as any token.
    EXPECT_EQ(reclamos.at("sub"), kDeAna);
    EXPECT_EQ(reclamos.at("name"), "Ana M");
    EXPECT_EQ(reclamos.at("iss"), "clave");
    EXPECT_EQ(reclamos.at("nbf"), kAhora);
    EXPECT_EQ(reclamos.at("exp"), kAhora + 600);
    // This is a copy, so adding the room does not touch the shared constant.
    auto permisos = kPermisos;
    permisos["room"] = "sala-abc123";
    EXPECT_EQ(reclamos.at("video"), permisos);

    // Open now: whoever comes back next joins it, and it is not created again.
    api.llamadas.clear();
    const auto otra = servicio.token(volver("sala-abc123", kOtraDeAna, "Eva"), kResumenDeClave);
    ASSERT_EQ(otra.estado, 200) << otra.cuerpo;
    EXPECT_EQ(api.llamadas,
              (std::vector<std::string>{"ListRooms sala-abc123", "ListParticipants sala-abc123"}));
    // Eva came back second and joined, so the host is still the one written when the room was made
    // again.
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at("sala-abc123").metadatos), "Ana M");

    // LiveKit gone before the room is made again: no token.
    api.llamadas.clear();
    // The listing still answers that sala-def456 is not there, so the service goes on to create it
    // and fails at that step.
    api.caidaAlCrear = true;
    const auto caida = servicio.token(volver("sala-def456", kDeAna), kResumenDeClave);
    EXPECT_EQ(caida.estado, 502);
    EXPECT_EQ(caida.cuerpo, "No se pudo contactar con el servidor de voz.");
    EXPECT_EQ(api.llamadas,
              (std::vector<std::string>{"ListRooms sala-def456", "CreateRoom sala-def456"}));
}

// The seal must match the digest of the key that asks, whether the room is open or forgotten and
// whatever name is given. The mixed identity is cut at fixed places: two characters of prefix,
// twelve random ones, and from position 14 the dash and the seal. It is well formed, so it gets
// past the 400 check and has to be stopped by the seal.
TEST_F(ServicioTest, UnaIdentidadAjenaNoVuelveNiCreaNada) {
    abrir("sala-abc123", "Ana");
    api.participantes["sala-abc123"] = {{kDeAna, "Ana", true, 1}};
    // Ana's identity with Beto's random part; Beto's under another API secret.
    const auto mezclada = kDeAna.substr(0, 2) + kDeBeto.substr(2, 12) + kDeAna.substr(14);
    // Same random part and same digest as kDeBeto; only the secret differs, so this shows that the
    // seal depends on the secret too.
    const auto deOtroSecreto = identidadSellada("betobetobeto", kResumenDeBeto, "otro-secreto");
    const struct {
        std::string consulta;
    } casos[] = {
        {volver("sala-abc123", kDeAna)},            // open, Ana in it
        {volver("sala-abc123", kDeAna, "Beto")},    // under his own name
        {volver("sala-zzzzzz", kDeAna)},            // forgotten
        {volver("sala-zzzzzz", mezclada, "Beto")},  // his random part, her seal
        {volver("sala-zzzzzz", deOtroSecreto, "Beto")},
        {volver("sala-abc123", deOtroSecreto, "Beto")},
    };
    for (const auto& c : casos) {
        api.llamadas.clear();
        // Beto's key asks.
        const auto r = servicio.token(c.consulta, kResumenDeBeto);
        EXPECT_EQ(r.estado, 403) << c.consulta;
        EXPECT_EQ(r.tipo, "text/plain; charset=utf-8") << c.consulta;
        EXPECT_EQ(r.cuerpo, "Esa identidad no es de tu invitación.") << c.consulta;
        // LiveKit is not even asked.
        EXPECT_EQ(api.llamadas, std::vector<std::string>{}) << c.consulta;
    }
    EXPECT_EQ(api.salas.size(), 1u);
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at("sala-abc123").metadatos), "Ana");
    // With his own identity he does come back; so does Ana with hers.
    EXPECT_EQ(servicio.token(volver("sala-abc123", kDeBeto, "Beto"), kResumenDeBeto).estado, 200);
    // Beto was let back in without being on the list of participants, so the seal is enough and
    // presence is not required. Ana is on the list under the same name, and her own entry does not
    // count against her.
    EXPECT_EQ(servicio.token(volver("sala-abc123", kDeAna), kResumenDeClave).estado, 200);
}

// The entry skipped in the name check is the one with the identity brought back, not every entry
// of the same key. So kDeAna may return as "ANA", which matches only her own entry, but kOtraDeAna
// may not take "Ana", because that name is held by kDeAna. The fake does not add or replace
// anybody when a token is issued, so the cases do not affect one another.
TEST_F(ServicioTest, LaSesionPropiaQueSigueEnElCanalNoOcupaElNombre) {
    abrir("sala-abc123", "Eva");
    // Ana's session from before a network blip is still there; so are Eva and Leo, the latter
    // on another device with Ana's key.
    api.participantes["sala-abc123"] = {
        {kDeAna, "Ana", true, 1}, {"p-2", "Eva", true, 2}, {kOtraDeAna, "Leo", true, 3}};
    const struct {
        std::string consulta;
        int estado;
    } casos[] = {
        {volver("sala-abc123", kDeAna), 200},
        {volver("sala-abc123", kDeAna, "+ANA+"), 200},
        {volver("sala-abc123", kDeAna, "Ana+2"), 200},
        // Without her identity the name is taken, as ever.
        {"nombre=Ana&sala=sala-abc123", 409},
        // Somebody else's same name still is, even another session of the same key.
        {volver("sala-abc123", kDeAna, "Eva"), 409},
        {volver("sala-abc123", kDeAna, "Leo"), 409},
        {volver("sala-abc123", kOtraDeAna, "Ana"), 409},
        {volver("sala-abc123", kOtraDeAna, "Leo"), 200},
    };
    for (const auto& c : casos) {
        api.llamadas.clear();
        const auto r = servicio.token(c.consulta, kResumenDeClave);
        EXPECT_EQ(r.estado, c.estado) << c.consulta << ": " << r.cuerpo;
        EXPECT_EQ(api.llamadas, (std::vector<std::string>{"ListRooms sala-abc123",
                                                          "ListParticipants sala-abc123"}))
            << c.consulta;
        if (c.estado == 409) {
            EXPECT_EQ(r.cuerpo, "Ya hay alguien con ese nombre en el canal: elige otro.");
            // The checks below dereference volver, so a case that gets past this point must bring
            // an identity. The only one without it expects 409 and stops here.
            continue;
        }
        const auto respuesta = json::parse(r.cuerpo);
        EXPECT_EQ(respuesta.at("sala"), "sala-abc123");
        // Under the identity it came back with: LiveKit replaces the lingering session.
        const auto consultaDe = leerPeticionDeToken(c.consulta);
        const auto reclamos =
            prueba::partesDeJwt(respuesta.at("token").get<std::string>())->reclamos;
        EXPECT_EQ(reclamos.at("sub"), *consultaDe.valor().volver) << c.consulta;
        EXPECT_EQ(reclamos.at("name"), consultaDe.valor().nombre) << c.consulta;
    }
    EXPECT_EQ(api.salas.size(), 1u);
    EXPECT_EQ(anfitrionDeMetadatos(api.salas.at("sala-abc123").metadatos), "Eva");
}

// Rooms with nobody connected are left out of the answer, though their participants have to be
// asked for to know it. A room whose name is not of the service's form is dropped before that, so
// no ListParticipants is made for de-otro. Eva is stored before Ana but comes after her in the
// answer, so the stored order is not what counts.
TEST_F(ServicioTest, SesionesAbiertas) {
    abrir("sala-bbbbbb", "Ana");
    api.salas["sala-bbbbbb"].creadaMs = 2;
    api.participantes["sala-bbbbbb"] = {{"p-2", "Eva", true, 20}, {"p-1", "Ana", true, 10}};
    abrir("sala-aaaaaa", "Iva");
    api.participantes["sala-aaaaaa"] = {{"p-3", "Iva", false, 10}};  // everyone left
    api.salas["de-otro"] = SalaLiveKit{"de-otro", "", 0};            // not ours: not listed
    api.participantes["de-otro"] = {{"p-4", "Leo", true, 1}};

    const auto r = servicio.sesiones();
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(
        json::parse(r.cuerpo),
        json::parse(R"([{"sala":"sala-bbbbbb","anfitrion":"Ana","personas":["Ana","Eva"]}])"));
    EXPECT_EQ(api.llamadas, (std::vector<std::string>{"ListRooms *", "ListParticipants sala-aaaaaa",
                                                      "ListParticipants sala-bbbbbb"}));
}

TEST_F(ServicioTest, SesionesDesdeLaCacheDuranteUnSegundo) {
    abrir("sala-aaaaaa", "Ana");
    api.participantes["sala-aaaaaa"] = {{"p-1", "Ana", true, 10}};
    const auto primera = servicio.sesiones();
    // Eva enters before the second request, so an answer made afresh would differ from the first
    // and the comparison below would notice.
    api.participantes["sala-aaaaaa"].push_back({"p-2", "Eva", true, 20});
    monotono += 999ms;
    EXPECT_EQ(servicio.sesiones().cuerpo, primera.cuerpo);
    EXPECT_EQ(api.llamadas.size(), 2u);

    // This brings the age to exactly 1000 ms, which already counts as expired. The answer is built
    // again with one ListRooms and one ListParticipants, taking the total from 2 calls to 4. The
    // wall clock is constant here, so the age must come from the monotonic one.
    monotono += 1ms;
    EXPECT_EQ(json::parse(servicio.sesiones().cuerpo).at(0).at("personas"), (json{"Ana", "Eva"}));
    EXPECT_EQ(api.llamadas.size(), 4u);
}

TEST_F(ServicioTest, SesionesConLiveKitCaidoOUnaSalaQueSeCierra) {
    api.caida = true;
    const auto caida = servicio.sesiones();
    EXPECT_EQ(caida.estado, 502);
    EXPECT_EQ(caida.cuerpo, "No se pudo contactar con el servidor de voz.");

    // A room listed and gone before its participants are asked for is skipped.
    struct SeCierra final : ApiDeSalas {
        Resultado<std::vector<SalaLiveKit>> listarSalas(
            const std::optional<std::string>&) override {
            return std::vector<SalaLiveKit>{{"sala-aaaaaa", "", 0}};
        }
        Resultado<std::vector<ParticipanteLiveKit>> listarParticipantes(
            const std::string&) override {
            // A 404 for one room drops that room and the answer is still 200, here with an empty
            // list. A failed room listing, as in the first half of the test, makes the whole
            // answer a 502.
            return Fallo{404, "Ese canal ya no está abierto."};
        }
        Resultado<SalaLiveKit> crearSala(const std::string&, const std::string&) override {
            return kCaido;
        }
        Resultado<bool> quitarParticipante(const std::string&, const std::string&) override {
            return kCaido;
        }
    } seCierra;
    Servicio otro(
        seCierra, kCredenciales, "ws://x", kVida,
        Entorno{[] { return kAhora; }, [] { return std::chrono::steady_clock::time_point{}; },
                azarCriptografico});
    const auto r = otro.sesiones();
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "[]");
}

// A byte has 256 values and 7 * 36 is 252, so the four values above that would give the first
// characters one chance more than the rest. Of the bytes kept, 35 gives "z", 36 wraps to "0" and
// 251, which is 6 * 36 + 35, gives "z" again.
TEST(Azar, CadenaBase36UniformeSinSesgo) {
    // Bytes 252..255 would favour the first four characters: they are skipped.
    AzarGuionado azar{{{252, 253, 254, 255, 35, 36, 251}}};
    EXPECT_EQ(cadenaBase36(3, [&](std::span<std::uint8_t> d) { azar(d); }), "z0z");
    // Real random bytes have no fixed result to compare, so only the length and the alphabet can
    // be checked, the latter by using the first six characters as a room name.
    const auto real = cadenaBase36(64, azarCriptografico);
    EXPECT_EQ(real.size(), 64u);
    EXPECT_TRUE(esNombreDeSala("sala-" + real.substr(0, 6)));
}

}  // namespace
}  // namespace moltrex::servicio
