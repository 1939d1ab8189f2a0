import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils';
import ConfiguracionVista from './ConfiguracionVista.vue';
import { configuracionPorDefecto, type Configuracion } from '../preferencias/configuracion';
import { CLAVE_INVITACION, cargarInvitacion, invitacionGuardada } from '../preferencias/invitacion';
import { AudioFalso, denegado, type DispositivoFalso } from '../audio/audioFalso';
import { diferido, type Diferido } from '../pruebas/diferido';

const tonos = vi.hoisted(() => ({
  reproducir: vi.fn<(clip: Blob, dispositivoId: string) => Promise<void>>(),
  probarAltavoz: vi.fn<(dispositivoId: string) => Promise<void>>(),
}));
vi.mock('../audio/tonos', () => tonos);
// The host's side of the invitation; a plain browser unless a case says otherwise.
const anfitrion = vi.hoisted(() => ({
  enEscritorio: vi.fn<() => boolean>(),
  guardarInvitacionEnAnfitrion: vi.fn<(codigo: string) => Promise<void>>(),
  comprobarAtajo: vi.fn<(atajo: string) => Promise<readonly number[] | null>>(),
}));
vi.mock('../host/anfitrion', async (original) => ({ ...(await original<object>()), ...anfitrion }));

const SIN_NOMBRE = 'Escribe tu nombre para que el grupo sepa quién habla.';
const SIN_ATAJO = 'Elige un atajo para silenciarte.';
const SIN_ACCESO = 'No hay acceso al micrófono. Permítelo y vuelve a abrir la app.';
const SIN_GRABACION = 'No se pudo grabar la prueba. Revisa el permiso del micrófono.';
const FALTA_MODIFICADOR =
  'Una tecla sola necesita Ctrl, Alt o Shift (Ctrl+X), salvo las F (F8, menos F12). Dos teclas normales a la vez también valen: aguanta las dos y suelta.';
const RESERVADA = 'Windows reserva F12. Elige otra tecla.';
const SIN_INVITACION = 'Falta la invitación del grupo.';
const NO_VALIDA = 'La invitación no es válida: cópiala entera, tal como te la dieron.';

const PIN = 'oplVr1d-NjOkNBeP_84BnGdW5X7OzbRvxCigyr3UYFA';
const CLAVE = 'zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';
const CODIGO = `moltrex1/voz.grupo.lan/${PIN}/${CLAVE}`;
const OTRO_CODIGO = `moltrex1/127.0.0.3/${PIN}/${CLAVE}`;

const DISPOSITIVOS: DispositivoFalso[] = [
  { kind: 'audioinput', deviceId: 'default', label: 'Predeterminado' },
  { kind: 'audioinput', deviceId: 'mic-a', label: 'Micrófono A' },
  { kind: 'audioinput', deviceId: 'mic-b', label: '' },
  { kind: 'audiooutput', deviceId: 'default', label: 'Predeterminado' },
  { kind: 'audiooutput', deviceId: 'out-1', label: 'Audífonos' },
];

const lista: Configuracion = {
  nombre: 'Ana',
  microfonoId: 'mic-a',
  altavozId: 'out-1',
  supresionRuido: true,
  atajoSilenciar: 'Control+KeyM',
};

let audio: AudioFalso;
let w: VueWrapper | undefined;

function montar(inicial: Configuracion = configuracionPorDefecto()): VueWrapper {
  w = mount(ConfiguracionVista, { props: { inicial }, attachTo: document.body });
  return w;
}

async function montada(inicial?: Configuracion): Promise<VueWrapper> {
  const v = montar(inicial);
  await flushPromises();
  return v;
}

const nombre = (v: VueWrapper) => v.get<HTMLInputElement>('input[autocomplete="nickname"]');
const campoInvitacion = (v: VueWrapper) => v.get<HTMLInputElement>('input#invitacion');
const avisoDeInvitacion = (v: VueWrapper) => {
  const aviso = campoInvitacion(v).element.parentElement?.querySelector('p.aviso');
  return aviso ? aviso.textContent : null;
};
const microfono = (v: VueWrapper) => v.get<HTMLSelectElement>('select#microfono');
const altavoz = (v: VueWrapper) => v.get<HTMLSelectElement>('select#altavoz');
// The noise suppression choice; 'ninguna' stores the record's switch off.
const casilla = (v: VueWrapper) => ({
  setValue: (activa: boolean) => v.get<HTMLSelectElement>('select#supresion').setValue(activa ? 'navegador' : 'ninguna'),
});
const botonAtajo = (v: VueWrapper) => v.get('button[aria-labelledby="rotulo-atajo"]');
const botonEscucharte = (v: VueWrapper) => v.get('button.escucharte');
const botonProbar = (v: VueWrapper) => v.get('.fila button');
const botonEntrar = (v: VueWrapper) => v.get('button.principal');
// What `get` gives.
type Hallado<E extends Element> = Omit<DOMWrapper<E>, 'exists'>;

const desactivado = (b: Hallado<Element>) => b.attributes('disabled') !== undefined;
const pendientes = (v: VueWrapper) => v.findAll('ul.pendientes li').map((li) => li.text());
const avisoArriba = (v: VueWrapper) => (v.find('p.aviso[role="alert"]').exists() ? v.get('p.aviso[role="alert"]').text() : null);
const mensajeDeCaptura = (v: VueWrapper) => (v.find('.campo p.aviso').exists() ? v.get('.campo p.aviso').text() : null);
const opciones = (s: Hallado<HTMLSelectElement>) => s.findAll('option').map((o) => [o.attributes('value'), o.text()]);
const encendidos = (v: VueWrapper) => v.findAll('.medidor > span.on').length;
const capturando = (v: VueWrapper) => botonAtajo(v).attributes('aria-pressed') === 'true';

function tecla(tipo: 'keydown' | 'keyup', code: string, extra: KeyboardEventInit = {}, destino: EventTarget = window): KeyboardEvent {
  const evento = new KeyboardEvent(tipo, { code, bubbles: true, cancelable: true, ...extra });
  destino.dispatchEvent(evento);
  return evento;
}

// Presses the keys in order, then releases them in reverse order.
async function pulsar(...codigos: string[]): Promise<void> {
  for (const c of codigos) tecla('keydown', c);
  for (const c of [...codigos].reverse()) tecla('keyup', c);
  await flushPromises();
}

async function completar(v: VueWrapper, nombreEscrito = 'Ana'): Promise<void> {
  await nombre(v).setValue(nombreEscrito);
  await botonAtajo(v).trigger('click');
  await pulsar('ControlLeft', 'KeyM');
}

function emitido(v: VueWrapper): Configuracion[] {
  return (v.emitted('listo') ?? []).map(([registro]) => registro as Configuracion);
}

// Whether each `listo` said that the document is about to load again.
const recargas = (v: VueWrapper) => (v.emitted('listo') ?? []).map(([, recarga]) => recarga);

// Entering stores the invitation first, which takes a few turns.
async function entrar(v: VueWrapper): Promise<void> {
  await botonEntrar(v).trigger('click');
  await flushPromises();
}

async function guardarInvitacionDePrueba(codigo: string | null): Promise<void> {
  if (codigo === null) localStorage.removeItem(CLAVE_INVITACION);
  else localStorage.setItem(CLAVE_INVITACION, codigo);
  await cargarInvitacion();
}

beforeEach(async () => {
  anfitrion.enEscritorio.mockReset().mockReturnValue(false);
  anfitrion.guardarInvitacionEnAnfitrion.mockReset().mockResolvedValue(undefined);
  anfitrion.comprobarAtajo.mockReset().mockResolvedValue(null);
  localStorage.clear();
  await guardarInvitacionDePrueba(CODIGO);
  audio = new AudioFalso().instalar();
  audio.dispositivos = DISPOSITIVOS;
  tonos.reproducir.mockReset().mockResolvedValue(undefined);
  tonos.probarAltavoz.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  w?.unmount();
  w = undefined;
  audio.desinstalar();
  vi.useRealTimers();
});

describe('the screen as it opens', () => {
  it('with nothing stored lists the three problems, offers "Elegir atajo" and keeps "Entrar" disabled', async () => {
    await guardarInvitacionDePrueba(null);
    const v = await montada();
    expect(nombre(v).element.value).toBe('');
    expect(campoInvitacion(v).element.value).toBe('');
    expect(avisoDeInvitacion(v)).toBeNull();
    expect(pendientes(v)).toEqual([SIN_NOMBRE, SIN_ATAJO, SIN_INVITACION]);
    expect(desactivado(botonEntrar(v))).toBe(true);
    expect(botonAtajo(v).text()).toBe('Elegir atajo');
    expect(botonAtajo(v).attributes('aria-pressed')).toBe('false');
    expect(v.get('header.panel.cabecera').text()).toBe('mxmicrófono y audífonos');
    expect(v.get('header .mx').text()).toBe('mx');
    expect(avisoArriba(v)).toBeNull();
  });

  it('has the fields, labels and plain buttons in their order', async () => {
    const v = await montada(lista);
    expect(v.get('main').classes()).toEqual(['marco']);
    expect(v.get('label[for="invitacion"]').text()).toBe('invitación del grupo');
    expect(campoInvitacion(v).attributes()).toMatchObject({ type: 'text', autocomplete: 'off', spellcheck: 'false' });
    expect(campoInvitacion(v).element.value).toBe(CODIGO);
    const campo = nombre(v);
    expect(campo.attributes()).toMatchObject({ type: 'text', maxlength: '24', autocomplete: 'nickname' });
    expect(campo.element.closest('label.campo')?.querySelector('.rotulo')?.textContent).toBe('tu nombre');
    expect(v.get('label[for="microfono"]').text()).toBe('micrófono');
    expect(v.get('label[for="altavoz"]').text()).toBe('audífonos');
    expect(v.get('label[for="supresion"]').text()).toBe('supresión de ruido');
    expect(v.get('label[for="modo"]').text()).toBe('modo del micrófono');
    expect(v.get('#rotulo-atajo').text()).toBe('atajo para silenciarte');
    expect(v.get('.pista').text()).toBe('Habla: las barras se tienen que mover.');
    expect(v.findAll('button').map((b) => [b.attributes('type'), b.text()])).toEqual([
      ['button', 'Escucharte'],
      ['button', 'Probar'],
      ['button', 'Ctrl + M'],
      ['button', 'Entrar'],
    ]);
    expect(v.find('ul.pendientes').exists()).toBe(false);
    expect(desactivado(botonEntrar(v))).toBe(false);
  });

  it('holds on to its own copy: a later change of `inicial` does not reach it', async () => {
    const inicial = { ...lista };
    const v = await montada(inicial);
    await v.setProps({ inicial: { ...lista, nombre: 'Beto', atajoSilenciar: '' } });
    expect(nombre(v).element.value).toBe('Ana');
    expect(botonAtajo(v).text()).toBe('Ctrl + M');
    await entrar(v);
    expect(emitido(v)).toEqual([lista]);
    expect(inicial).toEqual(lista);
  });
});

describe('devices', () => {
  it('shows searching selects, disabled, until the list arrives, then the devices in platform order', async () => {
    audio.lento = true;
    const v = montar(lista);
    await flushPromises();
    expect(opciones(microfono(v))).toEqual([['default', 'buscando micrófonos…']]);
    expect(opciones(altavoz(v))).toEqual([['default', 'buscando audífonos…']]);
    expect([desactivado(microfono(v)), desactivado(altavoz(v))]).toEqual([true, true]);

    for (const p of audio.enEspera()) p.abrir();
    await flushPromises();
    expect(opciones(microfono(v))).toEqual([
      ['default', 'Predeterminado'],
      ['mic-a', 'Micrófono A'],
      ['mic-b', 'Dispositivo sin nombre'],
    ]);
    expect(opciones(altavoz(v))).toEqual([
      ['default', 'Predeterminado'],
      ['out-1', 'Audífonos'],
    ]);
    expect([desactivado(microfono(v)), desactivado(altavoz(v))]).toEqual([false, false]);
    expect([microfono(v).element.value, altavoz(v).element.value]).toEqual(['mic-a', 'out-1']);
  });

  it('puts "default" in place of ids that are not listed, and restarts the meter only for the microphone', async () => {
    const v = await montada({ ...lista, microfonoId: 'mic-ido', altavozId: 'out-ido' });
    expect(audio.pedidos.map((p) => p.deviceId)).toEqual(['mic-ido', 'default', 'default']);
    expect(audio.abiertas().map((p) => p.deviceId)).toEqual(['default']);
    expect([microfono(v).element.value, altavoz(v).element.value]).toEqual(['default', 'default']);

    await altavoz(v).setValue('out-1');
    await flushPromises();
    expect(audio.pedidos).toHaveLength(3);
    await entrar(v);
    expect(emitido(v)).toEqual([{ ...lista, microfonoId: 'default', altavozId: 'out-1' }]);
  });

  it('with access refused shows the notice, keeps the searching selects and the ids, and the rest still works', async () => {
    audio.rechazo = (p) => (p.restricciones.audio === true ? denegado() : undefined);
    const v = await montada({ ...configuracionPorDefecto(), microfonoId: 'mic-x', altavozId: 'out-x' });
    expect(avisoArriba(v)).toBe(SIN_ACCESO);
    expect(opciones(microfono(v))).toEqual([['default', 'buscando micrófonos…']]);
    expect(opciones(altavoz(v))).toEqual([['default', 'buscando audífonos…']]);
    expect([desactivado(microfono(v)), desactivado(altavoz(v))]).toEqual([true, true]);
    expect([desactivado(botonEscucharte(v)), desactivado(botonProbar(v))]).toEqual([false, false]);

    await casilla(v).setValue(false);
    await completar(v);
    await botonProbar(v).trigger('click');
    await entrar(v);
    expect(tonos.probarAltavoz).toHaveBeenCalledWith('out-x');
    expect(emitido(v)).toEqual([
      { nombre: 'Ana', microfonoId: 'mic-x', altavozId: 'out-x', supresionRuido: false, atajoSilenciar: 'Control+KeyM' },
    ]);
  });
});

describe('the meter', () => {
  it('starts on the working copy before the screen is drawn, and shows the level it reports', async () => {
    audio.senal = 0.1; // −20 dBFS, a level of 2/3
    const v = montar(lista);
    // The meter first, then the permission asked by the device listing.
    expect(audio.pedidos.map((p) => p.restricciones)).toEqual([{ audio: { deviceId: 'mic-a', autoGainControl: false } }, { audio: true }]);
    await flushPromises();

    const medidor = v.get('.medidor');
    expect(medidor.attributes()).toMatchObject({
      role: 'meter',
      'aria-label': 'Nivel del micrófono',
      'aria-valuenow': '67',
      'aria-valuemin': '0',
      'aria-valuemax': '100',
    });
    expect(medidor.findAll('span').map((s) => s.classes('on'))).toEqual([
      ...Array<boolean>(8).fill(true),
      ...Array<boolean>(4).fill(false),
    ]);

    audio.senal = 1;
    audio.fotograma();
    await flushPromises();
    expect([encendidos(v), medidor.attributes('aria-valuenow')]).toEqual([12, '100']);
    audio.senal = 0;
    audio.fotograma();
    await flushPromises();
    expect([encendidos(v), medidor.attributes('aria-valuenow')]).toEqual([0, '0']);
  });

  it('moves to another microphone picked in the list, dark until that one reports', async () => {
    audio.senal = 1;
    const v = await montada(lista);
    audio.lento = true;
    await microfono(v).setValue('mic-b');
    await flushPromises();

    expect(encendidos(v)).toBe(0);
    expect(audio.abiertas()).toEqual([]);
    audio.enEspera()[0]!.abrir();
    await flushPromises();
    expect(audio.abiertas().map((p) => p.deviceId)).toEqual(['mic-b']);
    expect(encendidos(v)).toBe(12);
  });

  it('stays dark, with no notice, when the microphone cannot be opened for it', async () => {
    audio.senal = 1;
    audio.rechazo = (p) => (typeof p.restricciones.audio === 'object' ? new DOMException('x', 'NotReadableError') : undefined);
    const v = await montada(lista);
    expect(encendidos(v)).toBe(0);
    expect(avisoArriba(v)).toBeNull();
  });

  it('with a slow microphone, ends with one meter on the latest id through the fallback and a quick pick, and none once gone', async () => {
    audio.lento = true;
    audio.senal = 1;
    const v = montar({ ...lista, microfonoId: 'mic-ido' });
    await flushPromises();
    // The meter on the stored id, then the permission asked by the listing.
    const [viejo, permiso] = audio.enEspera();
    permiso!.abrir();
    await flushPromises();
    expect(microfono(v).element.value).toBe('default');
    await microfono(v).setValue('mic-b');
    await flushPromises();
    const [, porDefecto, elegido] = audio.enEspera();
    expect([porDefecto?.deviceId, elegido?.deviceId]).toEqual(['default', 'mic-b']);

    // The stale ones open around the latest one and hear full scale.
    porDefecto!.abrir();
    await flushPromises();
    expect(encendidos(v)).toBe(0);
    audio.senal = 0.1;
    elegido!.abrir();
    viejo!.abrir();
    await flushPromises();
    expect(audio.abiertas().map((p) => p.deviceId)).toEqual(['mic-b']);
    expect(audio.contextosAbiertos()).toHaveLength(1);
    expect(encendidos(v)).toBe(8);

    // Gone while another start is still opening: nothing may run afterwards.
    audio.lento = true;
    await microfono(v).setValue('mic-a');
    v.unmount();
    w = undefined;
    audio.enEspera()[0]!.abrir();
    await flushPromises();
    audio.fotograma();
    expect(audio.abiertas()).toEqual([]);
    expect(audio.contextosAbiertos()).toEqual([]);
    expect(audio.fotogramasPendientes()).toBe(0);
  });
});

describe('the recording test', () => {
  async function textos(v: VueWrapper, ms: number): Promise<string[]> {
    const vistos: string[] = [];
    for (let t = 0; t < ms; t += 100) {
      const texto = botonEscucharte(v).text();
      if (vistos.at(-1) !== texto) vistos.push(texto);
      await vi.advanceTimersByTimeAsync(100);
    }
    return vistos;
  }

  it('counts down while recording with the call constraints, then plays the clip on the chosen output', async () => {
    vi.useFakeTimers();
    const reproduccion = diferido<void>();
    tonos.reproducir.mockReturnValueOnce(reproduccion.promesa);
    const v = await montada(lista);
    await casilla(v).setValue(false);
    await altavoz(v).setValue('default');

    const antes = vi.getTimerCount();
    await botonEscucharte(v).trigger('click');
    expect(desactivado(botonEscucharte(v))).toBe(true);
    // It may show 0 for a moment before the playback.
    const vistos = await textos(v, 4500);
    expect(vistos.filter((t) => t !== 'Grabando… 0')).toEqual(['Grabando… 4', 'Grabando… 3', 'Grabando… 2', 'Grabando… 1', 'Escuchando…']);
    const grabacion = audio.pedidos.at(-1)!;
    expect(grabacion.restricciones).toEqual({
      audio: { deviceId: 'mic-a', echoCancellation: true, noiseSuppression: false, autoGainControl: false, voiceIsolation: false },
    });
    expect(tonos.reproducir).toHaveBeenCalledTimes(1);
    const [clip, salida] = tonos.reproducir.mock.calls[0]!;
    expect([clip.type, salida]).toEqual(['audio/webm;codecs=opus', 'default']);
    // The meter went on meanwhile; the recording's microphone is closed.
    expect(audio.abiertas().map((p) => p.deviceId)).toEqual(['mic-a']);
    expect(desactivado(botonEscucharte(v))).toBe(true);

    reproduccion.resolver();
    await flushPromises();
    expect(botonEscucharte(v).text()).toBe('Escucharte');
    expect(desactivado(botonEscucharte(v))).toBe(false);
    expect(avisoArriba(v)).toBeNull();
    expect(vi.getTimerCount()).toBe(antes);
  });

  it('holds at 0 when the microphone is slow to open, since the recording time counts from the opening', async () => {
    vi.useFakeTimers();
    tonos.reproducir.mockReturnValueOnce(new Promise<void>(() => undefined));
    const v = await montada(lista);
    audio.lento = true;
    await botonEscucharte(v).trigger('click');
    await vi.advanceTimersByTimeAsync(2500);
    audio.enEspera()[0]!.abrir();

    expect(await textos(v, 5000)).toEqual(['Grabando… 2', 'Grabando… 1', 'Grabando… 0', 'Escuchando…']);
  });

  it.each<[string, (audio: AudioFalso) => void]>([
    [
      'the recording cannot open the microphone',
      (a) =>
        (a.rechazo = (p) =>
          typeof p.restricciones.audio === 'object' && 'echoCancellation' in p.restricciones.audio ? denegado() : undefined),
    ],
    ['the playback fails', () => tonos.reproducir.mockRejectedValueOnce(new DOMException('x', 'NotAllowedError'))],
  ])('shows its notice and is usable again when %s', async (_caso, preparar) => {
    vi.useFakeTimers();
    const v = await montada(lista);
    preparar(audio);
    const antes = vi.getTimerCount();
    await botonEscucharte(v).trigger('click');
    await vi.advanceTimersByTimeAsync(4500);

    expect(avisoArriba(v)).toBe(SIN_GRABACION);
    expect(botonEscucharte(v).text()).toBe('Escucharte');
    expect(desactivado(botonEscucharte(v))).toBe(false);
    expect(vi.getTimerCount()).toBe(antes);
  });

  it('still plays the recording on the chosen output after the screen has gone', async () => {
    vi.useFakeTimers();
    const v = await montada(lista);
    await botonEscucharte(v).trigger('click');
    await vi.advanceTimersByTimeAsync(1500);
    v.unmount();
    w = undefined;
    await vi.advanceTimersByTimeAsync(3000);

    expect(tonos.reproducir).toHaveBeenCalledTimes(1);
    expect(tonos.reproducir.mock.calls[0]![1]).toBe('out-1');
    expect(audio.abiertas()).toEqual([]);
  });
});

describe('the output test', () => {
  it.each<[string, (d: Diferido<void>) => void]>([
    ['ends', (d) => d.resolver()],
    ['fails', (d) => d.rechazar(new DOMException('x', 'NotFoundError'))],
  ])('reads "Sonando…" on the chosen output until the tone %s, and tells nothing', async (_caso, acabar) => {
    const tono = diferido<void>();
    tonos.probarAltavoz.mockReturnValueOnce(tono.promesa);
    const v = await montada(lista);
    await botonProbar(v).trigger('click');
    expect([botonProbar(v).text(), desactivado(botonProbar(v))]).toEqual(['Sonando…', true]);
    expect(tonos.probarAltavoz).toHaveBeenCalledWith('out-1');

    acabar(tono);
    await flushPromises();
    expect([botonProbar(v).text(), desactivado(botonProbar(v))]).toEqual(['Probar', false]);
    expect(avisoArriba(v)).toBeNull();
  });
});

async function capturar(inicial: Configuracion = configuracionPorDefecto()): Promise<VueWrapper> {
  const v = await montada(inicial);
  await botonAtajo(v).trigger('click');
  return v;
}

describe('shortcut capture', () => {
  it.each(['KeyM', 'ControlLeft'])('shows the held keys at once, and stores Control+M when %s is released first', async (primera) => {
    const v = await capturar();
    expect([botonAtajo(v).text(), capturando(v)]).toEqual(['Aguanta las teclas y suelta…', true]);
    expect(v.findAll('.pista').map((p) => p.text())).toEqual([
      'Habla: las barras se tienen que mover.',
      'Ctrl, Alt o Shift con una tecla, o dos teclas normales a la vez.',
    ]);
    tecla('keydown', 'ControlLeft');
    await flushPromises();
    expect(botonAtajo(v).text()).toBe('Ctrl');
    tecla('keydown', 'KeyM');
    await flushPromises();
    expect(botonAtajo(v).text()).toBe('Ctrl + M');

    tecla('keyup', primera);
    await flushPromises();
    expect([botonAtajo(v).text(), capturando(v)]).toEqual(['Ctrl + M', false]);
    expect(v.findAll('.pista')).toHaveLength(1);
    await nombre(v).setValue('Ana');
    expect(pendientes(v)).toEqual([]);
    await entrar(v);
    expect(emitido(v)[0]!.atajoSilenciar).toBe('Control+KeyM');
  });

  // Each step: keys pressed and released together, then what shows.
  it.each<[string, [string[], string | null, boolean, string][]]>([
    [
      'M alone, then F8',
      [
        [['KeyM'], FALTA_MODIFICADOR, true, 'Aguanta las teclas y suelta…'],
        [['F8'], null, false, 'F8'],
      ],
    ],
    [
      'Escape, which cancels nothing, then Control alone',
      [
        [['Escape'], FALTA_MODIFICADOR, true, 'Aguanta las teclas y suelta…'],
        [['ControlRight'], FALTA_MODIFICADOR, true, 'Aguanta las teclas y suelta…'],
      ],
    ],
    [
      'too many, then a chord of two',
      [
        [['KeyA', 'KeyB', 'KeyC', 'KeyD', 'KeyE'], 'Como mucho cuatro teclas a la vez.', true, 'Aguanta las teclas y suelta…'],
        [['KeyQ', 'KeyA'], null, false, 'A + Q'],
      ],
    ],
  ])('%s', async (_caso, pasos) => {
    const v = await capturar();
    for (const [teclas, mensaje, sigue, texto] of pasos) {
      await pulsar(...teclas);
      expect([mensajeDeCaptura(v), capturando(v), botonAtajo(v).text()]).toEqual([mensaje, sigue, texto]);
    }
  });

  it('judges only keys pressed anew: Control held through F12 and then K gives K alone', async () => {
    const v = await capturar();
    tecla('keydown', 'ControlLeft');
    await pulsar('F12');
    expect(mensajeDeCaptura(v)).toBe(RESERVADA);
    // Control still held, its auto-repeats ignored.
    tecla('keydown', 'ControlLeft', { repeat: true });
    await pulsar('KeyK');
    expect([mensajeDeCaptura(v), capturando(v)]).toEqual([FALTA_MODIFICADOR, true]);
  });

  it('ignores auto-repeats, empty codes and a key already held', async () => {
    const v = await capturar();
    tecla('keydown', 'KeyA', { repeat: true });
    tecla('keydown', '');
    await flushPromises();
    expect(botonAtajo(v).text()).toBe('Aguanta las teclas y suelta…');
    tecla('keyup', '');
    await flushPromises();
    expect([mensajeDeCaptura(v), capturando(v)]).toEqual([null, true]);
    await pulsar('ShiftLeft', 'KeyA', 'KeyA');
    expect(botonAtajo(v).text()).toBe('Shift + A');
  });

  it('keeps every key from the page while capturing, and none once stopped', async () => {
    const v = await capturar(lista);
    const campo = nombre(v).element;
    campo.focus();
    const abajo = tecla('keydown', 'KeyX', {}, campo);
    const arriba = tecla('keyup', 'KeyX', {}, campo);
    expect([abajo.defaultPrevented, arriba.defaultPrevented]).toEqual([true, true]);

    await botonAtajo(v).trigger('click');
    const despues = tecla('keydown', 'KeyX', {}, campo);
    expect(despues.defaultPrevented).toBe(false);
  });

  it.each<[string, (v: VueWrapper) => Promise<unknown>]>([
    ['a click on the button', (v) => botonAtajo(v).trigger('click')],
    ['the window losing the focus', async () => window.dispatchEvent(new Event('blur'))],
  ])('stops on %s, keeping the shortcut and the message shown', async (_caso, parar) => {
    const v = await capturar(lista);
    await pulsar('KeyM');
    tecla('keydown', 'ControlLeft');
    await parar(v);
    await flushPromises();

    expect(tecla('keydown', 'KeyZ').defaultPrevented).toBe(false);
    expect([capturando(v), botonAtajo(v).text(), mensajeDeCaptura(v)]).toEqual([false, 'Ctrl + M', FALTA_MODIFICADOR]);
    // A new capture starts with nothing held and no message.
    await botonAtajo(v).trigger('click');
    expect([botonAtajo(v).text(), mensajeDeCaptura(v)]).toEqual(['Aguanta las teclas y suelta…', null]);
  });
});

describe('shortcut capture in the desktop host', () => {
  const AJENA = 'Este equipo no tiene forma de usar la tecla AudioVolumeUp en un atajo. Elige otra.';
  beforeEach(() => anfitrion.enEscritorio.mockReturnValue(true));

  it("takes a chord only once the host says it can bind it, and shows the host's refusal", async () => {
    anfitrion.comprobarAtajo.mockRejectedValueOnce(new Error(AJENA));
    const respuesta = diferido<null>();
    anfitrion.comprobarAtajo.mockReturnValueOnce(respuesta.promesa);
    const v = await capturar(lista);

    await pulsar('ControlLeft', 'AudioVolumeUp');
    await flushPromises();
    expect(anfitrion.comprobarAtajo).toHaveBeenLastCalledWith('Control+AudioVolumeUp');
    expect([mensajeDeCaptura(v), capturando(v)]).toEqual([AJENA, true]);

    await pulsar('ControlLeft', 'KeyK');
    expect(capturando(v)).toBe(true);
    respuesta.resolver(null);
    await flushPromises();
    expect([mensajeDeCaptura(v), capturando(v), botonAtajo(v).text()]).toEqual([null, false, 'Ctrl + K']);
  });

  it("drops the host's answer about a chord once the capture has stopped", async () => {
    const respuesta = diferido<null>();
    anfitrion.comprobarAtajo.mockReturnValueOnce(respuesta.promesa);
    const v = await capturar(lista);
    await pulsar('ControlLeft', 'KeyK');
    await botonAtajo(v).trigger('click');
    respuesta.resolver(null);
    await flushPromises();
    expect([capturando(v), botonAtajo(v).text()]).toEqual([false, 'Ctrl + M']);
  });

  it('asks nothing for what the recording rules refuse already', async () => {
    const v = await capturar(lista);
    await pulsar('KeyM');
    expect(mensajeDeCaptura(v)).toBe(FALTA_MODIFICADOR);
    expect(anfitrion.comprobarAtajo).not.toHaveBeenCalled();
  });
});

describe('entering', () => {
  it('emits a copy of the record with the name trimmed', async () => {
    const v = await montada();
    await completar(v, '  Ana  ');
    expect(nombre(v).element.value).toBe('  Ana  ');
    expect(pendientes(v)).toEqual([]);
    await entrar(v);
    expect(emitido(v)).toEqual([{ ...configuracionPorDefecto(), nombre: 'Ana', atajoSilenciar: 'Control+KeyM' }]);
  });

  it('stays closed on a too long stored name', async () => {
    const v = await montada({ ...lista, nombre: 'abcdefghijklmnopqrstuvwxy' });
    expect(pendientes(v)).toEqual(['El nombre admite hasta 24 caracteres.']);
    expect(desactivado(botonEntrar(v))).toBe(true);
    (botonEntrar(v).element as HTMLButtonElement).disabled = false;
    await entrar(v);
    expect(emitido(v)).toEqual([]);
  });
});

describe('the invitation', () => {
  // Each case: what is typed, the sentence under the field, and whether the list says it is missing.
  it.each<[string, string, string | null, boolean]>([
    ['nothing', '', null, true],
    ['white space only', '  \t', null, true],
    ['a cut code', CODIGO.slice(0, -1), NO_VALIDA, true],
    ['a code with the host in capitals', CODIGO.replace('voz', 'VOZ'), NO_VALIDA, true],
    ['a code with a word after it', `${CODIGO} gracias`, NO_VALIDA, true],
    ['the label alone', 'invitación:', NO_VALIDA, true],
    ['a valid code', OTRO_CODIGO, null, false],
    ['the line as printed, with spaces around', `  invitación: ${OTRO_CODIGO}\n`, null, false],
  ])('typed as %s shows its sentence and keeps "Entrar" closed while none is valid', async (_caso, texto, aviso, falta) => {
    const v = await montada(lista);
    await campoInvitacion(v).setValue(texto);
    expect(avisoDeInvitacion(v)).toBe(aviso);
    expect(pendientes(v)).toEqual(falta ? [SIN_INVITACION] : []);
    expect(desactivado(botonEntrar(v))).toBe(falta);
  });

  it('stores nothing while the code is malformed, even if "Entrar" is forced', async () => {
    const v = await montada(lista);
    await campoInvitacion(v).setValue(OTRO_CODIGO.slice(1));
    (botonEntrar(v).element as HTMLButtonElement).disabled = false;
    await entrar(v);
    expect(emitido(v)).toEqual([]);
    expect(localStorage.getItem(CLAVE_INVITACION)).toBe(CODIGO);
    expect(invitacionGuardada()?.codigo).toBe(CODIGO);
  });

  it('stores a new code, alone, when entering, and then sends the record', async () => {
    await guardarInvitacionDePrueba(null);
    const v = await montada(lista);
    await campoInvitacion(v).setValue(`invitación: ${OTRO_CODIGO} `);
    expect(localStorage.getItem(CLAVE_INVITACION)).toBeNull();
    await entrar(v);
    expect(localStorage.getItem(CLAVE_INVITACION)).toBe(OTRO_CODIGO);
    expect(invitacionGuardada()).toEqual({ host: '127.0.0.3', pin: PIN, clave: CLAVE, codigo: OTRO_CODIGO });
    expect(emitido(v)).toEqual([lista]);
    expect(recargas(v)).toEqual([false]);
    expect(anfitrion.guardarInvitacionEnAnfitrion).not.toHaveBeenCalled();
  });

  it('shows the key only inside the field', async () => {
    const v = await montada(lista);
    await campoInvitacion(v).setValue(CODIGO.slice(0, -1));
    await campoInvitacion(v).setValue(OTRO_CODIGO);
    await entrar(v);
    expect(document.body.innerHTML).not.toContain(CLAVE.slice(0, 12));
    expect(document.body.textContent).not.toContain(CLAVE.slice(0, 12));
  });

  describe('in the desktop host', () => {
    beforeEach(() => anfitrion.enEscritorio.mockReturnValue(true));

    it('hands a new code to the host and stays busy, saying the document is about to load again', async () => {
      const respuesta = diferido<void>();
      anfitrion.guardarInvitacionEnAnfitrion.mockReturnValueOnce(respuesta.promesa);
      const v = await montada(lista);
      await campoInvitacion(v).setValue(`invitación: ${OTRO_CODIGO}`);
      await entrar(v);
      expect(anfitrion.guardarInvitacionEnAnfitrion.mock.calls).toEqual([[OTRO_CODIGO]]);
      expect([botonEntrar(v).text(), desactivado(botonEntrar(v))]).toEqual(['Guardando…', true]);
      expect(emitido(v)).toEqual([]);

      respuesta.resolver();
      await flushPromises();
      expect(emitido(v)).toEqual([lista]);
      expect(recargas(v)).toEqual([true]);
      // Nothing else happens until the host loads the document again.
      expect([botonEntrar(v).text(), desactivado(botonEntrar(v))]).toEqual(['Guardando…', true]);
      expect(localStorage.getItem(CLAVE_INVITACION)).toBe(CODIGO);
    });

    it('asks the host nothing for the code it holds already', async () => {
      const v = await montada(lista);
      await entrar(v);
      expect(anfitrion.guardarInvitacionEnAnfitrion).not.toHaveBeenCalled();
      expect(recargas(v)).toEqual([false]);
    });

    it('shows the host refusal under the field, lets the user try again, and forgets it on a change', async () => {
      anfitrion.guardarInvitacionEnAnfitrion.mockRejectedValueOnce(new Error('La invitación no es válida.'));
      // The failure also goes to the console; not in the test output.
      const consola = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      const v = await montada(lista);
      await campoInvitacion(v).setValue(OTRO_CODIGO);
      await entrar(v);
      expect(avisoDeInvitacion(v)).toBe('La invitación no es válida.');
      expect(emitido(v)).toEqual([]);
      expect(invitacionGuardada()?.codigo).toBe(CODIGO);
      expect([botonEntrar(v).text(), desactivado(botonEntrar(v))]).toEqual(['Entrar', false]);

      await campoInvitacion(v).setValue(` ${OTRO_CODIGO}`);
      expect(avisoDeInvitacion(v)).toBeNull();
      await entrar(v);
      expect(recargas(v)).toEqual([true]);
      consola.mockRestore();
    });
  });
});

describe('the screen going', () => {
  it('stops the meter, the capture and the countdown', async () => {
    vi.useFakeTimers();
    const iniciados = vi.spyOn(globalThis, 'setInterval');
    const parados = vi.spyOn(globalThis, 'clearInterval');
    const v = await montada(lista);
    await botonEscucharte(v).trigger('click');
    await botonAtajo(v).trigger('click');
    await vi.advanceTimersByTimeAsync(0);
    v.unmount();
    w = undefined;

    const cuentas = iniciados.mock.results.map((r) => r.value as unknown);
    expect(cuentas).toHaveLength(1);
    expect(parados.mock.calls.map(([id]) => id)).toContain(cuentas[0]);

    // The recording's microphone stays open until its clip is done.
    expect(audio.abiertas()).toHaveLength(1);
    expect(audio.contextosAbiertos()).toEqual([]);
    expect(audio.fotogramasPendientes()).toBe(0);
    expect(tecla('keydown', 'KeyA').defaultPrevented).toBe(false);
  });
});

describe('the voice choices', () => {
  const botonHablar = (v: VueWrapper) => v.get('button[aria-labelledby="rotulo-hablar"]');
  const guardadas = (): unknown => JSON.parse(localStorage.getItem('moltrex.voz') ?? 'null');

  it.each<[string, (v: VueWrapper) => Promise<void>, Record<string, unknown> | null, string[]]>([
    [
      'push-to-talk without a key keeps the screen',
      async (v) => {
        await v.get<HTMLSelectElement>('select#modo').setValue('pulsar');
      },
      null,
      ['Elige una tecla para hablar.'],
    ],
    [
      'a single key without modifier is the push-to-talk key, with the tail chosen',
      async (v) => {
        await v.get<HTMLSelectElement>('select#modo').setValue('pulsar');
        await botonHablar(v).trigger('click');
        await pulsar('KeyV');
        await v.get<HTMLInputElement>('input[aria-label="Abierto tras soltar"]').setValue('600');
      },
      { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: 600, umbral: null },
      [],
    ],
    // Whether it may share the mute shortcut's key is the desktop host's rule (its own suite).
    [
      'outside the host, the page takes any key for talking',
      async (v) => {
        await v.get<HTMLSelectElement>('select#modo').setValue('pulsar');
        await botonHablar(v).trigger('click');
        await pulsar('KeyM');
      },
      { modo: 'pulsar', atajoHablar: 'KeyM', colaMs: 250, umbral: null },
      [],
    ],
    [
      'the threshold, moved by its control, and the cues off',
      async (v) => {
        await v.get<HTMLInputElement>('input[type="checkbox"]').setValue(true);
        await v.get<HTMLInputElement>('input[aria-label="Sensibilidad"]').setValue('25');
        const casillas = v.findAll<HTMLInputElement>('input[type="checkbox"]');
        await casillas.at(-1)!.setValue(false);
      },
      { modo: 'siempre', umbral: 0.25, avisosDeEntrada: false },
      [],
    ],
  ])('%s', async (_caso, hacer, esperado, problemas) => {
    const v = await montada(lista);
    await hacer(v);
    expect(pendientes(v)).toEqual(problemas);
    await entrar(v);
    if (esperado === null) {
      expect(guardadas()).toBeNull();
    } else {
      expect(guardadas()).toMatchObject(esperado);
    }
  });

  it('draws the threshold over the meter only while it is on', async () => {
    const v = await montada(lista);
    expect(v.find('.medidor > .umbral').exists()).toBe(false);
    await v.get<HTMLInputElement>('input[type="checkbox"]').setValue(true);
    await v.get<HTMLInputElement>('input[aria-label="Sensibilidad"]').setValue('70');
    expect(v.get<HTMLElement>('.medidor > .umbral').element.style.left).toBe('70%');
  });
});
