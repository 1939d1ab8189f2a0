import { afterEach, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { puenteFalso } from './host/puenteFalso';
import { diferido } from './pruebas/diferido';

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

it('in the desktop host, shows nothing until the host has given the stored invitation', async () => {
  document.body.innerHTML = '<div id="app"></div>';
  const respuesta = diferido<unknown>();
  const f = puenteFalso();
  f.puente.invocar.mockImplementation((orden: string) => (orden === 'leer_invitacion' ? respuesta.promesa : Promise.resolve(null)));
  vi.stubGlobal('__moltrex', f.puente);
  vi.resetModules();
  await import('./main');
  await flushPromises();
  expect(document.getElementById('app')?.innerHTML).toBe('');

  respuesta.resolver({ codigo: `moltrex1/voz.grupo.lan/${'p'.repeat(43)}/${'c'.repeat(43)}` });
  await flushPromises();
  const campo = document.querySelector<HTMLInputElement>('#app input#invitacion');
  expect(campo?.value).toBe(`moltrex1/voz.grupo.lan/${'p'.repeat(43)}/${'c'.repeat(43)}`);
});
