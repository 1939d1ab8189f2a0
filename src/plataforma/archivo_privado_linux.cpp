/*
 * Replaces a file's content as a whole: the bytes go to a sibling named with ".nuevo", are flushed
 * to disk, and then take the final name through a rename. Whoever opens the final path finds the
 * old content or the new, not a half-written mix.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archivo_privado.h"

namespace moltrex {

namespace {

// Closes the descriptor it holds when it goes.
class Descriptor {
public:
    explicit Descriptor(int valor) : valor_(valor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (valor_ >= 0) ::close(valor_);
    }
    [[nodiscard]] int valor() const { return valor_; }
    bool cerrar() {
        // The field is emptied before closing, so the destructor does not close the same number
        // again.
        const int valor = valor_;
        valor_ = -1;
        return ::close(valor) == 0;
    }

private:
    int valor_;
};

Resultado<bool> fallo(const std::string& que) {
    return Resultado<bool>::fallo(que + ": " + std::strerror(errno));
}

}  // namespace

Resultado<bool> escribirArchivoPrivado(const std::string& ruta, std::string_view contenido) {
    // A leftover from an interrupted write has to go first, because O_EXCL refuses an existing
    // name.
    const std::string temporal = ruta + ".nuevo";
    ::unlink(temporal.c_str());
    // Made owner-only from the start: the content is never readable by others, not even briefly.
    Descriptor archivo(
        ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (archivo.valor() < 0) return fallo(temporal);
    std::string_view resto = contenido;
    while (!resto.empty()) {
        const auto escritos = ::write(archivo.valor(), resto.data(), resto.size());
        if (escritos < 0 && errno == EINTR) continue;
        if (escritos <= 0) {
            // The message is built before unlink, which could overwrite errno.
            auto error = fallo(temporal);
            ::unlink(temporal.c_str());
            return error;
        }
        // A write may take fewer bytes than asked; the loop goes on with the rest.
        resto.remove_prefix(static_cast<std::size_t>(escritos));
    }
    if (::fsync(archivo.valor()) != 0 || !archivo.cerrar()) {
        auto error = fallo(temporal);
        ::unlink(temporal.c_str());
        return error;
    }
    if (::rename(temporal.c_str(), ruta.c_str()) != 0) {
        auto error = fallo(ruta);
        ::unlink(temporal.c_str());
        return error;
    }
    return Resultado<bool>::exito(true);
}

}  // namespace moltrex
