import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import ChatVista from './ChatVista.vue';
import { imagen, llega, llegaFoto, mandarFoto, mandarTexto } from '../pruebas/chatDePrueba';

vi.mock('../call/chat', async (original) => (await import('../pruebas/chatDePrueba')).chatFalso(await original()));

let w: VueWrapper | undefined;

async function montar(): Promise<VueWrapper> {
  w = mount(ChatVista, { attachTo: document.body });
  await flushPromises();
  return w;
}

const entrada = (v: VueWrapper) => v.get<HTMLInputElement>('input[aria-label="Mensaje"]');
const enviar = (v: VueWrapper) => v.get<HTMLButtonElement>('button[type="submit"]');
const avisos = (v: VueWrapper) => v.findAll('p.aviso').map((p) => p.text());
const lineas = (v: VueWrapper) =>
  v.findAll('li.msg').map((li) => `${li.get('b').text()}: ${li.find('.texto').exists() ? li.get('.texto').text() : li.get('img').attributes('alt')}`);

function pegar(v: VueWrapper, archivos: File[]): Event {
  const evento = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(evento, 'clipboardData', { value: { files: archivos } });
  entrada(v).element.dispatchEvent(evento);
  return evento;
}

beforeEach(() => {
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:x/${n++}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  mandarTexto.mockReset().mockResolvedValue(undefined);
  mandarFoto.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  w?.unmount();
  w = undefined;
  vi.restoreAllMocks();
});

describe('chat-vista', () => {
  it('shows only the empty-state text, then own messages as "Tú" and others by name, as plain text', async () => {
    const v = await montar();
    expect(v.findAll('ol.mensajes > li').map((li) => li.text())).toEqual(['Aquí van los mensajes y las capturas de esta llamada.']);

    llega('<b>Beto</b>', '<img src=x onerror=alert(1)>');
    await entrada(v).setValue('hola');
    await v.get('form').trigger('submit');
    await flushPromises();
    llegaFoto('Carla');
    await flushPromises();
    expect(lineas(v)).toEqual([
      '<b>Beto</b>: <img src=x onerror=alert(1)>',
      'Tú: hola',
      'Carla: Foto de Carla. Pulsa para verla completa.',
    ]);
    expect(v.findAll('li.msg img')).toHaveLength(1);
    expect(v.find('li.vacio').exists()).toBe(false);
  });

  it('sends once on Enter without Shift, not on Shift+Enter, and keeps "Enviar" off while only spaces', async () => {
    const v = await montar();
    await entrada(v).setValue('   ');
    expect(enviar(v).element.disabled).toBe(true);
    await entrada(v).trigger('keydown', { key: 'Enter' });
    expect(mandarTexto).not.toHaveBeenCalled();

    await entrada(v).setValue(' hola ');
    expect(enviar(v).element.disabled).toBe(false);
    await entrada(v).trigger('keydown', { key: 'Enter', shiftKey: true });
    expect(mandarTexto).not.toHaveBeenCalled();
    const tecla = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true, bubbles: true });
    entrada(v).element.dispatchEvent(tecla);
    await flushPromises();
    expect(tecla.defaultPrevented).toBe(true);
    expect(mandarTexto).toHaveBeenCalledTimes(1);
    expect(mandarTexto).toHaveBeenCalledWith('hola');
    expect(entrada(v).element.value).toBe('');
  });

  it('gives a failed text back to the composer with its notice; the next good send clears it', async () => {
    const v = await montar();
    mandarTexto.mockRejectedValueOnce(new Error('sin conexión'));
    await entrada(v).setValue('hola');
    await v.get('form').trigger('submit');
    await flushPromises();
    expect(entrada(v).element.value).toBe('hola');
    expect(avisos(v)).toEqual(['No se pudo enviar. Revisa la conexión y vuelve a intentarlo.']);
    expect(lineas(v)).toEqual([]);

    await v.get('form').trigger('submit');
    await flushPromises();
    expect(avisos(v)).toEqual([]);
    expect(lineas(v)).toEqual(['Tú: hola']);
  });

  it('shows the progress of an image as a whole percentage, and says so when it fails', async () => {
    const v = await montar();
    let terminar: (fallo?: Error) => void = () => {};
    mandarFoto.mockImplementationOnce(
      (_archivo, progreso) =>
        new Promise<void>((resolver, rechazar) => {
          progreso(0.426);
          terminar = (fallo) => (fallo ? rechazar(fallo) : resolver());
        }),
    );
    pegar(v, [imagen()]);
    await flushPromises();
    expect(v.get('p.progreso').text()).toBe('enviando foto · 43 %');
    terminar(new Error('cortado'));
    await flushPromises();
    expect(v.find('p.progreso').exists()).toBe(false);
    expect(avisos(v)).toEqual(['No se pudo enviar la foto. Revisa la conexión y vuelve a intentarlo.']);
    expect(lineas(v)).toEqual([]);
  });

  it('pasting sends the first image only; a paste without one stays an ordinary paste', async () => {
    const v = await montar();
    const primera = imagen('a.png');
    const evento = pegar(v, [new File(['t'], 'nota.txt', { type: 'text/plain' }), primera, imagen('b.png')]);
    await flushPromises();
    expect(evento.defaultPrevented).toBe(true);
    expect(mandarFoto).toHaveBeenCalledTimes(1);
    expect(mandarFoto.mock.calls[0]![0].name).toBe(primera.name);

    expect(pegar(v, []).defaultPrevented).toBe(false);
    expect(mandarFoto).toHaveBeenCalledTimes(1);
  });

  it('"Foto" opens the picker; a pick is sent and the picker cleared, so the same file goes twice', async () => {
    const v = await montar();
    const selector = v.get<HTMLInputElement>('input[type="file"]');
    expect(selector.attributes('accept')).toBe('image/*');
    const abrir = vi.spyOn(selector.element, 'click');
    await v.get('button.menor').trigger('click');
    expect(abrir).toHaveBeenCalled();

    const archivo = imagen();
    for (let vez = 0; vez < 2; vez++) {
      Object.defineProperty(selector.element, 'files', { value: [archivo], configurable: true });
      await selector.trigger('change');
      await flushPromises();
      expect(selector.element.value).toBe('');
    }
    expect(mandarFoto.mock.calls.map(([a]) => a.name)).toEqual([archivo.name, archivo.name]);

    Object.defineProperty(selector.element, 'files', { value: [imagen('doc.pdf', 'application/pdf')], configurable: true });
    await selector.trigger('change');
    await flushPromises();
    expect(avisos(v)).toEqual(['Solo se pueden mandar imágenes.']);
    expect(mandarFoto).toHaveBeenCalledTimes(2);
  });

  it('opens a photo in the viewer; the backdrop closes it, the photo does not', async () => {
    const v = await montar();
    llegaFoto('Beto');
    await flushPromises();
    const visor = v.get<HTMLDialogElement>('dialog.visor');
    await v.get('li.msg img').trigger('click');
    expect(visor.element.open).toBe(true);
    expect(visor.get('img').attributes('src')).toBe('blob:x/0');
    await visor.get('img').trigger('click');
    expect(visor.element.open).toBe(true);
    await visor.trigger('click');
    expect(visor.element.open).toBe(false);
  });

  it('brings the list to its end on every new message', async () => {
    const v = await montar();
    const lista = v.get<HTMLOListElement>('ol.mensajes').element;
    Object.defineProperty(lista, 'scrollHeight', { configurable: true, get: () => 500 });
    llega('Beto', 'uno');
    await flushPromises();
    expect(lista.scrollTop).toBe(500);
    lista.scrollTop = 0;
    await entrada(v).setValue('dos');
    await v.get('form').trigger('submit');
    await flushPromises();
    expect(lista.scrollTop).toBe(500);
  });
});
