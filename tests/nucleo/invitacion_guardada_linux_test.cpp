/*
 * Checks how the invitation is kept on disk and chosen at start-up. The tests work in a temporary
 * folder that is made anew for each one, saving through guardarInvitacion or writing the file
 * directly, then reading it back with leerInvitacionGuardada. invitacionDeArranque is given a
 * made-up environment, so the outcome does not depend on the variables of the machine.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "invitacion_guardada.h"

namespace moltrex {
namespace {

constexpr const char* kCodigo =
    "moltrex1/127.0.0.1/q1Yx0Ww7R1c2Jm3kP8oT9sUuVvWwXxYyZz0123456-_/"
    "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_aBcDe";
constexpr const char* kOtroCodigo =
    "moltrex1/voz.ejemplo.org/q1Yx0Ww7R1c2Jm3kP8oT9sUuVvWwXxYyZz0123456-_/"
    "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_aBcDe";

class InvitacionGuardada : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test processes running at the same time out of each other's
        // folder. An old folder of that name is removed first, since the first test expects to
        // find nothing saved.
        carpeta_ = std::filesystem::temp_directory_path() /
                   ("moltrex-invitacion-" + std::to_string(::getpid()));
        std::filesystem::remove_all(carpeta_);
        std::filesystem::create_directories(carpeta_);
    }
    void TearDown() override { std::filesystem::remove_all(carpeta_); }

    [[nodiscard]] std::string carpeta() const { return carpeta_.string(); }
    // Must be the name that the code under test uses, because the tests both inspect this file and
    // write it directly.
    [[nodiscard]] std::filesystem::path archivo() const { return carpeta_ / "invitacion"; }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before anything reads it.
    void escribir(const std::string& texto) const { std::ofstream(archivo()) << texto; }

    LeerVariable entorno(std::map<std::string, std::string> variables) const {
        return
            [variables = std::move(variables)](const char* nombre) -> std::optional<std::string> {
                const auto it = variables.find(nombre);
                if (it == variables.end()) return std::nullopt;
                return it->second;
            };
    }

private:
    std::filesystem::path carpeta_;
};

TEST_F(InvitacionGuardada, SeGuardaSoloParaElUsuarioYSeLee) {
    EXPECT_FALSE(leerInvitacionGuardada(carpeta()));
    ASSERT_TRUE(guardarInvitacion(carpeta(), *leerInvitacion(kCodigo)));
    struct stat estado {};
    ASSERT_EQ(::stat(archivo().c_str(), &estado), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(estado.st_mode & 0777, 0600u);
    EXPECT_EQ(leerInvitacionGuardada(carpeta())->codigo, kCodigo);

    // Replaced whole, and still the user's alone.
    ASSERT_TRUE(guardarInvitacion(carpeta(), *leerInvitacion(kOtroCodigo)));
    EXPECT_EQ(leerInvitacionGuardada(carpeta())->host, "voz.ejemplo.org");
    ASSERT_EQ(::stat(archivo().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 0777, 0600u);
    // No file with the .nuevo suffix may be left beside the invitation once it has been replaced.
    EXPECT_FALSE(std::filesystem::exists(archivo().string() + ".nuevo"));
}

TEST_F(InvitacionGuardada, LoQueNoEsUnaInvitacionNoCuenta) {
    // In the last text the code itself is well formed and leerInvitacion strips surrounding
    // spaces, but a file padded with 5000 of them is still refused.
    const std::string textos[] = {"", "hola", std::string(kCodigo) + "x",
                                  std::string(5000, ' ') + kCodigo};
    for (const auto& texto : textos) {
        escribir(texto);
        EXPECT_FALSE(leerInvitacionGuardada(carpeta())) << texto.substr(0, 40);
    }
}

TEST_F(InvitacionGuardada, LaVariableDeEntornoSeGuardaSiEsUnaInvitacion) {
    // guardada is the file before the call, resultado what the call returns and queda the file
    // afterwards. A valid variable wins and replaces the saved code. An invalid one, "no vale", is
    // passed over and leaves the saved code both returned and in place.
    const struct {
        std::optional<std::string> guardada;
        std::map<std::string, std::string> variables;
        std::optional<std::string> resultado;
        std::optional<std::string> queda;
    } casos[] = {
        {std::nullopt, {}, std::nullopt, std::nullopt},
        {kCodigo, {}, kCodigo, kCodigo},
        {std::nullopt, {{"MOLTREX_INVITACION", kCodigo}}, kCodigo, kCodigo},
        {kCodigo, {{"MOLTREX_INVITACION", kOtroCodigo}}, kOtroCodigo, kOtroCodigo},
        {kCodigo, {{"MOLTREX_INVITACION", "no vale"}}, kCodigo, kCodigo},
        {std::nullopt, {{"MOLTREX_INVITACION", ""}}, std::nullopt, std::nullopt},
    };
    for (const auto& caso : casos) {
        // The cases share one folder, so the file left by the previous case has to go first.
        std::filesystem::remove(archivo());
        if (caso.guardada) {
            ASSERT_TRUE(guardarInvitacion(carpeta(), *leerInvitacion(*caso.guardada)));
        }
        const auto invitacion = invitacionDeArranque(carpeta(), entorno(caso.variables));
        EXPECT_EQ(invitacion ? std::optional(invitacion->codigo) : std::nullopt, caso.resultado);
        const auto queda = leerInvitacionGuardada(carpeta());
        EXPECT_EQ(queda ? std::optional(queda->codigo) : std::nullopt, caso.queda);
    }
}

}  // namespace
}  // namespace moltrex
