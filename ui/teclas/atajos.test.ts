import { describe, expect, it } from 'vitest';
import {
  MENSAJES_DE_RECHAZO,
  atajoPulsado,
  combinarTeclas,
  evaluarTeclaParaHablar,
  evaluarAtajo,
  textoDeAtajo,
  type TipoDeVeredicto,
} from './atajos';

describe('recording held keys', () => {
  // Held codes in the order pressed, and what each operation makes of them.
  it.each<[string[], TipoDeVeredicto, string, string]>([
    [['ControlLeft', 'ControlRight'], 'solo-modificador', 'Control', 'Ctrl'],
    [['ControlLeft', 'KeyM'], 'valido', 'Control+KeyM', 'Ctrl + M'],
    [['ShiftRight', 'ControlLeft', 'KeyM'], 'valido', 'Control+Shift+KeyM', 'Ctrl + Shift + M'],
    [['MetaLeft', 'AltRight', 'KeyQ'], 'valido', 'Alt+Super+KeyQ', 'Alt + Win + Q'],
    [['Digit5', 'ShiftLeft', 'AltLeft'], 'valido', 'Alt+Shift+Digit5', 'Alt + Shift + 5'],
    [['KeyM'], 'falta-modificador', 'KeyM', 'M'],
    [['KeyA', 'KeyA'], 'falta-modificador', 'KeyA', 'A'],
    [['Space'], 'falta-modificador', 'Space', 'Space'],
    [['Numpad1'], 'falta-modificador', 'Numpad1', 'Numpad1'],
    [['F8'], 'valido', 'F8', 'F8'],
    [['F13'], 'valido', 'F13', 'F13'],
    [['Pause'], 'valido', 'Pause', 'Pause'],
    [['Insert'], 'valido', 'Insert', 'Insert'],
    [['F12'], 'reservada', 'F12', 'F12'],
    [['ControlLeft', 'F12'], 'reservada', 'Control+F12', 'Ctrl + F12'],
    [['KeyB', 'KeyA'], 'valido', 'KeyA+KeyB', 'A + B'],
    [['KeyA', 'F8', 'Digit1', 'F10'], 'valido', 'Digit1+F10+F8+KeyA', '1 + F10 + F8 + A'],
    [['ControlLeft', 'Numpad1'], 'valido', 'Control+Numpad1', 'Ctrl + Numpad1'],
    [['AltLeft', 'Space'], 'valido', 'Alt+Space', 'Alt + Space'],
    [[''], 'solo-modificador', '', ''],
    [[], 'solo-modificador', '', ''],
    [['', 'KeyM', '', 'ControlRight'], 'valido', 'Control+KeyM', 'Ctrl + M'],
    [['AltRight', 'ControlLeft'], 'solo-modificador', 'Control+Alt', 'Ctrl + Alt'],
    [['F1'], 'valido', 'F1', 'F1'],
    [['F24'], 'valido', 'F24', 'F24'],
    [['ScrollLock'], 'valido', 'ScrollLock', 'ScrollLock'],
    [['F25'], 'falta-modificador', 'F25', 'F25'],
    [['Escape'], 'falta-modificador', 'Escape', 'Escape'],
  ])('%j', (teclas, tipo, atajo, texto) => {
    expect(combinarTeclas(teclas)).toBe(atajo);
    expect(evaluarAtajo(teclas)).toEqual(tipo === 'valido' ? { tipo, atajo } : { tipo });
    expect(textoDeAtajo(atajo)).toBe(texto);
  });

  it.each<[string[], TipoDeVeredicto]>([
    [['KeyA', 'KeyB', 'KeyC', 'KeyD', 'KeyE'], 'demasiadas'],
    [['KeyA', 'KeyB', 'KeyC', 'KeyD', 'Numpad1'], 'demasiadas'],
    [['F12', 'KeyA', 'KeyB', 'KeyC', 'KeyD', 'KeyE'], 'reservada'],
    [['ShiftLeft', 'F12', 'KeyA'], 'reservada'],
  ])('refuses %j as %s, checking in rule order', (teclas, tipo) => {
    expect(evaluarAtajo(teclas)).toEqual({ tipo });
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
  ] as const)('%s', (tipo, mensaje) => {
    expect(MENSAJES_DE_RECHAZO[tipo]).toBe(mensaje);
  });
});

describe('stored strings of any shape', () => {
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

describe('evaluarTeclaParaHablar', () => {
  it.each([
    [['KeyV'], { tipo: 'valido', atajo: 'KeyV' }],
    [['Space'], { tipo: 'valido', atajo: 'Space' }],
    [['F12'], { tipo: 'valido', atajo: 'F12' }],
    [['ShiftLeft', 'KeyV'], { tipo: 'valido', atajo: 'Shift+KeyV' }],
    [['ControlLeft'], { tipo: 'solo-modificador' }],
    [['KeyA', 'KeyB', 'KeyC', 'KeyD', 'KeyE'], { tipo: 'demasiadas' }],
  ] as const)('%j', (teclas, esperado) => {
    expect(evaluarTeclaParaHablar(teclas)).toEqual(esperado);
  });
});
