/*
 * Asks the default OpenGL for its renderer name through a throwaway context on an offscreen
 * surface, and switches Qt Quick to its software renderer when that name belongs to a software
 * rasterizer. An override in the environment returns before any context is created.
 */
#include "dibujo_qt.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>
#include <string>

#include "dibujo_de_la_ventana.h"

namespace moltrex {

namespace {

// GL_RENDERER of the default OpenGL, or empty when there is none to ask.
std::string renderizadorDeOpenGl() {
    QOpenGLContext contexto;
    if (!contexto.create()) return {};
    QOffscreenSurface superficie;
    superficie.setFormat(contexto.format());
    superficie.create();
    // glGetString needs a current context; failing here gives the same empty name as a failed
    // create().
    if (!superficie.isValid() || !contexto.makeCurrent(&superficie)) return {};
    const auto* texto =
        reinterpret_cast<const char*>(contexto.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, because the driver owns the text.
    std::string renderizador = texto != nullptr ? texto : "";
    contexto.doneCurrent();
    return renderizador;
}

}  // namespace

void elegirDibujoDeLaVentana() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        return;
    }
    if (esRasterizadorPorSoftware(renderizadorDeOpenGl())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace moltrex
