#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace moltrex {

// The desktop portal, as every portal of the host reaches it.
inline const QString kServicioDelPortal = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kRutaDelPortal = QStringLiteral("/org/freedesktop/portal/desktop");

// Registers the app with the portal's host registry, once per process: it must come before any
// other portal call of the connection. Harmless where the portal has no registry (before
// xdg-desktop-portal 1.19 it finds the app by other means).
void registrarEnElPortal(QDBusConnection& bus);

// A number-valued property of one of the portal's interfaces; 0 where the portal does not offer
// the interface or the property.
unsigned int propiedadDelPortal(QDBusConnection& bus, const QString& interfaz,
                                const QString& nombre);

// The version of one of the portal's interfaces; 0 where the portal does not offer it.
inline unsigned int versionDelPortal(QDBusConnection& bus, const QString& interfaz) {
    return propiedadDelPortal(bus, interfaz, QStringLiteral("version"));
}

// One answer of the portal to a request: the Response signal on the request's object, whose path
// is known before the call, so the answer cannot come before the listening. It deletes itself
// once answered.
class PeticionDelPortal : public QObject {
    Q_OBJECT
public:
    using Respuesta = std::function<void(unsigned int codigo, const QVariantMap& resultados)>;

    PeticionDelPortal(QDBusConnection bus, const QString& ficha, Respuesta respuesta);
    ~PeticionDelPortal() override;

    // No answer is wanted any more; the object still goes when the answer comes.
    void olvidar() { respuesta_ = nullptr; }

public slots:
    void alResponder(uint codigo, const QVariantMap& resultados);

private:
    QDBusConnection bus_;
    QString ruta_;
    Respuesta respuesta_;
};

}  // namespace moltrex
