// Screen sharing in a real call of three, in Chromium with its fake screen capture: two share,
// the third opens, switches and closes their shares, and the panel follows the owners stopping
// and starting again; a refused picker changes nothing; leaving ends the capture.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { esperarEstado, evaluar, instantanea, llamadaDesdeSesiones, nombreUnico, suiteDeNavegador } from './comun.mjs';

const suite = suiteDeNavegador();
const usuario = (nombre) => suite.usuario(nombreUnico(nombre));

// What the panel shows: the open plate's header and video title, and the listed shares.
const panel = (u) =>
  evaluar(u, () => ({
    abierta: document.querySelector('.abierta .panel-cab .rotulo')?.textContent.trim() ?? null,
    titulo: document.querySelector('.abierta video')?.title ?? null,
    listadas: [...document.querySelectorAll('button.emision')].map((b) =>
      [...b.children]
        .map((c) => c.textContent.replace(/\s+/g, ' ').trim())
        .filter(Boolean)
        .join(' '),
    ),
    propia: document.querySelector('.propia button').textContent.trim(),
    avisos: document.querySelectorAll('.aviso').length,
  }));

const esperarPanel = (u, condicion, que) =>
  hasta(
    async () => {
      const p = await panel(u);
      return condicion(p) ? p : false;
    },
    { ms: 15000, que },
  );

// Whether the open video shows frames that keep coming: a size, and time that advances.
const reproduce = (u) =>
  hasta(
    () =>
      evaluar(u, async () => {
        const video = document.querySelector('.abierta video');
        if (!video || video.videoWidth === 0) return false;
        const antes = video.currentTime;
        await new Promise((r) => setTimeout(r, 300));
        return video.currentTime > antes && video.srcObject !== null && document.contains(video);
      }),
    { ms: 15000, que: 'el vídeo en marcha' },
  );

const alternar = (u) => u.pagina.locator('.propia button').click();
const compartiendo = (u, si) =>
  esperarEstado(u, (e) => e.participantes.find((p) => p.esLocal)?.compartePantalla === si, { que: si ? 'compartiendo' : 'sin compartir' });

describe('screen sharing in a call of three', () => {
  let ana;
  let beto;
  let carla;
  const ver = (nombre) => ana.pagina.locator('button.emision', { hasText: nombre.toUpperCase() }).click();
  const boton = (nombre) => `Pantalla de ${nombre} sin audio Ver`;

  before(async () => {
    [ana, beto, carla] = await llamadaDesdeSesiones(usuario, ['Ana', 'Beto', 'Carla']);
  });

  it('shows only the own share button while nobody shares', async () => {
    assert.deepEqual(await panel(ana), { abierta: null, titulo: null, listadas: [], propia: 'Compartir pantalla', avisos: 0 });
  });

  it('lists two shares in snapshot order, opens, switches and closes them', { timeout: 60000 }, async () => {
    for (const u of [beto, carla]) {
      await alternar(u);
      await compartiendo(u, true);
      assert.equal((await panel(u)).propia, 'Dejar de compartir');
    }
    // This Chromium lists restrictOwnAudio but its capture reports it false: the sound track,
    // published with the share, goes at once, and the shares settle without sound.
    const orden = async () => (await instantanea(ana)).participantes.filter((p) => p.compartePantalla).map((p) => p.nombre);
    await esperarPanel(ana, (p) => p.listadas.length === 2 && p.listadas.every((b) => b.includes('sin audio')), 'las dos emisiones');
    const [primero, segundo] = await orden();
    assert.deepEqual((await panel(ana)).listadas, [boton(primero), boton(segundo)]);
    for (const u of [beto, carla]) {
      assert.equal(
        await evaluar(u, () => document.querySelector('.propia .rotulo')?.textContent.trim()),
        'sin audio · necesita Windows 11',
      );
    }

    await ver(primero);
    await esperarPanel(ana, (p) => p.abierta === `transmisión · ${primero}`, 'la primera abierta');
    assert.deepEqual(await panel(ana), {
      abierta: `transmisión · ${primero}`,
      titulo: `Pantalla de ${primero}. Pulsa para verla completa.`,
      listadas: [boton(segundo)],
      propia: 'Compartir pantalla',
      avisos: 0,
    });
    await reproduce(ana);

    await ver(segundo);
    const cambiada = await esperarPanel(ana, (p) => p.abierta === `transmisión · ${segundo}`, 'la segunda abierta');
    assert.equal(cambiada.titulo, `Pantalla de ${segundo}. Pulsa para verla completa.`);
    assert.deepEqual(cambiada.listadas, [boton(primero)]);
    await reproduce(ana);

    await ana.pagina.getByRole('button', { name: 'Cerrar' }).click();
    const cerrada = await esperarPanel(ana, (p) => p.abierta === null, 'la placa cerrada');
    assert.deepEqual(cerrada.listadas, [boton(primero), boton(segundo)]);
  });

  it('an open share whose owner stops goes, and comes back when the owner shares again', { timeout: 60000 }, async () => {
    await ver(carla.nombre);
    await esperarPanel(ana, (p) => p.abierta === `transmisión · ${carla.nombre}`, 'la de Carla abierta');
    await alternar(carla);
    await esperarPanel(ana, (p) => p.abierta === null && p.listadas.length === 1, 'la placa ida');
    await alternar(carla);
    await esperarPanel(ana, (p) => p.abierta === `transmisión · ${carla.nombre}`, 'la placa de vuelta');
    await reproduce(ana);
  });

  it('switching away and then the first owner stopping leaves the open share playing', { timeout: 60000 }, async () => {
    // Carla's share is open; Beto's is opened, then Carla's again, and Beto stops.
    await ver(beto.nombre);
    await esperarPanel(ana, (p) => p.abierta === `transmisión · ${beto.nombre}`, 'la de Beto abierta');
    await reproduce(ana);
    await ver(carla.nombre);
    await esperarPanel(ana, (p) => p.abierta === `transmisión · ${carla.nombre}`, 'la de Carla abierta');
    await alternar(beto);
    await esperarPanel(ana, (p) => p.listadas.length === 0, 'Beto fuera de la lista');
    await new Promise((r) => setTimeout(r, 1000));
    await reproduce(ana);
  });

  it('a refused picker leaves the panel as it was and says nothing', { timeout: 30000 }, async () => {
    await evaluar(ana, () => {
      navigator.mediaDevices.getDisplayMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    });
    const antes = await panel(ana);
    await alternar(ana);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(await panel(ana), antes);
    assert.equal((await instantanea(ana)).participantes.find((p) => p.esLocal).compartePantalla, false);
  });

  it('leaving the call ends the capture', { timeout: 30000 }, async () => {
    await evaluar(carla, () => {
      const sala = window.moltrexPrueba.llamada.salaEnCurso();
      window.capturaDePrueba = sala.localParticipant.getTrackPublication('screen_share').track.mediaStreamTrack;
    });
    await carla.pagina.getByRole('button', { name: 'Salir' }).click();
    await hasta(() => evaluar(carla, () => window.capturaDePrueba.readyState === 'ended'), { que: 'la captura terminada' });
  });
});
