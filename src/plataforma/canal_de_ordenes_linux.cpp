/*
 * Finds the app's Unix socket and sends orders to it. rutaDelCanal serves both ends: the listener
 * has the folder made, while enviarOrden only looks for it. enviarOrden then connects, checks who
 * is at the other end and writes one line, without waiting for an answer.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "canal_de_ordenes.h"

namespace moltrex {

namespace {

// Closes the socket on every way out of enviarOrden. Copies are barred because two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

Resultado<bool> carpetaPropia(const std::string& carpeta) {
    using R = Resultado<bool>;
    struct stat datos {};
    // lstat does not follow links, so a symbolic link to a folder is refused below as not being a
    // folder.
    if (lstat(carpeta.c_str(), &datos) != 0) {
        return R::fallo("no existe la carpeta " + carpeta);
    }
    // Any permission for group or others refuses it: 0700 & 077 is 0, but 0750 & 077 is 050.
    if (!S_ISDIR(datos.st_mode) || datos.st_uid != geteuid() || (datos.st_mode & 077) != 0) {
        return R::fallo("la carpeta " + carpeta +
                        " no es solo de este usuario (tiene que ser suya, con modo 0700)");
    }
    return R::exito(true);
}

}  // namespace

Resultado<std::string> rutaDelCanal(const LeerVariable& leer, bool crear) {
    using R = Resultado<std::string>;
    const auto tiempo = leer("XDG_RUNTIME_DIR");
    if (!tiempo || tiempo->empty() || tiempo->front() != '/') {
        return R::fallo("XDG_RUNTIME_DIR no está definida");
    }
    // The parent is checked too: whoever could write in it could replace the folder inside.
    if (auto propia = carpetaPropia(*tiempo); !propia) return R::fallo(propia.error());
    const std::string carpeta = *tiempo + "/com.dorvel.moltrex";
    // A folder left by an earlier run is fine here, as the check below covers it as well.
    if (crear && mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
        return R::fallo("no se pudo crear " + carpeta + ": " + std::strerror(errno));
    }
    if (auto propia = carpetaPropia(carpeta); !propia) return R::fallo(propia.error());
    const std::string ruta = carpeta + "/ordenes";
    // The >= leaves room for the terminator: with Linux's 108 bytes, a path of 107 fits. The
    // memcpy in enviarOrden relies on this.
    if (ruta.size() >= sizeof(sockaddr_un::sun_path)) {
        return R::fallo("la ruta " + ruta + " es demasiado larga para un canal local");
    }
    return R::exito(ruta);
}

bool esDelMismoUsuario(int descriptor) {
    ucred credenciales{};
    socklen_t largo = sizeof credenciales;
    // The kernel fills in these credentials, not the peer. If they cannot be read, the peer counts
    // as another user.
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credenciales, &largo) != 0) return false;
    return credenciales.uid == geteuid();
}

Resultado<bool> enviarOrden(const LeerVariable& leer, OrdenDelEscritorio orden) {
    using R = Resultado<bool>;
    const auto ruta = rutaDelCanal(leer, false);
    if (!ruta) return R::fallo("la app no está abierta: " + ruta.error() + ".");
    Descriptor conexion(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conexion.fd() < 0)
        return R::fallo(std::string("no se pudo abrir un canal: ") + std::strerror(errno) + ".");
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    std::memcpy(direccion.sun_path, ruta.valor().c_str(), ruta.valor().size() + 1);
    if (connect(conexion.fd(), reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) !=
        0) {
        return R::fallo("la app no está abierta (nadie escucha en " + ruta.valor() + ").");
    }
    // The app runs as this user, or nothing is sent.
    if (!esDelMismoUsuario(conexion.fd())) {
        return R::fallo("el canal " + ruta.valor() + " no es de este usuario; no se mandó nada.");
    }
    const std::string linea = lineaDeOrden(orden);
    // With MSG_NOSIGNAL a peer that has closed gives an error instead of a SIGPIPE that would end
    // the process. A partial write counts as a failure.
    if (send(conexion.fd(), linea.data(), linea.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(linea.size())) {
        return R::fallo(std::string("no se pudo mandar la orden: ") + std::strerror(errno) + ".");
    }
    return R::exito(true);
}

}  // namespace moltrex
