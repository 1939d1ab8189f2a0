// The format and size in pixels of an image, read from its first bytes alone, before anything
// decodes it: PNG (IHDR), JPEG (the first start-of-frame segment), WebP (VP8, VP8L, VP8X) and
// GIF (the logical screen). Null for anything else, or for a header that is cut short, names no
// size, or contradicts itself.

export type FormatoDeImagen = 'png' | 'jpeg' | 'webp' | 'gif';

export interface CabeceraDeImagen {
  formato: FormatoDeImagen;
  ancho: number;
  alto: number;
}

export const TIPO_DE_FORMATO: Record<FormatoDeImagen, string> = {
  png: 'image/png',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
};

const empiezaCon = (b: Uint8Array, firma: readonly number[], desde = 0) =>
  b.length >= desde + firma.length && firma.every((x, i) => b[desde + i] === x);

const ascii = (b: Uint8Array, desde: number, largo: number) =>
  b.length >= desde + largo ? String.fromCharCode(...b.subarray(desde, desde + largo)) : '';

const be16 = (b: Uint8Array, i: number) => (b[i]! << 8) | b[i + 1]!;
const be32 = (b: Uint8Array, i: number) => ((b[i]! << 24) | (b[i + 1]! << 16) | (b[i + 2]! << 8) | b[i + 3]!) >>> 0;
const le16 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8);
const le24 = (b: Uint8Array, i: number) => b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16);
const le32 = (b: Uint8Array, i: number) => (le24(b, i) | (b[i + 3]! << 24)) >>> 0;

const FIRMA_PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function png(b: Uint8Array): CabeceraDeImagen | null {
  // The signature, then IHDR: always the first chunk, 13 bytes long.
  if (b.length < 24 || be32(b, 8) !== 13 || ascii(b, 12, 4) !== 'IHDR') return null;
  return { formato: 'png', ancho: be32(b, 16), alto: be32(b, 20) };
}

// Start-of-frame markers: C0–CF but for DHT (C4), JPG (C8) and DAC (CC).
const esInicioDeCuadro = (m: number) => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;

function jpeg(b: Uint8Array): CabeceraDeImagen | null {
  let i = 2;
  while (i + 4 <= b.length) {
    if (b[i] !== 0xff) return null;
    const marca = b[i + 1]!;
    // Fill bytes before a marker.
    if (marca === 0xff) {
      i++;
      continue;
    }
    // Markers without a length: TEM, RST0–7. Start of scan or end of image before a frame: no size.
    if (marca === 0x01 || (marca >= 0xd0 && marca <= 0xd7)) {
      i += 2;
      continue;
    }
    if (marca === 0xd9 || marca === 0xda) return null;
    const largo = be16(b, i + 2);
    if (largo < 2) return null;
    if (esInicioDeCuadro(marca)) {
      // Length, precision, then height and width.
      if (largo < 7 || i + 9 > b.length) return null;
      return { formato: 'jpeg', ancho: be16(b, i + 7), alto: be16(b, i + 5) };
    }
    // Every other segment, EXIF and its thumbnail included, is skipped whole.
    i += 2 + largo;
  }
  return null;
}

// The size of a VP8 or VP8L chunk's bitstream, whose data begins at `d`.
function tamanoDeVp8(b: Uint8Array, tipo: string, d: number): [number, number] | null {
  if (tipo === 'VP8 ') {
    // A 3-byte frame tag, the start code 9D 01 2A, then 14-bit width and height.
    if (!empiezaCon(b, [0x9d, 0x01, 0x2a], d + 3) || b.length < d + 10) return null;
    return [le16(b, d + 6) & 0x3fff, le16(b, d + 8) & 0x3fff];
  }
  if (tipo === 'VP8L') {
    // The signature 2F, then width − 1 and height − 1 in 14 bits each.
    if (b[d] !== 0x2f || b.length < d + 5) return null;
    const bits = le32(b, d + 1);
    return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1];
  }
  return null;
}

function webp(b: Uint8Array): CabeceraDeImagen | null {
  const primero = ascii(b, 12, 4);
  if (primero === 'VP8X') {
    // Flags and reserved bytes, then canvas width − 1 and height − 1 in 24 bits each.
    if (b.length < 30) return null;
    let ancho = le24(b, 24) + 1;
    let alto = le24(b, 27) + 1;
    // A still image's bitstream comes later, after optional chunks (ICC, animation): it must not
    // be larger than the canvas it claims to fill.
    for (let i = 12 + 8 + le32(b, 16); i + 8 <= b.length; i += 8 + le32(b, i + 4) + (le32(b, i + 4) & 1)) {
      const medida = tamanoDeVp8(b, ascii(b, i, 4), i + 8);
      if (medida) {
        ancho = Math.max(ancho, medida[0]);
        alto = Math.max(alto, medida[1]);
        break;
      }
    }
    return { formato: 'webp', ancho, alto };
  }
  const medida = tamanoDeVp8(b, primero, 20);
  return medida ? { formato: 'webp', ancho: medida[0], alto: medida[1] } : null;
}

function gif(b: Uint8Array): CabeceraDeImagen | null {
  return b.length >= 10 ? { formato: 'gif', ancho: le16(b, 6), alto: le16(b, 8) } : null;
}

function leer(b: Uint8Array): CabeceraDeImagen | null {
  if (empiezaCon(b, FIRMA_PNG)) return png(b);
  if (empiezaCon(b, [0xff, 0xd8, 0xff])) return jpeg(b);
  if (ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP') return webp(b);
  if (ascii(b, 0, 6) === 'GIF87a' || ascii(b, 0, 6) === 'GIF89a') return gif(b);
  return null;
}

export function leerCabeceraDeImagen(bytes: Uint8Array): CabeceraDeImagen | null {
  const cabecera = leer(bytes);
  return cabecera && cabecera.ancho > 0 && cabecera.alto > 0 ? cabecera : null;
}
