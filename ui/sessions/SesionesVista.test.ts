import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import SesionesVista from './SesionesVista.vue';
import { INVITACION_RECHAZADA, RechazoDeLaInvitacion, type EntradaDeSesion, type RespuestaDeToken } from './servicio';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';
import { diferido } from '../pruebas/diferido';
import { PREFIJO_NO_SE_PUDO_ENTRAR } from './textos';
import { CLAVE_VOZ, vozPorDefecto } from '../preferencias/voz';

const servicio = vi.hoisted(() => ({
  listarSesiones: vi.fn<() => Promise<EntradaDeSesion[]>>(),
  pedirToken: vi.fn<(p: { nombre: string; sala?: string }) => Promise<RespuestaDeToken>>(),
}));
const llamada = vi.hoisted(() => ({
  conectar: vi.fn<(p: unknown) => Promise<unknown>>(),
  salir: vi.fn<() => Promise<void>>(),
}));
// The real module's classes and sentences, with its two requests in the test's hands.
vi.mock('./servicio', async (original) => ({ ...(await original<typeof import('./servicio')>()), ...servicio }));
vi.mock('../call/llamada', () => llamada);
// The call's script loads as the real loader loads it, unless a test says it cannot be loaded.
vi.mock('./cargaDeLlamada', async (original) => {
  const real = await original<typeof import('./cargaDeLlamada')>();
  return { ...real, cargarLlamada: vi.fn(() => real.cargarLlamada()) };
});
const { cargarLlamada, LLAMADA_NO_DISPONIBLE } = await import('./cargaDeLlamada');
const realDeCarga = await vi.importActual<typeof import('./cargaDeLlamada')>('./cargaDeLlamada');

const captura: RestriccionesDeCaptura = {
  deviceId: 'mic-1',
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: false,
  voiceIsolation: false,
};
const respuesta: RespuestaDeToken = { token: 'tok', sala: 'sala-nueva', url: 'ws://127.0.0.1:7880' };
const dos: EntradaDeSesion[] = [
  { sala: 'sala-a', anfitrion: 'Ana', personas: ['Ana', 'Beto', 'Carla'] },
  { sala: 'sala-b', anfitrion: 'Dani', personas: ['Dani'] },
];

let w: VueWrapper | undefined;

async function montar(): Promise<VueWrapper> {
  w = mount(SesionesVista, { props: { nombre: 'Eva', captura, altavozId: 'out-1' } });
  await flushPromises();
  return w;
}

const aviso = (v: VueWrapper) => (v.find('p.aviso').exists() ? v.get('p.aviso').text() : null);
const botonAbrir = (v: VueWrapper) => v.get('main > button:last-child');
const botonesDeFila = (v: VueWrapper) => v.findAll('li.sesion button');
const etiquetas = (v: VueWrapper) => [...botonesDeFila(v), botonAbrir(v)].map((b) => b.text());
const desactivados = (v: VueWrapper) => [...botonesDeFila(v), botonAbrir(v)].map((b) => b.attributes('disabled') !== undefined);

// What `conectar` gives: the call, handed on with `unida` to the call's screens.
const laLlamada = { unaLlamada: true };

beforeEach(() => {
  vi.useFakeTimers();
  // Failures go to the console too; not in the test output.
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  servicio.listarSesiones.mockReset().mockResolvedValue(dos);
  servicio.pedirToken.mockReset().mockResolvedValue(respuesta);
  llamada.conectar.mockReset().mockResolvedValue(laLlamada);
  llamada.salir.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  localStorage.clear();
  w?.unmount();
  w = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the channel list', () => {
  it('says it is looking until the first refresh ends, with the open button already primary', async () => {
    const lista = diferido<EntradaDeSesion[]>();
    servicio.listarSesiones.mockReturnValueOnce(lista.promesa);
    const v = await montar();
    expect(v.get('p.vacio').text()).toBe('Buscando canales…');
    expect(botonAbrir(v).classes()).toContain('principal');

    lista.resolver([]);
    await flushPromises();
    expect(v.get('p.vacio').text()).toBe('No hay nadie conectado. Abre un canal y el resto lo verá aparecer aquí.');
    expect(botonAbrir(v).classes()).toContain('principal');
  });

  it('shows one row per channel: host, companions, count, and only the first join button primary', async () => {
    const v = await montar();
    const filas = v.findAll('li.sesion');
    expect(filas.map((f) => [f.get('.quien b').text(), f.get('.quien i').text(), f.get('.cuenta.rotulo').text()])).toEqual([
      ['Ana', 'con Beto · Carla', '3'],
      ['Dani', 'está solo', '1'],
    ]);
    expect(botonesDeFila(v).map((b) => b.classes('principal'))).toEqual([true, false]);
    expect(etiquetas(v)).toEqual(['Entrar', 'Entrar', 'Abrir un canal']);
    expect(botonAbrir(v).classes()).not.toContain('principal');
    expect(v.findAll('button').every((b) => b.attributes('type') === 'button')).toBe(true);
  });

  it('shows names as plain text', async () => {
    servicio.listarSesiones.mockResolvedValue([{ sala: 's', anfitrion: '<img src=x>', personas: ['<i>x</i>'] }]);
    const v = await montar();
    expect(v.find('img').exists()).toBe(false);
    expect(v.get('.quien b').text()).toBe('<img src=x>');
    expect(v.get('.quien i').text()).toBe('con <i>x</i>');
  });

  it('refreshes every 5 s; a failure keeps the list and says why; a success clears the notice', async () => {
    const v = await montar();
    expect(servicio.listarSesiones).toHaveBeenCalledTimes(1);

    servicio.listarSesiones.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(aviso(v)).toBe('Sin contacto con el servidor: El servicio de canales no responde. Comprueba la conexión.');
    expect(v.get('p.aviso').attributes('role')).toBe('alert');
    expect(v.findAll('li.sesion')).toHaveLength(2);

    servicio.listarSesiones.mockResolvedValueOnce(dos.slice(1));
    await vi.advanceTimersByTimeAsync(5000);
    expect(aviso(v)).toBeNull();
    expect(v.findAll('li.sesion')).toHaveLength(1);
    expect(servicio.listarSesiones).toHaveBeenCalledTimes(3);
  });

  it.each<[string, unknown, string]>([
    [
      'a transport failure',
      new TypeError('Failed to fetch'),
      'Sin contacto con el servidor: El servicio de canales no responde. Comprueba la conexión.',
    ],
    ['an error answer with an empty body', new Error(''), 'Sin contacto con el servidor: '],
    // The server was reached and turned the key away: no "no contact" before it.
    ['a refused invitation', new RechazoDeLaInvitacion(INVITACION_RECHAZADA), INVITACION_RECHAZADA],
  ])('a first refresh that fails with %s shows the empty state and the notice', async (_caso, fallo, texto) => {
    servicio.listarSesiones.mockRejectedValueOnce(fallo);
    const v = await montar();
    expect(v.get('p.aviso').element.textContent).toBe(texto);
    expect(v.get('p.vacio').text()).toMatch(/^No hay nadie conectado/);
  });

  it('stops refreshing when the view goes', async () => {
    const v = await montar();
    v.unmount();
    w = undefined;
    await vi.advanceTimersByTimeAsync(20000);
    expect(servicio.listarSesiones).toHaveBeenCalledTimes(1);
  });

  it('sends configurar, also while a join is in flight', async () => {
    llamada.conectar.mockReturnValue(new Promise(() => {}));
    const v = await montar();
    await botonAbrir(v).trigger('click');
    await v.get('header button.menor').trigger('click');
    expect(v.get('header button.menor').attributes('disabled')).toBeUndefined();
    expect(v.emitted('configurar')).toHaveLength(1);
  });
});

describe('joining', () => {
  it('joins a listed channel with the name, constraints, output and stored voice choices, then sends unida with them', async () => {
    const voz = { ...vozPorDefecto(), modo: 'pulsar' as const, atajoHablar: 'Space', supresion: 'fuerte' as const };
    localStorage.setItem(CLAVE_VOZ, JSON.stringify(voz));
    const v = await montar();
    await botonesDeFila(v)[1]!.trigger('click');
    await flushPromises();
    expect(servicio.pedirToken).toHaveBeenCalledWith({ nombre: 'Eva', sala: 'sala-b' });
    expect(llamada.conectar).toHaveBeenCalledWith({
      url: 'ws://127.0.0.1:7880',
      token: 'tok',
      captura,
      altavozId: 'out-1',
      voz,
      renovar: expect.any(Function),
    });
    expect(v.emitted('unida')).toEqual([[voz, laLlamada]]);
    // A new join of that call asks for the channel the answer named, under the same name, as the
    // same person.
    const { renovar } = llamada.conectar.mock.calls[0]?.[0] as { renovar: (identidad: string) => Promise<unknown> };
    await expect(renovar('p-yo')).resolves.toEqual({ url: 'ws://127.0.0.1:7880', token: 'tok' });
    expect(servicio.pedirToken).toHaveBeenLastCalledWith({ nombre: 'Eva', sala: 'sala-nueva', volver: 'p-yo' });
    expect(llamada.salir).not.toHaveBeenCalled();
  });

  it('joins with no suppression at all when the capture asks for none, whichever the choices name', async () => {
    localStorage.setItem(CLAVE_VOZ, JSON.stringify({ supresion: 'navegador' }));
    w = mount(SesionesVista, { props: { nombre: 'Eva', captura: { ...captura, noiseSuppression: false }, altavozId: 'out-1' } });
    await flushPromises();
    await botonAbrir(w).trigger('click');
    await flushPromises();
    expect(llamada.conectar).toHaveBeenCalledWith(expect.objectContaining({ voz: { ...vozPorDefecto(), supresion: 'ninguna' } }));
  });

  it('opens a new channel without a room name', async () => {
    const v = await montar();
    await botonAbrir(v).trigger('click');
    await flushPromises();
    expect(servicio.pedirToken).toHaveBeenCalledWith({ nombre: 'Eva', sala: undefined });
    expect(v.emitted('unida')).toHaveLength(1);
  });

  it('while joining, only the chosen button says so and every join button is disabled', async () => {
    const union = diferido<void>();
    llamada.conectar.mockReturnValue(union.promesa);
    const v = await montar();

    await botonesDeFila(v)[1]!.trigger('click');
    expect(etiquetas(v)).toEqual(['Entrar', 'Entrando…', 'Abrir un canal']);
    expect(desactivados(v)).toEqual([true, true, true]);

    union.resolver();
    await flushPromises();
    expect(etiquetas(v)).toEqual(['Entrar', 'Entrar', 'Abrir un canal']);
    expect(desactivados(v)).toEqual([false, false, false]);
  });

  it.each([
    ['a new channel', 'sala-a', null, ['Entrar', 'Entrar', 'Abriendo…']],
    ['a listed channel named "nueva"', 'nueva', 0, ['Entrando…', 'Entrar', 'Abriendo…']],
  ] as const)('opening %s shows "Abriendo…" on the open button', async (_caso, primera, fila, esperadas) => {
    servicio.listarSesiones.mockResolvedValue([{ sala: primera, anfitrion: 'Ana', personas: ['Ana'] }, dos[1]!]);
    llamada.conectar.mockReturnValue(new Promise(() => {}));
    const v = await montar();
    await (fila === null ? botonAbrir(v) : botonesDeFila(v)[fila]!).trigger('click');
    expect(etiquetas(v)).toEqual(esperadas);
  });

  it('the busy label follows the room when a refresh reorders the list during a join', async () => {
    llamada.conectar.mockReturnValue(new Promise(() => {}));
    const v = await montar();
    await botonesDeFila(v)[0]!.trigger('click');

    servicio.listarSesiones.mockResolvedValueOnce([dos[1]!, dos[0]!]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(v.findAll('li.sesion .quien b').map((b) => b.text())).toEqual(['Dani', 'Ana']);
    expect(etiquetas(v)).toEqual(['Entrar', 'Entrando…', 'Abrir un canal']);
  });

  it.each<[string, () => void, string]>([
    [
      'the token request',
      () => servicio.pedirToken.mockRejectedValueOnce(new Error('La URL de LiveKit apunta a un host inesperado.')),
      'No se pudo entrar: La URL de LiveKit apunta a un host inesperado.',
    ],
    [
      'the connection',
      () => llamada.conectar.mockRejectedValueOnce(new Error('could not establish pc connection')),
      'No se pudo entrar: could not establish pc connection',
    ],
    [
      'the microphone',
      () => llamada.conectar.mockRejectedValueOnce(new DOMException('Permission denied', 'NotAllowedError')),
      'No se pudo entrar: No hay permiso para usar el micrófono. Permítelo y vuelve a intentarlo.',
    ],
  ])(
    'a failure of %s keeps the list; its notice stays through good refreshes, a failed refresh, newer, replaces it',
    async (_caso, preparar, texto) => {
      preparar();
      const v = await montar();
      await botonesDeFila(v)[0]!.trigger('click');
      await flushPromises();
      expect(aviso(v)).toBe(texto);
      expect(v.emitted('unida')).toBeUndefined();
      expect(desactivados(v)).toEqual([false, false, false]);
      expect(v.findAll('li.sesion')).toHaveLength(2);

      servicio.listarSesiones.mockResolvedValueOnce(dos.slice(1));
      await vi.advanceTimersByTimeAsync(5000);
      expect(aviso(v)).toBe(texto);
      servicio.listarSesiones.mockRejectedValueOnce(new TypeError('Failed to fetch'));
      await vi.advanceTimersByTimeAsync(5000);
      expect(aviso(v)).toBe('Sin contacto con el servidor: El servicio de canales no responde. Comprueba la conexión.');
      await vi.advanceTimersByTimeAsync(5000);
      expect(aviso(v)).toBeNull();

      // The next join starts afresh.
      llamada.conectar.mockReturnValue(new Promise(() => {}));
      await botonesDeFila(v)[0]!.trigger('click');
      expect(aviso(v)).toBeNull();
    },
  );

  it('asks one list at a time, gives an unanswered one up after 8 s, and shows the newest answer', async () => {
    const lenta = diferido<EntradaDeSesion[]>();
    const v = await montar();
    servicio.listarSesiones.mockReturnValueOnce(lenta.promesa);
    await vi.advanceTimersByTimeAsync(5000);
    // The tick at 10 s finds the request of 5 s still under way and asks nothing.
    await vi.advanceTimersByTimeAsync(5000);
    expect(servicio.listarSesiones).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(aviso(v)).toBe('Sin contacto con el servidor: El servicio de canales no respondió a tiempo.');
    expect(v.findAll('li.sesion')).toHaveLength(2);

    servicio.listarSesiones.mockResolvedValueOnce(dos.slice(1));
    await vi.advanceTimersByTimeAsync(2000);
    expect(servicio.listarSesiones).toHaveBeenCalledTimes(3);
    expect(aviso(v)).toBeNull();
    expect(v.findAll('li.sesion')).toHaveLength(1);
    // The late answer of the abandoned request changes nothing.
    lenta.resolver([]);
    await flushPromises();
    expect(v.findAll('li.sesion')).toHaveLength(1);
  });

  it('says so and joins nobody when the call script cannot be loaded, and tries again on the next join', async () => {
    vi.mocked(cargarLlamada).mockImplementationOnce(() =>
      realDeCarga.cargarLlamada(() => Promise.reject(new TypeError('Failed to fetch dynamically imported module'))),
    );
    const v = await montar();
    await botonAbrir(v).trigger('click');
    await flushPromises();
    expect(aviso(v)).toBe(PREFIJO_NO_SE_PUDO_ENTRAR + LLAMADA_NO_DISPONIBLE);
    expect(llamada.conectar).not.toHaveBeenCalled();
    expect(v.emitted('unida')).toBeUndefined();
    expect(desactivados(v)).toEqual([false, false, false]);

    await botonAbrir(v).trigger('click');
    await flushPromises();
    expect(llamada.conectar).toHaveBeenCalledTimes(1);
    expect(v.emitted('unida')).toHaveLength(1);
  });

  it('starting a join clears the notice', async () => {
    servicio.listarSesiones.mockRejectedValueOnce(new Error('Failed to fetch'));
    llamada.conectar.mockReturnValue(new Promise(() => {}));
    const v = await montar();
    expect(aviso(v)).not.toBeNull();
    await botonAbrir(v).trigger('click');
    expect(aviso(v)).toBeNull();
  });
});

describe('leaving the screen during a join', () => {
  it('leaves the room once the join completes, and sends no unida', async () => {
    const union = diferido<void>();
    llamada.conectar.mockReturnValue(union.promesa);
    const v = await montar();
    await botonAbrir(v).trigger('click');
    await flushPromises();
    v.unmount();
    w = undefined;
    expect(llamada.salir).not.toHaveBeenCalled();

    union.resolver();
    await flushPromises();
    expect(llamada.salir).toHaveBeenCalledTimes(1);
    expect(v.emitted('unida')).toBeUndefined();
  });

  it('does not join at all when it went while the token was being asked for', async () => {
    const token = diferido<RespuestaDeToken>();
    servicio.pedirToken.mockReturnValue(token.promesa);
    const v = await montar();
    await botonAbrir(v).trigger('click');
    v.unmount();
    w = undefined;

    token.resolver(respuesta);
    await flushPromises();
    expect(llamada.conectar).not.toHaveBeenCalled();
    expect(v.emitted('unida')).toBeUndefined();
  });

  it('has nothing to leave when the join fails after the view went', async () => {
    const union = diferido<void>();
    llamada.conectar.mockReturnValue(union.promesa);
    const v = await montar();
    await botonAbrir(v).trigger('click');
    await flushPromises();
    v.unmount();
    w = undefined;

    union.rechazar(new Error('could not establish pc connection'));
    await flushPromises();
    expect(llamada.salir).not.toHaveBeenCalled();
  });
});
