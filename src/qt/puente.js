// The host's bridge, placed into the page before any of its scripts. Its presence, as
// window.__moltrex, tells the page that it runs inside the desktop host.
(function () {
    'use strict';
    if (window.__moltrex) return;

    var pendientes = new Map();
    var siguienteLlamada = 1;
    var oyentes = new Map();
    var siguienteOyente = 1;
    var manejadoresDeAtajo = new Map();

    // The host's transport may appear a moment after this script runs; wait for it.
    function transporte() {
        return new Promise(function (resolver, rechazar) {
            var intentos = 0;
            (function mirar() {
                if (typeof qt !== 'undefined' && qt.webChannelTransport) resolver(qt.webChannelTransport);
                else if (++intentos > 1000) rechazar(new Error('El puente con la aplicación no respondió.'));
                else setTimeout(mirar, 5);
            })();
        });
    }

    var anfitrion = transporte().then(function (canalDeTransporte) {
        return new Promise(function (resolver) {
            new QWebChannel(canalDeTransporte, function (canal) {
                conectar(canal.objects.anfitrion);
                resolver(canal.objects.anfitrion);
            });
        });
    });

    function conectar(objeto) {
        objeto.respuesta.connect(function (id, ok, texto) {
            var llamada = pendientes.get(id);
            if (!llamada) return;
            pendientes.delete(id);
            if (ok) llamada.resolver(JSON.parse(texto));
            else llamada.rechazar(new Error(texto));
        });
        objeto.evento.connect(function (nombre, texto) {
            var delEvento = oyentes.get(nombre);
            if (!delEvento) return;
            var carga = JSON.parse(texto);
            Array.from(delEvento.values()).forEach(function (manejador) {
                try { manejador(carga); } catch (error) { console.error(error); }
            });
        });
        objeto.atajo.connect(function (atajo, estado) {
            var manejador = manejadoresDeAtajo.get(atajo);
            if (manejador) manejador({ atajo: atajo, estado: estado });
        });
    }

    function invocar(orden, argumentos) {
        var texto = JSON.stringify(argumentos === undefined ? {} : argumentos);
        return anfitrion.then(function (objeto) {
            return new Promise(function (resolver, rechazar) {
                var id = siguienteLlamada++;
                pendientes.set(id, { resolver: resolver, rechazar: rechazar });
                objeto.invocar(id, String(orden), texto);
            });
        });
    }

    function escuchar(evento, manejador) {
        var id = siguienteOyente++;
        if (!oyentes.has(evento)) oyentes.set(evento, new Map());
        oyentes.get(evento).set(id, manejador);
        return Promise.resolve(id);
    }

    function dejarDeEscuchar(evento, id) {
        var delEvento = oyentes.get(evento);
        if (delEvento) delEvento.delete(id);
        return Promise.resolve();
    }

    function registrarAtajos(atajos, manejador) {
        var lista = Array.from(atajos, String);
        return invocar('registrar_atajos', { atajos: lista }).then(function () {
            lista.forEach(function (atajo) { manejadoresDeAtajo.set(atajo, manejador); });
        });
    }

    function anularAtajos(atajos) {
        var lista = Array.from(atajos, String);
        lista.forEach(function (atajo) { manejadoresDeAtajo.delete(atajo); });
        return invocar('anular_atajos', { atajos: lista }).then(function () {});
    }

    Object.defineProperty(window, '__moltrex', {
        value: Object.freeze({
            invocar: invocar,
            escuchar: escuchar,
            dejarDeEscuchar: dejarDeEscuchar,
            registrarAtajos: registrarAtajos,
            anularAtajos: anularAtajos,
        }),
        enumerable: false,
        configurable: false,
        writable: false,
    });
})();
