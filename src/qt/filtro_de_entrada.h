#pragma once

#include <QObject>

namespace moltrex {

// Keeps the document as it is: Control with the wheel does not zoom it, and files dragged
// onto the window are taken and dropped on the floor instead of replacing the page.
class FiltroDeEntrada : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Filters the object and every child it has or gets later (the web view creates the
    // widget it draws through only once a page loads).
    void vigilar(QObject* objeto);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
};

}  // namespace moltrex
