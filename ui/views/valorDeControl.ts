import type { Directive } from 'vue';

/**
 * `v-valor`: keeps a form control's current value on the bound one, writing it only when it
 * differs. A plain `:value` binding also rewrites the `value` attribute on every render, and
 * the desktop host's web engine lays a slider out again for each such write, even of the same
 * value: the call screen renders ten times a second.
 */
export const vValor: Directive<HTMLInputElement, number | string> = {
  mounted: poner,
  updated: poner,
};

function poner(control: HTMLInputElement, { value }: { value: number | string }): void {
  const texto = String(value);
  if (control.value !== texto) control.value = texto;
}
