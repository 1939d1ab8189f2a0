import { describe, expect, it } from 'vitest';
import { persona } from './personaDePrueba';
import { cambiosDePersonas } from './avisosDeEntrada';

const yo = persona('yo', 'Ana', true);
const beto = persona('b', 'Beto');
const ceci = persona('c', 'Ceci');

describe('cambiosDePersonas', () => {
  it.each([
    ['the first snapshot: those already there', null, [yo, beto, ceci], 0, 0],
    ['someone enters', [yo, beto], [yo, beto, ceci], 1, 0],
    ['someone leaves', [yo, beto, ceci], [yo, ceci], 0, 1],
    ['one leaves while another enters', [yo, beto], [yo, ceci], 1, 1],
    ['nothing changes', [yo, beto], [yo, beto], 0, 0],
    ['oneself appearing is no entry', [beto], [yo, beto], 0, 0],
    ['a snapshot without the own row (leaving) is no exit', [yo, beto], [], 0, 0],
  ] as const)('%s', (_caso, antes, ahora, entraron, salieron) => {
    expect(cambiosDePersonas(antes, ahora)).toEqual({ entraron, salieron });
  });
});
