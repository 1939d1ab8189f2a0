import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PuenteAnfitrion } from '../host/anfitrion';
import { puenteFalso } from '../host/puenteFalso';
import { CLAVE_INVITACION, leerInvitacion } from '../preferencias/invitacion';
import { destinoDeInvitacion, leerSesiones, leerToken, revisarUrlDeLiveKit } from './servicio';

const HOST = 'voz.grupo.lan';

const NO_ES_LISTA = 'El servicio de tokens no devolvió una lista.';
const NO_ES_OBJETO = 'El servicio de tokens devolvió algo que no es un objeto.';
const SIN_PERSONAS = 'Una sesión llegó sin su lista de personas.';
const URL_INVALIDA = 'La URL de LiveKit no es válida.';
const ESQUEMA = 'La URL de LiveKit tiene que ser ws:// o wss://.';
const OTRO_HOST = 'La URL de LiveKit apunta a un host inesperado.';

const sesion = { sala: 'sala-a1b2c3', anfitrion: 'Ana', personas: ['Ana', 'Luis'] };
const vacia = { sala: 'sala-vacia', anfitrion: 'Eva', personas: [] };

describe('leerSesiones', () => {
  it('gives an empty list for an empty array', () => {
    expect(leerSesiones([])).toEqual([]);
  });

  it('keeps the service order, drops empty rooms, ignores extra members and accepts empty text', () => {
    const respuesta = [
      { ...sesion, creada: 1700000000, personas: ['Ana', 'Luis'] },
      vacia,
      { sala: '', anfitrion: '', personas: [''] },
      { sala: 'sala-zzz999', anfitrion: 'Nadie aquí', personas: ['Luis'] },
    ];
    expect(leerSesiones(respuesta)).toEqual([
      sesion,
      { sala: '', anfitrion: '', personas: [''] },
      { sala: 'sala-zzz999', anfitrion: 'Nadie aquí', personas: ['Luis'] },
    ]);
  });

  it.each<[string, unknown, string]>([
    ['an object', { sesiones: [sesion] }, NO_ES_LISTA],
    ['null', null, NO_ES_LISTA],
    ['text', '[]', NO_ES_LISTA],
    ['a null entry', [sesion, null], NO_ES_OBJETO],
    ['a text entry', ['sala-a1b2c3'], NO_ES_OBJETO],
    ['a number entry', [7], NO_ES_OBJETO],
    // An array counts as an object, then has no `personas`.
    ['an array entry', [[]], SIN_PERSONAS],
    ['personas missing', [{ sala: 'x', anfitrion: 'y' }], SIN_PERSONAS],
    ['personas as text', [{ ...sesion, personas: 'Ana' }], SIN_PERSONAS],
    ['personas holding a non-text element', [{ ...sesion, personas: ['Ana', null] }], SIN_PERSONAS],
    ['sala missing', [{ anfitrion: 'Ana', personas: ['Ana'] }], 'Falta el campo «sala».'],
    ['sala not text', [{ ...sesion, sala: 3 }], 'Falta el campo «sala».'],
    ['anfitrion missing', [{ sala: 'x', personas: ['Ana'] }], 'Falta el campo «anfitrion».'],
    ['anfitrion null', [{ ...sesion, anfitrion: null }], 'Falta el campo «anfitrion».'],
    // Order within an entry: personas, then sala, then anfitrion.
    ['personas and sala both bad', [{ anfitrion: 'Ana' }], SIN_PERSONAS],
    ['sala and anfitrion both missing', [{ personas: ['Ana'] }], 'Falta el campo «sala».'],
    // Order across entries: the first bad entry is the one reported.
    ['two bad entries', [sesion, { ...sesion, personas: 1 }, { ...sesion, sala: 1 }], SIN_PERSONAS],
    // Every entry is checked, even one that would be dropped for being empty.
    ['a bad entry after good ones', [sesion, vacia, { ...sesion, anfitrion: 1 }], 'Falta el campo «anfitrion».'],
    ['a bad entry with nobody in it', [sesion, { sala: 'x', personas: [] }], 'Falta el campo «anfitrion».'],
  ])('fails the whole list for %s', (_caso, respuesta, mensaje) => {
    expect(() => leerSesiones(respuesta)).toThrowError(new Error(mensaje));
  });
});

describe('leerToken', () => {
  const valida = { token: 'eyJhbGciOiJIUzI1NiJ9.x.y', sala: 'sala-a1b2c3', url: `ws://${HOST}:7880` };

  it('gives the reply with the url exactly as received, ignoring extra members', () => {
    const url = 'WSS://Voz.Grupo.LAN:443/rtc/';
    expect(leerToken({ ...valida, url, caduca: 3600 }, HOST)).toEqual({ ...valida, url });
  });

  it('accepts an empty token and an empty sala', () => {
    expect(leerToken({ ...valida, token: '', sala: '' }, HOST)).toEqual({ ...valida, token: '', sala: '' });
  });

  it.each<[string, unknown, string]>([
    ['null', null, NO_ES_OBJETO],
    ['text', valida.url, NO_ES_OBJETO],
    ['a number', 0, NO_ES_OBJETO],
    ['an array', [], 'Falta el campo «url».'],
    ['no url', { token: 't', sala: 's' }, 'Falta el campo «url».'],
    ['a url that is not text', { ...valida, url: { host: HOST } }, 'Falta el campo «url».'],
    ['an empty url', { ...valida, url: '' }, URL_INVALIDA],
    ['an http url', { ...valida, url: `http://${HOST}:7880` }, ESQUEMA],
    ['a url on another host', { ...valida, url: 'wss://livekit.otro.lan' }, OTRO_HOST],
    ['no token', { sala: 's', url: valida.url }, 'Falta el campo «token».'],
    ['a token that is not text', { ...valida, token: 42 }, 'Falta el campo «token».'],
    ['no sala', { token: 't', url: valida.url }, 'Falta el campo «sala».'],
    // Order: url (presence, then form), then token, then sala.
    ['a bad url and no token', { sala: 's', url: 'no es una url' }, URL_INVALIDA],
    ['another host and no token', { url: 'ws://otro.lan' }, OTRO_HOST],
    ['neither url nor token', { sala: 's' }, 'Falta el campo «url».'],
    ['neither token nor sala', { url: valida.url }, 'Falta el campo «token».'],
  ])('fails for %s', (_caso, respuesta, mensaje) => {
    expect(() => leerToken(respuesta, HOST)).toThrowError(new Error(mensaje));
  });
});

describe('revisarUrlDeLiveKit', () => {
  it.each([`ws://${HOST}`, `wss://${HOST}`, `ws://${HOST}:7880`, `wss://${HOST}:9443/ruta/rtc?x=1`, 'ws://VOZ.Grupo.Lan:7880'])(
    'accepts %s',
    (url) => {
      expect(() => revisarUrlDeLiveKit(url, HOST)).not.toThrow();
    },
  );

  it.each([
    // The parser's canonical forms are what is compared.
    ['ws://0x7F.1:7880', '127.0.0.1'],
    ['ws://LOCALHOST:7880', 'localhost'],
  ])('compares %s by its parsed host name (%s)', (url, host) => {
    expect(() => revisarUrlDeLiveKit(url, host)).not.toThrow();
  });

  it.each([
    ['', URL_INVALIDA],
    ['/rtc', URL_INVALIDA],
    ['127.0.0.1:7880', URL_INVALIDA],
    ['ws://', URL_INVALIDA],
    [`http://${HOST}:7880`, ESQUEMA],
    [`https://${HOST}`, ESQUEMA],
    [`wss+unix://${HOST}`, ESQUEMA],
    // Without a scheme, a host name and port read as a scheme of their own.
    [`${HOST}:7880`, ESQUEMA],
    ['ws://livekit.otro.lan:7880', OTRO_HOST],
    [`ws://sub.${HOST}`, OTRO_HOST],
    [`ws://${HOST}.:7880`, OTRO_HOST],
    [`ws://${HOST}@otro.lan`, OTRO_HOST],
  ])('refuses %j', (url, mensaje) => {
    expect(() => revisarUrlDeLiveKit(url, HOST)).toThrowError(new Error(mensaje));
  });
});

describe('destinoDeInvitacion', () => {
  const PIN = 'oplVr1d-NjOkNBeP_84BnGdW5X7OzbRvxCigyr3UYFA';
  const CLAVE = 'zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';

  it.each([
    ['voz.grupo.lan', 'https://voz.grupo.lan:7890', 'wss://voz.grupo.lan:7880'],
    ['127.0.0.3', 'https://127.0.0.3:7890', 'wss://127.0.0.3:7880'],
    ['[2001:db8::1]', 'https://[2001:db8::1]:7890', 'wss://[2001:db8::1]:7880'],
  ])('puts the service at port 7890 of %s, whose LiveKit address passes the check', (host, base, livekit) => {
    const destino = destinoDeInvitacion(leerInvitacion(`moltrex1/${host}/${PIN}/${CLAVE}`));
    expect(destino).toEqual({ base, clave: CLAVE });
    expect(() => revisarUrlDeLiveKit(livekit, new URL(destino.base).hostname)).not.toThrow();
  });
});

describe('the document client', () => {
  const CODIGO = 'moltrex1/voz.grupo.lan/oplVr1d-NjOkNBeP_84BnGdW5X7OzbRvxCigyr3UYFA/zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';
  const RECHAZO = 'El servidor no es el de tu grupo: su certificado no coincide con la invitación.';
  const PASARELA = `http://127.0.0.1:4567/${'c'.repeat(64)}`;

  // The host bridge is looked up when its module loads, so each case loads them all anew.
  async function cargar(puente?: PuenteAnfitrion) {
    vi.resetModules();
    if (puente) vi.stubGlobal('__moltrex', puente);
    const invitacion = await import('../preferencias/invitacion');
    const servicio = await import('./servicio');
    return { invitacion, servicio };
  }

  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it('goes to the stored invitation, read at each call, and asks nothing without one', async () => {
    const red = vi.fn(async (_url: string, _opciones?: RequestInit) => new Response('[]'));
    vi.stubGlobal('fetch', red);
    const { invitacion, servicio } = await cargar();
    await invitacion.cargarInvitacion();
    await expect(servicio.listarSesiones()).rejects.toThrowError(new Error('Falta la invitación del grupo.'));
    expect(red).not.toHaveBeenCalled();

    await invitacion.guardarInvitacion(leerInvitacion(CODIGO));
    await expect(servicio.listarSesiones()).resolves.toEqual([]);
    expect(red.mock.calls).toEqual([
      ['https://voz.grupo.lan:7890/sesiones', { headers: { Authorization: `Bearer ${CODIGO.slice(-43)}` } }],
    ]);
  });

  it.each<[string, boolean, unknown, string]>([
    ['outside the host', false, null, 'Failed to fetch'],
    ['in the host, with no refusal', true, { mensaje: null }, 'Failed to fetch'],
    ['in the host, after a refused certificate', true, { mensaje: RECHAZO }, RECHAZO],
  ])('on a transport failure %s, fails with the right sentence', async (_caso, enElAnfitrion, respuesta, mensaje) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))),
    );
    const f = puenteFalso();
    f.puente.invocar.mockImplementation(async (orden: string) =>
      orden === 'leer_invitacion' ? { codigo: CODIGO } : orden === 'pasarela_al_servidor' ? { direccion: PASARELA } : respuesta,
    );
    localStorage.setItem(CLAVE_INVITACION, CODIGO);
    const { invitacion, servicio } = await cargar(enElAnfitrion ? f.puente : undefined);
    await invitacion.cargarInvitacion();
    await expect(servicio.pedirToken({ nombre: 'Ana' })).rejects.toThrowError(mensaje);
    const ordenes = f.puente.invocar.mock.calls.map(([orden]) => orden);
    expect(ordenes).toEqual(enElAnfitrion ? ['leer_invitacion', 'pasarela_al_servidor', 'rechazo_de_certificado'] : []);
  });

  it('in the host goes only through its gateway, asked once, and calls LiveKit there', async () => {
    const red = vi.fn(
      async (_url: string, _opciones?: RequestInit) =>
        new Response(JSON.stringify({ token: 't', sala: 'abcd', url: 'wss://voz.grupo.lan:7880' })),
    );
    vi.stubGlobal('fetch', red);
    const f = puenteFalso();
    f.puente.invocar.mockImplementation(async (orden: string) =>
      orden === 'leer_invitacion' ? { codigo: CODIGO } : { direccion: PASARELA },
    );
    const { invitacion, servicio } = await cargar(f.puente);
    await invitacion.cargarInvitacion();
    await expect(servicio.pedirToken({ nombre: 'Ana' })).resolves.toEqual({
      token: 't',
      sala: 'abcd',
      url: `ws://127.0.0.1:4567/${'c'.repeat(64)}/l`,
    });
    await servicio.pedirToken({ nombre: 'Ana' });
    expect(red.mock.calls.map(([url]) => url)).toEqual([`${PASARELA}/s/token?nombre=Ana`, `${PASARELA}/s/token?nombre=Ana`]);
    expect(f.puente.invocar.mock.calls.filter(([orden]) => orden === 'pasarela_al_servidor')).toHaveLength(1);

    // The answer's address is still checked against the invitation's server.
    red.mockImplementation(async () => new Response(JSON.stringify({ token: 't', sala: 'abcd', url: 'wss://otro.lan:7880' })));
    await expect(servicio.pedirToken({ nombre: 'Ana' })).rejects.toThrowError('La URL de LiveKit apunta a un host inesperado.');
  });
});
