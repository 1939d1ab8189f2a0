// The page's return after its render process is killed: from the kill to the new document's
// start (the engine notices, the host loads again) and to the sessions screen shown with the
// stored settings. The host loads at once only the first few times in a row (then it waits
// longer each time), so each host start takes that many kills. Prints figures only.
//
//   node --experimental-websocket bench/recarga/medir.mjs [arranques]
import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { binarioDelEscritorio } from '../procesos.mjs';

const arranques = Number(process.argv[2] ?? 4);
const MUERTES_POR_ARRANQUE = 3;
const CONFIGURACION =
  '{"nombre":"Ana","microfonoId":"default","altavozId":"default","supresionRuido":true,"atajoSilenciar":"Control+KeyM"}';

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: false });
const inicios = [];
const pantallas = [];
try {
  for (let a = 0; a < arranques; a++) {
    const escritorio = await Escritorio.arrancar(servidorX, { binario: binarioDelEscritorio(), entorno: entornoDeLaPila() });
    try {
      await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${JSON.stringify(CONFIGURACION)}); true`);
      for (let i = 0; i < MUERTES_POR_ARRANQUE; i++) {
        await escritorio.evaluarTrasCaida('window.documentoViejo = true', 500);
        const muerte = Date.now();
        for (const pid of escritorio.renderizadores()) process.kill(pid, 'SIGKILL');
        const origen = await hasta(
          () =>
            escritorio.evaluarTrasCaida(
              `!window.documentoViejo && document.querySelector('[data-pantalla="sesiones"]') ? performance.timeOrigin : 0`,
              500,
            ),
          { ms: 30000, cada: 10, que: 'la página de vuelta' },
        );
        pantallas.push(Date.now() - muerte);
        inicios.push(origen - muerte);
      }
    } finally {
      await escritorio.cerrar();
    }
  }
} finally {
  await servidorX.cerrar();
}
const linea = (xs) => `mediana ${mediana(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')})`;
console.log(`binario: ${binarioDelEscritorio()}`);
console.log(`de matar el proceso al nuevo documento: ${linea(inicios)}`);
console.log(`de matar el proceso a la pantalla de sesiones: ${linea(pantallas)}`);
