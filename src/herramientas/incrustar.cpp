// Compresses every file of the front-end build with Brotli and writes a C++ source that holds
// them, so the executable needs no file beside it. Same input, same output bytes.
//
//   incrustar <carpeta dist> <salida.cpp> <calidad 0..11>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Archivo {
    std::string clave;
    std::string contenido;
    std::vector<std::uint8_t> comprimido;
};

std::string leer(const fs::path& ruta) {
    std::ifstream entrada(ruta, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

std::vector<std::uint8_t> comprimir(const std::string& datos, int calidad) {
    std::vector<std::uint8_t> salida(BrotliEncoderMaxCompressedSize(datos.size()) + 1024);
    std::size_t tamano = salida.size();
    if (!BrotliEncoderCompress(calidad, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, datos.size(),
                               reinterpret_cast<const std::uint8_t*>(datos.data()), &tamano,
                               salida.data())) {
        throw std::runtime_error("la compresión falló");
    }
    salida.resize(tamano);
    return salida;
}

std::string literal(const std::vector<std::uint8_t>& bytes) {
    std::string texto;
    texto.reserve(bytes.size() * 5);
    char celda[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(celda, sizeof celda, "%u,", static_cast<unsigned>(bytes[i]));
        texto += celda;
        if (i % 24 == 23) texto += '\n';
    }
    return texto;
}

std::string escapar(const std::string& clave) {
    std::string texto;
    for (char c : clave) {
        if (c == '"' || c == '\\') texto += '\\';
        texto += c;
    }
    return texto;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "uso: incrustar <carpeta dist> <salida.cpp> <calidad>\n";
        return 2;
    }
    try {
        const fs::path raiz = argv[1];
        const int calidad = std::stoi(argv[3]);
        std::vector<Archivo> archivos;
        for (const auto& entrada : fs::recursive_directory_iterator(raiz)) {
            if (!entrada.is_regular_file()) continue;
            Archivo archivo;
            archivo.clave = fs::relative(entrada.path(), raiz).generic_string();
            archivo.contenido = leer(entrada.path());
            archivos.push_back(std::move(archivo));
        }
        std::sort(archivos.begin(), archivos.end(),
                  [](const Archivo& a, const Archivo& b) { return a.clave < b.clave; });
        if (std::none_of(archivos.begin(), archivos.end(),
                         [](const Archivo& a) { return a.clave == "index.html"; })) {
            throw std::runtime_error("falta index.html en " + raiz.string());
        }
        std::ostringstream fuente;
        fuente << "// Generated from the front-end build; do not edit.\n"
               << "#include \"documentos.h\"\n\n#include <array>\n\nnamespace moltrex {\n"
               << "namespace {\n";
        for (std::size_t i = 0; i < archivos.size(); ++i) {
            archivos[i].comprimido = comprimir(archivos[i].contenido, calidad);
            fuente << "constexpr std::uint8_t d" << i << "[] = {\n"
                   << literal(archivos[i].comprimido) << "};\n";
        }
        fuente << "constexpr std::array<DocumentoIncrustado, " << archivos.size()
               << "> documentos{{\n";
        for (std::size_t i = 0; i < archivos.size(); ++i) {
            fuente << "    {\"" << escapar(archivos[i].clave) << "\", d" << i << ", "
                   << archivos[i].contenido.size() << "},\n";
        }
        fuente << "}};\n}  // namespace\n\n"
               << "std::span<const DocumentoIncrustado> documentosIncrustados() { return "
                  "documentos; }\n\n}  // namespace moltrex\n";

        const std::string texto = fuente.str();
        // Rewrite only on change, so an unchanged build does not recompile the host.
        if (fs::exists(argv[2]) && leer(argv[2]) == texto) return 0;
        std::ofstream(argv[2], std::ios::binary) << texto;
        for (const auto& archivo : archivos) {
            std::cout << "incrustado " << archivo.clave << ": " << archivo.comprimido.size()
                      << " / " << archivo.contenido.size() << " bytes\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "incrustar: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
