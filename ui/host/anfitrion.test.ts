import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EventoDeAtajo, PuenteAnfitrion } from './anfitrion';
import { puenteFalso } from './puenteFalso';

type Modulo = typeof import('./anfitrion');

// The bridge is looked up when the module loads, so each case loads it anew.
async function cargar(puente?: PuenteAnfitrion): Promise<Modulo> {
  vi.resetModules();
  if (puente) vi.stubGlobal('__moltrex', puente);
  return import('./anfitrion');
}

afterEach(() => vi.unstubAllGlobals());

describe('outside the desktop host', () => {
  it('is not in the desktop app and every operation fails with the same Spanish error', async () => {
    const m = await cargar();
    expect(m.enEscritorio()).toBe(false);
    const error = 'Solo disponible en la aplicación de escritorio.';
    await expect(m.invocar('vigilar_teclas', { teclas: [] })).rejects.toThrow(error);
    await expect(m.escucharEvento('atajo-de-teclas', () => {})).rejects.toThrow(error);
    await expect(m.registrarAtajoGlobal('Control+KeyM', () => {})).rejects.toThrow(error);
    await expect(m.vigilarTeclas([81, 87])).rejects.toThrow(error);
    await expect(m.escucharAtajoDeTeclas(() => {})).rejects.toThrow(error);
    await expect(m.leerInvitacionDelAnfitrion()).rejects.toThrow(error);
    await expect(m.guardarInvitacionEnAnfitrion('moltrex1/a/b/c')).rejects.toThrow(error);
    await expect(m.rechazoDeCertificado()).rejects.toThrow(error);
  });

  it('keeps its verdict when a bridge appears after loading', async () => {
    const m = await cargar();
    vi.stubGlobal('__moltrex', puenteFalso().puente);
    expect(m.enEscritorio()).toBe(false);
  });
});

describe('inside the desktop host', () => {
  it('passes commands through with their result and the host error text', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    expect(m.enEscritorio()).toBe(true);

    f.puente.invocar.mockResolvedValueOnce({ listo: true });
    await expect(m.invocar('orden', { a: 1 })).resolves.toEqual({ listo: true });
    expect(f.puente.invocar).toHaveBeenLastCalledWith('orden', { a: 1 });

    f.puente.invocar.mockRejectedValueOnce(new Error('vigilar_teclas: teclas no válido'));
    await expect(m.vigilarTeclas([65.5])).rejects.toThrow('vigilar_teclas: teclas no válido');
  });

  it('sends the watched keys as a teclas list, an empty one to stop', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    await m.vigilarTeclas([17, 65, 83]);
    await m.vigilarTeclas([]);
    expect(f.puente.invocar.mock.calls).toEqual([
      ['vigilar_teclas', { teclas: [17, 65, 83] }],
      ['vigilar_teclas', { teclas: [] }],
    ]);
  });

  it('delivers host events until the remover runs', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    const cargas: unknown[] = [];
    const quitar = await m.escucharEvento('algo', (c) => cargas.push(c));
    const pulsaciones = vi.fn();
    const quitarAtajo = await m.escucharAtajoDeTeclas(pulsaciones);

    f.emitir('algo', { n: 1 });
    f.emitir('atajo-de-teclas', null);
    f.emitir('otro', 2);
    expect(cargas).toEqual([{ n: 1 }]);
    expect(pulsaciones).toHaveBeenCalledTimes(1);

    quitar();
    quitarAtajo();
    await Promise.resolve();
    expect(f.puente.dejarDeEscuchar.mock.calls).toEqual([
      ['algo', 1],
      ['atajo-de-teclas', 2],
    ]);
    f.emitir('algo', { n: 2 });
    f.emitir('atajo-de-teclas', null);
    expect(cargas).toEqual([{ n: 1 }]);
    expect(pulsaciones).toHaveBeenCalledTimes(1);
  });

  it('drops a failure to stop listening', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    f.puente.dejarDeEscuchar.mockRejectedValueOnce(new Error('sin oyente'));
    const quitar = await m.escucharEvento('algo', () => {});
    expect(() => quitar()).not.toThrow();
    // An unhandled rejection would fail the run.
    await new Promise((r) => setTimeout(r, 0));
  });

  it('fails listening with the host error', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    f.puente.escuchar.mockRejectedValueOnce(new Error('evento no permitido'));
    await expect(m.escucharEvento('algo', () => {})).rejects.toThrow('evento no permitido');
  });

  it('registers a system-wide shortcut as it stands and unregisters the same string', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    const eventos: EventoDeAtajo[] = [];
    const anular = await m.registrarAtajoGlobal('Control+KeyM', (e) => eventos.push(e));
    expect(f.puente.registrarAtajos).toHaveBeenCalledWith(['Control+KeyM'], expect.any(Function));

    f.pulsar('Control+KeyM', 'Pressed');
    f.pulsar('Control+KeyM', 'Released');
    expect(eventos).toEqual([
      { atajo: 'Control+KeyM', estado: 'Pressed' },
      { atajo: 'Control+KeyM', estado: 'Released' },
    ]);

    await anular();
    expect(f.puente.anularAtajos).toHaveBeenCalledWith(['Control+KeyM']);
    f.pulsar('Control+KeyM', 'Pressed');
    expect(eventos).toHaveLength(2);
  });

  it('fails a registration the host refuses, with its text', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    f.puente.registrarAtajos.mockRejectedValueOnce(new Error('atajo ocupado: F8'));
    await expect(m.registrarAtajoGlobal('F8', () => {})).rejects.toThrow('atajo ocupado: F8');
  });
});

describe('the invitation commands', () => {
  it.each<[string, unknown, string | null]>([
    ['a text', 'moltrex1/x', 'moltrex1/x'],
    ['an empty text', '', ''],
    ['null', null, null],
    ['a number', 7, null],
    ['nothing', undefined, null],
  ])('read the stored code and the certificate refusal, taking %s as such', async (_caso, valor, esperado) => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    f.puente.invocar.mockResolvedValueOnce({ codigo: valor }).mockResolvedValueOnce({ mensaje: valor });
    await expect(m.leerInvitacionDelAnfitrion()).resolves.toBe(esperado);
    await expect(m.rechazoDeCertificado()).resolves.toBe(esperado);
    expect(f.puente.invocar.mock.calls).toEqual([
      ['leer_invitacion', {}],
      ['rechazo_de_certificado', {}],
    ]);
  });

  it('hands a code to be stored and fails with the host text', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    f.puente.invocar.mockResolvedValueOnce({}).mockRejectedValueOnce(new Error('La invitación no es válida.'));
    await expect(m.guardarInvitacionEnAnfitrion('moltrex1/a')).resolves.toBeUndefined();
    await expect(m.guardarInvitacionEnAnfitrion('moltrex1/b')).rejects.toThrow('La invitación no es válida.');
    expect(f.puente.invocar.mock.calls).toEqual([
      ['guardar_invitacion', { codigo: 'moltrex1/a' }],
      ['guardar_invitacion', { codigo: 'moltrex1/b' }],
    ]);
  });
});

describe('the form of the shortcuts, as the host tells it', () => {
  it.each<[string, unknown, unknown]>([
    ['X11', { forma: 'x11', paraHablar: 'eventos' }, { forma: 'x11' }],
    [
      'the portal, with what the desktop chose',
      { forma: 'portal', disparadores: { silenciar: 'Ctrl+M', hablar: 7 }, configurable: true, pendiente: false },
      { forma: 'portal', disparadores: { silenciar: 'Ctrl+M' }, configurable: true, pendiente: false },
    ],
    [
      'the portal that refused',
      { forma: 'portal', disparadores: {}, error: 'El escritorio no aceptó los atajos.' },
      { forma: 'portal', disparadores: {}, configurable: false, pendiente: false, error: 'El escritorio no aceptó los atajos.' },
    ],
    [
      'the commands, with their lines',
      { forma: 'orden', lineas: ['bindsym F8 exec moltrex --silenciar', 3] },
      { forma: 'orden', lineas: ['bindsym F8 exec moltrex --silenciar'] },
    ],
    ['an answer it cannot read counts as none', { forma: 'otra' }, { forma: 'ninguna' }],
    ['no answer at all', null, { forma: 'ninguna' }],
  ])('%s', async (_caso, respuesta, esperado) => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    f.puente.invocar.mockResolvedValueOnce(respuesta);
    await expect(m.formaDeAtajos()).resolves.toEqual(esperado);
  });

  it('push-to-talk crosses once with the shortcut string, and says when only the window listens', async () => {
    const f = puenteFalso();
    const m = await cargar(f.puente);
    await expect(m.vigilarTeclaParaHablar('KeyV', 'Control+KeyM')).resolves.toBe(true);
    expect(f.puente.invocar.mock.calls).toEqual([['vigilar_tecla_para_hablar', { atajo: 'KeyV', silenciar: 'Control+KeyM' }]]);
    f.puente.invocar.mockResolvedValueOnce({ ventana: true });
    await expect(m.vigilarTeclaParaHablar('KeyV', 'Control+KeyM')).resolves.toBe(false);
  });
});
