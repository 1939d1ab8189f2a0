// The mute shortcut as a string, and the pure operations on it.
//
// A shortcut string is made of tokens joined by "+": first the modifiers that
// are present, in the fixed order Control, Alt, Shift, Super, then the ordinary
// keys as physical-key codes (`KeyM`, `Digit1`, `F8`, `Numpad1`, …), each once,
// in UTF-16 code-unit order. The empty string means no shortcut.
//
// Nothing here keeps state, fails or touches the platform. Strings read from
// storage are not validated again, so every operation takes any text. Which
// keys the desktop host can bind, and which chords its key watcher can follow,
// only the host knows: the settings screen asks it (`comprobarAtajo`).

export type TokenModificador = 'Control' | 'Alt' | 'Shift' | 'Super';

export interface Modificador {
  token: TokenModificador;
  /** The two physical keys that stand for the modifier. */
  teclas: readonly [string, string];
  texto: string;
}

/** The four modifiers, in their fixed order. */
export const MODIFICADORES: readonly Modificador[] = Object.freeze([
  { token: 'Control', teclas: ['ControlLeft', 'ControlRight'], texto: 'Ctrl' },
  { token: 'Alt', teclas: ['AltLeft', 'AltRight'], texto: 'Alt' },
  { token: 'Shift', teclas: ['ShiftLeft', 'ShiftRight'], texto: 'Shift' },
  { token: 'Super', teclas: ['MetaLeft', 'MetaRight'], texto: 'Win' },
] as const satisfies readonly Modificador[]);

export type TipoDeVeredicto = 'valido' | 'solo-modificador' | 'reservada' | 'demasiadas' | 'falta-modificador';

export type TipoDeRechazo = Exclude<TipoDeVeredicto, 'valido'>;

export type Veredicto = { tipo: 'valido'; atajo: string } | { tipo: TipoDeRechazo };

/**
 * What the settings view tells the user for each refused shortcut. Holding
 * only modifiers is not a mistake (the user has not finished), so it has none.
 */
export const MENSAJES_DE_RECHAZO: Readonly<Record<Exclude<TipoDeRechazo, 'solo-modificador'>, string>> = Object.freeze({
  'falta-modificador':
    'Una tecla sola necesita Ctrl, Alt o Shift (Ctrl+X), salvo las F (F8, menos F12). Dos teclas normales a la vez también valen: aguanta las dos y suelta.',
  reservada: 'Windows reserva F12. Elige otra tecla.',
  demasiadas: 'Como mucho cuatro teclas a la vez.',
});

const MAXIMO_DE_TECLAS_NORMALES = 4;

const RESERVADA = 'F12';

const SOLAS_PERMITIDAS: ReadonlySet<string> = new Set([
  ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`).filter((f) => f !== RESERVADA),
  'Pause',
  'ScrollLock',
  'Insert',
]);

const TECLAS_MODIFICADORAS: ReadonlySet<string> = new Set(MODIFICADORES.flatMap((m) => m.teclas));

function porUnidadesDeCodigo(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

interface TeclasSeparadas {
  modificadores: TokenModificador[];
  normales: string[];
}

function separarTeclas(teclas: readonly string[]): TeclasSeparadas {
  const sostenidas = new Set(teclas);
  const modificadores = MODIFICADORES.filter((m) => m.teclas.some((t) => sostenidas.has(t))).map((m) => m.token);
  const normales = [...sostenidas].filter((t) => t !== '' && !TECLAS_MODIFICADORAS.has(t)).sort(porUnidadesDeCodigo);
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
  if (normales.length === 1 && modificadores.length === 0 && !SOLAS_PERMITIDAS.has(normales[0]!)) {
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

/** True when the held keys satisfy the shortcut; further held keys do not matter. */
export function atajoPulsado(atajo: string, sostenidas: ReadonlySet<string>): boolean {
  const tokens = atajo.split('+').filter((token) => token !== '');
  if (tokens.length === 0) return false;
  return tokens.every((token) => {
    const modificador = MODIFICADORES.find((m) => m.token === token);
    return modificador ? modificador.teclas.some((t) => sostenidas.has(t)) : sostenidas.has(token);
  });
}

/**
 * Judges the keys held while recording the push-to-talk key: it is watched, never grabbed, so a
 * single key without modifiers is fine. Whether it may share a key with the mute shortcut is the
 * host's to say.
 */
export function evaluarTeclaParaHablar(teclas: readonly string[]): Veredicto {
  const separadas = separarTeclas(teclas);
  if (separadas.normales.length === 0) return { tipo: 'solo-modificador' };
  if (separadas.normales.length > MAXIMO_DE_TECLAS_NORMALES) return { tipo: 'demasiadas' };
  return { tipo: 'valido', atajo: unir(separadas) };
}
