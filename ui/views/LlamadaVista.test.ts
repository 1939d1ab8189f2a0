import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import LlamadaVista from './LlamadaVista.vue';
import { PANTALLA_PERDIDA, type EstadoDeLlamada, type OyenteDeEstado, type ParticipanteDeLlamada } from '../call/llamada';
import { persona } from './personaDePrueba';
import { vozPorDefecto } from '../preferencias/voz';

// A call session the test drives: it broadcasts the snapshots the test gives.
const llamada = vi.hoisted(() => ({
  oyentes: new Set<(estado: unknown) => void>(),
  actual: null as unknown,
  volumenes: new Map<string, number>(),
  salir: vi.fn<() => Promise<void>>(),
  fijarSilencio: vi.fn<(silenciar: boolean) => Promise<void>>(),
  fijarSordera: vi.fn<(ensordecer: boolean) => void>(),
  activarAudio: vi.fn<() => Promise<void>>(),
  volverAEntrar: vi.fn<() => void>(),
  usarMicrofono: vi.fn<() => Promise<void>>(),
  fijarSilencioParaMi: vi.fn<(identidad: string, silenciar: boolean) => void>(),
}));
// The shortcut binding and the cue player, as the test wants them.
const entorno = vi.hoisted(() => ({
  vincular: vi.fn<(atajo: string, accion: () => void) => Promise<() => Promise<void>>>(),
  reproducir: vi.fn<(clip: Blob, dispositivo: string) => Promise<void>>(),
}));

vi.mock('../call/llamada', async (original) => {
  const real = await original<typeof import('../call/llamada')>();
  llamada.actual = real.estadoVacio;
  return {
    estadoVacio: real.estadoVacio,
    salir: llamada.salir,
    fijarSilencio: llamada.fijarSilencio,
    fijarSordera: llamada.fijarSordera,
    activarAudio: llamada.activarAudio,
    volverAEntrar: llamada.volverAEntrar,
    PANTALLA_PERDIDA: real.PANTALLA_PERDIDA,
    usarMicrofono: llamada.usarMicrofono,
    fijarSilencioParaMi: llamada.fijarSilencioParaMi,
    cambiarVolumen: (identidad: string, volumen: number) => llamada.volumenes.set(identidad, volumen),
    volumenDe: (identidad: string) => llamada.volumenes.get(identidad) ?? 1,
    suscribirEstado: (oyente: OyenteDeEstado) => {
      const entrada = (estado: unknown) => oyente(estado as EstadoDeLlamada);
      llamada.oyentes.add(entrada);
      entrada(llamada.actual);
      return () => llamada.oyentes.delete(entrada);
    },
  };
});
vi.mock('../teclas/vinculo', () => ({ vincularAtajo: entorno.vincular }));
vi.mock('../audio/tonos', async (original) => ({
  ...(await original<typeof import('../audio/tonos')>()),
  reproducir: entorno.reproducir,
}));

function difundir(estado: EstadoDeLlamada): void {
  llamada.actual = estado;
  for (const oyente of llamada.oyentes) oyente(estado);
}

function enSala(...participantes: ParticipanteDeLlamada[]): EstadoDeLlamada {
  return {
    conectada: true,
    reconectando: false,
    cortada: false,
    retirada: false,
    audioBloqueado: false,
    ensordecido: false,
    compuertaAbierta: true,
    avisoDeVoz: '',
    sinMicrofono: false,
    sala: 'sala-x7k2q9',
    avisoDeVuelta: '',
    participantes,
  };
}

let w: VueWrapper | undefined;

function montar(atajo = 'Control+KeyM'): VueWrapper {
  w = mount(LlamadaVista, {
    props: { atajo, altavozId: 'altavoz-2', voz: vozPorDefecto() },
    slots: { pantalla: '<section id="pantalla"></section>', chat: '<section id="chat"></section>' },
  });
  return w;
}

const nombres = (v: VueWrapper) => v.findAll('li.fila .nombre').map((f) => f.text());
const botonSilencio = (v: VueWrapper) => v.findAll('.barra button')[0]!;

beforeEach(() => {
  llamada.oyentes.clear();
  llamada.volumenes.clear();
  llamada.actual = { conectada: false, cortada: false, audioBloqueado: false, ensordecido: false, sala: '', participantes: [] };
  llamada.salir.mockReset().mockResolvedValue(undefined);
  llamada.fijarSilencio.mockReset().mockResolvedValue(undefined);
  llamada.fijarSordera.mockReset();
  llamada.activarAudio.mockReset().mockResolvedValue(undefined);
  llamada.usarMicrofono.mockReset().mockResolvedValue(undefined);
  llamada.fijarSilencioParaMi.mockReset();
  entorno.vincular.mockReset().mockResolvedValue(vi.fn().mockResolvedValue(undefined));
  entorno.reproducir.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  w?.unmount();
  w = undefined;
});

describe('call screen', () => {
  it('draws the header, the rows in order and follows every broadcast', async () => {
    difundir(
      enSala(
        persona('z', 'Zoe'),
        persona('n1', 'Ñoño', false, { microfonoActivo: false }),
        persona('m', 'Marta', true, { nivel: 0.55, hablando: true }),
        persona('n2', 'Nuria'),
        persona('a', 'álvaro'),
      ),
    );
    const v = montar();
    expect(v.get('header .canal').text()).toBe('canal X7K2');
    expect(nombres(v)).toEqual(['Marta tú', 'álvaro', 'Nuria', 'Ñoño', 'Zoe']);
    expect(v.find('[role=status]').exists()).toBe(false);

    const [marta, , , nono] = v.findAll('li.fila');
    expect(marta!.classes()).toContain('fila--tx');
    const medidor = marta!.get('.medidor');
    expect(medidor.attributes()).toMatchObject({
      role: 'meter',
      'aria-label': 'Nivel de Marta',
      'aria-valuenow': '55',
      'aria-valuemin': '0',
      'aria-valuemax': '100',
    });
    expect(medidor.findAll('i')).toHaveLength(12);
    expect(medidor.findAll('i.on')).toHaveLength(7);
    expect(marta!.get('.luz').text()).toBe('ABIERTO');
    expect(marta!.get('.luz').classes()).toContain('luz--on');
    expect(marta!.find('input').exists()).toBe(false);

    expect(nono!.classes()).toContain('fila--muda');
    expect(nono!.get('.medidor').classes()).toContain('medidor--vacio');
    expect(nono!.get('.medidor').attributes('aria-hidden')).toBe('true');
    expect(nono!.findAll('.medidor i')).toHaveLength(0);
    expect(nono!.get('.luz').text()).toBe('MUDO');

    difundir({ ...enSala(persona('m', 'Marta', true)), conectada: false, sala: '' });
    await v.vm.$nextTick();
    expect(nombres(v)).toEqual(['Marta tú']);
    expect(v.get('[role=status]').text()).toBe('Reconectando…');
    expect(v.get('header .canal b').text()).toBe('··');
  });

  it('shows names as plain text', () => {
    difundir(enSala(persona('p-1', '<b>Ana</b>', true)));
    const v = montar();
    expect(v.find('li.fila .nombre b').exists()).toBe(false);
    expect(nombres(v)).toEqual(['<b>Ana</b> tú']);
  });

  it('places the two panels between the rows and the button bar', () => {
    const v = montar();
    const orden = [...v.get('main').element.children].map((e) => e.id || e.className);
    expect(orden).toEqual(['panel cabecera', 'aviso', 'panel rack', 'pantalla', 'chat', 'barra']);
  });

  it('sets a volume from the slider as it moves, and shows the stored one', async () => {
    llamada.volumenes.set('b', 0.3);
    difundir(enSala(persona('a', 'Ana', true), persona('b', 'Beto'), persona('c', 'Ceci')));
    const v = montar();
    const [beto, ceci] = v.findAll('input.volumen');
    expect(beto!.attributes('aria-label')).toBe('Volumen de Beto');
    expect((beto!.element as HTMLInputElement).value).toBe('30');
    expect((ceci!.element as HTMLInputElement).value).toBe('100');
    await ceci!.setValue('45');
    expect(llamada.volumenes.get('c')).toBe(0.45);
  });

  it('mutes someone for oneself from their row and undoes it, the slider left where it is', async () => {
    llamada.volumenes.set('b', 0.4);
    difundir(enSala(persona('m', 'Marta', true), persona('b', 'Beto')));
    const v = montar();
    expect(v.findAll('li.fila')[0]!.find('button.oir').exists()).toBe(false);
    const boton = v.get('button[aria-label="Silenciar a Beto solo para ti"]');
    expect(boton.attributes('aria-pressed')).toBe('false');
    await boton.trigger('click');
    expect(llamada.fijarSilencioParaMi).toHaveBeenLastCalledWith('b', true);

    difundir(enSala(persona('m', 'Marta', true), persona('b', 'Beto', false, { silenciadoParaMi: true })));
    await v.vm.$nextTick();
    expect(boton.attributes('aria-pressed')).toBe('true');
    const deslizador = v.get<HTMLInputElement>('input[aria-label="Volumen de Beto"]');
    expect(deslizador.element.value).toBe('40');
    expect(deslizador.classes()).toContain('volumen--callado');
    await boton.trigger('click');
    expect(llamada.fijarSilencioParaMi).toHaveBeenLastCalledWith('b', false);
  });

  it('leaves a slider alone on a refresh that does not change its volume', async () => {
    difundir(enSala(persona('a', 'Ana', true), persona('b', 'Beto')));
    const v = montar();
    const control = v.get('input.volumen').element as HTMLInputElement;
    const escrituras: string[] = [];
    const atributo = vi.spyOn(control, 'setAttribute').mockImplementation(function (this: Element, nombre: string) {
      escrituras.push(nombre);
    });
    const valor = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!;
    Object.defineProperty(control, 'value', {
      configurable: true,
      get: () => valor.get!.call(control),
      set: (nuevo: string) => {
        escrituras.push(`value=${nuevo}`);
        valor.set!.call(control, nuevo);
      },
    });
    // Ten refreshes in which Beto's level changes (the row renders again) and his volume does not.
    for (let k = 0; k < 10; k++) {
      difundir(enSala(persona('a', 'Ana', true), { ...persona('b', 'Beto'), nivel: k / 10 }));
      await flushPromises();
    }
    expect(escrituras).toEqual([]);
    // A new volume is written once.
    llamada.volumenes.set('b', 0.3);
    difundir(enSala(persona('a', 'Ana', true), { ...persona('b', 'Beto'), nivel: 0.5 }));
    await flushPromises();
    expect(escrituras).toEqual(['value=30']);
    atributo.mockRestore();
  });

  it('unlocks audio from its button only while playback is blocked', async () => {
    difundir({ ...enSala(persona('a', 'Ana', true)), audioBloqueado: true });
    const v = montar();
    await v.get('button.principal').trigger('click');
    expect(v.get('button.principal').text()).toBe('Activar el audio');
    expect(llamada.activarAudio).toHaveBeenCalledTimes(1);
    difundir(enSala(persona('a', 'Ana', true)));
    await v.vm.$nextTick();
    expect(v.find('button.principal').exists()).toBe(false);
  });

  it('mutes and unmutes with the falling and the rising cue on the chosen output', async () => {
    difundir(enSala(persona('a', 'Ana', true)));
    const v = montar();
    expect(botonSilencio(v).text()).toBe('SilenciarCtrl + M');
    expect(botonSilencio(v).attributes('aria-pressed')).toBe('false');
    expect(botonSilencio(v).get('kbd.atajo').text()).toBe('Ctrl + M');

    await botonSilencio(v).trigger('click');
    await flushPromises();
    expect(llamada.fijarSilencio).toHaveBeenLastCalledWith(true);
    const [silenciar, salida1] = entorno.reproducir.mock.calls[0]!;
    expect(salida1).toBe('altavoz-2');

    difundir(enSala(persona('a', 'Ana', true, { microfonoActivo: false })));
    await v.vm.$nextTick();
    expect(botonSilencio(v).text()).toBe('SilenciadoCtrl + M');
    expect(botonSilencio(v).attributes('aria-pressed')).toBe('true');
    await botonSilencio(v).trigger('click');
    await flushPromises();
    expect(llamada.fijarSilencio).toHaveBeenLastCalledWith(false);
    const [activar] = entorno.reproducir.mock.calls[1]!;

    const { wavDeTonos, tonosDeAviso } = await import('../audio/tonos');
    const esperado = (tonos: readonly number[]) => new Blob([wavDeTonos(tonos)]).arrayBuffer();
    expect(new Uint8Array(await silenciar.arrayBuffer())).toEqual(new Uint8Array(await esperado(tonosDeAviso.silenciar)));
    expect(new Uint8Array(await activar.arrayBuffer())).toEqual(new Uint8Array(await esperado(tonosDeAviso.activar)));
    expect(silenciar.type).toBe('audio/wav');
  });

  it('with no local participant reads Silenciado, and a press opens the microphone', async () => {
    const v = montar('');
    expect(botonSilencio(v).text()).toBe('Silenciado');
    expect(botonSilencio(v).find('kbd').exists()).toBe(false);
    await botonSilencio(v).trigger('click');
    await flushPromises();
    expect(llamada.fijarSilencio).toHaveBeenCalledWith(false);
  });

  it('plays no cue when the microphone change fails', async () => {
    llamada.fijarSilencio.mockRejectedValueOnce(new Error('sin micrófono'));
    difundir(enSala(persona('a', 'Ana', true)));
    const v = montar();
    await botonSilencio(v).trigger('click');
    await flushPromises();
    expect(entorno.reproducir).not.toHaveBeenCalled();
  });

  it('deafens with the opposite of the snapshot’s flag', async () => {
    difundir({ ...enSala(persona('a', 'Ana', true)), ensordecido: true });
    const v = montar();
    const boton = v.findAll('.barra button')[1]!;
    expect(boton.text()).toBe('Ensordecido');
    expect(boton.attributes('aria-pressed')).toBe('true');
    await boton.trigger('click');
    expect(llamada.fijarSordera).toHaveBeenCalledWith(false);
  });

  it('sends salida only after the room has been left', async () => {
    let terminar!: () => void;
    llamada.salir.mockReturnValue(new Promise<void>((r) => (terminar = r)));
    const v = montar();
    await v.get('button.alarma').trigger('click');
    expect(v.get('button.alarma').text()).toBe('Salir');
    expect(llamada.salir).toHaveBeenCalledTimes(1);
    expect(v.emitted('salida')).toBeUndefined();
    terminar();
    await flushPromises();
    expect(v.emitted('salida')).toHaveLength(1);
  });

  it('says a cut call is over, offers to join it again, and leads back to the channels', async () => {
    const v = montar();
    difundir({ ...enSala(persona('m', 'Marta', true)), conectada: false, reconectando: true });
    await v.vm.$nextTick();
    expect(v.get('[role=status]').text()).toBe('Reconectando…');
    difundir({ ...enSala(), conectada: false, participantes: [], sala: '', cortada: true });
    await v.vm.$nextTick();
    const aviso = v.get('[role=status]');
    expect(aviso.text()).toContain('Se cortó la llamada');
    expect(aviso.text()).not.toContain('Reconectando');
    const [volver, canales] = aviso.findAll('button');
    expect(volver?.text()).toBe('Volver a entrar');
    await volver?.trigger('click');
    expect(llamada.volverAEntrar).toHaveBeenCalledTimes(1);
    expect(llamada.salir).not.toHaveBeenCalled();
    expect(canales?.text()).toBe('Volver a los canales');
    await canales?.trigger('click');
    await flushPromises();
    expect(llamada.salir).toHaveBeenCalledTimes(1);
    expect(v.emitted('salida')).toHaveLength(1);
  });

  it('says what a new join left behind: the screen it shared', async () => {
    const v = montar();
    difundir({ ...enSala(persona('m', 'Marta', true)), avisoDeVuelta: PANTALLA_PERDIDA });
    await v.vm.$nextTick();
    expect(v.findAll('[role=status]').map((e) => e.text())).toContain(PANTALLA_PERDIDA);
  });

  it('says why when the server put the person out: the key was revoked', async () => {
    const v = montar();
    difundir({ ...enSala(), conectada: false, participantes: [], sala: '', cortada: true, retirada: true });
    await v.vm.$nextTick();
    const aviso = v.get('[role=status]');
    expect(aviso.text()).toContain('El servidor te sacó de la llamada. La invitación ya no vale: pide una nueva al grupo.');
    expect(aviso.text()).not.toContain('Se cortó');
    await aviso.get('button').trigger('click');
    await flushPromises();
    expect(v.emitted('salida')).toHaveLength(1);
  });
});

describe('a call joined without a microphone', () => {
  it('says so, mutes nothing and plays no cue, and tries the microphone again on request', async () => {
    const v = montar();
    difundir({ ...enSala(persona('m', 'Marta', true, { microfonoActivo: false })), sinMicrofono: true });
    await v.vm.$nextTick();
    const aviso = v.get('#sin-microfono');
    expect(aviso.text()).toContain('Sin micrófono: escuchas, pero no te oyen.');
    const silenciar = v.get('.barra button');
    expect(silenciar.text()).toBe('Sin micrófono');
    expect(silenciar.attributes('disabled')).toBeDefined();
    expect(silenciar.attributes('aria-describedby')).toBe('sin-microfono');
    await entorno.vincular.mock.calls[0]?.[1]();
    await flushPromises();
    expect(llamada.fijarSilencio).not.toHaveBeenCalled();
    expect(entorno.reproducir).not.toHaveBeenCalled();

    // Still none: the platform's reason joins the notice.
    llamada.usarMicrofono.mockRejectedValueOnce(new DOMException('none', 'NotFoundError'));
    await aviso.get('button').trigger('click');
    await flushPromises();
    expect(v.get('#sin-microfono').text()).toContain('No hay ningún micrófono conectado.');

    llamada.usarMicrofono.mockResolvedValueOnce(undefined);
    await v.get('#sin-microfono button').trigger('click');
    difundir(enSala(persona('m', 'Marta', true)));
    await flushPromises();
    expect(v.find('#sin-microfono').exists()).toBe(false);
    expect(v.get('.barra button').text()).toContain('Silenciar');
  });
});

describe('the mute shortcut while the view lives', () => {
  it('binds the shortcut to the toggle and unbinds it when the view goes', async () => {
    const deshacer = vi.fn().mockResolvedValue(undefined);
    entorno.vincular.mockResolvedValue(deshacer);
    difundir(enSala(persona('a', 'Ana', true)));
    const v = montar('KeyQ+KeyW');
    await flushPromises();
    expect(entorno.vincular).toHaveBeenCalledWith('KeyQ+KeyW', expect.any(Function));
    entorno.vincular.mock.calls[0]![1]();
    await flushPromises();
    expect(llamada.fijarSilencio).toHaveBeenCalledWith(true);

    v.unmount();
    w = undefined;
    expect(deshacer).toHaveBeenCalledTimes(1);
    expect(llamada.oyentes.size).toBe(0);
  });

  it('undoes a binding that completes after the view went', async () => {
    let completar!: (deshacer: () => Promise<void>) => void;
    entorno.vincular.mockReturnValue(new Promise((r) => (completar = r)));
    const v = montar();
    v.unmount();
    w = undefined;
    const deshacer = vi.fn().mockResolvedValue(undefined);
    completar(deshacer);
    await flushPromises();
    expect(deshacer).toHaveBeenCalledTimes(1);
  });

  it('says why the shortcut cannot be bound, shows no key-cap for it, and keeps the mute button working', async () => {
    entorno.vincular.mockRejectedValue(new Error('La combinación «F8» ya la usa otro programa.'));
    difundir(enSala(persona('a', 'Ana', true)));
    const v = montar('F8');
    expect(v.find('[role=alert]').exists()).toBe(false);
    await flushPromises();
    expect(v.get('[role=alert]').text()).toBe(
      'El atajo F8 no funciona en esta llamada: La combinación «F8» ya la usa otro programa. El botón Silenciar sí.',
    );
    expect(botonSilencio(v).find('kbd').exists()).toBe(false);
    await botonSilencio(v).trigger('click');
    await flushPromises();
    expect(llamada.fijarSilencio).toHaveBeenCalledWith(true);
  });
});
