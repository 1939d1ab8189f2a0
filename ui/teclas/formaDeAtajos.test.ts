import { describe, expect, it } from 'vitest';
import type { FormaDeAtajos } from '../host/anfitrion';
import { notaDeForma, teclaMostrada, teclasDelEscritorio } from './formaDeAtajos';

const portal = (disparadores: Record<string, string>, extra: Partial<Extract<FormaDeAtajos, { forma: 'portal' }>> = {}): FormaDeAtajos => ({
  forma: 'portal',
  disparadores,
  configurable: true,
  pendiente: false,
  ...extra,
});

describe('what the screens show of a shortcut', () => {
  it.each<[string, FormaDeAtajos | null, string]>([
    ['a plain browser: the window hears the recorded key', null, 'Ctrl+M'],
    ['X11', { forma: 'x11' }, 'Ctrl+M'],
    ['nothing hears other programs: the window still does', { forma: 'ninguna' }, 'Ctrl+M'],
    ['the desktop chose another key', portal({ silenciar: 'Ctrl+Alt+M' }), 'Ctrl+Alt+M'],
    ['the desktop has not bound it', portal({}), ''],
    ["only the desktop's commands hear it", { forma: 'orden', lineas: [] }, ''],
  ])('%s', (_caso, forma, esperado) => {
    expect(teclaMostrada(forma, 'silenciar', 'Ctrl+M')).toBe(esperado);
  });

  it('tells every form, and nothing outside the host', () => {
    expect(notaDeForma(null)).toBe('');
    const formas: FormaDeAtajos[] = [
      { forma: 'x11' },
      { forma: 'windows' },
      portal({}),
      portal({}, { pendiente: true }),
      portal({}, { error: 'El escritorio no aceptó los atajos.' }),
      { forma: 'orden', lineas: [] },
      { forma: 'ninguna' },
    ];
    const notas = formas.map(notaDeForma);
    expect(notas.every((nota) => nota !== '')).toBe(true);
    expect(new Set(notas.slice(2)).size).toBe(5);
    expect(notas[4]).toMatch(/^El escritorio no aceptó los atajos\. /);
  });

  it('lists what the desktop reports, an empty trigger as no key', () => {
    expect(teclasDelEscritorio(portal({ hablar: 'V', silenciar: '' }))).toEqual([
      { rotulo: 'Silenciarte', tecla: 'sin tecla' },
      { rotulo: 'Hablar', tecla: 'V' },
    ]);
    expect(teclasDelEscritorio({ forma: 'x11' })).toEqual([]);
  });
});
