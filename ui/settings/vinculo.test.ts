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
  it.each([
    ['Control+KeyM'],
    ['F8'],
    ['Pause'],
    ['Control+Numpad1'],
  ])('%s goes to the system-wide facility and acts on each press only', async (atajo) => {
    const falso = puenteFalso();
    const { vincularAtajo } = await cargar(falso.puente);
    const accion = vi.fn();
    const desvincular = await vincularAtajo(atajo, accion);
    expect(falso.puente.registrarAtajos).toHaveBeenCalledWith([atajo], expect.any(Function));
    expect(falso.puente.invocar).not.toHaveBeenCalled();
    falso.pulsar(atajo, 'Pressed');
    falso.pulsar(atajo, 'Released');
    falso.pulsar(atajo, 'Pressed');
    expect(accion).toHaveBeenCalledTimes(2);
    await desvincular();
    expect(falso.puente.anularAtajos).toHaveBeenCalledWith([atajo]);
  });

  it.each([
    ['KeyQ+KeyW', [81, 87]],
    ['Control+KeyA+KeyS', [17, 65, 83]],
    ['KeyA+Numpad1', []],
  ])('%s goes to the watcher with its codes, and unbinding empties the list', async (atajo, codigos) => {
    const falso = puenteFalso();
    const { vincularAtajo } = await cargar(falso.puente);
    const accion = vi.fn();
    const desvincular = await vincularAtajo(atajo, accion);
    expect(falso.puente.invocar).toHaveBeenCalledWith('vigilar_teclas', { teclas: codigos });
    falso.emitir('atajo-de-teclas', null);
    expect(accion).toHaveBeenCalledTimes(1);
    await desvincular();
    expect(falso.puente.invocar).toHaveBeenLastCalledWith('vigilar_teclas', { teclas: [] });
    expect(falso.oyentes.size).toBe(0);
    falso.emitir('atajo-de-teclas', null);
    expect(accion).toHaveBeenCalledTimes(1);
  });

  it('stops listening when the watcher refuses the list, so no stale listener acts later', async () => {
    const falso = puenteFalso();
    falso.puente.invocar.mockRejectedValueOnce(new Error('vigilar_teclas: no'));
    const { vincularAtajo } = await cargar(falso.puente);
    const accion = vi.fn();
    await expect(vincularAtajo('KeyQ+KeyW', accion)).rejects.toThrow('vigilar_teclas: no');
    await Promise.resolve();
    expect(falso.oyentes.size).toBe(0);
    falso.emitir('atajo-de-teclas', null);
    expect(accion).not.toHaveBeenCalled();
  });

  it('refuses a stored chord longer than the watcher can hold instead of watching part of it', async () => {
    const falso = puenteFalso();
    const { vincularAtajo } = await cargar(falso.puente);
    await expect(vincularAtajo('Control+KeyA+KeyB+KeyC+KeyD', vi.fn())).rejects.toThrow();
    expect(falso.puente.invocar).not.toHaveBeenCalled();
    expect(falso.oyentes.size).toBe(0);
  });

  it('fails with the facility’s error when the shortcut is taken', async () => {
    const falso = puenteFalso();
    falso.puente.registrarAtajos.mockRejectedValueOnce(new Error('La combinación «F8» ya la usa otro programa.'));
    const { vincularAtajo } = await cargar(falso.puente);
    await expect(vincularAtajo('F8', vi.fn())).rejects.toThrow('ya la usa otro programa');
  });
});

describe('in a plain browser', () => {
  const tecla = (tipo: 'keydown' | 'keyup', code: string) =>
    window.dispatchEvent(new KeyboardEvent(tipo, { code }));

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
