// What the screens say of the way the shortcuts are heard: which key a shortcut really has, and
// the sentence that tells the form in force. Nothing is shown as bound that nothing hears.
import type { FormaDeAtajos } from '../host/anfitrion';

export type IdDeAtajo = 'silenciar' | 'hablar';

/**
 * The key to show beside a shortcut: the recorded one where the app hears it (X11, Windows, a
 * plain browser, the window's own keys), the one the desktop reports where the desktop owns the
 * keys, none where the desktop's own shortcuts run commands the app cannot see.
 */
export function teclaMostrada(forma: FormaDeAtajos | null, id: IdDeAtajo, grabada: string): string {
  if (forma === null) return grabada;
  switch (forma.forma) {
    case 'portal':
      return forma.disparadores[id] ?? '';
    case 'orden':
      return '';
    default:
      return grabada;
  }
}

export const ORDENES_DEL_ESCRITORIO: readonly string[] = [
  'moltrex --silenciar   (silenciarte o dejar de estarlo)',
  'moltrex --hablar      (al pulsar la tecla para hablar)',
  'moltrex --callar      (al soltarla)',
];

/** The sentence for the form in force; empty where there is nothing to say. */
export function notaDeForma(forma: FormaDeAtajos | null): string {
  if (forma === null) return '';
  switch (forma.forma) {
    case 'x11':
    case 'windows':
      return 'Los atajos funcionan aunque uses otro programa.';
    case 'portal':
      if (forma.error !== undefined) return `${forma.error} Los atajos solo funcionan con el botón.`;
      if (forma.pendiente) return 'El escritorio está registrando los atajos; puede pedirte permiso.';
      return 'El escritorio gestiona estos atajos: puede pedirte permiso y elegir otras teclas.';
    case 'orden':
      return 'Este escritorio no deja a moltrex oír las teclas mientras usas otro programa: asigna estas órdenes en los atajos de tu escritorio.';
    case 'ninguna':
      return 'Este escritorio no deja oír atajos mientras usas otro programa: solo funcionan con la ventana de moltrex delante.';
  }
}

/** What the desktop reports for each shortcut, in the order the screens list them. */
export function teclasDelEscritorio(forma: FormaDeAtajos | null): { rotulo: string; tecla: string }[] {
  if (forma === null || forma.forma !== 'portal') return [];
  const filas: { rotulo: string; tecla: string }[] = [];
  for (const [id, rotulo] of [
    ['silenciar', 'Silenciarte'],
    ['hablar', 'Hablar'],
  ] as const) {
    const tecla = forma.disparadores[id];
    if (tecla !== undefined) filas.push({ rotulo, tecla: tecla === '' ? 'sin tecla' : tecla });
  }
  return filas;
}
