import { describe, expect, it } from 'vitest';
import {
  CODIGOS_VIRTUALES,
  MENSAJES_DE_RECHAZO,
  atajoPulsado,
  codigoVirtual,
  codigosVirtuales,
  combinarTeclas,
  evaluarAtajo,
  necesitaVigilante,
  textoDeAtajo,
  type TipoDeVeredicto,
} from './atajos';

describe('recording held keys', () => {
  // Held codes in the order pressed, and what each operation makes of them.
  it.each<[string[], TipoDeVeredicto, string, string, number[], boolean]>([
    [['ControlLeft', 'ControlRight'], 'solo-modificador', 'Control', 'Ctrl', [17], false],
    [['ControlLeft', 'KeyM'], 'valido', 'Control+KeyM', 'Ctrl + M', [17, 77], false],
    [['ShiftRight', 'ControlLeft', 'KeyM'], 'valido', 'Control+Shift+KeyM', 'Ctrl + Shift + M', [17, 16, 77], false],
    [['MetaLeft', 'AltRight', 'KeyQ'], 'valido', 'Alt+Super+KeyQ', 'Alt + Win + Q', [18, 91, 81], false],
    [['Digit5', 'ShiftLeft', 'AltLeft'], 'valido', 'Alt+Shift+Digit5', 'Alt + Shift + 5', [18, 16, 53], false],
    [['KeyM'], 'falta-modificador', 'KeyM', 'M', [77], false],
    [['KeyA', 'KeyA'], 'falta-modificador', 'KeyA', 'A', [65], false],
    [['Space'], 'falta-modificador', 'Space', 'Space', [], false],
    [['Numpad1'], 'falta-modificador', 'Numpad1', 'Numpad1', [], false],
    [['F8'], 'valido', 'F8', 'F8', [119], false],
    [['F13'], 'valido', 'F13', 'F13', [124], false],
    [['Pause'], 'valido', 'Pause', 'Pause', [], false],
    [['Insert'], 'valido', 'Insert', 'Insert', [], false],
    [['F12'], 'reservada', 'F12', 'F12', [123], false],
    [['ControlLeft', 'F12'], 'reservada', 'Control+F12', 'Ctrl + F12', [17, 123], false],
    [['KeyB', 'KeyA'], 'valido', 'KeyA+KeyB', 'A + B', [65, 66], true],
    [['KeyA', 'F8', 'Digit1', 'F10'], 'valido', 'Digit1+F10+F8+KeyA', '1 + F10 + F8 + A', [49, 121, 119, 65], true],
    // Five keys in all: the watcher could not follow it, so recording refuses it.
    [
      ['ControlLeft', 'KeyA', 'KeyB', 'KeyC', 'KeyD'],
      'acorde-largo',
      'Control+KeyA+KeyB+KeyC+KeyD',
      'Ctrl + A + B + C + D',
      [17, 65, 66, 67, 68],
      true,
    ],
    [['ControlLeft', 'Numpad1'], 'valido', 'Control+Numpad1', 'Ctrl + Numpad1', [], false],
    [['AltLeft', 'Space'], 'valido', 'Alt+Space', 'Alt + Space', [], false],
    [[''], 'solo-modificador', '', '', [], false],
    [[], 'solo-modificador', '', '', [], false],
    [['', 'KeyM', '', 'ControlRight'], 'valido', 'Control+KeyM', 'Ctrl + M', [17, 77], false],
    [['AltRight', 'ControlLeft'], 'solo-modificador', 'Control+Alt', 'Ctrl + Alt', [17, 18], false],
    [['F1'], 'valido', 'F1', 'F1', [112], false],
    [['F24'], 'valido', 'F24', 'F24', [135], false],
    [['ScrollLock'], 'valido', 'ScrollLock', 'ScrollLock', [], false],
    [['F25'], 'falta-modificador', 'F25', 'F25', [], false],
    [['Escape'], 'falta-modificador', 'Escape', 'Escape', [], false],
  ])('%j', (teclas, tipo, atajo, texto, codigos, vigilante) => {
    expect(combinarTeclas(teclas)).toBe(atajo);
    expect(evaluarAtajo(teclas)).toEqual(tipo === 'valido' ? { tipo, atajo } : { tipo });
    expect(textoDeAtajo(atajo)).toBe(texto);
    expect(codigosVirtuales(atajo)).toEqual(codigos);
    expect(necesitaVigilante(atajo)).toBe(vigilante);
  });

  it.each<[string[], TipoDeVeredicto]>([
    [['KeyA', 'KeyB', 'KeyC', 'KeyD', 'KeyE'], 'demasiadas'],
    [['KeyA', 'KeyB', 'KeyC', 'KeyD', 'Numpad1'], 'demasiadas'],
    [['F12', 'KeyA', 'KeyB', 'KeyC', 'KeyD', 'KeyE'], 'reservada'],
    [['KeyA', 'Numpad1'], 'sin-codigo'],
    [['ShiftLeft', 'F12', 'KeyA'], 'reservada'],
  ])('refuses %j as %s, checking in rule order', (teclas, tipo) => {
    expect(evaluarAtajo(teclas)).toEqual({ tipo });
  });
});

describe('chords of ordinary keys are limited to four keys in all', () => {
  it.each<[string, string[], string | null]>([
    ['three keys and Control', ['KeyC', 'ControlLeft', 'KeyA', 'KeyB'], 'Control+KeyA+KeyB+KeyC'],
    ['three keys, Control and Shift', ['ControlLeft', 'ShiftRight', 'KeyA', 'KeyB', 'KeyC'], null],
    ['four ordinary keys', ['KeyD', 'KeyC', 'KeyB', 'KeyA'], 'KeyA+KeyB+KeyC+KeyD'],
    ['four ordinary keys and Control', ['KeyA', 'KeyB', 'KeyC', 'KeyD', 'ControlRight'], null],
    ['two keys with Control and Alt', ['ControlLeft', 'AltLeft', 'KeyQ', 'KeyW'], 'Control+Alt+KeyQ+KeyW'],
    ['two keys with three modifiers', ['ControlLeft', 'AltLeft', 'MetaLeft', 'KeyQ', 'KeyW'], null],
    ['both Control keys count once', ['ControlLeft', 'ControlRight', 'KeyA', 'KeyB', 'KeyC'], 'Control+KeyA+KeyB+KeyC'],
    [
      'one key with all four modifiers',
      ['MetaRight', 'ShiftLeft', 'AltLeft', 'ControlLeft', 'KeyQ'],
      'Control+Alt+Shift+Super+KeyQ',
    ],
    ['one key without a code, four modifiers', ['MetaLeft', 'ShiftLeft', 'AltLeft', 'ControlLeft', 'Numpad1'], 'Control+Alt+Shift+Super+Numpad1'],
  ])('%s', (_caso, teclas, aceptado) => {
    const veredicto = evaluarAtajo(teclas);
    if (aceptado === null) {
      expect(veredicto).toEqual({ tipo: 'acorde-largo' });
    } else {
      expect(veredicto).toEqual({ tipo: 'valido', atajo: aceptado });
      // What goes to the watcher must fit in what it watches.
      if (necesitaVigilante(aceptado)) expect(codigosVirtuales(aceptado).length).toBeLessThanOrEqual(4);
    }
  });

  it('reports a key without a code before the length of the chord', () => {
    expect(evaluarAtajo(['ControlLeft', 'AltLeft', 'ShiftLeft', 'KeyA', 'Numpad1'])).toEqual({ tipo: 'sin-codigo' });
  });
});

describe('MENSAJES_DE_RECHAZO', () => {
  it.each([
    [
      'falta-modificador',
      'Una tecla sola necesita Ctrl, Alt o Shift (Ctrl+X), salvo las F (F8, menos F12). Dos teclas normales a la vez también valen: aguanta las dos y suelta.',
    ],
    ['reservada', 'Windows reserva F12. Elige otra tecla.'],
    ['demasiadas', 'Como mucho cuatro teclas a la vez.'],
    ['sin-codigo', 'Para un atajo de dos teclas, las dos tienen que ser letras, números o teclas F.'],
    ['acorde-largo', 'Con dos o más teclas normales, como mucho cuatro teclas en total, contando Ctrl, Alt, Shift y Win.'],
  ] as const)('%s', (tipo, mensaje) => {
    expect(MENSAJES_DE_RECHAZO[tipo]).toBe(mensaje);
  });
});

describe('virtual-key codes', () => {
  it.each<[string, number | null]>([
    ['Control', 17],
    ['Alt', 18],
    ['Shift', 16],
    ['Super', 91],
    ['KeyA', 65],
    ['KeyZ', 90],
    ['Digit0', 48],
    ['Digit9', 57],
    ['F1', 112],
    ['F24', 135],
    ['ControlLeft', null],
    ['MetaRight', null],
    ['Keya', null],
    ['KeyAB', null],
    ['Key', null],
    ['Digit10', null],
    ['F0', null],
    ['F01', null],
    ['F25', null],
    ['f1', null],
    ['Numpad1', null],
    ['Space', null],
    ['Pause', null],
    ['', null],
    ['constructor', null],
    ['toString', null],
  ])('codigoVirtual(%j) is %s', (token, codigo) => {
    expect(codigoVirtual(token)).toBe(codigo);
  });

  it('has exactly the codes the host knows how to look up', () => {
    const rango = (desde: number, hasta: number): number[] =>
      Array.from({ length: hasta - desde + 1 }, (_, i) => desde + i);
    const esperados = [16, 17, 18, ...rango(48, 57), ...rango(65, 90), 91, ...rango(112, 135)];
    expect([...CODIGOS_VIRTUALES.values()].sort((a, b) => a - b)).toEqual(esperados);
    for (const [token, codigo] of CODIGOS_VIRTUALES) expect(codigoVirtual(token)).toBe(codigo);
  });

  it.each<[string, number[]]>([
    ['Control+Alt+Shift+Super+KeyA+KeyB+KeyC+KeyD', [17, 18, 16, 91, 65, 66, 67, 68]],
    ['KeyQ+KeyW', [81, 87]],
    ['Control+KeyA+KeyS', [17, 65, 83]],
    ['KeyA+Numpad1', []],
    ['KeyA++KeyB', []],
    ['KeyA+', []],
    ['', []],
  ])('codigosVirtuales(%j)', (atajo, codigos) => {
    expect(codigosVirtuales(atajo)).toEqual(codigos);
  });
});

describe('stored strings of any shape', () => {
  it.each<[string, boolean]>([
    ['', false],
    ['Control+Alt+Shift+Super', false],
    ['Control+KeyM', false],
    ['Control+', false],
    ['KeyA+', true],
    ['+', true],
    ['Numpad1+Numpad2', true],
    ['Control+Alt+KeyA+KeyB', true],
  ])('necesitaVigilante(%j) is %s', (atajo, esperado) => {
    expect(necesitaVigilante(atajo)).toBe(esperado);
  });

  it.each<[string, string]>([
    ['Super+Digit0', 'Win + 0'],
    ['Control+Alt+Shift+Super+F8', 'Ctrl + Alt + Shift + Win + F8'],
    ['KeyA+', 'A + '],
    ['nada', 'nada'],
  ])('textoDeAtajo(%j) is %j', (atajo, texto) => {
    expect(textoDeAtajo(atajo)).toBe(texto);
  });
});

describe('atajoPulsado', () => {
  it.each<[string, string[], boolean]>([
    ['Control+KeyM', ['ControlRight', 'KeyM', 'KeyX'], true],
    ['Control+KeyM', ['ControlLeft', 'KeyM'], true],
    ['Control+KeyM', ['KeyM'], false],
    ['Control+KeyM', ['ControlLeft'], false],
    ['Super+KeyM', ['MetaRight', 'KeyM'], true],
    ['Alt+Shift+Digit5', ['AltRight', 'ShiftLeft', 'Digit5'], true],
    ['Alt+Shift+Digit5', ['AltRight', 'Digit5'], false],
    ['KeyQ+KeyW', ['KeyW', 'KeyQ'], true],
    ['KeyQ+KeyW', ['KeyQ'], false],
    ['F8', ['F8'], true],
    ['F8', ['f8'], false],
    // A held modifier key is not the token itself, nor the other way round.
    ['Control', ['Control'], false],
    ['ControlLeft+KeyM', ['ControlRight', 'KeyM'], false],
    ['KeyM+', ['KeyM'], true],
    ['', [], false],
    ['', ['KeyM', 'ControlLeft', ''], false],
    ['+', [''], false],
  ])('%j with %j held is %s', (atajo, sostenidas, esperado) => {
    expect(atajoPulsado(atajo, new Set(sostenidas))).toBe(esperado);
  });
});
