// The local channel's folder against the real file system: made for the user alone, refused when
// others may enter it or it is not the user's own, and the commands refused where none listens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "canal_de_ordenes.h"

namespace moltrex {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder that stands in for the session's runtime folder, and a reader
// that answers with a chosen value in place of the real environment.
class CanalDeOrdenes : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so it needs a string of its own that it
        // may change. It makes the folder with mode 0700, which the tests count on when they hand
        // it over as the session's.
        std::string plantilla = (fs::temp_directory_path() / "canal-XXXXXX").string();
        ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
        tiempo_ = plantilla;
    }
    void TearDown() override { fs::remove_all(tiempo_); }

    // Ignores the name asked for. The value is captured by copy, so the reader stays usable after
    // this call returns; std::nullopt plays a variable that is not set.
    LeerVariable leerCon(std::optional<std::string> valor) const {
        return [valor](const char*) { return valor; };
    }

    fs::path tiempo_;
};

TEST_F(CanalDeOrdenes, LaCarpetaSeHaceSoloParaElUsuario) {
    const auto ruta = rutaDelCanal(leerCon(tiempo_.string()), true);
    ASSERT_TRUE(ruta.ok()) << ruta.error();
    EXPECT_EQ(ruta.valor(), (tiempo_ / "com.dorvel.moltrex" / "ordenes").string());
    struct stat datos {};
    ASSERT_EQ(stat((tiempo_ / "com.dorvel.moltrex").c_str(), &datos), 0);
    // The mask leaves out the file type bits. The comparison is exact, so a folder with fewer
    // rights for the user fails as well as one open to others.
    EXPECT_EQ(datos.st_mode & 0777, 0700u);
    // Again: the folder that is there serves.
    EXPECT_TRUE(rutaDelCanal(leerCon(tiempo_.string()), true).ok());
}

// A relative path gets the same reason as a missing variable. For the rest, both the session's
// folder and the app's own folder inside it must be closed to others.
TEST_F(CanalDeOrdenes, LoQueNoEsDelUsuarioSoloSeRechaza) {
    const auto propia = tiempo_ / "com.dorvel.moltrex";
    const struct {
        const char* nombre;
        std::optional<std::string> variable;
        std::function<void()> preparar;
        const char* motivo;
    } casos[] = {
        {"sin variable", std::nullopt, [] {}, "XDG_RUNTIME_DIR no está definida"},
        {"relativa", "tiempo", [] {}, "XDG_RUNTIME_DIR no está definida"},
        {"la de la sesión, abierta a otros", tiempo_.string(),
         [&] { fs::permissions(tiempo_, fs::perms(0755)); }, "no es solo de este usuario"},
        {"la propia, abierta a otros", tiempo_.string(),
         [&] {
             // The mode is set in a second step because the umask decides what create_directory
             // gives. 0750 opens the folder to the group alone, which is already too much.
             fs::create_directory(propia);
             fs::permissions(propia, fs::perms(0750));
         },
         "no es solo de este usuario"},
        {"la propia es un enlace", tiempo_.string(),
         [&] {
             // The link's target is a real folder with mode 0700, so a check that followed the
             // link would accept it. The refusal has to come from looking at the link itself.
             fs::create_directory(tiempo_ / "otra");
             fs::permissions(tiempo_ / "otra", fs::perms(0700));
             fs::create_directory_symlink(tiempo_ / "otra", propia);
         },
         "no es solo de este usuario"},
    };
    for (const auto& caso : casos) {
        // Undoes the case before. Removing a link leaves its target, so "otra" needs a removal of
        // its own, and the session's folder goes back to 0700 after the case that opened it;
        // otherwise later cases could be refused for the wrong reason.
        fs::remove_all(propia);
        fs::remove_all(tiempo_ / "otra");
        fs::permissions(tiempo_, fs::perms(0700));
        caso.preparar();
        const auto ruta = rutaDelCanal(leerCon(caso.variable), true);
        ASSERT_FALSE(ruta.ok()) << caso.nombre;
        EXPECT_NE(ruta.error().find(caso.motivo), std::string::npos)
            << caso.nombre << ": " << ruta.error();
    }
}

TEST_F(CanalDeOrdenes, SinNadieQueEscucheLaOrdenFallaEnCastellano) {
    // Makes the folder first, so the failure below comes from nobody listening and not from a
    // missing folder.
    ASSERT_TRUE(rutaDelCanal(leerCon(tiempo_.string()), true).ok());
    const auto enviada = enviarOrden(leerCon(tiempo_.string()), OrdenDelEscritorio::silenciar);
    ASSERT_FALSE(enviada.ok());
    // rfind with position 0 can only match at the very start, so 0 means that the message begins
    // with this text. The path after it changes with each run and is left out.
    EXPECT_EQ(enviada.error().rfind("la app no está abierta (nadie escucha en ", 0), 0u)
        << enviada.error();
    // Without the variable there is no path to name: the same opening words are followed by a
    // colon and a reason.
    const auto sinCarpeta = enviarOrden(leerCon(std::nullopt), OrdenDelEscritorio::hablar);
    ASSERT_FALSE(sinCarpeta.ok());
    EXPECT_EQ(sinCarpeta.error().rfind("la app no está abierta: ", 0), 0u) << sinCarpeta.error();
}

}  // namespace
}  // namespace moltrex
