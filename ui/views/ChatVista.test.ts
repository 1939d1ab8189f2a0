import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import ChatVista from './ChatVista.vue';
import { imagen, llega, llegaDescarte, llegaFoto, llegaLaFoto, mandarFoto, mandarTexto } from '../call/chatDePrueba';
import { dibujarEnLienzo, miniatura, vaciarLienzo } from './dibujoDeFotos';

vi.mock('../call/chat', async (original) => (await import('../call/chatDePrueba')).chatFalso(await original()));
vi.mock('./dibujoDeFotos', () => ({ miniatura: vi.fn(), dibujarEnLienzo: vi.fn(), vaciarLienzo: vi.fn() }));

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
  v
    .findAll('li.msg')
    .map((li) => `${li.get('b').text()}: ${li.find('.texto').exists() ? li.get('.texto').text() : li.get('img').attributes('alt')}`);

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
  vi.mocked(miniatura)
    .mockReset()
    .mockImplementation(async () => ({ imagen: new Blob(['min']), densidad: 1 }));
  vi.mocked(dibujarEnLienzo).mockReset().mockResolvedValue(undefined);
  vi.mocked(vaciarLienzo).mockReset();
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
    expect(v.get('li.msg img').attributes('srcset')).toBe('blob:x/0 1x');
    expect(v.find('li.vacio').exists()).toBe(false);
  });

  it('marks private and cut texts, names who sends too fast, and says why a picture is not shown', async () => {
    const v = await montar();
    llega('Eva', 'solo a ti', { destinos: 1 });
    llega('Eva', 'a dos', { destinos: 3 });
    llega('Beto', 'largo', { recortado: true });
    llegaDescarte('<i>Eva</i>');
    llegaLaFoto({ autor: 'Eva', destinos: 0, tipo: 'demasiados-pixeles', ancho: 23170, alto: 23170 });
    llegaLaFoto({ autor: 'Eva', destinos: 1, tipo: 'no-admitida' });
    await flushPromises();
    // Each row as read: its parts one after another.
    const leidas = v
      .findAll('ol.mensajes > li')
      .map((li) => (li.element.children.length === 0 ? li.text() : [...li.element.children].map((c) => c.textContent!.trim()).join(' ')));
    expect(leidas).toEqual([
      'Eva (solo para ti) solo a ti',
      'Eva (en privado: para ti y 2 más) a dos',
      'Beto largo … (recortado: se muestran 1000 caracteres)',
      '<i>Eva</i> manda mensajes más deprisa de lo que nadie escribe: no se muestran los que pasen de ese ritmo.',
      'Eva Foto no mostrada: mide 23170 × 23170 píxeles, más de los 16 megapíxeles que se muestran.',
      'Eva (solo para ti) Foto no mostrada: solo se muestran fotos PNG, JPEG o WebP.',
    ]);
    expect(v.findAll('ol.mensajes i')).toHaveLength(0);
    expect(entrada(v).attributes('maxlength')).toBe('1000');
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
    expect(selector.attributes('accept')).toBe('image/png,image/jpeg,image/webp');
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
    expect(avisos(v)).toEqual(['Solo se pueden mandar fotos PNG, JPEG o WebP.']);
    expect(mandarFoto).toHaveBeenCalledTimes(2);
  });

  it('opens a photo in the viewer, drawn from its own bytes within the window; the backdrop closes it and lets it go, the photo does not', async () => {
    const v = await montar();
    llegaFoto('Beto');
    await flushPromises();
    const visor = v.get<HTMLDialogElement>('dialog.visor');
    await v.get('li.msg img').trigger('click');
    expect(visor.element.open).toBe(true);
    const lienzo = visor.get('canvas').element;
    const [donde, foto, medida, caja, vigente] = vi.mocked(dibujarEnLienzo).mock.calls[0]!;
    expect([donde, foto.type, medida.ancho, medida.alto]).toEqual([lienzo, 'image/png', 320, 200]);
    expect(caja).toEqual({ ancho: Math.floor(innerWidth * 0.96) - 2, alto: Math.floor(innerHeight * 0.96) - 2 });
    expect(vigente()).toBe(true);
    await visor.get('canvas').trigger('click');
    expect(visor.element.open).toBe(true);
    await visor.trigger('click');
    expect(visor.element.open).toBe(false);
    // A picture decoded after the viewer closed is not shown.
    expect(vigente()).toBe(false);
    expect(vaciarLienzo).toHaveBeenCalledWith(lienzo);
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
