/*
 * Installs one event filter over a tree of objects and uses it to swallow Control with the wheel
 * and drags that carry URLs. Each ChildAdded event extends the filter to the newcomer and its
 * children.
 */
#include "filtro_de_entrada.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWheelEvent>

namespace moltrex {

void FiltroDeEntrada::vigilar(QObject* objeto) {
    if (objeto == this) return;
    objeto->installEventFilter(this);
    for (QObject* hijo : objeto->children()) vigilar(hijo);
}

bool FiltroDeEntrada::eventFilter(QObject* objeto, QEvent* evento) {
    switch (evento->type()) {
        case QEvent::ChildAdded:
            vigilar(static_cast<QChildEvent*>(evento)->child());
            break;
        case QEvent::Wheel:
            // True stops the event here; a wheel without Control gives false and goes on to its
            // object.
            return static_cast<QWheelEvent*>(evento)->modifiers().testFlag(Qt::ControlModifier);
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* arrastre = static_cast<QDropEvent*>(evento);
            if (!arrastre->mimeData()->hasUrls()) break;
            arrastre->acceptProposedAction();
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(objeto, evento);
}

}  // namespace moltrex
