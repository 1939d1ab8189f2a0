// The chat keeps the photos of a call in memory for as long as it lists them; together they may
// take no more than this. A single photo may take up to the exchange's own bound (64 MiB).
export const PRESUPUESTO_DE_FOTOS = 160 * 1024 * 1024;

export interface FotoGuardada {
  id: number;
  bytes: number;
}

// The photos to let go, oldest first, so that those kept (the newest included, whatever its
// size) fit in `presupuesto`. `fotos` go oldest first.
export function fotosQueSobran(fotos: readonly FotoGuardada[], presupuesto: number): number[] {
  let total = fotos.reduce((suma, foto) => suma + foto.bytes, 0);
  const sobran: number[] = [];
  for (const foto of fotos.slice(0, -1)) {
    if (total <= presupuesto) break;
    total -= foto.bytes;
    sobran.push(foto.id);
  }
  return sobran;
}
