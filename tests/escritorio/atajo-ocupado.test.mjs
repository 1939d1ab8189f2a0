// A mute shortcut another program holds already: joining still works, and the call view says in
// Spanish that the shortcut does nothing in this call and why, with no key-cap for it; the mute
// button keeps working. The other program is a plain X client that grabs Control+M on the root
// window before the host starts, as a game or a hotkey tool would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { asegurarPila, hasta } from '../comun/ayudas.mjs';
import { invitacionDeLaPila } from '../comun/frente.mjs';
import { DISPOSITIVOS_FALSOS, Escritorio, ServidorX } from './entorno.mjs';

const RECHAZO =
  'El atajo Ctrl + M no funciona en esta llamada: La combinación «Control+KeyM» ya la usa otro programa. El botón Silenciar sí.';

// Xlib through ctypes: grab Control+M (with and without the lock modifiers) and hold it until
// stdin closes; "listo" once the server has answered the grabs without an error.
const AGARRADOR = String.raw`
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
errores = []
MANEJADOR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
manejador = MANEJADOR(lambda d, e: errores.append(1) or 0)
x.XSetErrorHandler(manejador)
d = x.XOpenDisplay(None)
if not d:
    sys.exit('sin pantalla')
raiz = x.XDefaultRootWindow(d)
m = x.XKeysymToKeycode(d, 0x6d)
for extra in (0, 2, 16, 18):
    x.XGrabKey(d, m, 4 | extra, raiz, 0, 1, 1)
x.XSync(d, 0)
if errores:
    sys.exit('no se pudo agarrar Control+M')
print('listo', flush=True)
sys.stdin.read()
`;

function configuracion(nombre) {
  return { nombre, microfonoId: 'default', altavozId: 'default', supresionRuido: false, atajoSilenciar: 'Control+KeyM' };
}

describe('un atajo que ya tiene otro programa', () => {
  let servidorX;
  let escritorio;
  let agarrador;

  before(async () => {
    asegurarPila();
    servidorX = await ServidorX.abrir();
    agarrador = spawn('python3', ['-c', AGARRADOR], { env: servidorX.entorno(), stdio: ['pipe', 'pipe', 'inherit'] });
    let salida = '';
    agarrador.stdout.on('data', (t) => (salida += t));
    await hasta(() => salida.includes('listo'), { que: 'Control+M en manos del otro programa' });
    escritorio = await Escritorio.arrancar(servidorX, {
      entorno: { ...DISPOSITIVOS_FALSOS, MOLTREX_INVITACION: invitacionDeLaPila().codigo },
    });
  });
  after(async () => {
    await escritorio?.cerrar();
    agarrador?.stdin.end();
    agarrador?.kill();
    await servidorX?.cerrar();
  });

  test('la vista de la llamada dice por qué el atajo no funciona, y el botón sí', { timeout: 90000 }, async () => {
    const registro = JSON.stringify(JSON.stringify(configuracion(`Ocupado${process.pid % 1000}`)));
    await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${registro}); location.reload(); true`);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), {
      ms: 20000,
      que: 'la pantalla de canales',
    });
    await escritorio.evaluar(
      `[...document.querySelectorAll('[data-pantalla="sesiones"] button')].find((b) => b.textContent.includes('Abrir un canal')).click(); true`,
    );
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="llamada"]')`), {
      ms: 30000,
      que: 'la pantalla de la llamada',
    });
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="llamada"] [role=alert]')`), {
      que: 'el aviso del atajo',
    });
    assert.equal(await escritorio.evaluar(`document.querySelector('[data-pantalla="llamada"] [role=alert]').textContent.trim()`), RECHAZO);
    assert.equal(await escritorio.evaluar(`document.querySelector('[data-pantalla="llamada"] kbd') === null`), true);

    const boton = `[...document.querySelectorAll('[data-pantalla="llamada"] .barra button')][0]`;
    await hasta(() => escritorio.evaluar(`${boton}.textContent.startsWith('Silenciar')`), { ms: 20000, que: 'el micrófono abierto' });
    await escritorio.evaluar(`${boton}.click(); true`);
    await hasta(() => escritorio.evaluar(`${boton}.textContent.startsWith('Silenciado')`), { que: 'silenciado con el botón' });
  });
});
