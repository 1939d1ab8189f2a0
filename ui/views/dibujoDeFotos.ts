// Chat pictures decoded at the size they are shown, never larger: the list's thumbnail (a PNG of
// our own making, drawn from the picture scaled down) and the viewer's canvas. One decode at a
// time, however many pictures arrive at once, so that their memory is never held together.

export interface Medida {
  ancho: number;
  alto: number;
}

// The box a thumbnail fits in, in CSS pixels: the list shows photos up to 190 pixels high, border
// included, in a panel narrower than this.
export const CAJA_DE_MINIATURA: Medida = { ancho: 720, alto: 188 };

// `medida` scaled down, its shape kept, to fit in `caja`; never scaled up, never under a pixel.
export function medidaQueCabe(medida: Medida, caja: Medida): Medida {
  const escala = Math.min(1, caja.ancho / medida.ancho, caja.alto / medida.alto);
  return {
    ancho: Math.max(1, Math.round(medida.ancho * escala)),
    alto: Math.max(1, Math.round(medida.alto * escala)),
  };
}

const porEscala = (caja: Medida, escala: number): Medida => ({ ancho: caja.ancho * escala, alto: caja.alto * escala });

let turno: Promise<unknown> = Promise.resolve();

// `imagen` (of `medida` pixels) decoded to fit in `caja` device pixels, after every decode asked
// for before it.
function decodificar(imagen: Blob, medida: Medida, caja: Medida): Promise<ImageBitmap> {
  const { ancho, alto } = medidaQueCabe(medida, caja);
  // At its own size it is not resampled.
  const opciones: ImageBitmapOptions =
    ancho === medida.ancho && alto === medida.alto ? {} : { resizeWidth: ancho, resizeHeight: alto, resizeQuality: 'high' };
  const hecho = turno.then(() => createImageBitmap(imagen, opciones));
  turno = hecho.catch(() => undefined);
  return hecho;
}

// The list's thumbnail of `imagen`, with its pixels per CSS pixel (the screen's, or fewer for a
// picture smaller than the box); rejects when the picture cannot be decoded.
export async function miniatura(imagen: Blob, medida: Medida, escala = devicePixelRatio): Promise<{ imagen: Blob; densidad: number }> {
  const mapa = await decodificar(imagen, medida, porEscala(CAJA_DE_MINIATURA, escala));
  try {
    const lienzo = new OffscreenCanvas(mapa.width, mapa.height);
    lienzo.getContext('2d')!.drawImage(mapa, 0, 0);
    return { imagen: await lienzo.convertToBlob({ type: 'image/png' }), densidad: escala };
  } finally {
    mapa.close();
  }
}

// Draws `imagen` on `lienzo` at its size within `caja` (CSS pixels), once decoded, unless
// `vigente()` says by then that it is no longer wanted; rejects when it cannot be decoded.
export async function dibujarEnLienzo(
  lienzo: HTMLCanvasElement,
  imagen: Blob,
  medida: Medida,
  caja: Medida,
  vigente: () => boolean,
  escala = devicePixelRatio,
): Promise<void> {
  const mapa = await decodificar(imagen, medida, porEscala(caja, escala));
  if (!vigente()) {
    mapa.close();
    return;
  }
  lienzo.width = mapa.width;
  lienzo.height = mapa.height;
  lienzo.style.width = `${mapa.width / escala}px`;
  lienzo.style.height = `${mapa.height / escala}px`;
  lienzo.getContext('bitmaprenderer')!.transferFromImageBitmap(mapa);
}

// Lets go of what the canvas shows.
export function vaciarLienzo(lienzo: HTMLCanvasElement): void {
  lienzo.getContext('bitmaprenderer')?.transferFromImageBitmap(null);
}
