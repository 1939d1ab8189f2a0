// Debian's Chromium as the suites and benchmarks start it, through playwright-core (ui's).
import { entornoDeDibujo, microfonoDeArchivo } from './ayudas.mjs';
import { invitacionDeLaPila } from './frente.mjs';
import { deLaUi } from './paquetes.mjs';

const { chromium } = await deLaUi('playwright-core');

export const ARGUMENTOS_DE_CHROMIUM = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
  '--allow-loopback-in-peer-connection',
  '--autoplay-policy=no-user-gesture-required',
  // As the desktop host: WebRTC offers its addresses as they are, with no .local name announced
  // over multicast DNS on the member's link.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
];

// Chromium's own pinning stands for the desktop host's: the certificates whose public keys are
// `pines` (standard base64, as the stack writes them) pass, any other certificate error stops
// the connection.
export const banderaDePines = (pines) => `--ignore-certificate-errors-spki-list=${pines.join(',')}`;

// Chromium (Debian's, or the one CHROMIUM names) with `argumentos`, accepting the fronts whose
// pins are `pines` (the stack's first node when none are given; an empty list for a browser that
// reaches no front), with `entorno` as its environment (the project's fonts unless told). The
// headless mode comes from the arguments, and Playwright adds none of its own, unless
// `dePlaywright` asks for Playwright's (which also mutes the audio output and hides scrollbars).
export function lanzarChromium(
  argumentos = ARGUMENTOS_DE_CHROMIUM,
  { pines = [invitacionDeLaPila().pinBase64], entorno = entornoDeDibujo(), dePlaywright = false } = {},
) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: dePlaywright,
    args: pines.length ? [...argumentos, banderaDePines(pines)] : argumentos,
    env: entorno,
  });
}

// A Chromium whose microphone is the WAV file `archivo`, accepting the stack's front.
export const lanzarChromiumConMicrofono = (archivo, opciones) =>
  lanzarChromium([...ARGUMENTOS_DE_CHROMIUM, microfonoDeArchivo(archivo)], opciones);
