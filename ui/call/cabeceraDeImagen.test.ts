import { describe, expect, it } from 'vitest';
import { leerCabeceraDeImagen, type CabeceraDeImagen } from './cabeceraDeImagen';

// Small images' first bytes, built here field by field.
const bytes = (...partes: (number[] | string | Uint8Array)[]) =>
  new Uint8Array(partes.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : [...p])));
const be16 = (n: number) => [n >>> 8, n & 255];
const be32 = (n: number) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, n >>> 8];
const le24 = (n: number) => [n & 255, (n >>> 8) & 255, n >>> 16];
const le32 = (n: number) => [...le24(n & 0xffffff), n >>> 24];

const FIRMA_PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const png = (ancho: number, alto: number, largoDeIhdr = 13) =>
  bytes(FIRMA_PNG, be32(largoDeIhdr), 'IHDR', be32(ancho), be32(alto), [8, 6, 0, 0, 0], [0, 0, 0, 0]);

const segmento = (marca: number, cuerpo: number[]) => [0xff, marca, ...be16(cuerpo.length + 2), ...cuerpo];
const sof = (marca: number, ancho: number, alto: number) => segmento(marca, [8, ...be16(alto), ...be16(ancho), 3]);
const jpeg = (...segmentos: number[][]) => bytes([0xff, 0xd8], ...segmentos);
// An APP1 (EXIF) segment whose content holds a whole JPEG of its own, a thumbnail of another size.
const exifConMiniatura = segmento(0xe1, [...bytes('Exif', [0, 0]), 0xff, 0xd8, ...sof(0xc0, 99, 99)]);

const riff = (...trozos: number[][]) => {
  const cuerpo = trozos.flat();
  return bytes('RIFF', le32(4 + cuerpo.length), 'WEBP', cuerpo);
};
const trozo = (tipo: string, datos: number[]) => [...bytes(tipo), ...le32(datos.length), ...datos, ...(datos.length & 1 ? [0] : [])];
const vp8 = (ancho: number, alto: number) => trozo('VP8 ', [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(ancho), ...le16(alto)]);
const vp8l = (ancho: number, alto: number) => trozo('VP8L', [0x2f, ...le32(((ancho - 1) | ((alto - 1) << 14)) >>> 0)]);
const vp8x = (ancho: number, alto: number) => trozo('VP8X', [0, 0, 0, 0, ...le24(ancho - 1), ...le24(alto - 1)]);

const gif = (version: string, ancho: number, alto: number) => bytes(version, le16(ancho), le16(alto), [0, 0, 0]);

const es = (formato: CabeceraDeImagen['formato'], ancho: number, alto: number) => ({ formato, ancho, alto });

describe('leerCabeceraDeImagen', () => {
  it.each<[string, Uint8Array, CabeceraDeImagen | null]>([
    ['a PNG', png(320, 200), es('png', 320, 200)],
    ['a PNG bomb', png(23170, 23170), es('png', 23170, 23170)],
    ['a PNG of 2^31 − 1 wide', png(0x7fffffff, 1), es('png', 0x7fffffff, 1)],
    ['a PNG cut inside IHDR', png(320, 200).subarray(0, 22), null],
    ['a PNG whose first chunk is not a 13-byte IHDR', png(320, 200, 12), null],
    ['a PNG of no width', png(0, 200), null],
    ['a baseline JPEG', jpeg(segmento(0xe0, [...bytes('JFIF'), 0]), sof(0xc0, 640, 480)), es('jpeg', 640, 480)],
    ['a progressive JPEG, fill bytes before its frame', jpeg([0xff, 0xff], sof(0xc2, 4000, 3000)), es('jpeg', 4000, 3000)],
    ['a JPEG whose EXIF holds a thumbnail of another size', jpeg(exifConMiniatura, sof(0xc1, 1920, 1080)), es('jpeg', 1920, 1080)],
    [
      'a JPEG whose frame comes after its Huffman tables',
      jpeg(segmento(0xc4, [0, 1, 2]), sof(0xc0, 65535, 65535)),
      es('jpeg', 65535, 65535),
    ],
    ['a JPEG with its scan before any frame', jpeg(segmento(0xda, [1, 2, 3]), sof(0xc0, 10, 10)), null],
    ['a JPEG cut before its frame', jpeg(segmento(0xe0, [1, 2, 3, 4, 5, 6, 7, 8])).subarray(0, 8), null],
    ['a JPEG whose height comes later (DNL)', jpeg(sof(0xc0, 640, 0)), null],
    ['a JPEG with garbage where a marker goes', bytes([0xff, 0xd8], [0x12, 0x34, 0, 0]), null],
    ['a lossy WebP', riff(vp8(1024, 768)), es('webp', 1024, 768)],
    ['a lossy WebP with its scale bits set', riff(vp8(0xc000 | 800, 0x4000 | 600)), es('webp', 800, 600)],
    ['a lossless WebP', riff(vp8l(16383, 16384)), es('webp', 16383, 16384)],
    ['an extended WebP', riff(vp8x(5000, 4000), trozo('ICCP', [1, 2, 3]), vp8(5000, 4000)), es('webp', 5000, 4000)],
    ['an extended WebP whose bitstream outgrows its canvas', riff(vp8x(16, 16), vp8l(16000, 16000)), es('webp', 16000, 16000)],
    ['an animated WebP: its canvas', riff(vp8x(3000, 2000), trozo('ANIM', [0, 0, 0, 0, 0, 0])), es('webp', 3000, 2000)],
    ['a WebP without the VP8 start code', riff(trozo('VP8 ', [0, 0, 0, 1, 2, 3, 0, 1, 0, 1])), null],
    ['a RIFF that is not WebP', bytes('RIFF', le32(4), 'WAVE', 'fmt '), null],
    ['a GIF89a', gif('GIF89a', 500, 300), es('gif', 500, 300)],
    ['a GIF87a', gif('GIF87a', 1, 65535), es('gif', 1, 65535)],
    ['an SVG', bytes('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"/>'), null],
    ['HTML', bytes('<html><script>x</script></html>'), null],
    ['nothing', new Uint8Array(0), null],
    ['a PNG signature alone', bytes(FIRMA_PNG), null],
  ])('%s', (_caso, entrada, esperado) => {
    expect(leerCabeceraDeImagen(entrada)).toEqual(esperado);
  });
});
