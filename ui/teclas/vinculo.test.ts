import { afterEach, describe, expect, it, vi } from 'vitest';
import { puenteFalso } from '../host/puenteFalso';

type Modulo = typeof import('./vinculo');

// The host bridge is looked up when the modules load, so each case loads them anew.
async function cargar(puente?: ReturnType<typeof puenteFalso>['puente']): Promise<Modulo> {
  vi.resetModules();
  if (puente) vi.stubGlobal('__moltrex', puente);
  return import('./vinculo');
}

afterEach(() => vi.unstubAllGlobals());

describe('inside the desktop host', () => {
  const ordenes = (falso: ReturnType<typeof puenteFalso>) => falso.puente.invocar.mock.calls.map(([orden]) => orden);

  it.each([['Control+KeyM'], ['F8'], ['Control+NumpadEnter']])(
    '%s, a system-wide shortcut for the host, acts on each press only',
    async (atajo) => {
      const falso = puenteFalso();
      const { vincularAtajo } = await cargar(falso.puente);
      const accion = vi.fn();
      const desvincular = await vincularAtajo(atajo, accion);
      expect(falso.puente.invocar).toHaveBeenCalledWith('comprobar_atajo', { atajo });
      expect(falso.puente.registrarAtajos).toHaveBeenCalledWith([atajo], expect.any(Function));
      expect(ordenes(falso)).toEqual(['comprobar_atajo']);
      falso.pulsar(atajo, 'Pressed');
      falso.pulsar(atajo, 'Released');
      falso.pulsar(atajo, 'Pressed');
      expect(accion).toHaveBeenCalledTimes(2);
      await desvincular();
      expect(falso.puente.anularAtajos).toHaveBeenCalledWith([atajo]);
    },
  );

  it('watches the codes the host gives for a chord, and unbinding empties the list', async () => {
    const falso = puenteFalso();
    falso.ajustes.comprobar = () => ({ vigilar: [17, 65, 83] });
    const { vincularAtajo } = await cargar(falso.puente);
    const accion = vi.fn();
    const desvincular = await vincularAtajo('Control+KeyA+KeyS', accion);
    expect(falso.puente.invocar).toHaveBeenCalledWith('vigilar_teclas', { teclas: [17, 65, 83] });
    expect(falso.puente.registrarAtajos).not.toHaveBeenCalled();
    falso.emitir('atajo-de-teclas', null);
    expect(accion).toHaveBeenCalledTimes(1);
    await desvincular();
    expect(falso.puente.invocar).toHaveBeenLastCalledWith('vigilar_teclas', { teclas: [] });
    expect(falso.oyentes.size).toBe(0);
    falso.emitir('atajo-de-teclas', null);
    expect(accion).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => unknown, string]>([
    [
      'refuses the chord',
      () => {
        throw new Error('Este equipo no tiene forma de usar la tecla AudioVolumeUp en un atajo. Elige otra.');
      },
      'AudioVolumeUp',
    ],
    ['answers an empty list', () => ({ vigilar: [] }), 'no dijo cómo usar el atajo'],
    ['answers nothing usable', () => null, 'no dijo cómo usar el atajo'],
  ])('binds nothing and fails with a sentence when the host %s', async (_caso, comprobar, frase) => {
    const falso = puenteFalso();
    falso.ajustes.comprobar = comprobar;
    const { vincularAtajo } = await cargar(falso.puente);
    await expect(vincularAtajo('Control+AudioVolumeUp', vi.fn())).rejects.toThrow(frase);
    expect(ordenes(falso)).toEqual(['comprobar_atajo']);
    expect(falso.puente.registrarAtajos).not.toHaveBeenCalled();
    expect(falso.oyentes.size).toBe(0);
  });

  it('stops listening when the watcher refuses the list, so no stale listener acts later', async () => {
    const falso = puenteFalso();
    falso.ajustes.comprobar = () => ({ vigilar: [81, 87] });
    falso.puente.invocar.mockImplementation(async (orden) => {
      if (orden === 'vigilar_teclas') throw new Error('vigilar_teclas: no');
      return { vigilar: [81, 87] };
    });
    const { vincularAtajo } = await cargar(falso.puente);
    const accion = vi.fn();
    await expect(vincularAtajo('KeyQ+KeyW', accion)).rejects.toThrow('vigilar_teclas: no');
    await Promise.resolve();
    expect(falso.oyentes.size).toBe(0);
    falso.emitir('atajo-de-teclas', null);
    expect(accion).not.toHaveBeenCalled();
  });

  it('fails with the facility’s error when the shortcut is taken', async () => {
    const falso = puenteFalso();
    falso.puente.registrarAtajos.mockRejectedValueOnce(new Error('La combinación «F8» ya la usa otro programa.'));
    const { vincularAtajo } = await cargar(falso.puente);
    await expect(vincularAtajo('F8', vi.fn())).rejects.toThrow('ya la usa otro programa');
  });
});

describe('in a plain browser', () => {
  const tecla = (tipo: 'keydown' | 'keyup', code: string) => window.dispatchEvent(new KeyboardEvent(tipo, { code }));

  it('acts once each time the shortcut becomes held, forgets keys on blur, and unbinds', async () => {
    const { vincularAtajo } = await cargar();
    const accion = vi.fn();
    const desvincular = await vincularAtajo('Control+KeyM', accion);

    tecla('keydown', 'ControlLeft');
    tecla('keydown', 'KeyM');
    tecla('keydown', 'KeyM'); // auto-repeat
    tecla('keydown', 'KeyX'); // a further key while held
    expect(accion).toHaveBeenCalledTimes(1);
    tecla('keyup', 'KeyM');
    tecla('keydown', 'KeyM');
    expect(accion).toHaveBeenCalledTimes(2);

    window.dispatchEvent(new Event('blur'));
    tecla('keydown', 'KeyM'); // Control was forgotten with the focus
    expect(accion).toHaveBeenCalledTimes(2);
    tecla('keydown', 'ControlRight');
    expect(accion).toHaveBeenCalledTimes(3);

    await desvincular();
    tecla('keyup', 'KeyM');
    tecla('keydown', 'KeyM');
    expect(accion).toHaveBeenCalledTimes(3);
  });
});
