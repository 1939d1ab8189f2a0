/*
 * Tests who gets into the service: reading the Authorization header, telling which address a
 * request counts against, reading the front's secret from its file, limiting failures per address,
 * and Portero, which joins the key check with that limit. The first three are tables of inputs and
 * results for functions without state. The other two use fixtures whose clock is a member moved by
 * hand, so windows of two minutes are tested to the millisecond without sleeping; there the order
 * of the steps matters, since each failure and each clock move carries over to the next check.
 */
#include "nucleo/acceso.h"

#include <gtest/gtest.h>

#include "claves_prueba.h"

namespace moltrex::servicio {
namespace {

using namespace std::chrono_literals;
using prueba::kClaveAna;
using prueba::kClaveMar;
using prueba::kResumenAna;

// The scheme is matched in any case, while the key must be one unbroken run of base64url
// characters, from 1 to 256 long: the last two rows sit on both sides of that limit. An unset
// `clave` means that the header is refused.
TEST(Autorizacion, SoloBearerConUnaClaveDeBase64Url) {
    const auto& k = kClaveAna;
    const struct {
        std::string valor;
        std::optional<std::string> clave;
    } casos[] = {
        {"Bearer " + k, k},
        {"bearer " + k, k},
        {"BEARER " + k, k},
        {"BeArEr " + k, k},
        // HTTP trims the value; the scheme and the key may be parted by several spaces.
        {" \tBearer " + k + " \t", k},
        {"Bearer    " + k, k},
        {"Bearer a-_Z09", "a-_Z09"},
        {"", std::nullopt},
        {"Bearer", std::nullopt},
        {"Bearer ", std::nullopt},
        {"Bearer    ", std::nullopt},
        {k, std::nullopt},
        {"Basic " + k, std::nullopt},
        {"Bearer" + k, std::nullopt},
        {"Bearer\t" + k, std::nullopt},
        {"Bearers " + k, std::nullopt},
        {"Token " + k, std::nullopt},
        // Stray spaces inside the key, a second token, a comma list.
        {"Bearer " + k.substr(0, 20) + " " + k.substr(20), std::nullopt},
        {"Bearer " + k + " " + k, std::nullopt},
        {"Bearer " + k + ", Bearer " + k, std::nullopt},
        // Not base64url: padding, the standard alphabet, quotes, control characters.
        {"Bearer " + k + "=", std::nullopt},
        {"Bearer ab+/cd", std::nullopt},
        {"Bearer \"" + k + "\"", std::nullopt},
        {"Bearer " + k + "\r\n", std::nullopt},
        {"Bearer " + std::string(1, '\0') + k, std::nullopt},
        {"Bearer " + std::string(256, 'a'), std::string(256, 'a')},
        {"Bearer " + std::string(257, 'a'), std::nullopt},
    };
    for (const auto& c : casos) {
        const auto r = claveDeAutorizacion(c.valor);
        EXPECT_EQ(r ? std::optional<std::string>(*r) : std::nullopt, c.clave)
            << "«" << c.valor << "»";
    }
}

// The address in X-Real-IP counts only when three things hold together: the peer is one of
// `frentes`, the request carries the secret exactly once, and the header has a single valid
// address. Failing any of them, the peer's own address is the answer. Rows mostly break one
// condition at a time, so a failing row points to its rule.
TEST(Autorizacion, DireccionDelCliente) {
    const std::vector<std::string> frentes = {"127.0.0.1", "::1"};
    const std::string secreto(43, 's');
    const std::vector<std::string> conSecreto = {secreto};
    const struct {
        std::string par;
        // Both headers are lists of all the values received, because a repeated header must be
        // told from a single one: even two equal copies of the secret are refused.
        std::vector<std::string> xRealIp;
        std::string cliente;
        std::vector<std::string> secretos;
    } casos[] = {
        // Through a front: the address it saw; an IPv6 one counts by its /64.
        {"127.0.0.1", {"203.0.113.7"}, "203.0.113.7", conSecreto},
        {"::1", {" 2001:DB8::0:1 "}, "2001:db8::/64", conSecreto},
        {"::1", {"2001:db8:1:2:ffff:ffff:ffff:ffff"}, "2001:db8:1:2::/64", conSecreto},
        {"::ffff:127.0.0.1", {"203.0.113.7"}, "203.0.113.7", conSecreto},
        {"127.0.0.1", {"::ffff:203.0.113.7"}, "203.0.113.7", conSecreto},
        // Without the front's secret the header is anyone's word, even from the front's address:
        // any local user reaches the service's port from 127.0.0.1.
        {"127.0.0.1", {"203.0.113.7"}, "127.0.0.1", {}},
        {"127.0.0.1", {"203.0.113.7"}, "127.0.0.1", {std::string(43, 't')}},
        {"127.0.0.1", {"203.0.113.7"}, "127.0.0.1", {secreto.substr(1)}},
        {"127.0.0.1", {"203.0.113.7"}, "127.0.0.1", {secreto, secreto}},
        // Not from a front: the header is anyone's word.
        {"127.0.0.3", {"203.0.113.7"}, "127.0.0.3", conSecreto},
        {"192.0.2.1", {"127.0.0.1"}, "192.0.2.1", conSecreto},
        {"2001:db8:a:b:c:d:e:f", {"127.0.0.1"}, "2001:db8:a:b::/64", conSecreto},
        // From a front without one usable address: the front itself.
        {"127.0.0.1", {}, "127.0.0.1", conSecreto},
        {"127.0.0.1", {"203.0.113.7, 198.51.100.2"}, "127.0.0.1", conSecreto},
        {"127.0.0.1", {"203.0.113.7", "198.51.100.2"}, "127.0.0.1", conSecreto},
        {"127.0.0.1", {"desconocido"}, "127.0.0.1", conSecreto},
        {"127.0.0.1", {""}, "127.0.0.1", conSecreto},
        {"127.0.0.1", {"203.0.113.07"}, "127.0.0.1", conSecreto},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(direccionDelCliente(c.par, c.xRealIp, frentes, c.secretos, secreto), c.cliente)
            << c.par << " " << (c.xRealIp.empty() ? "-" : c.xRealIp.front()) << " "
            << c.secretos.size();
    }
    // The same request passes in the first row of the table; here the list of fronts is empty, so
    // even the right secret does not make the peer one.
    EXPECT_EQ(direccionDelCliente("127.0.0.1", {"203.0.113.7"}, {}, conSecreto, secreto),
              "127.0.0.1");
    // No secret configured: no request is the front's.
    EXPECT_EQ(direccionDelCliente("127.0.0.1", {"203.0.113.7"}, frentes, conSecreto, std::nullopt),
              "127.0.0.1");
}

// The file must hold exactly one nginx directive that sets the secret's header, with a line ending
// or without it. The secret needs at least 43 base64url characters: `s` has just that many, and
// `s.substr(1)`, with 42, is refused. A second directive on the line, quotes or a missing
// semicolon void the whole file.
TEST(Autorizacion, SecretoDelFrente) {
    const std::string s(43, 'a');
    const struct {
        std::string archivo;
        std::optional<std::string> secreto;
    } casos[] = {
        {"proxy_set_header X-Moltrex-Frente " + s + ";\n", s},
        {"proxy_set_header X-Moltrex-Frente " + s + ";", s},
        {"proxy_set_header X-Moltrex-Frente " + s + "-_Z9;\r\n", s + "-_Z9"},
        {s + "\n", std::nullopt},
        {"proxy_set_header X-Moltrex-Frente " + s.substr(1) + ";\n", std::nullopt},
        {"proxy_set_header X-Moltrex-Frente " + s + "\n", std::nullopt},
        {"proxy_set_header X-Moltrex-Frente \"" + s + "\";\n", std::nullopt},
        {"proxy_set_header X-Moltrex-Frente " + s + "; deny all;\n", std::nullopt},
        {"proxy_set_header X-Real-IP " + s + ";\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(secretoDelFrente(c.archivo), c.secreto) << c.archivo;
}

class LimiteTest : public ::testing::Test {
protected:
    // The limiter's clock reads this member, so adding to it is how time passes in these tests.
    std::chrono::steady_clock::time_point ahora{};
    LimiteDeFallos limite{[this] { return ahora; }};

    // Time moves between failures but not after the last, so n failures span (n - 1) * entre and
    // the clock is left at the newest one. Ten failures 13 s apart span 117 s.
    void fallar(const std::string& direccion, int veces, std::chrono::milliseconds entre = 0ms) {
        for (int i = 0; i < veces; ++i) {
            if (i > 0) ahora += entre;
            limite.anotarFallo(direccion);
        }
    }
};

// The wait runs until the tenth newest failure is 120 s old, rounded up to whole seconds. Ten at
// once and 30.5 s later leave 89.5 s, so 90. Eleven at 12 s steps end at 120 s: the first has just
// left the window, the second is 108 s old, and 12 s remain. Ten at 13.5 s steps span 121.5 s, so
// only nine are left and the address is open.
TEST_F(LimiteTest, DiezFallosEnDosMinutosCierranHastaQueElMasViejoTieneDosMinutos) {
    const struct {
        const char* caso;
        int fallos;
        std::chrono::milliseconds entre;
        std::chrono::milliseconds luego;
        std::optional<std::chrono::seconds> espera;
    } casos[] = {
        {"nueve seguidos", 9, 0ms, 0ms, std::nullopt},
        {"diez seguidos", 10, 0ms, 0ms, 120s},
        {"diez seguidos, un rato después", 10, 0ms, 30'500ms, 90s},
        {"diez seguidos, casi dos minutos después", 10, 0ms, 119'999ms, 1s},
        {"diez seguidos, dos minutos después", 10, 0ms, 120s, std::nullopt},
        // Spread: the oldest falls out of the window before the tenth.
        {"diez en más de dos minutos", 10, 13'500ms, 0ms, std::nullopt},
        {"diez en algo menos de dos minutos", 10, 13'000ms, 0ms, 3s},
        {"once: cuenta desde el segundo más viejo", 11, 12'000ms, 0ms, 12s},
    };
    for (const auto& c : casos) {
        // The limiter takes any text as an address, so the case's name gives each row a count of
        // its own.
        const std::string direccion = std::string("198.51.100.") + c.caso;
        fallar(direccion, c.fallos, c.entre);
        ahora += c.luego;
        EXPECT_EQ(limite.espera(direccion), c.espera) << c.caso;
        // Takes the previous rows' failures well out of the window before the next row starts.
        ahora += 1h;
    }
}

TEST_F(LimiteTest, LasDireccionesNoSeMezclanYLaTablaNoCreceSinLimite) {
    fallar("203.0.113.1", 10);
    EXPECT_TRUE(limite.espera("203.0.113.1"));
    EXPECT_FALSE(limite.espera("203.0.113.2"));
    EXPECT_FALSE(limite.espera("2001:db8::1"));

    // A limiter with the same window and the same ten failures, but room for only three addresses,
    // so that a fourth forces one out.
    LimiteDeFallos pequeno{[this] { return ahora; }, 120s, 10, 3};
    for (int i = 0; i < 10; ++i) pequeno.anotarFallo("a");
    // Makes "a" strictly older than the three that follow; with equal times, which one is dropped
    // would not be settled by age.
    ahora += 1s;
    for (const auto* otra : {"b", "c", "d"}) pequeno.anotarFallo(otra);
    EXPECT_EQ(pequeno.direccionesSeguidas(), 3u);
    // The address whose last failure is the oldest made room.
    EXPECT_FALSE(pequeno.espera("a"));
    // Addresses whose failures have all left the window take no room.
    ahora += 120s;
    // The failures of "b", "c" and "d" are exactly 120 s old here: that age already counts as
    // outside the window.
    EXPECT_EQ(pequeno.direccionesSeguidas(), 0u);
}

class PorteroTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point ahora{};
    LimiteDeFallos limite{[this] { return ahora; }};
    // The keys that Portero asks for through its callback. A test can point this at another list
    // midway, and the next admission sees it.
    Claves claves = std::make_shared<const std::vector<EntradaDeClave>>(
        leerArchivoDeClaves("grupo " + kResumenAna + "\n").valor());
    Portero portero{[this] { return claves; }, limite};
};

TEST_F(PorteroTest, QuienPasaYQueSeLeContesta) {
    // The refusals in this table share one text and one set of headers, so the answer does not
    // reveal whether the key was missing, malformed or unknown.
    const std::string cuerpo401 = "La invitación ya no vale: pide una nueva al grupo.";
    const std::vector<std::pair<std::string, std::string>> cabeceras401 = {
        {"Cache-Control", "no-store"}, {"WWW-Authenticate", "Bearer"}};
    const struct {
        const char* caso;
        std::vector<std::string> autorizaciones;
        int estado;  // 0: passes
    } casos[] = {
        {"la clave del grupo", {"Bearer " + kClaveAna}, 0},
        {"sin cabecera", {}, 401},
        {"otra clave", {"Bearer " + kClaveMar}, 401},
        {"mal formada", {"Bearer " + kClaveAna.substr(0, 10) + " " + kClaveAna.substr(10)}, 401},
        {"dos cabeceras, aun buenas", {"Bearer " + kClaveAna, "Bearer " + kClaveAna}, 401},
    };
    for (const auto& c : casos) {
        // The rows share one address and one limiter. There are four refusals, short of the ten
        // that close it, so a 401 is expected throughout and the order of the rows does not
        // matter.
        const auto r = portero.admitir(c.autorizaciones, "203.0.113.1").rechazo;
        if (c.estado == 0) {
            EXPECT_FALSE(r) << c.caso;
            continue;
        }
        // ASSERT rather than EXPECT: the lines below dereference the refusal, which must not
        // happen when it is empty.
        ASSERT_TRUE(r) << c.caso;
        EXPECT_EQ(r->estado, 401) << c.caso;
        EXPECT_EQ(r->tipo, "text/plain; charset=utf-8") << c.caso;
        EXPECT_EQ(r->cuerpo, cuerpo401) << c.caso;
        EXPECT_EQ(r->cabeceras, cabeceras401) << c.caso;
    }
}

TEST_F(PorteroTest, TrasDiezFallosLaClaveBuenaPasaYLasMalasEsperanHastaQueAcabaLaVentana) {
    const auto buena = std::vector<std::string>{"Bearer " + kClaveAna};
    const auto mala = std::vector<std::string>{"Bearer " + kClaveMar};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(portero.admitir(mala, "203.0.113.1").rechazo->estado, 401);
        ahora += 1s;
    }
    // A good key passes without clearing the count: the next bad one is still the tenth failure,
    // which the 429 further down depends on.
    EXPECT_FALSE(portero.admitir(buena, "203.0.113.1").rechazo) << "nueve fallos";
    // The failure that fills the window is itself answered with 401; the closing shows from the
    // next attempt on.
    EXPECT_EQ(portero.admitir(mala, "203.0.113.1").rechazo->estado, 401);

    ahora += 500ms;
    // While the address is closed, a request without any key gets the same 429 as a wrong key.
    for (const auto& autorizacion : {mala, std::vector<std::string>{}}) {
        const auto r = portero.admitir(autorizacion, "203.0.113.1").rechazo;
        ASSERT_TRUE(r);
        EXPECT_EQ(r->estado, 429);
        EXPECT_EQ(r->cuerpo, "Demasiados intentos con una invitación que no vale: espera 111 s.");
        EXPECT_EQ(r->cabeceras, (std::vector<std::pair<std::string, std::string>>{
                                    {"Cache-Control", "no-store"}, {"Retry-After", "111"}}));
    }
    // Whoever shares the address (a home, a NAT) and holds a key of the group still gets in,
    // and the key is told apart as it always is.
    const auto admitida = portero.admitir(buena, "203.0.113.1");
    EXPECT_FALSE(admitida.rechazo) << "la clave buena, con la dirección cerrada";
    // What an admission hands on is the SHA-256 digest of the key, not the key itself.
    EXPECT_EQ(admitida.clave, resumenSha256(kClaveAna));
    // The refusals while closed do not count: it opens when the first failure is 120 s old.
    ahora += 110s;
    // Retry-After is the last header of a 429, as the exact list above checks, so back() reads the
    // wait.
    EXPECT_EQ(portero.admitir(mala, "203.0.113.1").rechazo->cabeceras.back().second, "1");
    ahora += 500ms;
    EXPECT_EQ(portero.admitir(mala, "203.0.113.1").rechazo->estado, 401);
    // Nine failures are still in the window and that one made ten: closed again.
    EXPECT_EQ(portero.admitir(mala, "203.0.113.1").rechazo->estado, 429);
    EXPECT_FALSE(portero.admitir(buena, "203.0.113.1").rechazo);
}

TEST_F(PorteroTest, UnaClaveRevocadaDejaDePasar) {
    EXPECT_FALSE(portero.admitir({"Bearer " + kClaveAna}, "203.0.113.1").rechazo);
    // An empty list instead of a null pointer: the key is gone, but there is still a list to
    // search. The same Portero is kept, which shows that it asks for the keys anew on admission
    // and does not remember that this one had passed.
    claves = std::make_shared<const std::vector<EntradaDeClave>>();
    EXPECT_EQ(portero.admitir({"Bearer " + kClaveAna}, "203.0.113.1").rechazo->estado, 401);
}

}  // namespace
}  // namespace moltrex::servicio
