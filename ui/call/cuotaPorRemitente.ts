// How much each sender may hand the chat: a bucket per sender that holds up to `rafaga` items and
// refills at `porSegundo`. Every item takes one from its sender's bucket, and passes only if there
// was one to take: a sender who keeps going faster than the refill goes into debt (at most one
// burst's worth) and stays out until quiet long enough to pay it back.

export interface Ritmo {
  rafaga: number;
  porSegundo: number;
}

export class CuotaPorRemitente {
  private readonly cubos = new Map<string, { fichas: number; t: number }>();

  constructor(
    private readonly ritmo: Ritmo,
    private readonly ahora: () => number = () => performance.now(),
  ) {}

  // Takes one item of `remitente`'s allowance; false when there is none left.
  admite(remitente: string): boolean {
    const t = this.ahora();
    const cubo = this.cubos.get(remitente) ?? { fichas: this.ritmo.rafaga, t };
    cubo.fichas = Math.min(this.ritmo.rafaga, cubo.fichas + ((t - cubo.t) / 1000) * this.ritmo.porSegundo);
    cubo.t = t;
    const admitido = cubo.fichas >= 1;
    cubo.fichas = Math.max(-this.ritmo.rafaga, cubo.fichas - 1);
    this.cubos.set(remitente, cubo);
    return admitido;
  }
}
