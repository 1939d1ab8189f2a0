/*
 * Drives Expulsiones against an in-memory set of rooms to pin down who is put out once an access
 * key is no longer valid. Each test hands one or more key lists to alLeerClaves and then calls
 * barrer, which acts on what those lists left pending and answers nullopt when there is nothing to
 * do. The fake room service changes the same rooms the fixture filled, so what is left in them and
 * the log of removals show the result.
 */
#include "nucleo/expulsiones.h"

#include <gtest/gtest.h>

#include <map>

#include "nucleo/identidad.h"

namespace moltrex::servicio {
namespace {

const std::string kSecreto = "secreto-de-la-api-de-prueba-0123456789";
const Fallo kCaido{502, "No se pudo contactar con el servidor de voz."};

// Rooms and their people in memory; RemoveParticipant takes them out.
class Salas final : public ApiDeSalas {
public:
    std::map<std::string, std::vector<ParticipanteLiveKit>> salas;
    std::vector<std::string> quitados;
    // Number of removals still to fail. Each failing call uses one up, so a value of 1 breaks the
    // first attempt and lets the next one through.
    int fallosPorQuitar = 0;

    Resultado<std::vector<SalaLiveKit>> listarSalas(const std::optional<std::string>&) override {
        std::vector<SalaLiveKit> r;
        // The filter is ignored. The map yields names in sorted order, the same order in which the
        // removals are expected below, and with empty metadata for each room only the name tells
        // them apart.
        for (const auto& [nombre, _] : salas) r.push_back({nombre, "", 0});
        return r;
    }
    Resultado<std::vector<ParticipanteLiveKit>> listarParticipantes(
        const std::string& sala) override {
        return salas.at(sala);
    }
    Resultado<SalaLiveKit> crearSala(const std::string&, const std::string&) override {
        return kCaido;
    }
    Resultado<bool> quitarParticipante(const std::string& sala,
                                       const std::string& identidad) override {
        if (fallosPorQuitar > 0) {
            --fallosPorQuitar;
            return kCaido;
        }
        auto& enSala = salas.at(sala);
        std::erase_if(enSala, [&](const auto& p) { return p.identidad == identidad; });
        quitados.push_back(sala + " " + identidad);
        return true;
    }
};

Claves claves(std::vector<EntradaDeClave> entradas) {
    return std::make_shared<const std::vector<EntradaDeClave>>(std::move(entradas));
}

class ExpulsionesTest : public ::testing::Test {
protected:
    const Resumen ana = resumenSha256("clave-de-ana");
    const Resumen mar = resumenSha256("clave-de-mar");
    const std::string ana1 = identidadSellada("aaaaaaaaaaa1", ana, kSecreto);
    const std::string ana2 = identidadSellada("aaaaaaaaaaa2", ana, kSecreto);
    const std::string mar1 = identidadSellada("mmmmmmmmmmm1", mar, kSecreto);
    Salas api;
    // Must stay below api: members are built in declaration order and this one takes api in its
    // constructor.
    Expulsiones expulsiones{api, kSecreto};

    void SetUp() override {
        api.salas["sala-aaaaaa"] = {{ana1, "Ana", true, 1}, {mar1, "Mar", true, 2}};
        api.salas["sala-bbbbbb"] = {{ana2, "Ana", true, 1}};
        // Not a room of ours, with an identity nobody sealed.
        api.salas["de-otro"] = {{ana1, "Ana", true, 1}};
    }
};

TEST_F(ExpulsionesTest, RevocarSacaDeTodasLasSalasSoloAQuienEntroConEsaClave) {
    expulsiones.alLeerClaves(claves({{"ana", ana}, {"mar", mar}}));
    EXPECT_EQ(expulsiones.barrer(), std::nullopt) << "nada revocado: nada que hacer";

    expulsiones.alLeerClaves(claves({{"ana", ana, true}, {"mar", mar}}));
    const auto pasada = expulsiones.barrer();
    ASSERT_TRUE(pasada);
    EXPECT_EQ(pasada->quitados, 2u);
    EXPECT_TRUE(pasada->completa);
    EXPECT_EQ(api.quitados,
              (std::vector<std::string>{"sala-aaaaaa " + ana1, "sala-bbbbbb " + ana2}));
    EXPECT_EQ(api.salas["sala-aaaaaa"].size(), 1u) << "Mar sigue";
    EXPECT_EQ(api.salas["de-otro"].size(), 1u) << "una sala que no es nuestra no se toca";
    EXPECT_EQ(expulsiones.barrer(), std::nullopt) << "hecho";
}

TEST_F(ExpulsionesTest, UnaClaveQueDesapareceDelArchivoCuentaComoRevocada) {
    expulsiones.alLeerClaves(claves({{"ana", ana}, {"mar", mar}}));
    // The list before this one is the baseline. Ana is not marked as revoked anywhere; she is
    // merely absent here, and that has to be enough.
    expulsiones.alLeerClaves(claves({{"mar", mar}}));
    ASSERT_TRUE(expulsiones.barrer());
    EXPECT_EQ(api.quitados.size(), 2u);
}

TEST_F(ExpulsionesTest, AlArrancarSacaALasDeClavesQueElArchivoYaDaPorRevocadas) {
    // No earlier list had ana in force, so the mark in the very first list must be enough to put
    // her out.
    expulsiones.alLeerClaves(claves({{"ana", ana, true}, {"mar", mar}}));
    const auto pasada = expulsiones.barrer();
    ASSERT_TRUE(pasada);
    EXPECT_EQ(pasada->quitados, 2u);
}

TEST_F(ExpulsionesTest, SiLiveKitFallaSeVuelveAProbar) {
    // Two removals are due. The first fails and the second works, so the pass reports 1 removed
    // and is not complete; the next pass retries what is left, and a third finds nothing.
    api.fallosPorQuitar = 1;
    expulsiones.alLeerClaves(claves({{"ana", ana, true}, {"mar", mar}}));
    auto pasada = expulsiones.barrer();
    ASSERT_TRUE(pasada);
    EXPECT_FALSE(pasada->completa);
    EXPECT_EQ(pasada->quitados, 1u);
    pasada = expulsiones.barrer();
    ASSERT_TRUE(pasada);
    EXPECT_TRUE(pasada->completa);
    EXPECT_EQ(api.quitados.size(), 2u);
    EXPECT_EQ(expulsiones.barrer(), std::nullopt);
}

TEST_F(ExpulsionesTest, QuienVuelveConUnaClaveNuevaNoEsQuienFueRevocado) {
    // Ana's label is back with a new key: her old identities stay revoked, the new one does not.
    const auto nueva = resumenSha256("clave-nueva-de-ana");
    const auto ana3 = identidadSellada("aaaaaaaaaaa3", nueva, kSecreto);
    api.salas["sala-cccccc"] = {{ana3, "Ana", true, 1}};
    // The label ana appears twice, revoked with the old digest and in force with the new one.
    // Matching by label would put out ana3 as well; the digest in the seal is what keeps her in.
    expulsiones.alLeerClaves(claves({{"ana", ana, true}, {"ana", nueva}, {"mar", mar}}));
    ASSERT_TRUE(expulsiones.barrer());
    EXPECT_EQ(api.quitados.size(), 2u);
    EXPECT_EQ(api.salas["sala-cccccc"].size(), 1u);
}

}  // namespace
}  // namespace moltrex::servicio
