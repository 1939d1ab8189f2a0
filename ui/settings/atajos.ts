// The mute shortcut as a string, and the pure operations on it.
//
// A shortcut string is made of tokens joined by "+": first the modifiers that
// are present, in the fixed order Control, Alt, Shift, Super, then the ordinary
// keys as physical-key codes (`KeyM`, `Digit1`, `F8`, `Numpad1`, …), each once,
// in UTF-16 code-unit order. The empty string means no shortcut.
//
// Nothing here keeps state, fails or touches the platform. Strings read from
// storage are not validated again, so every operation takes any text.

export type TokenModificador = 'Control' | 'Alt' | 'Shift' | 'Super';

export interface Modificador {
  token: TokenModificador;
  /** The two physical keys that stand for the modifier. */
  teclas: readonly [string, string];
  /** Win32 virtual-key code; for Super only the left Windows key. */
  codigoVirtual: number;
  texto: string;
}

/** The four modifiers, in their fixed order. */
export const MODIFICADORES: readonly Modificador[] = Object.freeze([
  { token: 'Control', teclas: ['ControlLeft', 'ControlRight'], codigoVirtual: 17, texto: 'Ctrl' },
  { token: 'Alt', teclas: ['AltLeft', 'AltRight'], codigoVirtual: 18, texto: 'Alt' },
  { token: 'Shift', teclas: ['ShiftLeft', 'ShiftRight'], codigoVirtual: 16, texto: 'Shift' },
  { token: 'Super', teclas: ['MetaLeft', 'MetaRight'], codigoVirtual: 91, texto: 'Win' },
] as const satisfies readonly Modificador[]);

export type TipoDeVeredicto =
  | 'valido'
  | 'solo-modificador'
  | 'reservada'
  | 'demasiadas'
  | 'sin-codigo'
  | 'acorde-largo'
  | 'falta-modificador';

export type TipoDeRechazo = Exclude<TipoDeVeredicto, 'valido'>;

export type Veredicto = { tipo: 'valido'; atajo: string } | { tipo: TipoDeRechazo };

/**
 * What the settings view tells the user for each refused shortcut. Holding
 * only modifiers is not a mistake (the user has not finished), so it has none.
 */
export const MENSAJES_DE_RECHAZO: Readonly<Record<Exclude<TipoDeRechazo, 'solo-modificador'>, string>> =
  Object.freeze({
    'falta-modificador':
      'Una tecla sola necesita Ctrl, Alt o Shift (Ctrl+X), salvo las F (F8, menos F12). Dos teclas normales a la vez también valen: aguanta las dos y suelta.',
    reservada: 'Windows reserva F12. Elige otra tecla.',
    demasiadas: 'Como mucho cuatro teclas a la vez.',
    'sin-codigo': 'Para un atajo de dos teclas, las dos tienen que ser letras, números o teclas F.',
    'acorde-largo':
      'Con dos o más teclas normales, como mucho cuatro teclas en total, contando Ctrl, Alt, Shift y Win.',
  });

const MAXIMO_DE_TECLAS_NORMALES = 4;

// The host's key watcher looks at no more than this many virtual keys, so a
// chord of ordinary keys (which goes to the watcher) may not hold more keys,
// modifiers included; otherwise it would fire on a part of the chord.
const MAXIMO_DE_TECLAS_EN_ACORDE = 4;

const RESERVADA = 'F12';

const SOLAS_PERMITIDAS: ReadonlySet<string> = new Set([
  ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`).filter((f) => f !== RESERVADA),
  'Pause',
  'ScrollLock',
  'Insert',
]);

const TOKENS_MODIFICADORES: ReadonlySet<string> = new Set(MODIFICADORES.map((m) => m.token));
const TECLAS_MODIFICADORAS: ReadonlySet<string> = new Set(MODIFICADORES.flatMap((m) => m.teclas));

/**
 * Every token that has a Win32 virtual-key code, with that code: the four
 * modifiers, `KeyA`…`KeyZ` (65–90), `Digit0`…`Digit9` (48–57) and `F1`…`F24`
 * (112–135). The host's key-state lookup must know every code in it.
 */
export const CODIGOS_VIRTUALES: ReadonlyMap<string, number> = new Map<string, number>([
  ...MODIFICADORES.map((m): [string, number] => [m.token, m.codigoVirtual]),
  ...Array.from({ length: 26 }, (_, i): [string, number] => [`Key${String.fromCharCode(65 + i)}`, 65 + i]),
  ...Array.from({ length: 10 }, (_, i): [string, number] => [`Digit${i}`, 48 + i]),
  ...Array.from({ length: 24 }, (_, i): [string, number] => [`F${i + 1}`, 112 + i]),
]);

function porUnidadesDeCodigo(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

interface TeclasSeparadas {
  modificadores: TokenModificador[];
  normales: string[];
}

function separarTeclas(teclas: readonly string[]): TeclasSeparadas {
  const sostenidas = new Set(teclas);
  const modificadores = MODIFICADORES.filter((m) => m.teclas.some((t) => sostenidas.has(t))).map(
    (m) => m.token,
  );
  const normales = [...sostenidas]
    .filter((t) => t !== '' && !TECLAS_MODIFICADORAS.has(t))
    .sort(porUnidadesDeCodigo);
  return { modificadores, normales };
}

function unir({ modificadores, normales }: TeclasSeparadas): string {
  return [...modificadores, ...normales].join('+');
}

/** The shortcut string of the held keys; only modifiers give a string of modifiers alone. */
export function combinarTeclas(teclas: readonly string[]): string {
  return unir(separarTeclas(teclas));
}

/** Judges the keys held while recording; the first rule that matches decides. */
export function evaluarAtajo(teclas: readonly string[]): Veredicto {
  const separadas = separarTeclas(teclas);
  const { modificadores, normales } = separadas;
  if (normales.length === 0) return { tipo: 'solo-modificador' };
  if (normales.includes(RESERVADA)) return { tipo: 'reservada' };
  if (normales.length > MAXIMO_DE_TECLAS_NORMALES) return { tipo: 'demasiadas' };
  if (normales.length > 1) {
    if (normales.some((t) => codigoVirtual(t) === null)) return { tipo: 'sin-codigo' };
    if (modificadores.length + normales.length > MAXIMO_DE_TECLAS_EN_ACORDE) return { tipo: 'acorde-largo' };
  } else if (modificadores.length === 0 && !SOLAS_PERMITIDAS.has(normales[0]!)) {
    return { tipo: 'falta-modificador' };
  }
  return { tipo: 'valido', atajo: unir(separadas) };
}

/** Display form: "Control+Shift+KeyM" reads "Ctrl + Shift + M". */
export function textoDeAtajo(atajo: string): string {
  return atajo
    .split('+')
    .map((token) => {
      if (token === 'Control') return 'Ctrl';
      if (token === 'Super') return 'Win';
      if (token.startsWith('Key')) return token.slice(3);
      if (token.startsWith('Digit')) return token.slice(5);
      return token;
    })
    .join(' + ');
}

/** The token's Win32 virtual-key code, or null when it has none. */
export function codigoVirtual(token: string): number | null {
  return CODIGOS_VIRTUALES.get(token) ?? null;
}

/** One code per token, modifiers first; empty as soon as one token has no code. */
export function codigosVirtuales(atajo: string): number[] {
  const codigos: number[] = [];
  for (const token of atajo.split('+')) {
    const codigo = codigoVirtual(token);
    if (codigo === null) return [];
    codigos.push(codigo);
  }
  return codigos;
}

/** True for a chord of two or more ordinary keys, which only the host's key watcher can follow. */
export function necesitaVigilante(atajo: string): boolean {
  return atajo.split('+').filter((token) => !TOKENS_MODIFICADORES.has(token)).length > 1;
}

/** True when the held keys satisfy the shortcut; further held keys do not matter. */
export function atajoPulsado(atajo: string, sostenidas: ReadonlySet<string>): boolean {
  const tokens = atajo.split('+').filter((token) => token !== '');
  if (tokens.length === 0) return false;
  return tokens.every((token) => {
    const modificador = MODIFICADORES.find((m) => m.token === token);
    return modificador ? modificador.teclas.some((t) => sostenidas.has(t)) : sostenidas.has(token);
  });
}
