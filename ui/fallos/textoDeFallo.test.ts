import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionError } from 'livekit-client/core';
import { FRASES_DE_CONEXION, FRASES_DE_RED, textoDeFallo } from './textoDeFallo';

const medios = (nombre: string, mensaje = 'platform text') => new DOMException(mensaje, nombre);
// An error as a structured clone or another realm gives it: the name, no class.
const comoObjeto = (name: string, message: string, extra: object = {}) => ({ name, message, ...extra });

describe('textoDeFallo', () => {
  let aviso: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    aviso = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => {
    aviso.mockRestore();
  });

  it.each<[string, unknown, string]>([
    // The platform's media errors, by name, older names included.
    [
      'no microphone',
      medios('NotFoundError', 'Requested device not found'),
      'No hay ningún micrófono conectado. Conecta uno y vuelve a intentarlo.',
    ],
    ['no microphone, older name', medios('DevicesNotFoundError'), 'No hay ningún micrófono conectado. Conecta uno y vuelve a intentarlo.'],
    [
      'microphone refused',
      medios('NotAllowedError', 'Permission denied'),
      'No hay permiso para usar el micrófono. Permítelo y vuelve a intentarlo.',
    ],
    [
      'microphone refused, older name',
      medios('PermissionDeniedError'),
      'No hay permiso para usar el micrófono. Permítelo y vuelve a intentarlo.',
    ],
    ['insecure page', medios('SecurityError'), 'No hay permiso para usar el micrófono. Permítelo y vuelve a intentarlo.'],
    [
      'microphone busy',
      medios('NotReadableError', 'Could not start audio source'),
      'El micrófono está ocupado o no responde. Cierra lo que lo esté usando y vuelve a intentarlo.',
    ],
    [
      'microphone busy, older name',
      medios('TrackStartError'),
      'El micrófono está ocupado o no responde. Cierra lo que lo esté usando y vuelve a intentarlo.',
    ],
    [
      'chosen microphone gone',
      comoObjeto('OverconstrainedError', '', { constraint: 'deviceId' }),
      'El micrófono elegido ya no está. Elige otro en la configuración.',
    ],
    ['capture aborted', medios('AbortError'), 'Se cortó el acceso al micrófono. Vuelve a intentarlo.'],
    // The voice server client's connection failures.
    ['voice server down', ConnectionError.serverUnreachable('could not establish signal connection'), FRASES_DE_CONEXION.inalcanzable],
    ['voice server socket closed', ConnectionError.websocket('websocket closed', 1006), FRASES_DE_CONEXION.inalcanzable],
    ['voice server too slow', ConnectionError.timeout('room connection has timed out'), FRASES_DE_CONEXION.tiempoAgotado],
    ['token expired', ConnectionError.notAllowed('invalid token: token is expired (exp)', 401), FRASES_DE_CONEXION.caducado],
    ['token refused', ConnectionError.notAllowed('invalid token: signature is invalid', 401), FRASES_DE_CONEXION.rechazado],
    ['room full', ConnectionError.notAllowed('room is full', 403), FRASES_DE_CONEXION.lleno],
    ['room gone', ConnectionError.notAllowed('requested room does not exist', 404), FRASES_DE_CONEXION.cerrado],
    ['told to leave while joining', ConnectionError.leaveRequest('server requested leave', 4), FRASES_DE_CONEXION.cerrado],
    ['join cancelled', ConnectionError.cancelled('cancelled'), FRASES_DE_CONEXION.cancelado],
    ['voice server failed', ConnectionError.internal('internal error'), FRASES_DE_CONEXION.interno],
    ['not a voice server', ConnectionError.serviceNotFound('no service', 'v0-rtc'), FRASES_DE_CONEXION.noEsDeVoz],
    ['unknown reason keeps its text', comoObjeto('ConnectionError', 'something new', { reason: 99 }), 'something new'],
    // The token client's network failures.
    ['token service unreachable', new TypeError('Failed to fetch'), FRASES_DE_RED.sinRespuesta],
    [
      'token service unreachable, other engines',
      new TypeError('NetworkError when attempting to fetch resource.'),
      FRASES_DE_RED.sinRespuesta,
    ],
    ['token service answers nonsense', new SyntaxError('Unexpected token < in JSON at position 0'), FRASES_DE_RED.ilegible],
    // Everything else keeps its own text.
    ['our own sentence', new Error('La URL de LiveKit apunta a un host inesperado.'), 'La URL de LiveKit apunta a un host inesperado.'],
    ['an HTTP error body', new Error('El servicio tuvo un error interno.'), 'El servicio tuvo un error interno.'],
    ['an empty message', new Error(''), ''],
    ['another TypeError', new TypeError('x is not a function'), 'x is not a function'],
    ['a thrown text', 'caído', 'caído'],
    ['a thrown number', 404, '404'],
    ['nothing at all', undefined, 'undefined'],
  ])('%s', (_caso, fallo, texto) => {
    expect(textoDeFallo(fallo)).toBe(texto);
  });

  it('leaves the original failure on the console', () => {
    const fallo = medios('NotFoundError', 'Requested device not found');
    textoDeFallo(fallo);
    expect(aviso).toHaveBeenCalledWith('moltrex:', fallo);
  });
});
