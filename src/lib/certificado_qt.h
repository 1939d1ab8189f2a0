#pragma once

#include <QWebEngineCertificateError>

#include "certificado.h"

namespace moltrex {

// What the engine's certificate error says, in the terms the host decides on: where, whether it
// may be overridden, and the pin of the leaf certificate's public key.
CertificadoEnDuda certificadoEnDuda(const QWebEngineCertificateError& error);

}  // namespace moltrex
