#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

#include "politica.h"

class QWebEngineProfile;

namespace moltrex {

// Every request the engine makes for the page, checked in the host before it leaves: the page's
// own documents, the connections of its policy and the data it holds (blob:, data:) go; anything
// else is refused and said on standard error, even where the page's policy would let it through.
class LimitesDeLaPagina : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    LimitesDeLaPagina(OpcionesDePolitica opciones, QString origenPropio, QObject* padre = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& peticion) override;
    // The connections allowed from now on (a new group's server).
    void cambiarOpciones(OpcionesDePolitica opciones);

private:
    OpcionesDePolitica opciones_;
    std::string origenPropio_;
};

// Keeps the profile to what the page needs: its requests go through `limites`, downloads are
// refused, no file URL is read, no plug-in or PDF viewer runs, and nothing dropped on the view
// navigates it.
void limitarPerfil(QWebEngineProfile& perfil, LimitesDeLaPagina& limites);

}  // namespace moltrex
