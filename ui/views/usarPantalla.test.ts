import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import { estadoVacio, type EstadoDeLlamada, type Llamada, type OyenteDeEstado, type ParticipanteDeLlamada } from '../call/llamada';
import { persona } from './personaDePrueba';
import { usarPantalla, type Comparticion } from './usarPantalla';

// A call session that broadcasts what the test gives it.
const llamada = vi.hoisted(() => ({ oyentes: new Set<(e: unknown) => void>() }));
vi.mock('../call/llamada', async (original) => ({
  ...(await original<typeof import('../call/llamada')>()),
  suscribirEstado: (oyente: OyenteDeEstado) => {
    const entrada = (e: unknown) => oyente(e as EstadoDeLlamada);
    llamada.oyentes.add(entrada);
    return () => llamada.oyentes.delete(entrada);
  },
}));
vi.mock('../call/comparticion', async (original) => ({
  ...(await original<typeof import('../call/comparticion')>()),
  compartirPantalla: vi.fn(async () => undefined),
  dejarDeCompartir: vi.fn(async () => undefined),
}));
const { compartirPantalla, dejarDeCompartir } = vi.mocked(await import('../call/comparticion'));

// A host whose form and offered lists the test decides.
const anfitrion = vi.hoisted(() => ({
  forma: 'navegador' as string,
  sonido: null as { disponible: boolean; motivo: string } | null,
  ofrecer: undefined as ((fuentes: unknown[]) => void) | undefined,
  escuchando: false,
}));
vi.mock('../host/fuentes', () => ({
  formaDeCompartir: vi.fn(async () => ({ forma: anfitrion.forma, sonido: anfitrion.sonido })),
  escucharFuentes: vi.fn(async (manejador: (fuentes: unknown[]) => void) => {
    anfitrion.ofrecer = manejador;
    anfitrion.escuchando = true;
    return () => {
      anfitrion.escuchando = false;
    };
  }),
  elegirFuente: vi.fn(async () => undefined),
  cancelarFuente: vi.fn(async () => undefined),
}));
const { elegirFuente, cancelarFuente } = vi.mocked(await import('../host/fuentes'));

// The host's own part of a share, whose outcome the test decides.
vi.mock('./comparticionDelAnfitrion', () => ({ compartirConElAnfitrion: vi.fn() }));
const { compartirConElAnfitrion } = vi.mocked(await import('./comparticionDelAnfitrion'));

function difundir(...participantes: ParticipanteDeLlamada[]): void {
  const estado = { conectada: true, cortada: false, audioBloqueado: false, ensordecido: false, sala: 's', participantes };
  for (const oyente of llamada.oyentes) oyente(estado);
}

const yo = (extra: Partial<ParticipanteDeLlamada> = {}) => persona('id-yo', 'Yo', true, extra);
const comparte = (id: string, conAudio = false) =>
  persona(id, id.toUpperCase(), false, { compartePantalla: true, pantallaConAudio: conAudio });

let alcance: ReturnType<typeof effectScope>;
let h: Comparticion;

beforeEach(() => {
  anfitrion.forma = 'navegador';
  anfitrion.sonido = null;
  elegirFuente.mockClear();
  cancelarFuente.mockClear();
  compartirPantalla.mockClear();
  dejarDeCompartir.mockClear();
  alcance = effectScope();
  h = alcance.run(() => usarPantalla())!;
});

afterEach(() => {
  alcance.stop();
  vi.unstubAllGlobals();
});

describe('usarPantalla', () => {
  it.each<[string, Record<string, boolean> | undefined, string]>([
    ['a platform without restrictOwnAudio shares without sound', { width: true }, 'sin-audio'],
    ['one that lists it as false, too', { restrictOwnAudio: false }, 'sin-audio'],
    ['one that lists it shares with sound', { restrictOwnAudio: true }, 'con-audio'],
    ['one without the call at all', undefined, 'sin-audio'],
  ])('%s', async (_caso, admitidas, modo) => {
    vi.stubGlobal('navigator', { mediaDevices: admitidas && { getSupportedConstraints: () => admitidas } });
    await h.alternarPantalla();
    expect(compartirPantalla).toHaveBeenCalledWith(modo);
  });

  it.each<[string, Partial<ParticipanteDeLlamada>, boolean, boolean]>([
    ['not sharing', {}, false, false],
    ['sharing with sound', { compartePantalla: true, pantallaConAudio: true }, true, false],
    ['sharing whose sound was dropped, or a window without sound', { compartePantalla: true, pantallaConAudio: false }, true, true],
  ])('reads the own share from the snapshot: %s', (_caso, extra, compartiendo, sinAudio) => {
    difundir(yo(extra));
    expect([h.compartiendo.value, h.compartiendoSinAudio.value]).toEqual([compartiendo, sinAudio]);
  });

  it('stops the own share when sharing', async () => {
    difundir(yo({ compartePantalla: true }));
    await h.alternarPantalla();
    expect(dejarDeCompartir).toHaveBeenCalled();
    expect(compartirPantalla).not.toHaveBeenCalled();
  });

  it('lists the others who share in snapshot order, never the local one', () => {
    difundir(yo({ compartePantalla: true }), comparte('b'), persona('c', 'C'), comparte('a', true));
    expect(h.emisiones.value.map((p) => p.identidad)).toEqual(['b', 'a']);
  });

  it('keeps the opened identity: the plate goes when its share stops and comes back when it starts again', () => {
    difundir(comparte('a'), comparte('b'));
    h.abrir('a');
    expect(h.emisionAbierta.value?.identidad).toBe('a');
    difundir(persona('a', 'A'), comparte('b'));
    expect(h.emisionAbierta.value).toBeUndefined();
    difundir(comparte('a'), comparte('b'));
    expect(h.emisionAbierta.value?.identidad).toBe('a');
    h.cerrar();
    expect(h.emisionAbierta.value).toBeUndefined();
  });

  it('opens nothing for someone who does not share', () => {
    difundir(persona('a', 'A'), yo({ compartePantalla: true }));
    h.abrir('a');
    expect(h.emisionAbierta.value).toBeUndefined();
    h.abrir('id-yo');
    expect(h.emisionAbierta.value).toBeUndefined();
  });

  it('keeps its lists while only levels and lights change, and follows a share that changes', () => {
    difundir(yo(), comparte('b'), persona('c', 'C'));
    const antes = h.emisiones.value;
    difundir(yo({ nivel: 0.7, hablando: true }), { ...comparte('b'), nivel: 0.4 }, persona('c', 'C', false, { microfonoActivo: false }));
    expect(h.emisiones.value).toBe(antes);
    difundir(yo(), comparte('b', true), persona('c', 'C'));
    expect(h.emisiones.value.map((p) => p.pantallaConAudio)).toEqual([true]);
    difundir(yo(), comparte('b', true), { ...comparte('c') });
    expect(h.emisiones.value.map((p) => p.identidad)).toEqual(['b', 'c']);
  });

  it('lets go of the snapshots when its scope goes', () => {
    expect(llamada.oyentes.size).toBe(1);
    alcance.stop();
    expect(llamada.oyentes.size).toBe(0);
  });
});

describe('usarPantalla, choosing what a share takes in the desktop host', () => {
  const juego = { tipo: 'ventana' as const, fila: 2, nombre: 'Juego <b>' };
  const pantalla = { tipo: 'pantalla' as const, fila: 0, nombre: 'Pantalla entera' };

  async function conForma(forma: string): Promise<Comparticion> {
    alcance.stop();
    anfitrion.forma = forma;
    alcance = effectScope();
    const holder = alcance.run(() => usarPantalla())!;
    await vi.waitFor(() => expect(holder.forma.value).toBe(forma));
    return holder;
  }

  it.each(['navegador', 'pantalla-entera'])('%s: no list is listened to', async (forma) => {
    const holder = await conForma(forma);
    await Promise.resolve();
    expect(anfitrion.escuchando).toBe(false);
    expect(holder.fuentes.value).toBeNull();
  });

  it('shows the offered list, closes it before answering with the choice, and says why a choice shared nothing', async () => {
    const holder = await conForma('selector');
    await vi.waitFor(() => expect(anfitrion.escuchando).toBe(true));
    anfitrion.ofrecer!([pantalla, juego]);
    expect(holder.fuentes.value).toEqual([pantalla, juego]);
    const eleccion = holder.elegir(juego);
    expect(holder.fuentes.value).toBeNull();
    await eleccion;
    expect(elegirFuente).toHaveBeenCalledWith(juego);
    expect(holder.avisoDeEleccion.value).toBe('');

    elegirFuente.mockRejectedValueOnce(new Error('Lo que elegiste ya no está: no se compartió nada.'));
    anfitrion.ofrecer!([juego]);
    await holder.elegir(juego);
    expect(holder.avisoDeEleccion.value).toBe('Lo que elegiste ya no está: no se compartió nada.');
    // The next list, or the next share, starts clean.
    anfitrion.ofrecer!([juego]);
    expect(holder.avisoDeEleccion.value).toBe('');
  });

  it('a cancel answers the host; a list left open is cancelled when the scope goes, and the listening ends', async () => {
    const holder = await conForma('selector');
    await vi.waitFor(() => expect(anfitrion.escuchando).toBe(true));
    anfitrion.ofrecer!([pantalla]);
    await holder.cancelarEleccion();
    expect(holder.fuentes.value).toBeNull();
    expect(cancelarFuente).toHaveBeenCalledTimes(1);

    anfitrion.ofrecer!([pantalla]);
    alcance.stop();
    expect(cancelarFuente).toHaveBeenCalledTimes(2);
    expect(anfitrion.escuchando).toBe(false);
  });

  it('a scope gone before the host answered listens to nothing', async () => {
    alcance.stop();
    anfitrion.forma = 'selector';
    alcance = effectScope();
    alcance.run(() => usarPantalla());
    alcance.stop();
    await new Promise((r) => setTimeout(r, 0));
    expect(anfitrion.escuchando).toBe(false);
    expect(cancelarFuente).not.toHaveBeenCalled();
  });
});

describe('usarPantalla, where the host takes part in the share', () => {
  async function con(forma: string, sonido: { disponible: boolean; motivo: string } | null): Promise<Comparticion> {
    alcance.stop();
    anfitrion.forma = forma;
    anfitrion.sonido = sonido;
    alcance = effectScope();
    const holder = alcance.run(() => usarPantalla())!;
    await vi.waitFor(() => expect(holder.forma.value).toBe(forma));
    return holder;
  }
  const soltar = vi.fn(async () => {});
  beforeEach(() => {
    soltar.mockClear();
    compartirConElAnfitrion.mockReset();
  });

  it.each<[string, string, { disponible: boolean; motivo: string } | null, boolean, boolean]>([
    ['the desktop picker with the host sound', 'escritorio', { disponible: true, motivo: '' }, true, true],
    [
      'the desktop picker where no sound server runs',
      'escritorio',
      { disponible: false, motivo: 'sin audio · no hay PipeWire' },
      true,
      false,
    ],
    ['the engine picture with the host sound (X11)', 'selector', { disponible: true, motivo: '' }, false, true],
  ])('%s', async (_caso, forma, sonido, porElEscritorio, conSonido) => {
    const holder = await con(forma, sonido);
    compartirConElAnfitrion.mockImplementation(async () => {
      difundir(yo({ compartePantalla: true }));
      return { soltar };
    });
    await holder.alternarPantalla();
    expect(compartirConElAnfitrion).toHaveBeenCalledWith(expect.objectContaining({ porElEscritorio, conSonido }));
    expect(compartirPantalla).not.toHaveBeenCalled();
    // The host's parts go as soon as the share is gone, however it went.
    difundir(yo());
    await vi.waitFor(() => expect(soltar).toHaveBeenCalledTimes(1));
  });

  it('the panel line says why there is no sound, true to each platform', async () => {
    const casos: Array<[{ disponible: boolean; motivo: string } | null, string]> = [
      [null, 'sin audio · necesita Windows 11'],
      [{ disponible: false, motivo: 'sin audio · no hay PipeWire' }, 'sin audio · no hay PipeWire'],
      [{ disponible: true, motivo: '' }, 'sin audio'],
    ];
    for (const [sonido, linea] of casos) {
      const holder = await con('pantalla-entera', sonido);
      expect(holder.lineaSinAudio.value).toBe(linea);
    }
  });

  it('says why the sound could not be added, and why the desktop stopped a share', async () => {
    const holder = await con('escritorio', { disponible: true, motivo: '' });
    let terminar: (motivo: string) => void = () => {};
    compartirConElAnfitrion.mockImplementation(async (peticion) => {
      difundir(yo({ compartePantalla: true }));
      peticion.sinSonido('No apareció el micrófono virtual.');
      terminar = peticion.alTerminar;
      return { soltar };
    });
    await holder.alternarPantalla();
    expect(holder.lineaSinAudio.value).toBe('sin audio · No apareció el micrófono virtual.');
    terminar('El escritorio dejó de compartir la pantalla.');
    expect(holder.avisoDeEleccion.value).toBe('El escritorio dejó de compartir la pantalla.');
    expect(dejarDeCompartir).toHaveBeenCalled();
  });

  it('a failure reads as the host says it; a cancel says nothing; a share ended while starting is released', async () => {
    const holder = await con('escritorio', null);
    compartirConElAnfitrion.mockRejectedValueOnce(new Error('El escritorio no dejó compartir la pantalla.'));
    await holder.alternarPantalla();
    expect(holder.avisoDeEleccion.value).toBe('El escritorio no dejó compartir la pantalla.');
    compartirConElAnfitrion.mockResolvedValueOnce(null);
    await holder.alternarPantalla();
    expect(holder.avisoDeEleccion.value).toBe('');
    // Published, then gone before the host's answer came back: released at once.
    compartirConElAnfitrion.mockResolvedValueOnce({ soltar });
    await holder.alternarPantalla();
    expect(soltar).toHaveBeenCalledTimes(1);
  });

  it('releases the host parts when its scope goes', async () => {
    const holder = await con('escritorio', null);
    compartirConElAnfitrion.mockImplementation(async () => {
      difundir(yo({ compartePantalla: true }));
      return { soltar };
    });
    await holder.alternarPantalla();
    alcance.stop();
    expect(soltar).toHaveBeenCalledTimes(1);
  });
});

describe('usarPantalla with the call it is given', () => {
  it("reads that call's snapshots and shares and stops on it; its scope's end lets go of it", async () => {
    const oyentes = new Set<OyenteDeEstado>();
    const dada = {
      suscribirEstado: (oyente: OyenteDeEstado) => {
        oyentes.add(oyente);
        return () => void oyentes.delete(oyente);
      },
    } as unknown as Llamada;
    const propio = effectScope();
    const holder = propio.run(() => usarPantalla(dada))!;
    for (const oyente of oyentes) oyente({ ...estadoVacio, participantes: [yo(), comparte('id-ana')] });
    expect(holder.emisiones.value.map((p) => p.identidad)).toEqual(['id-ana']);
    await holder.alternarPantalla();
    expect(compartirPantalla).toHaveBeenCalledWith('sin-audio', dada);
    for (const oyente of oyentes) oyente({ ...estadoVacio, participantes: [yo({ compartePantalla: true })] });
    await holder.alternarPantalla();
    expect(dejarDeCompartir).toHaveBeenCalledWith(dada);
    propio.stop();
    expect(oyentes.size).toBe(0);
  });
});
