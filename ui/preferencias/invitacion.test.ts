import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PuenteAnfitrion } from '../host/anfitrion';
import { puenteFalso } from '../host/puenteFalso';
import { CLAVE_INVITACION, leerInvitacion, type Invitacion } from './invitacion';

type Modulo = typeof import('./invitacion');

const PIN = 'oplVr1d-NjOkNBeP_84BnGdW5X7OzbRvxCigyr3UYFA';
const CLAVE = 'zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';
const NO_VALIDA = 'La invitación no es válida: cópiala entera, tal como te la dieron.';

const codigo = (host: string, pin = PIN, clave = CLAVE) => `moltrex1/${host}/${pin}/${clave}`;
const de = (host: string): Invitacion => ({ host, pin: PIN, clave: CLAVE, codigo: codigo(host) });

describe('leerInvitacion', () => {
  const etiqueta63 = 'a'.repeat(63);
  // 4 × 63 + 3 dots = 255; cut to exactly 253.
  const nombre253 = [etiqueta63, etiqueta63, etiqueta63, etiqueta63].join('.').slice(0, 253);

  it.each<[string, string, string]>([
    ['a name', codigo('voz.grupo.lan'), 'voz.grupo.lan'],
    ['a one-label name', codigo('localhost'), 'localhost'],
    ['a name with inner hyphens and digits', codigo('srv-01.a-b.example'), 'srv-01.a-b.example'],
    ['a name of 253 characters', codigo(nombre253), nombre253],
    ['an IPv4 address', codigo('127.0.0.1'), '127.0.0.1'],
    ['an IPv4 address at the edges', codigo('255.0.10.200'), '255.0.10.200'],
    ['an IPv6 address', codigo('[::1]'), '[::1]'],
    ['an IPv6 address as the parser writes it', codigo('[2001:db8::7:1]'), '[2001:db8::7:1]'],
    ['an IPv4-mapped IPv6 address in hex', codigo('[::ffff:7f00:1]'), '[::ffff:7f00:1]'],
    ['the line as printed', `invitación: ${codigo('voz.grupo.lan')}`, 'voz.grupo.lan'],
    ['the label without a space', `invitación:${codigo('voz.grupo.lan')}`, 'voz.grupo.lan'],
    ['surrounding white space and line ends', ` \t${codigo('voz.grupo.lan')}\r\n`, 'voz.grupo.lan'],
    ['the printed line with spaces around', `\n  invitación:\t ${codigo('voz.grupo.lan')} \n`, 'voz.grupo.lan'],
  ])('reads %s', (_caso, texto, host) => {
    expect(leerInvitacion(texto)).toEqual(de(host));
  });

  it('gives the key and pin as written, case kept', () => {
    const pin = 'A'.repeat(21) + '_' + 'z'.repeat(21);
    const clave = '-'.repeat(43);
    expect(leerInvitacion(codigo('a.b', pin, clave))).toEqual({ host: 'a.b', pin, clave, codigo: codigo('a.b', pin, clave) });
  });

  it.each<[string, string]>([
    ['an empty text', ''],
    ['white space only', ' \n\t '],
    ['the label alone', 'invitación: '],
    ['the label in capitals', `Invitación: ${codigo('voz.grupo.lan')}`],
    ['the label without its accent', `invitacion: ${codigo('voz.grupo.lan')}`],
    ['the label twice', `invitación: invitación: ${codigo('voz.grupo.lan')}`],
    ['another version', `moltrex2/voz.grupo.lan/${PIN}/${CLAVE}`],
    ['the version in capitals', `MOLTREX1/voz.grupo.lan/${PIN}/${CLAVE}`],
    ['a part missing', `moltrex1/voz.grupo.lan/${PIN}`],
    ['a part more', `${codigo('voz.grupo.lan')}/x`],
    ['a trailing slash', `${codigo('voz.grupo.lan')}/`],
    ['two slashes in a row', `moltrex1//voz.grupo.lan/${PIN}/${CLAVE}`],
    ['a word after the code', `${codigo('voz.grupo.lan')} gracias`],
    ['the code in quotes', `"${codigo('voz.grupo.lan')}"`],
    ['two codes on two lines', `${codigo('a.lan')}\n${codigo('b.lan')}`],
    ['a space inside the code', codigo('voz.grupo.lan', PIN.slice(0, 20) + ' ' + PIN.slice(21))],
    ['a pin one character short', codigo('voz.grupo.lan', PIN.slice(1))],
    ['a pin one character long', codigo('voz.grupo.lan', PIN + 'A')],
    ['a pin in standard base64 with padding', codigo('voz.grupo.lan', 'oplVr1d+NjOkNBeP/84BnGdW5X7OzbRvxCigyr3UYFA=')],
    ['a pin with +', codigo('voz.grupo.lan', '+' + PIN.slice(1))],
    ['a key with padding', codigo('voz.grupo.lan', PIN, CLAVE.slice(1) + '=')],
    ['a key one character short', codigo('voz.grupo.lan', PIN, CLAVE.slice(1))],
    ['a key with a non-ASCII letter', codigo('voz.grupo.lan', PIN, 'ñ' + CLAVE.slice(1))],
    ['an empty host', codigo('')],
    ['a host in capitals', codigo('Voz.grupo.lan')],
    ['a trailing dot', codigo('voz.grupo.lan.')],
    ['a leading dot', codigo('.voz.grupo.lan')],
    ['an empty label', codigo('voz..lan')],
    ['a label starting with a hyphen', codigo('-voz.lan')],
    ['a label ending with a hyphen', codigo('voz-.lan')],
    ['an underscore', codigo('voz_grupo.lan')],
    ['a non-ASCII name', codigo('peña.lan')],
    ['a name of 254 characters', codigo(`a${nombre253}`)],
    ['a name whose last label is a number', codigo('voz.1')],
    ['a broken punycode label', codigo('xn--zz.lan')],
    ['a host with a port', codigo('voz.grupo.lan:7890')],
    ['a host with user information', codigo('ana@voz.grupo.lan')],
    ['an IPv4 address with a leading zero', codigo('192.168.001.1')],
    ['an IPv4 address with three parts', codigo('127.0.1')],
    ['an IPv4 address with five parts', codigo('1.2.3.4.5')],
    ['an IPv4 number over 255', codigo('256.0.0.1')],
    ['an IPv4 address as one number', codigo('2130706433')],
    ['an IPv4 address in hex', codigo('0x7f.0.0.1')],
    ['an IPv6 address without brackets', codigo('::1')],
    ['an IPv6 address in capitals', codigo('[2001:DB8::1]')],
    ['an IPv6 address not compressed', codigo('[0:0:0:0:0:0:0:1]')],
    ['an IPv6 address with a dotted tail', codigo('[::ffff:127.0.0.1]')],
    ['an IPv6 address with a zone', codigo('[fe80::1%25eth0]')],
    ['an unclosed bracket', codigo('[::1')],
  ])('refuses %s', (_caso, texto) => {
    expect(() => leerInvitacion(texto)).toThrowError(new Error(NO_VALIDA));
  });
});

// The bridge is looked up when the host module loads, so each case loads both anew.
async function cargar(puente?: PuenteAnfitrion): Promise<Modulo> {
  vi.resetModules();
  if (puente) vi.stubGlobal('__moltrex', puente);
  return import('./invitacion');
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('in a plain browser', () => {
  it.each<[string, string | null, Invitacion | null]>([
    ['nothing stored', null, null],
    ['a stored code', codigo('voz.grupo.lan'), de('voz.grupo.lan')],
    ['a stored printed line', `invitación: ${codigo('[::1]')}\n`, de('[::1]')],
    ['a stored text that is no invitation', 'moltrex1/voz/corta/corta', null],
  ])('loads %s', async (_caso, almacenado, esperada) => {
    if (almacenado !== null) localStorage.setItem(CLAVE_INVITACION, almacenado);
    const m = await cargar();
    await expect(m.cargarInvitacion()).resolves.toEqual(esperada);
    expect(m.invitacionGuardada()).toEqual(esperada);
  });

  it('stores the code alone, holds it at once, and asks for no reload', async () => {
    const m = await cargar();
    await m.cargarInvitacion();
    const nueva = leerInvitacion(`  invitación: ${codigo('127.0.0.1')} `);
    await expect(m.guardarInvitacion(nueva)).resolves.toBe(false);
    expect(localStorage.getItem(CLAVE_INVITACION)).toBe(codigo('127.0.0.1'));
    expect(m.invitacionGuardada()).toEqual(nueva);
    await expect(m.cargarInvitacion()).resolves.toEqual(nueva);
  });

  it('holds the invitation for the document when the storage refuses it', async () => {
    const m = await cargar();
    const almacen = localStorage;
    vi.stubGlobal('localStorage', {
      setItem: () => {
        throw new DOMException('lleno', 'QuotaExceededError');
      },
    });
    await expect(m.guardarInvitacion(de('voz.grupo.lan'))).resolves.toBe(false);
    expect(m.invitacionGuardada()).toEqual(de('voz.grupo.lan'));
    expect(almacen.getItem(CLAVE_INVITACION)).toBeNull();
  });

  it('gives none when the storage cannot be read', async () => {
    localStorage.setItem(CLAVE_INVITACION, codigo('voz.grupo.lan'));
    const m = await cargar();
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new DOMException('no', 'SecurityError');
      },
    });
    await expect(m.cargarInvitacion()).resolves.toBeNull();
  });
});

describe('inside the desktop host', () => {
  it.each<[string, unknown, Invitacion | null]>([
    ['a stored code', { codigo: codigo('voz.grupo.lan') }, de('voz.grupo.lan')],
    ['none', { codigo: null }, null],
    ['a code that is no invitation', { codigo: 'moltrex1/x' }, null],
    ['an answer of another shape', { invitacion: codigo('voz.grupo.lan') }, null],
    ['no answer', null, null],
  ])('loads %s from the host, never from local storage', async (_caso, respuesta, esperada) => {
    localStorage.setItem(CLAVE_INVITACION, codigo('otro.lan'));
    const f = puenteFalso();
    f.puente.invocar.mockResolvedValue(respuesta);
    const m = await cargar(f.puente);
    await expect(m.cargarInvitacion()).resolves.toEqual(esperada);
    expect(f.puente.invocar.mock.calls).toEqual([['leer_invitacion', {}]]);
  });

  it('gives none when the host fails to answer', async () => {
    const f = puenteFalso();
    f.puente.invocar.mockRejectedValue(new Error('sin perfil'));
    const m = await cargar(f.puente);
    await expect(m.cargarInvitacion()).resolves.toBeNull();
  });

  it('hands a new code to the host and expects the reload; the same code again asks nothing', async () => {
    const f = puenteFalso();
    f.puente.invocar.mockResolvedValueOnce({ codigo: codigo('voz.grupo.lan') }).mockResolvedValue({});
    const m = await cargar(f.puente);
    await m.cargarInvitacion();

    await expect(m.guardarInvitacion(de('voz.grupo.lan'))).resolves.toBe(false);
    await expect(m.guardarInvitacion(de('[::1]'))).resolves.toBe(true);
    expect(f.puente.invocar.mock.calls).toEqual([
      ['leer_invitacion', {}],
      ['guardar_invitacion', { codigo: codigo('[::1]') }],
    ]);
    expect(m.invitacionGuardada()).toEqual(de('[::1]'));
    expect(localStorage.getItem(CLAVE_INVITACION)).toBeNull();
  });

  it('fails with the host text when it refuses the code, keeping the one it held', async () => {
    const f = puenteFalso();
    f.puente.invocar.mockResolvedValueOnce({ codigo: null }).mockRejectedValue(new Error('La invitación no es válida.'));
    const m = await cargar(f.puente);
    await m.cargarInvitacion();
    await expect(m.guardarInvitacion(de('voz.grupo.lan'))).rejects.toThrowError(new Error('La invitación no es válida.'));
    expect(m.invitacionGuardada()).toBeNull();
  });
});
