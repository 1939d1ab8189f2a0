import { describe, expect, it } from 'vitest';
import type { EstadoDeLlamada, ParticipanteDeLlamada } from '../call/llamada';
import { mismoEstado } from './igualdad';
import { persona } from './personaDePrueba';

function estado(participantes: ParticipanteDeLlamada[], extra: Partial<EstadoDeLlamada> = {}): EstadoDeLlamada {
  return {
    conectada: true,
    reconectando: false,
    cortada: false,
    retirada: false,
    audioBloqueado: false,
    ensordecido: false,
    compuertaAbierta: true,
    avisoDeVoz: '',
    sinMicrofono: false,
    sala: 's',
    avisoDeVuelta: '',
    participantes,
    ...extra,
  };
}
const base = () => estado([persona('a', 'Ana', true), persona('b', 'Beto')]);

describe('mismoEstado', () => {
  it('holds for a copy built anew, value by value', () => {
    expect(mismoEstado(base(), base())).toBe(true);
  });

  it.each<[string, EstadoDeLlamada]>([
    ['connection', { ...base(), conectada: false }],
    ['blocked audio', { ...base(), audioBloqueado: true }],
    ['deafened', { ...base(), ensordecido: true }],
    ['room name', { ...base(), sala: 'otra' }],
    ['no microphone', { ...base(), sinMicrofono: true }],
    ['a level', estado([persona('a', 'Ana', true, { nivel: 0.01 }), persona('b', 'Beto')])],
    ['speaking', estado([persona('a', 'Ana', true), persona('b', 'Beto', false, { hablando: true })])],
    ['a light', estado([persona('a', 'Ana', true, { microfonoActivo: false }), persona('b', 'Beto')])],
    ['a share', estado([persona('a', 'Ana', true), persona('b', 'Beto', false, { compartePantalla: true })])],
    ["a share's sound", estado([persona('a', 'Ana', true), persona('b', 'Beto', false, { pantallaConAudio: true })])],
    ['a name', estado([persona('a', 'Ana', true), persona('b', 'Berto')])],
    ['the order', estado([persona('b', 'Beto'), persona('a', 'Ana', true)])],
    ['someone leaving', estado([persona('a', 'Ana', true)])],
    ['someone joining', estado([persona('a', 'Ana', true), persona('b', 'Beto'), persona('c', 'Ceci')])],
    ['a field added later', { ...base(), nuevo: 1 } as EstadoDeLlamada],
  ])('fails for a different %s', (_campo, otro) => {
    expect(mismoEstado(base(), otro)).toBe(false);
    expect(mismoEstado(otro, base())).toBe(false);
  });
});
