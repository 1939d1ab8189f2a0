import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CLAVE_CONFIGURACION,
  cargarConfiguracion,
  configuracionPorDefecto,
  elegirDispositivo,
  guardarConfiguracion,
  normalizarConfiguracion,
  problemasDeConfiguracion,
  restriccionesDeCaptura,
  type Configuracion,
} from './configuracion';
import { leerInvitacion } from './invitacion';

const SIN_NOMBRE = 'Escribe tu nombre para que el grupo sepa quién habla.';
const NOMBRE_LARGO = 'El nombre admite hasta 24 caracteres.';
const SIN_ATAJO = 'Elige un atajo para silenciarte.';
const SIN_INVITACION = 'Falta la invitación del grupo.';

const DEFECTO: Configuracion = {
  nombre: '',
  microfonoId: 'default',
  altavozId: 'default',
  supresionRuido: true,
  atajoSilenciar: '',
};

const valida = (cambios: Partial<Configuracion> = {}): Configuracion => ({
  nombre: 'Ana',
  microfonoId: 'mic-1',
  altavozId: 'out-2',
  supresionRuido: false,
  atajoSilenciar: 'Control+KeyM',
  ...cambios,
});

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('configuracionPorDefecto', () => {
  it('hands out the defaults as a fresh copy each time', () => {
    const primera = configuracionPorDefecto();
    expect(primera).toEqual(DEFECTO);
    primera.nombre = 'cambiado';
    primera.supresionRuido = false;
    expect(configuracionPorDefecto()).toEqual(DEFECTO);
    expect(configuracionPorDefecto()).not.toBe(configuracionPorDefecto());
  });
});

describe('cargarConfiguracion', () => {
  it.each<[string, string | null, Configuracion]>([
    ['nothing stored', null, DEFECTO],
    ['the empty string', '', DEFECTO],
    ['JSON null', 'null', DEFECTO],
    ['a number', '42', DEFECTO],
    ['a string', '"Ana"', DEFECTO],
    ['a boolean', 'true', DEFECTO],
    ['an array', '["Ana","mic"]', DEFECTO],
    ['an empty object', '{}', DEFECTO],
    ['a complete record', JSON.stringify(valida()), valida()],
    [
      'members of the wrong type',
      '{"nombre":7,"microfonoId":null,"altavozId":["x"],"supresionRuido":"false","atajoSilenciar":{}}',
      DEFECTO,
    ],
    ['supresionRuido false as a boolean', '{"supresionRuido":false}', { ...DEFECTO, supresionRuido: false }],
    [
      'an empty microphone id and a name with spaces, kept as they are',
      '{"nombre":"  Ana  ","microfonoId":""}',
      { ...DEFECTO, nombre: '  Ana  ', microfonoId: '' },
    ],
    [
      'an unchecked shortcut and extra members',
      '{"atajoSilenciar":"nada","version":2,"tema":"claro"}',
      { ...DEFECTO, atajoSilenciar: 'nada' },
    ],
  ])('%s', (_caso, guardado, esperado) => {
    if (guardado !== null) localStorage.setItem(CLAVE_CONFIGURACION, guardado);
    const cargada = cargarConfiguracion();
    expect(cargada).toEqual(esperado);
    expect(Object.keys(cargada)).toEqual(Object.keys(DEFECTO));
  });

  it('yields the defaults for text that is not JSON and leaves that text stored', () => {
    localStorage.setItem(CLAVE_CONFIGURACION, '{nombre: Ana');
    expect(cargarConfiguracion()).toEqual(DEFECTO);
    expect(localStorage.getItem(CLAVE_CONFIGURACION)).toBe('{nombre: Ana');
  });

  it('yields the defaults when reading the storage throws', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new DOMException('denegado', 'SecurityError');
      },
    });
    expect(cargarConfiguracion()).toEqual(DEFECTO);
  });
});

describe('normalizarConfiguracion', () => {
  it('builds a new record and leaves the given value alone', () => {
    const dado = { ...valida(), extra: 1 };
    const normal = normalizarConfiguracion(dado);
    expect(normal).toEqual(valida());
    expect(normal).not.toBe(dado);
    expect(dado.extra).toBe(1);
  });

  it('yields the defaults for nothing', () => {
    expect(normalizarConfiguracion()).toEqual(DEFECTO);
    expect(normalizarConfiguracion(undefined)).toEqual(DEFECTO);
  });
});

describe('guardarConfiguracion', () => {
  it('stores compact JSON with exactly the five members in order', () => {
    const desordenado = {
      atajoSilenciar: 'F8',
      extra: 'fuera',
      supresionRuido: true,
      altavozId: 'out "2"',
      microfonoId: '',
      nombre: ' Ana ',
    };
    guardarConfiguracion(desordenado);
    expect(localStorage.getItem(CLAVE_CONFIGURACION)).toBe(
      '{"nombre":" Ana ","microfonoId":"","altavozId":"out \\"2\\"","supresionRuido":true,"atajoSilenciar":"F8"}',
    );
  });

  it('gives back an equal record after a reload', () => {
    const registro = valida({ nombre: '  Ñandú 😀 ', microfonoId: '' });
    guardarConfiguracion(registro);
    expect(cargarConfiguracion()).toEqual(registro);
  });

  it('ignores storage that throws on writing', () => {
    vi.stubGlobal('localStorage', {
      setItem: () => {
        throw new DOMException('lleno', 'QuotaExceededError');
      },
    });
    expect(() => guardarConfiguracion(valida())).not.toThrow();
  });
});

describe('problemasDeConfiguracion', () => {
  const veinticuatro = 'abcdefghijklmnopqrstuvwx';
  const invitacion = leerInvitacion(`moltrex1/voz.grupo.lan/${'p'.repeat(43)}/${'c'.repeat(43)}`);

  it.each<[string, Partial<Configuracion>, string[]]>([
    ['nothing chosen, in check order', { nombre: '', atajoSilenciar: '' }, [SIN_NOMBRE, SIN_ATAJO]],
    ['a valid record', {}, []],
    ['a name of three spaces', { nombre: '   ' }, [SIN_NOMBRE]],
    ['a name of only tabs and line ends', { nombre: '\t\n\r\v\f' }, [SIN_NOMBRE]],
    [
      'a name of only other space separators and U+FEFF',
      { nombre: '\u00a0\u1680\u2003\u202f\u205f\u3000\ufeff\u2028\u2029' },
      [SIN_NOMBRE],
    ],
    ['a zero-width space, which is no white space', { nombre: '\u200b' }, []],
    ['24 units surrounded by spaces', { nombre: `  ${veinticuatro}\u3000` }, []],
    ['25 units after trimming', { nombre: ` ${veinticuatro}y ` }, [NOMBRE_LARGO]],
    ['25 units and no shortcut', { nombre: `${veinticuatro}y`, atajoSilenciar: '' }, [NOMBRE_LARGO, SIN_ATAJO]],
    ['12 astral characters (24 units)', { nombre: '😀'.repeat(12) }, []],
    ['an astral character making 25 units', { nombre: `${'a'.repeat(23)}😀` }, [NOMBRE_LARGO]],
    ['a shortcut of one space, not trimmed', { atajoSilenciar: ' ' }, []],
    ['no shortcut', { atajoSilenciar: '' }, [SIN_ATAJO]],
  ])('%s', (_caso, cambios, esperados) => {
    const registro = valida(cambios);
    const copia = { ...registro };
    expect(problemasDeConfiguracion(registro, invitacion)).toEqual(esperados);
    expect(registro).toEqual(copia);
  });

  it.each<[string, Partial<Configuracion>, string[]]>([
    ['nothing at all, the invitation last', { nombre: '', atajoSilenciar: '' }, [SIN_NOMBRE, SIN_ATAJO, SIN_INVITACION]],
    ['a valid record', {}, [SIN_INVITACION]],
  ])('without an invitation: %s', (_caso, cambios, esperados) => {
    expect(problemasDeConfiguracion(valida(cambios), null)).toEqual(esperados);
  });
});

describe('restriccionesDeCaptura', () => {
  it.each([true, false])('carries exactly the five members with noise suppression %s', (supresionRuido) => {
    expect(restriccionesDeCaptura(valida({ microfonoId: 'mic-9', supresionRuido }))).toStrictEqual({
      deviceId: 'mic-9',
      echoCancellation: true,
      noiseSuppression: supresionRuido,
      autoGainControl: false,
      voiceIsolation: false,
    });
  });
});

describe('elegirDispositivo', () => {
  it.each<[string, string[], string]>([
    ['mic-2', ['default', 'mic-1', 'mic-2'], 'mic-2'],
    ['mic-3', ['default', 'mic-1'], 'default'],
    ['mic-1', [], 'default'],
    ['MIC-1', ['mic-1'], 'default'],
    ['', ['', 'mic-1'], ''],
  ])('%s among %j yields %s', (id, presentes, esperado) => {
    expect(elegirDispositivo(id, presentes)).toBe(esperado);
  });
});
